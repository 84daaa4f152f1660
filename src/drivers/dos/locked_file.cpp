#include "drivers/dos/locked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "drivers/dos/dos_file.h"

namespace hunchly {

std::string LockFilePath(std::string_view dosName) {
  return ResolveDosName(std::string(dosName) + ".lck");
}

FileLock::FileLock(std::string_view dosName) {
  const std::string path = LockFilePath(dosName);
  // Readable and writable for every node's user; it never holds any data.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowFileError(path, "opening " + path);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    errno = error;
    ThrowFileError(path, "locking " + path);
  }
}

FileLock::~FileLock() {
  ::close(fd_);
}

std::string ReadFileOrEmpty(std::string_view dosName) {
  if (!FileExists(dosName)) return {};
  return ReadWholeFile(dosName);
}

}  // namespace hunchly
