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
#include <ctime>
#include <optional>
#include <utility>

#include "drivers/ascii_text.h"
#include "drivers/dos/locked_file.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/unique_fd.h"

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

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the folder's own listing holds the file's name. On a network file
// system the listing is fetched afresh, where a name looked up a moment ago
// may still be the client's cached one.
bool ListedInFolder(const std::string& path) {
  DIR* d = ::opendir(ParentOf(path).c_str());
  if (d == nullptr) return false;
  const std::string base = BaseOf(path);
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (base == e->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

void PauseMilliseconds(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// A network file system client may still hold a name that another node has
// just renamed a new file over: a call through it then fails with ESTALE
// (the client kept the old file's identity) or ENOENT (it looked for the
// old file), though the file is there. The client looks the name up afresh
// within a second or two (its caches keep the old identity that long), so
// the call is made again by path for about five seconds; the caller still
// holds whatever lock it took. A local disk never answers ESTALE, and an
// ENOENT for a name its folder does not list fails at once, as it always
// did.
//
// The folder is listed once, at the first ENOENT, and never again while
// retrying: a listing hands the client the folder's entries afresh, and
// GlusterFS's client then kept serving the replaced file's identity for as
// long as the listings came (a name failed for 18 s, listed every half
// second), where without them it was found again within 1.3 s.
class StaleRetry {
 public:
  // After a failed call on `path` (errno set): true once the pause before
  // the next try is over, false (errno kept) when the failure is real.
  bool Again(const std::string& path) {
    const int error = errno;
    if (error == ENOENT && !listed_) listed_ = ListedInFolder(path);
    const bool stale = error == ESTALE || (error == ENOENT && listed_);
    if (stale && next_ < std::size(kWaitsMs)) {
      PauseMilliseconds(kWaitsMs[next_++]);
      return true;
    }
    errno = error;
    return false;
  }
  bool Retrying() const { return next_ > 0; }

 private:
  // Short pauses first (most stale names are found again within one), then
  // a second each, so the client's caches can lapse between tries.
  static constexpr long kWaitsMs[] = {5, 10, 20, 40, 80, 160, 320, 500, 1000, 1000, 1000, 1000};
  std::size_t next_ = 0;
  bool listed_ = false;  // the folder listed the name at the first ENOENT
};

int StatRetrying(const std::string& path, struct stat& st) {
  StaleRetry retry;
  for (;;) {
    if (::stat(path.c_str(), &st) == 0) return 0;
    if (errno != EINTR && !retry.Again(path)) return -1;
  }
}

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

// Reads from `fd` to the end, keeping at most `limit` + 1 bytes (the one
// more tells a file over the limit). 0, or the errno of the failed read.
int ReadUpTo(int fd, std::string& data, std::size_t limit) {
  data.clear();
  char buf[65536];
  while (data.size() <= limit) {
    const std::size_t room = limit - data.size() + 1;
    const ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return 0;
}

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1) - 1;

std::string ReadAll(int fd, const std::string& path) {
  std::string data;
  if (const int error = ReadUpTo(fd, data, kNoLimit); error != 0) {
    errno = error;
    ThrowFileError(path, "reading " + path);
  }
  return data;
}

const char* WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

struct ReadRules {
  std::size_t limit = kNoLimit;
  bool regularOnly = false;       // refuse pipes, devices, folders
  bool missingIsNothing = false;  // a file that is not there reads as nothing
};

// The whole file at `path`, opened and read again by path while the name
// proves stale (see StaleRetry); nothing when it is missing and the rules
// allow that.
std::optional<std::string> ReadPath(const std::string& path, const ReadRules& rules) {
  // Not blocking: a named pipe would hold open() until someone writes to
  // it; a regular file reads the same either way.
  const int flags = O_RDONLY | O_CLOEXEC | (rules.regularOnly ? O_NONBLOCK : 0);
  StaleRetry retry;
  for (;;) {
    // A client may put off a read-only open until the first read (open-
    // behind) and then read the replaced file it still knows the name by:
    // a read-write open is made at once, and finds the name afresh. Where
    // the file may not be written, the read-only open it is.
    int raw = -1;
    if (retry.Retrying()) raw = ::open(path.c_str(), (flags & ~O_ACCMODE) | O_RDWR);
    if (raw < 0) raw = ::open(path.c_str(), flags);
    if (raw < 0) {
      if (errno == EINTR || retry.Again(path)) continue;
      // A name still listed is there, however long the client takes to
      // find it again: reading it as missing would lose its contents.
      if (errno == ENOENT && rules.missingIsNothing && !ListedInFolder(path)) return std::nullopt;
      ThrowFileError(path, "opening " + path);
    }
    UniqueFd fd(raw);
    if (rules.regularOnly) {
      struct stat st;
      if (::fstat(fd.get(), &st) != 0) {
        if (retry.Again(path)) continue;
        ThrowFileError(path, "reading " + path);
      }
      if (!S_ISREG(st.st_mode))
        ThrowRuntimeError(kPathFileAccessError,
                          "reading " + path + ": " + WhatItIs(st.st_mode) + ", not a file");
    }
    std::string data;
    if (const int error = ReadUpTo(fd.get(), data, rules.limit); error != 0) {
      errno = error;
      if (retry.Again(path)) continue;
      ThrowFileError(path, "reading " + path);
    }
    if (data.size() > rules.limit)
      ThrowRuntimeError(kPathFileAccessError, "reading " + path + ": too large, over " +
                                                  std::to_string(rules.limit / 1024) + " KB");
    return data;
  }
}

// A replacement cut short by SIGKILL (or a power cut) leaves its temporary
// file behind, named as ReplaceFileAtomically names them: "." + the file's
// name + "." + six letters or digits. One older than a minute belongs to no
// replacement still running (they take milliseconds), so the next
// replacement of the same file, holding that file's lock where it has one,
// takes it away. Anything else of that look is left alone.
bool OurTemporaryOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 8 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[base.size() + 1] != '.')
    return false;
  for (const char c : name.substr(base.size() + 2))
    if (!(IsAsciiLower(c) || IsAsciiUpper(c) || IsAsciiDigit(c))) return false;
  return true;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
  constexpr time_t kStaleSeconds = 60;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    if (!OurTemporaryOf(e->d_name, base)) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kStaleSeconds)
      stale.push_back(path);
  }
  ::closedir(d);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

// A folder that takes no new names (no write permission on it) may still
// hold files the door can write, as a DOS door rewrote its files in place:
// the new bytes then go over the old ones, and should that fail the old
// bytes are put back. False when the file cannot be written either.
bool RewriteInPlace(const std::string& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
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

int OpenSharedFile(const std::string& path, int flags, unsigned mode) {
  StaleRetry retry;
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR && !retry.Again(path)) return -1;
  }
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
  return *ReadPath(ResolveDosName(dosName), ReadRules{});
}

std::optional<std::string> ReadFileIfPresent(std::string_view dosName) {
  ReadRules rules;
  rules.missingIsNothing = true;
  return ReadPath(ResolveDosName(dosName), rules);
}

std::string ReadSmallFile(std::string_view dosName, std::size_t limit) {
  ReadRules rules;
  rules.limit = limit;
  rules.regularOnly = true;
  return *ReadPath(ResolveDosName(dosName), rules);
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
  const std::string base = BaseOf(path);
  const std::string pattern =
      (folder == "." && slash == std::string::npos ? "" : folder + "/") + "." + base + ".XXXXXX";
  const SignalsHeld held;
  RemoveStaleTemporaries(folder, base);
  std::string temp;
  StaleRetry createRetry;
  int raw = -1;
  do {
    temp = pattern;
    raw = ::mkstemp(temp.data());
  } while (raw < 0 && (errno == EINTR || createRetry.Again(temp)));
  UniqueFd fd(raw);
  if (fd.get() < 0) {
    const int error = errno;
    if ((error == EACCES || error == EPERM) && RewriteInPlace(path, bytes)) return;
    errno = error;
    ThrowFileError(path, "writing " + path);
  }
  struct stat st;
  const bool existed = StatRetrying(path, st) == 0;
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
  StaleRetry renameRetry;
  while (::rename(temp.c_str(), path.c_str()) != 0) {
    if (errno == EINTR || renameRetry.Again(temp)) continue;
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    ThrowFileError(path, "replacing " + path);
  }
  // Make the rename itself durable.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void AppendLine(std::string_view dosName, std::string_view line) {
  const std::string path = ResolveDosName(dosName);
  UniqueFd fd(OpenSharedFile(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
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
    // The line is on the disk (or the file server) before the next node
    // may append after it. A log that is a device cannot be flushed.
    if (::fdatasync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
      ThrowFileError(path, "appending to " + path);
  } catch (const RuntimeError&) {
    // Should even that fail, the error being reported is still the one
    // that matters.
    if (end >= 0) {
      [[maybe_unused]] const int cut = ::ftruncate(fd.get(), end);
    }
    throw;
  }
  // The lock goes with the close, never before it: a network file system's
  // client may still hold written bytes until the close, and another node
  // let in by an unlock ahead of it could have its line land inside ours.
  // A write lost on the way is reported here.
  if (::close(fd.release()) != 0) ThrowFileError(path, "appending to " + path);
}

LineReader::LineReader(std::string_view dosName)
    : name_(dosName), lines_(SplitLines(ReadSmallFile(dosName))) {}

std::string LineReader::ReadLine() {
  if (next_ >= lines_.size()) ThrowRuntimeError(kInputPastEnd, "reading " + name_);
  return lines_[next_++];
}

}  // namespace hunchly
