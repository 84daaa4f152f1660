#include "drivers/console/terminal_view.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "drivers/console/cell_drawing.h"
#include "drivers/console/frame_writer.h"
#include "drivers/console/terminal_restore.h"
#include "drivers/wait_point.h"

namespace hunchly {

struct TerminalView::State {
  SCREEN* screen = nullptr;
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  int inFd = -1;  // the wake source to drop when the terminal goes
  ColorDepth depth = ColorDepth::kNone;
  std::string resetBytes;
  bool suspended = false;
  bool ended = false;
  bool drawn = false;
  bool redrawAll = true;
  bool pollOnlyWhenKeysMayWait = false;
  std::uint64_t generation = 0;
  int lines = 0, columns = 0;
  int outFd = -1;  // where frames are written, past ncurses' stream
  // The frames: ncurses keeps the terminal's modes and reads the keys, but
  // is never given a cell, so that a typed key costs a few bytes and one
  // write rather than a screen compared and formatted.
  std::unique_ptr<FrameWriter> frames;
  KeyReader keys;
};

namespace {

TerminalView::State* gActive = nullptr;

std::atomic<bool> gTerminalLost{false};

// Whether keys may wait for the active view: set when the wait point saw its
// terminal readable and by a resize, cleared when ncurses finds none.
std::atomic<bool> gKeysMayWait{true};
// A SIGTSTP came: the next Present takes the stop.
std::atomic<bool> gStopAsked{false};
// Whether SIGTSTP is ours: then it goes back to the default with the view.
std::atomic<bool> gStopHandlerOurs{false};
// What handled SIGWINCH before the view's note (ncurses' own handler, which
// makes the resize a key): the note hands every resize on to it.
struct sigaction gResizeBefore {};

void OnStopAsked(int) {
  gStopAsked.store(true);
  WakeWaiter();
}

void OnResize(int sig, siginfo_t* info, void* context) {
  gKeysMayWait.store(true);
  if (gResizeBefore.sa_flags & SA_SIGINFO) {
    if (gResizeBefore.sa_sigaction != nullptr) gResizeBefore.sa_sigaction(sig, info, context);
  } else if (gResizeBefore.sa_handler != SIG_DFL && gResizeBefore.sa_handler != SIG_IGN) {
    gResizeBefore.sa_handler(sig);
  }
}

// ncurses catches SIGTSTP itself only when it finds the default action in
// place as it starts, and then sets it to "ignore" and back around every
// refresh, two system calls a frame, so that a stop cannot cut a frame in
// half. The view's handler, put in place first, only notes the stop; the
// next frame takes it (Present), between frames. A handler someone else
// installed (or an inherited "ignore") stays as it is, as ncurses leaves it.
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

// Once, after ncurses has put its own SIGWINCH handler in: a resize is a key
// the keyboard must look for, even when Poll only asks when keys may wait.
void NoteResizes() {
  struct sigaction now {};
  if (::sigaction(SIGWINCH, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == OnResize) return;
  gResizeBefore = now;
  struct sigaction ours {};
  ours.sa_sigaction = OnResize;
  ours.sa_mask = now.sa_mask;
  ours.sa_flags = SA_SIGINFO | (now.sa_flags & SA_RESTART);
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

bool CharactersAreUtf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Glyphs go out as UTF-8 whatever locale the BBS started us in. Only the
// character type is set: numbers must keep their "." everywhere else.
void UseUtf8Characters() {
  if (CharactersAreUtf8()) return;
  if (std::setlocale(LC_CTYPE, "") != nullptr && CharactersAreUtf8()) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

void CloseStreams(std::FILE* in, std::FILE* out, int inCopy, int outCopy) {
  if (in != nullptr)
    std::fclose(in);
  else if (inCopy >= 0)
    ::close(inCopy);
  if (out != nullptr)
    std::fclose(out);
  else if (outCopy >= 0)
    ::close(outCopy);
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

}  // namespace

std::unique_ptr<TerminalView> TerminalView::Open(int inFd, int outFd, const char* terminalType) {
  if (::isatty(inFd) != 1 || ::isatty(outFd) != 1) return nullptr;
  UseUtf8Characters();
  const int inCopy = ::fcntl(inFd, F_DUPFD_CLOEXEC, 0);
  const int outCopy = ::fcntl(outFd, F_DUPFD_CLOEXEC, 0);
  std::FILE* in = inCopy >= 0 ? ::fdopen(inCopy, "r") : nullptr;
  std::FILE* out = outCopy >= 0 ? ::fdopen(outCopy, "w") : nullptr;
  if (in == nullptr || out == nullptr) {
    CloseStreams(in, out, inCopy, outCopy);
    return nullptr;
  }
  SaveTerminalModes(inFd, outFd);
  CatchStops();
  SCREEN* screen = newterm(terminalType, out, in);
  if (screen == nullptr) {
    CloseStreams(in, out, inCopy, outCopy);
    return nullptr;
  }
  set_term(screen);
  NoteResizes();

  auto s = std::make_unique<State>();
  s->screen = screen;
  s->in = in;
  s->out = out;
  s->inFd = inFd;
  SetUpRawKeys();
  // The door draws once per wait, after it has taken every waiting key;
  // ncurses need not look for typeahead before each update.
  typeahead(-1);
  // Until a screen has once been let go (endwin) and refreshed, ncurses
  // flushes its output at every cursor move of an update: a frame went out
  // in a write a row. Let go and taken back at once, before anything is
  // drawn, a frame is one write, as it already was after a shell. Before the
  // colours start, so that letting go resets no palette.
  def_prog_mode();
  endwin();
  reset_prog_mode();
  wrefresh(stdscr);
  s->depth = SetUpCellColors();
  TerminalCapabilities caps;
  if (!LoadTerminalCapabilities(caps)) {
    // No cursor addressing (a dumb terminal): no cells can be placed on it.
    endwin();
    delscreen(screen);
    ReleaseStops();
    CloseStreams(in, out, inCopy, outCopy);
    return nullptr;
  }
  s->frames = std::make_unique<FrameWriter>(std::move(caps), s->depth);
  s->outFd = outCopy;
  s->resetBytes = TerminalCapability("sgr0") + TerminalCapability("cnorm") +
                  TerminalCapability("rmkx") + TerminalCapability("rmcup");
  ArmEmergencyRestore(s->resetBytes);
  gActive = s.get();
  gKeysMayWait.store(true);
  return std::unique_ptr<TerminalView>(new TerminalView(std::move(s)));
}

TerminalView::TerminalView(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalView::~TerminalView() {
  State& s = *state_;
  set_term(s.screen);
  if (!s.ended && !s.suspended) {
    WriteAll(s.outFd, s.frames->HandOver());
    endwin();
  }
  if (gActive == &s) {
    DisarmEmergencyRestore();
    gActive = nullptr;
    ReleaseStops();
  }
  delscreen(s.screen);
  std::fclose(s.in);
  std::fclose(s.out);
}

void TerminalView::Present(const VideoMemory& video) {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  if (gStopAsked.load() && gActive == &s) {
    Suspend();
    StopAsAsked();
    Resume();
  }
  set_term(s.screen);
  const bool resized = LINES != s.lines || COLS != s.columns;
  if (s.drawn && !s.redrawAll && !resized && video.generation == s.generation) return;
  Draw(s, video);
  // ncurses may notice a resize only while refreshing; the frame just sent
  // then had the old size.
  if (LINES != s.lines || COLS != s.columns) Draw(s, video);
}

void TerminalView::Draw(State& s, const VideoMemory& video) {
  // After a resize the terminal may have moved or cut what it showed:
  // nothing on it can be trusted. ncurses clears it (its own idea of the
  // screen is the blank stdscr, which is what it then shows) and the frame
  // draws every cell.
  if (s.drawn && (s.redrawAll || LINES != s.lines || COLS != s.columns)) {
    WriteAll(s.outFd, s.frames->HandOver());
    clearok(curscr, TRUE);
    wrefresh(stdscr);
    s.frames->Forget();
  }
  s.lines = LINES;
  s.columns = COLS;
  WriteAll(s.outFd, s.frames->Frame(video, s.lines, s.columns));
  s.generation = video.generation;
  s.drawn = true;
  s.redrawAll = false;
}

void TerminalView::Bell() {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  set_term(s.screen);
  beep();
}

void TerminalView::Suspend() {
  State& s = *state_;
  if (s.ended || s.suspended) return;
  set_term(s.screen);
  WriteAll(s.outFd, s.frames->HandOver());
  def_prog_mode();
  endwin();
  s.suspended = true;
  if (gActive == &s) DisarmEmergencyRestore();
}

void TerminalView::Resume() {
  State& s = *state_;
  if (s.ended || !s.suspended) return;
  set_term(s.screen);
  reset_prog_mode();
  // ncurses takes the screen back (and clears it) at its next refresh; the
  // shell's output is on it, so the next frame draws every cell.
  wrefresh(stdscr);
  s.frames->Forget();
  s.suspended = false;
  s.drawn = false;
  if (gActive == &s) {
    ArmEmergencyRestore(s.resetBytes);
    gKeysMayWait.store(true);
  }
}

std::string TerminalView::Poll() {
  State& s = *state_;
  if (s.ended || s.suspended) return {};
  // Cleared before ncurses looks, so that a note made meanwhile stays.
  const bool onlyWhenMayWait = s.pollOnlyWhenKeysMayWait && gActive == &s;
  if (onlyWhenMayWait && !gKeysMayWait.exchange(false)) return {};
  set_term(s.screen);
  bool resized = false;
  std::string key = s.keys.Next(resized);
  if (resized) s.redrawAll = true;
  if (onlyWhenMayWait && !s.keys.FoundNone()) gKeysMayWait.store(true);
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
  set_term(s->screen);
  if (!s->suspended) {
    WriteAll(s->outFd, s->frames->HandOver());
    endwin();
  }
  s->ended = true;
  DisarmEmergencyRestore();
  ReleaseStops();
}

}  // namespace hunchly
