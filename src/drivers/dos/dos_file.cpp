#include "drivers/dos/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "drivers/dos/locked_file.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

namespace {

std::string FindInFolder(const std::string& folder, const std::string& name) {
  const std::string dir = folder.empty() ? "." : folder;
  const std::string exact =
      folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return exact;
  std::string found = exact;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = folder.empty() ? e->d_name : (folder == "/" ? "/" : folder + "/") + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Holds back the signals that may end the program at once (a second SIGTERM)
// while a file is being replaced: they take effect the moment it is whole,
// so they never leave a temporary file behind or the old file unreplaced
// halfway. The replacement takes milliseconds.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) ::sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void WriteAll(int fd, std::string_view bytes, const std::string& path, const char* where) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(path, std::string(where) + " " + path);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string ReadAll(int fd, const std::string& path) {
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(path, "reading " + path);
    }
    if (n == 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// A folder that takes no new names (no write permission on it) may still
// hold files the door can write, as a DOS door rewrote its files in place:
// the new bytes then go over the old ones, and should that fail the old
// bytes are put back. False when the file cannot be written either.
bool RewriteInPlace(const std::string& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return false;
  const std::string old = ReadAll(fd.get(), path);
  try {
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) ThrowFileError(path, "writing " + path);
    WriteAll(fd.get(), bytes, path, "writing");
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd.get()) != 0)
      ThrowFileError(path, "writing " + path);
  } catch (const RuntimeError&) {
    try {
      if (::lseek(fd.get(), 0, SEEK_SET) == 0) WriteAll(fd.get(), old, path, "restoring");
      [[maybe_unused]] const int cut = ::ftruncate(fd.get(), static_cast<off_t>(old.size()));
    } catch (const RuntimeError&) {
      // The first error is the one to report.
    }
    throw;
  }
  if (::close(fd.release()) != 0) ThrowFileError(path, "writing " + path);
  return true;
}

}  // namespace

std::string ResolveDosName(std::string_view dosName) {
  std::string name(dosName);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.size() > 1 && name.back() == '.' && name[name.size() - 2] != '.' &&
      name[name.size() - 2] != '/')
    name.pop_back();
  if (name.empty()) return name;
  std::string result;
  std::size_t pos = 0;
  if (name[0] == '/') {
    result = "/";
    pos = 1;
  }
  while (pos <= name.size()) {
    auto slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(pos, slash - pos);
    if (!part.empty()) {
      if (part == "." || part == "..")
        result = result.empty() ? part : (result == "/" ? "/" + part : result + "/" + part);
      else
        result = FindInFolder(result, part);
    }
    pos = slash + 1;
  }
  return result;
}

bool FileExists(std::string_view dosName) {
  const std::string path = ResolveDosName(dosName);
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void ThrowFileError(const std::string& path, std::string where) {
  const int error = errno;
  if (error == ENOENT) {
    struct stat st;
    const std::string parent = ParentOf(path);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      ThrowRuntimeError(kPathNotFound, std::move(where));
    ThrowRuntimeError(kFileNotFound, std::move(where));
  }
  if (path.empty()) ThrowRuntimeError(kBadFileName, std::move(where));
  ThrowRuntimeError(ErrorNumberFromErrno(error), std::move(where));
}

std::string ReadWholeFile(std::string_view dosName) {
  const std::string path = ResolveDosName(dosName);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) ThrowFileError(path, "opening " + path);
  return ReadAll(fd.get(), path);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

void ReplaceFileAtomically(std::string_view dosName, std::string_view bytes) {
  std::string path = ResolveDosName(dosName);
  if (path.empty()) ThrowRuntimeError(kBadFileName, "writing a file without a name");
  // A file reached through a symbolic link (a door folder pointing at the
  // BBS's node folder) is replaced where it really is: replacing the link
  // would leave the file the BBS reads as it was.
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const std::string folder = ParentOf(path);
  const auto slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp =
      (folder == "." && slash == std::string::npos ? "" : folder + "/") + "." + base + ".XXXXXX";
  const SignalsHeld held;
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) {
    const int error = errno;
    if ((error == EACCES || error == EPERM) && RewriteInPlace(path, bytes)) return;
    errno = error;
    ThrowFileError(path, "writing " + path);
  }
  struct stat st;
  const bool existed = ::stat(path.c_str(), &st) == 0;
  const mode_t mode = existed ? st.st_mode & 07777 : 0644;
  try {
    // A door run as root (or as a group member) keeps the file its owner's,
    // so the BBS can still rewrite it; where that is not allowed the file
    // is ours, as any new file would be.
    if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
      [[maybe_unused]] const int owned = ::fchown(fd.get(), st.st_uid, st.st_gid);
    }
    ::fchmod(fd.get(), mode);
    WriteAll(fd.get(), bytes, path, "writing");
    if (::fsync(fd.get()) != 0) ThrowFileError(path, "writing " + path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // A network file system may report a lost write only here; renaming
  // such a file over the old one would lose both.
  if (::close(fd.release()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    ThrowFileError(path, "writing " + path);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    ThrowFileError(path, "replacing " + path);
  }
  // Make the rename itself durable.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void AppendLine(std::string_view dosName, std::string_view line) {
  const std::string path = ResolveDosName(dosName);
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) ThrowFileError(path, "opening " + path);
  LockWholeFile(fd.get(), path);
  std::string bytes(line);
  bytes += "\r\n";
  // A disk that fills up mid-line must not leave half a line for the next
  // one to run into: the file is cut back to where it ended (nobody else
  // appends while the lock is held).
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  try {
    WriteAll(fd.get(), bytes, path, "appending to");
  } catch (const RuntimeError&) {
    // Should even that fail, the error being reported is still the one
    // that matters.
    if (end >= 0) {
      [[maybe_unused]] const int cut = ::ftruncate(fd.get(), end);
    }
    throw;
  }
}

LineReader::LineReader(std::string_view dosName)
    : name_(dosName), lines_(SplitLines(ReadWholeFile(dosName))) {}

std::string LineReader::ReadLine() {
  if (next_ >= lines_.size()) ThrowRuntimeError(kInputPastEnd, "reading " + name_);
  return lines_[next_++];
}

}  // namespace hunchly
