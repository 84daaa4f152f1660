// Files that the door on several nodes changes at once (score table, counter
// file): each change is a read-modify-write done while this process holds an
// exclusive advisory lock, and the new contents then replace the file whole.
//
// The lock is taken on a lock file beside the data file ("<name>.lck"), never
// on the data file itself. The data file is replaced by rename, so its inode
// changes with every update: a node blocked on the old inode would wake up on
// a file nobody uses any more and work from stale contents. The lock file is
// never renamed or rewritten, so every node always queues on the same one;
// and since nothing else opens it, no stray close() in this process can drop
// the lock early (fcntl locks belong to the process and go with the first
// close of any descriptor of the file).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace hunchly {

// Run while a lock is being waited for (another node holds it), each time
// the wait wakes: the door checks the caller's carrier there, so a caller
// who hangs up meanwhile still gets an orderly end. It may throw.
void SetLockWaitHook(std::function<void()> hook);

// Takes an exclusive lock on the whole of the open file `fd`, waiting as
// above while another process holds it; throws the run-time error for
// `path` when the file cannot be locked at all.
void LockWholeFile(int fd, const std::string& path);

class FileLock {
 public:
  // Blocks until this process holds the lock for the DOS name `dosName`.
  // Throws RuntimeError when the lock file cannot be opened (76 for a folder
  // that does not exist). Hold at most one FileLock per file per process.
  explicit FileLock(std::string_view dosName);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The lock file's Linux path for the DOS name of a data file.
std::string LockFilePath(std::string_view dosName);

// The whole file, or an empty text when it does not exist.
std::string ReadFileOrEmpty(std::string_view dosName);

}  // namespace hunchly
