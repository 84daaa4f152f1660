/*
 * Checks FileLock, which guards a data file through a lock on a separate file beside it, and the
 * reading of missing and present files. Record locks belong to processes, so the lock tests fork:
 * one child asks who holds the lock, another holds it against the parent. Pipes carry the answer
 * and set the order of steps.
 */
#include "drivers/dos/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

// Asks, from another process, who holds a write lock on the lock file:
// 0 when nobody does, else the holder's process id.
pid_t LockHolderSeenByAnotherProcess(const std::string& lockPath) {
  // F_GETLK does not report the caller's own locks, and a forked child does not inherit them, so
  // the child can see the parent's lock as a stranger would.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    pid_t holder = -1;
    const int fd = ::open(lockPath.c_str(), O_RDWR);
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    // The kernel writes its answer into query: l_type becomes F_UNLCK when no lock conflicts, else
    // l_pid names the holder.
    if (fd >= 0 && ::fcntl(fd, F_GETLK, &query) == 0)
      holder = query.l_type == F_UNLCK ? 0 : query.l_pid;
    if (::write(pipeFds[1], &holder, sizeof holder) != sizeof holder) _exit(1);
    _exit(0);
  }
  ::close(pipeFds[1]);
  pid_t holder = -1;
  if (::read(pipeFds[0], &holder, sizeof holder) != sizeof holder) holder = -1;
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return holder;
}

TEST(LockedFileTest, LockIsHeldOnTheSeparateLockFileUntilReleased) {
  test::TempDir dir;
  const std::string lockPath = LockFilePath("hunchly.cnt");
  EXPECT_EQ(lockPath, "hunchly.cnt.lck");
  {
    FileLock lock("hunchly.cnt");
    EXPECT_EQ(LockHolderSeenByAnotherProcess(lockPath), ::getpid());
    // Replacing the data file while locked does not touch the lock.
    ReplaceFileAtomically("hunchly.cnt", "one\r\n");
    ReplaceFileAtomically("hunchly.cnt", "two\r\n");
    EXPECT_EQ(ReadWholeFile("hunchly.cnt"), "two\r\n");
    EXPECT_EQ(LockHolderSeenByAnotherProcess(lockPath), ::getpid());
  }
  EXPECT_EQ(LockHolderSeenByAnotherProcess(lockPath), 0);
}

TEST(LockedFileTest, WaitForALockHeldElsewhereRunsTheHookWhichMayEndIt) {
  test::TempDir dir;
  // A byte on ready tells the parent that the child has the lock; the child then blocks on
  // release, which keeps the lock held.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Another node, holding the lock until told to let go.
    const int fd = ::open("hunchly.cnt.lck", O_RDWR | O_CREAT, 0666);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char byte = 0;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0 || ::write(ready[1], &byte, 1) != 1) _exit(1);
    if (::read(release[0], &byte, 1) < 0) _exit(1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  struct HungUp {};
  int calls = 0;
  // The exception leaves FileLock's constructor and so ends the wait at the hook's first call.
  SetLockWaitHook([&calls] {
    ++calls;
    throw HungUp{};
  });
  EXPECT_THROW(FileLock lock("hunchly.cnt"), HungUp);
  EXPECT_EQ(calls, 1);
  // The hook refers to the local calls, so it must be gone before this test returns.
  SetLockWaitHook(nullptr);
  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  // The child's exit drops its lock, so it must be waited for before the lock is taken below.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  // Once the other node has let go, the lock is ours at once.
  FileLock lock("hunchly.cnt");
  EXPECT_EQ(LockHolderSeenByAnotherProcess("hunchly.cnt.lck"), ::getpid());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(LockedFileTest, LockInAFolderThatDoesNotExistIsError76) {
  test::TempDir dir;
  try {
    FileLock lock("NOSUCHDIR\\hunchly.cnt");
    FAIL() << "locked a file in a missing folder";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kPathNotFound);
  }
}

TEST(LockedFileTest, MissingFileReadsEmptyAndAnExistingOneWhole) {
  test::TempDir dir;
  EXPECT_EQ(ReadFileOrEmpty("Hunchly.sco"), "");
  // The explicit length of 3 keeps the zero byte and the b after it.
  dir.Write("HUNCHLY.SCO", std::string("a\0b", 3));
  EXPECT_EQ(ReadFileOrEmpty("Hunchly.sco"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace hunchly
