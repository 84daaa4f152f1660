#include "door/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "drivers/ascii_text.h"
#include "drivers/console/console.h"
#include "drivers/dos/dos_file.h"

namespace hunchly {

namespace {

constexpr char kEndOfText = 0x1A;  // Ctrl-Z

// A display file, read a block at a time as it is shown, so a file of any
// size costs one block and one line of memory. What is not a regular file
// is refused before a byte is read (the open does not wait for a FIFO's
// writer), and so is a file that is not text: one whose first block holds a
// NUL byte before any Ctrl-Z. Text and ANSI art never carry NUL, while
// executables (the ELF header has NULs from its eighth byte on), archives
// and pictures all do in their first bytes. Ctrl-Z ends the text, as BBSes
// and ANSI viewers take it: the SAUCE record art carries after it is not
// shown.
class DisplayFile {
 public:
  static constexpr std::size_t kBlock = 4096;
  // A line longer than this is shown in pieces of it.
  static constexpr std::size_t kLongestPiece = 65536;

  DisplayFile() = default;
  DisplayFile(const DisplayFile&) = delete;
  DisplayFile& operator=(const DisplayFile&) = delete;
  ~DisplayFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // False when the file is not one to show; throws the run-time error when
  // it cannot be opened or read.
  bool Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) ThrowFileError(path, "opening " + path);
    path_ = path;
    struct stat status {};
    if (::fstat(fd_, &status) != 0) ThrowFileError(path, "opening " + path);
    if (!S_ISREG(status.st_mode)) return false;
    Fill();
    const std::string_view text = std::string_view(block_).substr(0, block_.find(kEndOfText));
    return text.find('\0') == std::string_view::npos;
  }

  // The next line (ended by CR LF, a bare LF or a bare CR, the last one
  // also by the end of the text, an empty tail not counted), or its next
  // piece: `whole` is false when more of the same line follows.
  bool NextLine(std::string& line, bool& whole) {
    line.clear();
    whole = true;
    for (;;) {
      if (at_ == block_.size() && !Fill()) return !line.empty();
      const char c = block_[at_++];
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') continue;
      }
      if (c == kEndOfText) {
        ended_ = true;
        at_ = block_.size();
        return !line.empty();
      }
      if (c == '\r') {
        afterCr_ = true;
        return true;
      }
      if (c == '\n') return true;
      line += c;
      if (line.size() >= kLongestPiece) {
        whole = false;
        return true;
      }
    }
  }

 private:
  bool Fill() {
    block_.clear();
    at_ = 0;
    if (ended_) return false;
    block_.resize(kBlock);
    for (;;) {
      const ssize_t n = ::read(fd_, block_.data(), kBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowFileError(path_, "reading " + path_);
      block_.resize(static_cast<std::size_t>(n));
      if (n == 0) ended_ = true;
      return n > 0;
    }
  }

  int fd_ = -1;
  std::string path_;
  std::string block_;
  std::size_t at_ = 0;
  bool afterCr_ = false;
  bool ended_ = false;
};

void SingleKeyPrompt(std::string_view prompt) {
  DoorSession& s = Session();
  s.SuppressLineEnd = 1;
  PrintLine(prompt, 0, 0, 14);
  InputLine("", 0, -1, 14);
}

bool StopsDisplay(const std::string& key) {
  return key == " " || key == "\x0b" || key == "\x18";
}

}  // namespace

void MorePrompt() {
  DoorSession& s = Session();
  SingleKeyPrompt("More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ");
  std::string answer = AsciiUpper(s.InputResult);
  if (answer != "Y" && answer != "N" && answer != "C") answer = "Y";
  s.InputResult = answer;
  s.CommandResult = answer;
  EraseLine();
}

void PressAnyKeyPrompt() {
  SingleKeyPrompt("                         Press [@X0CANY KEY@X0E] to continue:");
  EraseLine();
}

void ShowTextFile(std::string_view name, int graphics, int page, int wait) {
  DoorSession& s = Session();
  const std::string plain(name);
  const std::string ansi = plain + "G.";
  const std::string& file = graphics == 1 && s.GraphicsMode == 1 && FileExists(ansi) ? ansi : plain;
  DisplayFile display;
  if (!FileExists(file) || !display.Open(ResolveDosName(file))) {
    PrintLine(s.FileNotFoundText, 1, 1, 12);
  } else {
    ConShowCursor(true);
    int counter = 0;
    std::string line;
    bool whole = true;
    while (display.NextLine(line, whole)) {
      PrintCoded(line);
      if (!whole) continue;
      NewLines(1);
      bool stop = false;
      if (RemoteKeyCount() > 0) stop = StopsDisplay(RemoteReadKey());
      int gotLocal = 0;
      const std::string local = PollLocalKey(gotLocal);
      if (gotLocal && StopsDisplay(local)) stop = true;
      if (stop) break;
      if (++counter == 24) {
        if (page == 0) {
          counter = 25;
        } else {
          MorePrompt();
          if (s.CommandResult == "N") break;
          counter = s.CommandResult == "C" ? 25 : 0;
        }
      }
    }
  }
  if (wait == 1) PressAnyKeyPrompt();
}

}  // namespace hunchly
