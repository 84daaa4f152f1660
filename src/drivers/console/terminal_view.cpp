#include "drivers/console/terminal_view.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drivers/console/frame_writer.h"
#include "drivers/console/key_decoder.h"
#include "drivers/console/terminal_restore.h"
#include "drivers/console/terminfo_entry.h"
#include "drivers/wait_point.h"

namespace hunchly {

struct TerminalView::State {
  explicit State(std::vector<KeySequence> keySequences) : keys(std::move(keySequences)) {}
  int inFd = -1;          // the wake source to drop when the terminal goes
  int in = -1, out = -1;  // the view's copies: keys read, frames written
  ColorDepth depth = ColorDepth::kNone;
  // What the view sends on its own, copied from the terminal's description
  // as it opened, padding dropped.
  std::string screenBytes;  // the alternate screen
  std::string modeBytes;    // normal attributes, the keypad's keys, ...
  std::string clearBytes;
  std::string leaveBytes;  // the last row cleared, the keypad and screen back
  std::string bellBytes;
  std::string resetBytes;                        // what the emergency restore writes
  int describedLines = 0, describedColumns = 0;  // terminfo's, for a size unknown
  bool suspended = false;
  bool ended = false;
  bool drawn = false;
  bool redrawAll = true;
  bool pollOnlyWhenKeysMayWait = false;
  // The last read filled its buffer: more bytes may be waiting behind it.
  bool lastReadFilled = false;
  std::uint64_t generation = 0;
  unsigned resizesSeen = 0;
  int lines = 0, columns = 0;
  // The frames: a typed key costs a few bytes and one write rather than a
  // screen compared and formatted.
  std::unique_ptr<FrameWriter> frames;
  KeyDecoder keys;
};

namespace {

TerminalView::State* gActive = nullptr;

std::atomic<bool> gTerminalLost{false};

// Whether keys may wait for the active view: set when the wait point saw its
// terminal readable, cleared when a read found all there was.
std::atomic<bool> gKeysMayWait{true};
// A SIGTSTP came: the next Present takes the stop.
std::atomic<bool> gStopAsked{false};
// Whether SIGTSTP is ours: then it goes back to the default with the view.
std::atomic<bool> gStopHandlerOurs{false};
// Counts SIGWINCH: a view that has seen fewer resizes reads the size again
// and draws everything.
std::atomic<unsigned> gResizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler counts");
// What handled SIGWINCH before the view's handler, which hands every resize
// on to it.
struct sigaction gResizeBefore {};

// How long the rest of a key's sequence may take behind its first bytes:
// a terminal sends a key's bytes at once, a sysop types Esc and a letter
// far apart.
constexpr int kEscapeDelayMs = 25;

void OnStopAsked(int) {
  gStopAsked.store(true);
  WakeWaiter();
}

void OnResize(int sig, siginfo_t* info, void* context) {
  gResizes.fetch_add(1);
  WakeWaiter();
  if (gResizeBefore.sa_flags & SA_SIGINFO) {
    if (gResizeBefore.sa_sigaction != nullptr) gResizeBefore.sa_sigaction(sig, info, context);
  } else if (gResizeBefore.sa_handler != SIG_DFL && gResizeBefore.sa_handler != SIG_IGN) {
    gResizeBefore.sa_handler(sig);
  }
}

// A stop must not cut a frame in half, nor leave the terminal in the door's
// modes under the shell. The view's handler only notes the stop; the next
// frame takes it (Present), between frames, the terminal handed back first.
// A handler someone else installed (or an inherited "ignore") stays as it
// is: that program has its own plans for the signal.
void CatchStops() {
  struct sigaction now {};
  if (::sigaction(SIGTSTP, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
      (now.sa_flags & SA_SIGINFO))
    return;
  StartWaitPoint();  // the handler wakes the waiter
  struct sigaction ours {};
  ours.sa_handler = OnStopAsked;
  ::sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  if (::sigaction(SIGTSTP, &ours, nullptr) == 0) gStopHandlerOurs.store(true);
}

// Once: a resize is counted, and ends the wait so that it is drawn at once.
void NoteResizes() {
  struct sigaction now {};
  if (::sigaction(SIGWINCH, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == OnResize) return;
  StartWaitPoint();  // the handler wakes the waiter
  gResizeBefore = now;
  struct sigaction ours {};
  ours.sa_sigaction = OnResize;
  ::sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigaction(SIGWINCH, &ours, nullptr);
}

// The stop, as the default action takes it (a process group the shell has
// orphaned ignores it then, as it would have ignored the signal), with the
// view's handler out of the way meanwhile.
void StopAsAsked() {
  gStopAsked.store(false);
  struct sigaction standard {
  }, ours{};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(SIGTSTP, &standard, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

// The view is going: SIGTSTP stops the process at once again, and a stop
// asked for meanwhile is taken now, the terminal already handed back.
void ReleaseStops() {
  if (!gStopHandlerOurs.exchange(false)) return;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(SIGTSTP, &standard, nullptr);
  if (gStopAsked.exchange(false)) ::raise(SIGTSTP);
}

std::function<void()>& TerminalLostHook() {
  static std::function<void()> hook;
  return hook;
}

// The view's end when its terminal has gone: the door's screen goes on in
// video memory, shown nowhere until another view takes it.
void LetLostTerminalGo() {
  TerminalView::State* s = gActive;
  if (s == nullptr) return;
  RemoveWakeSource(s->inFd);
  RestoreTerminalForExit();
  SetView(nullptr);
  SetKeyboard(nullptr);
  SetBeforeWaitHook(nullptr);
  if (TerminalLostHook()) TerminalLostHook()();
}

// All of it, however the terminal takes it: a frame cut short would leave
// the terminal other than the writer believes. Gives up when the terminal
// has gone (EIO after a hang-up), which the lost-terminal path handles.
void WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

// A number from the environment, 0 when it is not a positive one.
int EnvironmentNumber(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}

// The terminal's size as the terminal itself reports it; where it reports
// none (a serial line, an emulator that never says), $LINES and $COLUMNS,
// then the terminal's description, then the classic 24 x 80.
void ReadSize(TerminalView::State& s) {
  winsize size{};
  const bool told = ::ioctl(s.out, TIOCGWINSZ, &size) == 0;
  const auto pick = [](int reported, const char* name, int described, int classic) {
    if (reported > 0) return reported;
    if (const int n = EnvironmentNumber(name); n > 0) return n;
    return described > 0 ? described : classic;
  };
  s.lines = pick(told ? size.ws_row : 0, "LINES", s.describedLines, 24);
  s.columns = pick(told ? size.ws_col : 0, "COLUMNS", s.describedColumns, 80);
}

// Whether the description gives colours the frames can set, as curses
// decides it.
ColorDepth DescribedColorDepth() {
  const int colors = tigetnum("colors"), pairs = tigetnum("pairs");
  if (colors < 0 || pairs < 0) return ColorDepth::kNone;
  const auto has = [](const char* name) { return !TerminalCapability(name).empty(); };
  if (!(has("setaf") && has("setab")) && !(has("setf") && has("setb")) && !has("scp"))
    return ColorDepth::kNone;
  return DepthFor(colors, pairs);
}

// What the view sends itself, from the current description: entering, the
// screen in a known state (the whole screen the scrolling region, normal
// attributes and colours, no insert mode, the margins the description
// claims) and the keypad sending the keys the description lists.
void CopyOwnBytes(TerminalView::State& s, const TerminalCapabilities& caps) {
  s.screenBytes = TerminalCapability("smcup");
  s.modeBytes = caps.sgr0;
  if (s.depth != ColorDepth::kNone) s.modeBytes += TerminalCapability("op");
  s.modeBytes += caps.rmir;
  if (caps.autoMargins) s.modeBytes += caps.smam;
  s.modeBytes += TerminalCapability("smkx");
  s.clearBytes = TerminalCapability("clear");
  // Leaving: the shell's prompt starts on a cleared last row (where the
  // screen stays, without an alternate one).
  s.leaveBytes =
      TerminalCapability("el") + TerminalCapability("rmkx") + TerminalCapability("rmcup");
  s.bellBytes = TerminalCapability("bel");
  if (s.bellBytes.empty()) s.bellBytes = TerminalCapability("flash");
  s.resetBytes = caps.sgr0 + caps.cnorm + TerminalCapability("rmkx") + TerminalCapability("rmcup");
  s.describedLines = tigetnum("lines");
  s.describedColumns = tigetnum("cols");
}

// From the frames' last state to the terminal as the shell expects it:
// normal attributes, the cursor shown at the first column of the last row.
std::string LeavingBytes(TerminalView::State& s) {
  std::string bytes = s.frames->HandOver();
  s.frames->AppendMove(bytes, s.lines - 1, 0);
  bytes += s.leaveBytes;
  return bytes;
}

// Back from the shell or a stop, or at the start: the door's modes, the
// screen, and a clear, since what the terminal shows now is not the door's.
void Enter(TerminalView::State& s) {
  TakeDoorModes();
  ReadSize(s);
  s.resizesSeen = gResizes.load();
  std::string bytes = s.screenBytes;
  s.frames->AppendWholeScrollRegion(bytes, s.lines);
  bytes += s.modeBytes;
  bytes += s.clearBytes;
  WriteAll(s.out, bytes);
  s.frames->Forget();
  s.drawn = false;
}

// Lets the terminal go: the shell's screen and modes as they were.
void Leave(TerminalView::State& s) {
  WriteAll(s.out, LeavingBytes(s));
  PutSavedModesBack();
}

// What is waiting on the terminal, in one read: the decoder takes the keys
// from it. False when nothing came (nothing waiting, or the terminal gone).
bool ReadWaiting(TerminalView::State& s) {
  std::array<char, 512> buffer;
  ssize_t n;
  do {
    n = ::read(s.in, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  s.lastReadFilled = n == static_cast<ssize_t>(buffer.size());
  if (n <= 0) return false;
  s.keys.Add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  return true;
}

// Whether more bytes come within the escape delay; a signal meanwhile
// does not cut the delay short.
bool MoreComes(int fd) {
  timespec now{}, deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kEscapeDelayMs * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long left = (deadline.tv_sec - now.tv_sec) * 1000L +
                      (deadline.tv_nsec - now.tv_nsec + 999999L) / 1000000L;
    if (left <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int r = ::poll(&ready, 1, static_cast<int>(left));
    if (r > 0) return (ready.revents & POLLIN) != 0;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The next key: from what was read before, else from one read of what is
// waiting. A key cut short at the end of what came (Esc, or the start of a
// key's sequence) waits for the rest as long as a terminal takes to send
// it, then is what it is without it.
std::string NextKey(TerminalView::State& s) {
  std::string key = s.keys.Next(false);
  if (!key.empty()) return key;
  ReadWaiting(s);
  key = s.keys.Next(false);
  while (key.empty() && s.keys.HasPending()) {
    // Readable with nothing to read is a terminal gone: nothing more comes.
    if (!MoreComes(s.in) || !ReadWaiting(s)) return s.keys.Next(true);
    key = s.keys.Next(false);
  }
  return key;
}

}  // namespace

std::unique_ptr<TerminalView> TerminalView::Open(int inFd, int outFd, const char* terminalType) {
  if (::isatty(inFd) != 1 || ::isatty(outFd) != 1) return nullptr;
  if (!LoadTerminfoEntry(terminalType, outFd)) return nullptr;
  TerminalCapabilities caps;
  // No cursor addressing (a dumb terminal): no cells can be placed on it.
  const bool addressable = LoadTerminalCapabilities(caps);
  std::unique_ptr<State> s;
  if (addressable) {
    s = std::make_unique<State>(TerminalKeySequences());
    s->depth = DescribedColorDepth();
    CopyOwnBytes(*s, caps);
  }
  // Everything the view uses of the description is copied out.
  FreeTerminfoEntry();
  if (!s) return nullptr;
  s->in = ::fcntl(inFd, F_DUPFD_CLOEXEC, 0);
  s->out = ::fcntl(outFd, F_DUPFD_CLOEXEC, 0);
  if (s->in < 0 || s->out < 0) {
    if (s->in >= 0) ::close(s->in);
    if (s->out >= 0) ::close(s->out);
    return nullptr;
  }
  s->inFd = inFd;
  s->frames = std::make_unique<FrameWriter>(std::move(caps), s->depth);
  SaveTerminalModes(inFd, outFd);
  CatchStops();
  NoteResizes();
  Enter(*s);
  ArmEmergencyRestore(s->resetBytes);
  gActive = s.get();
  gKeysMayWait.store(true);
  return std::unique_ptr<TerminalView>(new TerminalView(std::move(s)));
}

TerminalView::TerminalView(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalView::~TerminalView() {
  State& s = *state_;
  if (!s.ended && !s.suspended) Leave(s);
  if (gActive == &s) {
    DisarmEmergencyRestore();
    gActive = nullptr;
    ReleaseStops();
  }
  ::close(s.in);
  ::close(s.out);
}

void TerminalView::Present(const VideoMemory& video) {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  if (gStopAsked.load() && gActive == &s) {
    Suspend();
    StopAsAsked();
    Resume();
  }
  if (const unsigned resizes = gResizes.load(); resizes != s.resizesSeen) {
    s.resizesSeen = resizes;
    ReadSize(s);
    s.redrawAll = true;
  }
  if (s.drawn && !s.redrawAll && video.generation == s.generation) return;
  Draw(s, video);
}

void TerminalView::Draw(State& s, const VideoMemory& video) {
  // After a resize the terminal may have moved or cut what it showed:
  // nothing on it can be trusted. It is cleared, and the frame draws every
  // cell.
  if (s.drawn && s.redrawAll) {
    WriteAll(s.out, s.frames->HandOver() + s.clearBytes);
    s.frames->Forget();
  }
  WriteAll(s.out, s.frames->Frame(video, s.lines, s.columns));
  s.generation = video.generation;
  s.drawn = true;
  s.redrawAll = false;
}

void TerminalView::Bell() {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  WriteAll(s.out, s.bellBytes);
}

void TerminalView::Suspend() {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  Leave(s);
  s.suspended = true;
  if (gActive == &s) DisarmEmergencyRestore();
}

void TerminalView::Resume() {
  State& s = *state_;
  if (s.ended || !s.suspended) return;
  // The shell's output is on the screen, so the next frame draws every cell.
  Enter(s);
  s.suspended = false;
  if (gActive == &s) {
    ArmEmergencyRestore(s.resetBytes);
    gKeysMayWait.store(true);
  }
}

std::string TerminalView::Poll() {
  State& s = *state_;
  if (s.ended || s.suspended) return {};
  // Cleared before the terminal is read, so that a note made meanwhile stays.
  const bool onlyWhenMayWait = s.pollOnlyWhenKeysMayWait && gActive == &s;
  if (onlyWhenMayWait && !gKeysMayWait.exchange(false)) return {};
  std::string key = NextKey(s);
  // Bytes behind this key, or a read too small for all that was waiting:
  // the next Poll must look. Otherwise the terminal had nothing more, and
  // what comes later makes it readable for the wait point.
  if (onlyWhenMayWait && (s.keys.HasPending() || s.lastReadFilled)) gKeysMayWait.store(true);
  return key;
}

void TerminalView::PollOnlyWhenKeysMayWait() {
  state_->pollOnlyWhenKeysMayWait = true;
}

void NoteSysopKeysMayWait() {
  gKeysMayWait.store(true);
}

bool InstallTerminalView(int inFd, int outFd) {
  std::shared_ptr<TerminalView> view = TerminalView::Open(inFd, outFd);
  if (!view) return false;
  view->PollOnlyWhenKeysMayWait();
  SetView(view);
  SetKeyboard(view);
  AddWakeSource(inFd, NoteSysopKeysMayWait);
  SetBeforeWaitHook(TerminalViewBeforeWait);
  return true;
}

void TerminalViewBeforeWait() {
  if (gTerminalLost.exchange(false))
    LetLostTerminalGo();
  else
    View().Present(Video());
}

void NoteTerminalLost() {
  gTerminalLost.store(true);
  WakeWaiter();
}

void SetTerminalLostHook(std::function<void()> hook) {
  TerminalLostHook() = std::move(hook);
}

void RestoreTerminalForExit() {
  TerminalView::State* s = gActive;
  if (s == nullptr || s->ended) return;
  if (!s->suspended) Leave(*s);
  s->ended = true;
  DisarmEmergencyRestore();
  ReleaseStops();
}

}  // namespace hunchly
