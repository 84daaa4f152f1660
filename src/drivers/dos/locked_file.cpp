#include "drivers/dos/locked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "drivers/dos/dos_file.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

std::function<void()>& LockWaitHook() {
  static std::function<void()> hook;
  return hook;
}

// A lock is held for the milliseconds of one update (tens of them on a
// network file system): a node that finds it taken tries again after 2 ms,
// then after twice as long each time, up to a fifth of a second, so a short
// wait ends soon after the holder lets go and a long one wakes rarely.
constexpr double kFirstLockRetrySeconds = 0.002;
constexpr double kLongestLockRetrySeconds = 0.2;

}  // namespace

void SetLockWaitHook(std::function<void()> hook) {
  LockWaitHook() = std::move(hook);
}

// Not F_SETLKW: a blocked fcntl sees neither a hang-up nor the BBS's
// SIGTERM, and a node that stalls while holding the lock would keep this
// door, its caller gone, waiting for ever.
void LockWholeFile(int fd, const std::string& path) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  double retry = kFirstLockRetrySeconds;
  for (;;) {
    if (::fcntl(fd, F_SETLK, &lock) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EACCES && errno != EAGAIN) ThrowFileError(path, "locking " + path);
    if (LockWaitHook()) LockWaitHook()();
    WaitForActivity(retry, false);
    retry = std::min(retry * 2, kLongestLockRetrySeconds);
  }
}

std::string LockFilePath(std::string_view dosName) {
  return ResolveDosName(std::string(dosName) + ".lck");
}

FileLock::FileLock(std::string_view dosName) {
  const std::string path = LockFilePath(dosName);
  // Readable and writable for every node's user; it never holds any data.
  fd_ = OpenSharedFile(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowFileError(path, "opening " + path);
  try {
    LockWholeFile(fd_, path);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

FileLock::~FileLock() {
  ::close(fd_);
}

std::string ReadFileOrEmpty(std::string_view dosName) {
  return ReadFileIfPresent(dosName).value_or(std::string());
}

}  // namespace hunchly
