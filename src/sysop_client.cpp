// hunchly-sysop NODE|SOCKET: the sysop's seat at a door that has no terminal
// of its own. Shows the node's 80 x 25 screen live, status line included, and
// sends the sysop's keys; Ctrl-] leaves and the session goes on untouched.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/ascii_text.h"
#include "drivers/console/cell_drawing.h"
#include "drivers/console/side_console.h"
#include "drivers/console/side_protocol.h"
#include "drivers/unique_fd.h"
#include "program_help.h"

namespace {

using namespace hunchly;

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr const char* kHelp = "Ctrl-] detaches";
constexpr int kHelloWaitMs = 10000;

volatile sig_atomic_t gStop = 0;

void OnStop(int) {
  gStop = 1;
}

void InstallSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  ::sigemptyset(&stop.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaction(sig, &stop, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

// A node number: short enough that std::stoi cannot overflow on it.
bool NodeNumberText(const std::string& text) {
  return text.size() <= 6 && AllDigits(text);
}

int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return -1;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    fd.reset();
    errno = error;
    return -1;
  }
  return fd.release();
}

std::string UserText(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  std::string name = entry != nullptr ? entry->pw_name : "an unknown user";
  return name + " (uid " + std::to_string(uid) + ")";
}

// Whom the client may talk to. A socket path is anybody's to create before
// the door first starts, so neither the path nor the folder's permissions
// alone say that a door is behind it: the folder must be as the door makes
// it, and the process listening must run as this user or root. Root, which
// attaches to other users' doors by naming their socket outright, trusts
// the user who owns the folder it named.
struct Trust {
  uid_t own = ::geteuid();
  bool namedOutright = false;
};

// Empty when the socket's folder is one the door would have made for the
// client; otherwise why not. `owner` is the folder's owner.
std::string FolderProblem(const std::string& socketPath, const Trust& trust, uid_t& owner) {
  const std::size_t slash = socketPath.rfind('/');
  const std::string folder = slash == 0 ? "/" : socketPath.substr(0, slash);
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return "";  // connecting will say what is missing
  owner = st.st_uid;
  if (S_ISLNK(st.st_mode)) return folder + " is a symbolic link, not a folder";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  const bool ownerTrusted = st.st_uid == trust.own || (trust.own == 0 && trust.namedOutright);
  if (!ownerTrusted)
    return folder + " belongs to " + UserText(st.st_uid) + ", not to you, " + UserText(trust.own);
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return folder + " has mode " + mode + " (owner " + UserText(st.st_uid) +
           "), not 0700: others may reach into it";
  }
  return "";
}

// Empty when the process listening on `fd` runs as this user, root, or (for
// root naming the path) the folder's owner.
std::string PeerProblem(int fd, const std::string& path, const Trust& trust, uid_t folderOwner) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return path + ": cannot tell who listens there (" + std::strerror(errno) + ")";
  const bool trusted = peer.uid == trust.own || peer.uid == 0 ||
                       (trust.own == 0 && trust.namedOutright && peer.uid == folderOwner);
  if (trusted) return "";
  return path + " is answered by a program of " + UserText(peer.uid) + "; only your own doors (" +
         UserText(trust.own) + ") and root's are trusted";
}

// Reads until a whole frame is there; false on end of stream, a broken
// stream or the time running out.
bool ReadFrame(int fd, SideFrameReader& reader, SideMessage& message, int timeoutMs) {
  for (;;) {
    if (auto next = reader.Next()) {
      message = std::move(*next);
      return true;
    }
    if (reader.Broken()) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR && !gStop) continue;
    if (r <= 0) return false;
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

// A named socket may be anybody's: its words reach the terminal only as
// plain characters.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

class Seat {
 public:
  Seat(int fd, std::string name, SideFrameReader reader)
      : fd_(fd), name_(std::move(name)), reader_(std::move(reader)) {}

  // Returns the exit status.
  int Run();

 private:
  bool TakeFrames();     // false: the door has gone
  bool ApplyBuffered();  // false: the stream is broken
  bool SendKeys();       // false: detached, or the door has gone
  void DrawRows(int first, int count);
  void DrawHelpLine();
  void DrawAll();
  void PlaceCursor();
  void ShowTitle(bool on);

  int fd_;
  std::string name_;
  SideFrameReader reader_;
  SideScreen screen_;
  KeyReader keys_;
  ColorDepth depth_ = ColorDepth::kNone;
  std::string notice_;
  bool detached_ = false;
  bool broken_ = false;
};

void Seat::DrawRows(int first, int count) {
  const int rows = std::min(first + count, std::min(kScreenRows, LINES));
  const int columns = std::min(kScreenColumns, COLS);
  for (int row = first; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const std::size_t at =
          static_cast<std::size_t>(row) * kSideRowBytes + static_cast<std::size_t>(column) * 2;
      DrawCell(row, column, screen_.cells[at], screen_.cells[at + 1], depth_);
    }
}

// Below the door's screen, when the terminal has a row to spare: whose
// screen this is, the detach key, and the door's last notice.
void Seat::DrawHelpLine() {
  if (LINES <= kScreenRows) return;
  std::string line = " " + name_ + "  |  " + kHelp;
  if (!notice_.empty()) line += "  |  " + notice_;
  const int columns = std::min(kScreenColumns, COLS);
  for (int column = 0; column < columns; ++column) {
    const std::uint8_t c =
        column < static_cast<int>(line.size()) ? static_cast<std::uint8_t>(line[column]) : ' ';
    DrawCell(kScreenRows, column, c, 0x70, depth_);
  }
}

// Where the terminal has a status line (a title, as tmux has), the help goes
// there as well, for a terminal with no row to spare below the screen.
void Seat::ShowTitle(bool on) {
  if (tigetflag(const_cast<char*>("hs")) <= 0) return;
  const char* to = tigetstr(const_cast<char*>("tsl"));
  const char* from = tigetstr(const_cast<char*>("fsl"));
  const auto usable = [](const char* cap) {
    return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
  };
  if (!usable(to) || !usable(from)) return;
  putp(to);
  if (on) std::fputs(("hunchly-sysop: " + Printable(name_) + " - " + kHelp).c_str(), stdout);
  putp(from);
  std::fflush(stdout);
}

void Seat::DrawAll() {
  werase(stdscr);
  clearok(curscr, TRUE);
  DrawRows(0, kScreenRows);
  DrawHelpLine();
}

void Seat::PlaceCursor() {
  const bool fits = screen_.cursorRow < std::min(kScreenRows, LINES) &&
                    screen_.cursorColumn < std::min(kScreenColumns, COLS);
  if (fits) wmove(stdscr, screen_.cursorRow, screen_.cursorColumn);
  curs_set(fits && screen_.cursorVisible ? 1 : 0);
  wrefresh(stdscr);
}

bool Seat::TakeFrames() {
  char buffer[8192];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  return ApplyBuffered();
}

bool Seat::ApplyBuffered() {
  while (auto message = reader_.Next()) {
    int first = 0, count = 0;
    switch (message->type) {
      case SideFrame::kRows:
      case SideFrame::kCursor:
        if (ApplyToScreen(screen_, *message, first, count) && count > 0) DrawRows(first, count);
        break;
      case SideFrame::kBell:
        beep();
        break;
      case SideFrame::kNotice:
        notice_ = message->payload;
        DrawHelpLine();
        break;
      case SideFrame::kHello:
      case SideFrame::kRefused:
        break;
    }
  }
  if (reader_.Broken()) {
    broken_ = true;
    return false;
  }
  return true;
}

bool Seat::SendKeys() {
  std::string bytes;
  bool resized = false;
  for (std::string key = keys_.Next(resized); !key.empty(); key = keys_.Next(resized)) {
    if (key.size() == 1 && key[0] == kDetachKey) {
      detached_ = true;
      break;
    }
    bytes += key;
  }
  if (resized) DrawAll();
  if (!bytes.empty() && !notice_.empty()) {
    notice_.clear();
    DrawHelpLine();
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return !detached_;
}

int Seat::Run() {
  UseUtf8Characters();
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) {
    std::fprintf(stderr, "hunchly-sysop: cannot use this terminal (TERM=%s)\n",
                 std::getenv("TERM") ? std::getenv("TERM") : "");
    return 1;
  }
  set_term(terminal);
  SetUpRawKeys();
  depth_ = SetUpCellColors();
  ShowTitle(true);
  DrawAll();
  bool doorGone = false;
  if (!ApplyBuffered()) doorGone = true;
  PlaceCursor();

  while (!doorGone && !detached_ && !gStop) {
    pollfd polls[2] = {{STDIN_FILENO, POLLIN, 0}, {fd_, POLLIN, 0}};
    const int r = ::poll(polls, 2, -1);
    if (r < 0 && errno != EINTR) break;
    // A resize interrupts the wait as a signal; ncurses reports it as a key.
    if (r < 0 || (polls[0].revents & POLLIN)) {
      if (!SendKeys()) doorGone = !detached_;
    }
    if (r > 0 && (polls[0].revents & (POLLHUP | POLLERR))) {
      detached_ = true;  // the sysop's terminal went away; the session stays
      break;
    }
    if (r > 0 && (polls[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!TakeFrames()) doorGone = true;
    }
    PlaceCursor();
  }
  ShowTitle(false);
  endwin();
  delscreen(terminal);
  if (detached_ || gStop) {
    std::printf("Detached from %s; the session goes on.\n", name_.c_str());
    return 0;
  }
  if (broken_) {
    std::fprintf(stderr, "hunchly-sysop: %s sent something that is not a door's screen\n",
                 name_.c_str());
    return 1;
  }
  std::printf("The door on %s has ended.\n", name_.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (ShowHelpOrVersion(argc, argv, "hunchly-sysop", kSysopUsage)) return 0;
  if (argc != 2) {
    std::fputs(kSysopUsage, stderr);
    return 2;
  }
  const std::string what = argv[1];
  std::vector<std::string> paths;
  std::string name;
  if (NodeNumberText(what)) {
    const int node = std::stoi(what);
    name = "node " + std::to_string(node);
    paths.push_back(SideConsoleSocketPath(node));
    const std::string fallback = SideConsoleSocketPathIn(FallbackSideConsoleDirectory(), node);
    if (fallback != paths.front()) paths.push_back(fallback);
  } else if (what.find('/') != std::string::npos) {
    name = what;
    paths.push_back(what);
  } else {
    std::fprintf(stderr, "hunchly-sysop: %s is neither a node number nor a socket path\n",
                 what.c_str());
    return 2;
  }
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
    std::fprintf(stderr, "hunchly-sysop: needs a terminal to show the node's screen on\n");
    return 1;
  }
  InstallSignals();

  // Nothing is read from a socket, and no key sent, before both checks: a
  // fake door must never see what the sysop types.
  Trust trust;
  trust.namedOutright = !NodeNumberText(what);
  UniqueFd fd;
  std::string tried;
  bool refused = false;
  for (const std::string& path : paths) {
    uid_t owner = 0;
    std::string problem = FolderProblem(path, trust, owner);
    if (problem.empty()) {
      fd.reset(ConnectTo(path));
      if (!fd.valid()) {
        tried += "\n  " + path + ": " + std::strerror(errno);
        continue;
      }
      problem = PeerProblem(fd.get(), path, trust, owner);
      if (problem.empty()) break;
      fd.reset();
    }
    refused = true;
    tried += "\n  refused: " + Printable(problem);
  }
  if (!fd.valid()) {
    std::fprintf(stderr, "hunchly-sysop: %s for %s:%s\n",
                 refused ? "no trusted door answers" : "no door answers", name.c_str(),
                 tried.c_str());
    return 1;
  }
  SideFrameReader reader;
  SideMessage first{SideFrame::kBell, {}};
  if (!ReadFrame(fd.get(), reader, first, kHelloWaitMs)) {
    std::fprintf(stderr, "hunchly-sysop: the door on %s did not answer\n", name.c_str());
    return 1;
  }
  if (first.type == SideFrame::kRefused) {
    std::fprintf(stderr, "hunchly-sysop: %s\n", Printable(first.payload).c_str());
    return 1;
  }
  if (first.type != SideFrame::kHello || first.payload.size() != 1 ||
      static_cast<std::uint8_t>(first.payload[0]) != kSideProtocolVersion) {
    std::fprintf(stderr, "hunchly-sysop: %s does not speak this version's protocol\n",
                 name.c_str());
    return 1;
  }
  Seat seat(fd.get(), name, std::move(reader));
  return seat.Run();
}
