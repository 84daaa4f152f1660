/*
 * Lets one client on a Unix socket watch the door's screen and type into it. Poll does the
 * incoming work: it accepts clients, reads keys and sends on output left over from before.
 * Present, Bell and Notice build frames and hand them to Queue, which sends what the socket takes
 * at once and keeps the rest. StartSideConsole prepares folder and socket, then installs one
 * object as both view and keyboard; StopSideConsole undoes that. Client I/O does not block, so a
 * slow client cannot hold up the door.
 */
#include "drivers/console/side_console.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drivers/unique_fd.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

constexpr std::size_t kReadChunk = 512;

// The kernel records the peer's user at connect, so the client has no say in it. A failed lookup
// counts as a refusal.
bool PeerAllowed(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

// Takes over `fd` and closes it whether or not the send worked. MSG_NOSIGNAL turns a peer that has
// already gone into an error instead of a SIGPIPE, which would by default end the process.
void SendRefusal(int fd, std::string_view why) {
  std::string bytes;
  AppendFrame(bytes, SideFrame::kRefused, why);
  // A fresh socket's buffer takes this whole; if not, the client sees the
  // socket close without a reason, which is refusal enough.
  [[maybe_unused]] const ssize_t n =
      ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

}  // namespace

SideConsole::SideConsole(int listenFd, int node, std::size_t outputLimit)
    : listen_(listenFd), node_(node), outputLimit_(outputLimit) {}

SideConsole::~SideConsole() {
  Close();
}

// May run twice, from StopSideConsole and again from the destructor: both descriptors are -1 by
// then, so the second run does nothing.
void SideConsole::Close() {
  if (client_ >= 0) Drop();
  if (listen_ >= 0) {
    // Taken off the wake list before the close, as the kernel may give the same number to the next
    // file opened.
    RemoveWakeSource(listen_);
    ::close(listen_);
    listen_ = -1;
  }
}

// Takes over `fd` whatever the result: it becomes the client, or it is closed here. The caller
// must not close it.
bool SideConsole::Attach(int fd) {
  if (client_ >= 0) {
    SendRefusal(fd, "Node " + std::to_string(node_) +
                        " is already being watched from another side console.");
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  client_ = fd;
  // A new client has no picture to compare with, so the next Present sends the hello and all rows,
  // whatever shown_ still holds from an earlier client.
  wholeScreenDue_ = true;
  out_.clear();
  outStart_ = 0;
  splitter_ = SideKeySplitter();
  AddWakeSource(client_);
  return true;
}

// Needs a client. Flush, Queue and ReadClient can all end up here, so code that calls them must
// test client_ again before using it.
void SideConsole::Drop() {
  RemoveWakeSource(client_);
  ::close(client_);
  client_ = -1;
  out_.clear();
  outStart_ = 0;
  wholeScreenDue_ = false;
  // Keys the client sent before it left are the sysop's and stay; only a
  // half-sent extended key goes.
  splitter_ = SideKeySplitter();
}

void SideConsole::AcceptWaiting() {
  for (;;) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Either a signal came in or one waiting client gave up; others may still be in the queue.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nobody else waiting
    }
    if (!PeerAllowed(fd)) {
      SendRefusal(
          fd, "Only the door's own user (or root) may watch node " + std::to_string(node_) + ".");
      continue;
    }
    // The result needs no look: a client that could not be attached has been closed already.
    // Taking a second one off the queue lets it hear why it is refused.
    Attach(fd);
  }
}

// Stops at the first chunk that completes a key and leaves further input in the socket for a later
// Poll.
void SideConsole::ReadClient() {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      splitter_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), keys_);
      // Half a key is no key: read on, to its rest or to the client's end.
      if (keys_.empty()) continue;
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the client closed its end. It is tested first because errno says nothing in
    // that case.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Drop();
    return;
  }
}

std::string SideConsole::Poll() {
  if (listen_ >= 0) AcceptWaiting();
  // Reads only when no key is waiting, so a client sending fast fills the socket's buffer and not
  // keys_. Keys of a client dropped here are still handed out below.
  if (keys_.empty() && client_ >= 0) ReadClient();
  if (client_ >= 0 && outStart_ < out_.size()) Flush();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  lastKeyFromClient_ = true;
  return key;
}

// Without a client the bytes are thrown away; whoever attaches next gets the whole screen anyway.
void SideConsole::Queue(const std::string& bytes) {
  if (client_ < 0) return;
  out_ += bytes;
  // Sending may drop the client, hence the new test of client_ below. The limit counts unsent
  // bytes alone, not those before outStart_.
  Flush();
  // A client this far behind has stopped reading (or is stopped): rather
  // than keep the door's memory or the caller waiting on it, let it go.
  if (client_ >= 0 && out_.size() - outStart_ > outputLimit_) Drop();
}

// outStart_ marks the first unsent byte. The sent part is cut off only once it exceeds the limit,
// to save moving the rest after each partial send: with a limit of 4000, 6000 bytes held and 5000
// sent, 5000 are erased, 1000 stay and outStart_ returns to 0.
void SideConsole::Flush() {
  while (outStart_ < out_.size()) {
    const ssize_t n = ::send(client_, out_.data() + outStart_, out_.size() - outStart_,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      outStart_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop();
    return;
  }
  if (outStart_ == out_.size()) {
    out_.clear();
    outStart_ = 0;
  } else if (outStart_ > outputLimit_) {
    out_.erase(0, outStart_);
    outStart_ = 0;
  }
}

// Compares page 0 with shown_, the copy last queued, and sends just the rows that differ.
// Neighbouring rows go together: if rows 3, 4, 5 and 9 changed, AppendRows is called for 3 rows
// from 3 and for 1 row from 9.
void SideConsole::Present(const VideoMemory& video) {
  if (client_ < 0) return;
  const std::uint8_t* page = video.bytes.data();
  std::string bytes;
  if (wholeScreenDue_) {
    std::string hello(1, static_cast<char>(kSideProtocolVersion));
    AppendFrame(bytes, SideFrame::kHello, hello);
    AppendRows(bytes, page, 0, kScreenRows);
    wholeScreenDue_ = false;
    // No cursor value is ever -1, so the cursor is sure to follow the first full screen.
    shownRow_ = shownColumn_ = shownVisible_ = -1;
  } else {
    int row = 0;
    while (row < kScreenRows) {
      const auto rowDiffers = [&](int r) {
        const std::size_t at = static_cast<std::size_t>(r) * kSideRowBytes;
        return std::memcmp(page + at, shown_.data() + at, kSideRowBytes) != 0;
      };
      if (!rowDiffers(row)) {
        ++row;
        continue;
      }
      int end = row + 1;
      while (end < kScreenRows && rowDiffers(end)) ++end;
      AppendRows(bytes, page, row, end - row);
      row = end;
    }
  }
  // Copied before the bytes are queued. Should Queue drop the client, the copy does no harm, as
  // the next Attach asks for a whole screen.
  std::memcpy(shown_.data(), page, shown_.size());

  // A cursor off the screen is sent as hidden at 0,0, so moving it about out there sends nothing
  // more.
  const bool fits = video.cursorRow >= 0 && video.cursorRow < kScreenRows &&
                    video.cursorColumn >= 0 && video.cursorColumn < kScreenColumns;
  const int row = fits ? video.cursorRow : 0, column = fits ? video.cursorColumn : 0;
  const int visible = fits && video.cursorVisible ? 1 : 0;
  if (row != shownRow_ || column != shownColumn_ || visible != shownVisible_) {
    AppendCursor(bytes, row, column, visible != 0);
    shownRow_ = row;
    shownColumn_ = column;
    shownVisible_ = visible;
  }
  if (!bytes.empty()) Queue(bytes);
}

void SideConsole::Bell() {
  std::string bytes;
  AppendFrame(bytes, SideFrame::kBell, {});
  Queue(bytes);
}

void SideConsole::Notice(std::string_view text) {
  std::string bytes;
  AppendFrame(bytes, SideFrame::kNotice, text);
  Queue(bytes);
}

// ---- the program's side console: folder, socket, installation ----

namespace {

struct Installed {
  std::shared_ptr<SideConsole> console;
  std::string problem;
  bool removalRegistered = false;  // with atexit, once for the process
};

Installed& TheInstalled() {
  static Installed installed;
  return installed;
}

// The signal handler may read these only while gBound is set.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler tests it");
// A plain array, so that a signal handler can read it without touching a std::string. It has the
// size of sun_path, so a path that FillAddress accepted fits with its closing zero.
char gSocketPath[sizeof(sockaddr_un::sun_path)] = {};
std::atomic<bool> gBound{false};

// The folder as this program may trust it: made when missing, then a real
// folder (not a link to one) of this user that nobody else can enter.
bool PrivateDirectory(const std::string& path, std::string& problem) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the next test instead of passing as
  // its target.
  if (::lstat(path.c_str(), &st) != 0) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = path + " is not a folder of its own (a link, or a file)";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    problem = path + " belongs to another user";
    return false;
  }
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050. The mode of an existing
  // folder is not changed here.
  if ((st.st_mode & 077) != 0) {
    problem = path + " is open to other users (it must be 0700)";
    return false;
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The closing zero needs a place too: with Linux's 108 bytes, the longest path is 107
  // characters.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a door still listens on the socket: a live one answers a
// connect (or has its queue full); a socket whose door died refuses it.
bool SomeoneAnswers(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return true;  // cannot tell: leave the socket alone
  const int r = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Kept now, since the close may overwrite errno.
  const int error = errno;
  ::close(probe);
  if (r == 0) return true;
  // Refused means nobody listens, and ENOENT that the file has gone meanwhile. Other errors count
  // as an answer, so that a doubtful socket is not removed.
  return error != ECONNREFUSED && error != ENOENT;
}

int BindListening(const std::string& path, std::string& problem) {
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    problem = path + ": the path is too long for a socket";
    return -1;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    problem = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Two tries at most: the second follows the removal of a dead door's socket, and a failure then
  // is final.
  for (int attempt = 0;; ++attempt) {
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // Saved before lstat, which sets errno itself, so that the message names the failure of bind.
    const int error = errno;
    struct stat st {};
    if (error != EADDRINUSE || attempt > 0 || ::lstat(path.c_str(), &st) != 0) {
      problem = path + ": " + std::strerror(error);
      return -1;
    }
    if (!S_ISSOCK(st.st_mode)) {
      problem = path + " is in the way and is not a socket; it is left alone";
      return -1;
    }
    if (SomeoneAnswers(address)) {
      problem = path + ": another door is watched through it";
      return -1;
    }
    ::unlink(path.c_str());
  }
  // The mode is set before listen, while connects are still refused, so no client gets in under
  // the mode the umask left.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 4) != 0) {
    problem = path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return -1;
  }
  return fd.release();
}

}  // namespace

std::string FallbackSideConsoleDirectory() {
  return "/tmp/hunchly-" + std::to_string(::geteuid());
}

std::string SideConsoleDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value is passed over. With /run/user/1000, node 2's socket is
  // /run/user/1000/hunchly/node2.sock.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/hunchly";
  return FallbackSideConsoleDirectory();
}

std::string SideConsoleSocketPathIn(const std::string& directory, int node) {
  return directory + "/node" + std::to_string(node) + ".sock";
}

std::string SideConsoleSocketPath(int node) {
  return SideConsoleSocketPathIn(SideConsoleDirectory(), node);
}

bool StartSideConsole(int node) {
  Installed& installed = TheInstalled();
  // A console already running stays as it is, even if `node` is another number.
  if (installed.console) return true;
  installed.problem.clear();
  if (node < 0) node = 0;
  // The runtime folder first; a session without one (or with an unusable
  // one) falls back to /tmp, where the client looks too.
  std::string directory = SideConsoleDirectory();
  std::string problem;
  if (!PrivateDirectory(directory, problem)) {
    const std::string fallback = FallbackSideConsoleDirectory();
    if (directory == fallback || !PrivateDirectory(fallback, problem)) {
      installed.problem = problem;
      return false;
    }
    directory = fallback;
  }
  const std::string path = SideConsoleSocketPathIn(directory, node);
  const int fd = BindListening(path, installed.problem);
  if (fd < 0) return false;

  std::memcpy(gSocketPath, path.c_str(), path.size() + 1);
  // Set after the path is copied whole, since the flag is what allows others to read it.
  gBound.store(true);
  if (!installed.removalRegistered)
    installed.removalRegistered = std::atexit(RemoveSideConsoleSocket) == 0;
  // From here the console owns the listening socket and closes it.
  installed.console = std::make_shared<SideConsole>(fd, node);
  SetView(installed.console);
  SetKeyboard(installed.console);
  AddWakeSource(fd);
  // The hook asks for View() each time it runs, so it draws on whichever view is installed by
  // then.
  SetBeforeWaitHook([] { View().Present(Video()); });
  return true;
}

const std::string& SideConsoleProblem() {
  return TheInstalled().problem;
}

bool LastKeyFromSideConsole() {
  const auto& console = TheInstalled().console;
  return console && console->LastKeyFromClient();
}

// False as well when there is no side console at all.
bool SideConsoleUnwatched() {
  const auto& console = TheInstalled().console;
  return console && !console->Attached();
}

void SideConsoleNotice(std::string_view text) {
  if (const auto& console = TheInstalled().console) console->Notice(text);
}

void StopSideConsole() {
  Installed& installed = TheInstalled();
  RemoveSideConsoleSocket();
  if (!installed.console) return;
  // Closed explicitly, because the installed view and keyboard still share the object and
  // resetting this pointer alone would leave its sockets open.
  installed.console->Close();
  installed.console.reset();
  SetBeforeWaitHook(nullptr);
  SetView(nullptr);
  SetKeyboard(nullptr);
}

void RemoveSideConsoleSocket() {
  // The exchange lets one caller alone do the removal, so a later call cannot delete a socket that
  // another door has since bound at the same path.
  if (gBound.exchange(false)) ::unlink(gSocketPath);
}

}  // namespace hunchly
