// Files named the DOS way, carried onto the Linux file system: "\" separates
// folders, a trailing "." means "no extension", and a name is found whatever
// the case of its letters. Failures throw RuntimeError with the run time's
// error number (53 file not found, 76 path not found, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hunchly {

// The Linux path for a DOS name: separators turned, a trailing "." dropped,
// and each component looked up exactly first, then ignoring case. Components
// that do not exist are kept as written (so a new file gets the name as
// written).
std::string ResolveDosName(std::string_view dosName);

// True when the name finds anything (file or folder).
bool FileExists(std::string_view dosName);

// open(2) of a Linux path, made again while the name proves stale (see
// ReadWholeFile). -1 with errno set when it fails.
int OpenSharedFile(const std::string& path, int flags, unsigned mode = 0);

// Throws the run-time error for a failed operation on `path` (errno set):
// ENOENT becomes 76 when the folder itself is missing, else 53.
[[noreturn]] void ThrowFileError(const std::string& path, std::string where);

// Whole contents of a file.
//
// Files that several nodes share may sit on a network file system, where
// a name another node has just replaced a file under can fail for a moment
// with ESTALE (or ENOENT, though the folder lists it). The reads, the
// appends and the replacement below then try again by path, for about five
// seconds, before the failure is a run-time error; on a local disk nothing
// of this ever happens.
std::string ReadWholeFile(std::string_view dosName);

// The whole file, or nothing when it does not exist. A name its folder
// still lists is never taken for a missing file.
std::optional<std::string> ReadFileIfPresent(std::string_view dosName);

// What a drop file or configuration file may hold at most.
constexpr std::size_t kSmallFileLimit = 1024 * 1024;

// A small text file that the BBS or the sysop hands the door (drop file,
// configuration): opened without blocking, so a named pipe cannot stop the
// door before it has begun, and read only when it is a regular file of at
// most `limit` bytes. Anything else is run-time error 75 naming the path
// and what was found there.
std::string ReadSmallFile(std::string_view dosName, std::size_t limit = kSmallFileLimit);

// Splits text into lines ended by CR LF, bare LF or bare CR; a last line
// without an ending counts, an empty tail does not.
std::vector<std::string> SplitLines(std::string_view text);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk
// and renames it over the file, so a reader sees either the old or the new
// file, never a half-written one. Keeps the old file's permissions. In a
// folder that takes no new names, a file that may itself be written is
// rewritten in place instead (its old bytes put back should that fail).
// Temporary files of this file's earlier replacements that were cut short
// (".NAME.XXXXXX", over a minute old) are removed first.
void ReplaceFileAtomically(std::string_view dosName, std::string_view bytes);

// Appends `line` + CR LF in one write under an advisory lock (created when
// missing), so lines from several nodes never interleave. The line is
// flushed before the lock is given up, and the lock is given up by closing
// the file.
void AppendLine(std::string_view dosName, std::string_view line);

// A text file read line by line, as the configuration file is kept open for
// the game's option lines. Reading past the last line throws error 62.
class LineReader {
 public:
  explicit LineReader(std::string_view dosName);
  std::string ReadLine();
  bool AtEnd() const { return next_ >= lines_.size(); }
  std::size_t LinesRead() const { return next_; }

 private:
  std::string name_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

}  // namespace hunchly
