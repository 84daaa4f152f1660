#include "drivers/console/terminal_view.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "drivers/console/cell_drawing.h"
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
  int cursorShown = -1;
  // Page 0 as last handed to ncurses: only cells that differ are drawn
  // again, so a typed key costs one cell, not a whole screen.
  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> shown{};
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

// A terminal capability as bytes ready to write: padding ("$<5>") dropped,
// since the emergency restore cannot run ncurses' padding code.
std::string CapabilityBytes(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  std::string bytes;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    bytes += *p;
  }
  return bytes;
}

constexpr std::size_t kRowBytes = 2 * kScreenColumns;

template <typename Byte>
Byte* RowOf(Byte* page, int row) {
  return page + static_cast<std::size_t>(row) * kRowBytes;
}

}  // namespace

// When a window has scrolled since the last frame, most of its rows are on
// ncurses' screen already, a few rows higher. They are moved there too
// (wscrl over the rows that changed) and in `shown`, so that only the rows
// that are new get drawn; ncurses then finds the scroll for the terminal
// itself. The rows the move frees are blank on ncurses' screen, whatever
// `shown` held: they are marked `unknown`, to be drawn whole. A move that
// would keep fewer than half the changed rows is not made.
void TerminalView::FollowScroll(State& s, const VideoMemory& video, int rows,
                                std::array<bool, kScreenRows>& unknown) {
  const std::uint8_t* now = video.bytes.data();
  std::uint8_t* was = s.shown.data();
  const auto same = [&](int videoRow, int shownRow) {
    return std::memcmp(RowOf(now, videoRow), RowOf(was, shownRow), kRowBytes) == 0;
  };
  int top = 0, bottom = rows - 1;
  while (top <= bottom && same(top, top)) ++top;
  while (bottom >= top && same(bottom, bottom)) --bottom;
  if (bottom - top < 2) return;
  for (int lines = 1; lines <= (bottom - top) / 2; ++lines) {
    if (!same(top, top + lines)) continue;
    int kept = 0;
    for (int row = top; row + lines <= bottom; ++row)
      if (same(row, row + lines)) ++kept;
    if (2 * kept < bottom - top + 1) continue;
    wsetscrreg(stdscr, top, bottom);
    scrollok(stdscr, TRUE);
    const bool moved = wscrl(stdscr, lines) == OK;
    scrollok(stdscr, FALSE);
    wsetscrreg(stdscr, 0, LINES - 1);
    if (!moved) return;
    std::memmove(RowOf(was, top), RowOf(was, top + lines),
                 static_cast<std::size_t>(bottom - top + 1 - lines) * kRowBytes);
    for (int row = bottom - lines + 1; row <= bottom; ++row)
      unknown[static_cast<std::size_t>(row)] = true;
    return;
  }
}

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
  s->resetBytes = CapabilityBytes("sgr0") + CapabilityBytes("cnorm") + CapabilityBytes("rmkx") +
                  CapabilityBytes("rmcup");
  ArmEmergencyRestore(s->resetBytes);
  gActive = s.get();
  gKeysMayWait.store(true);
  return std::unique_ptr<TerminalView>(new TerminalView(std::move(s)));
}

TerminalView::TerminalView(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalView::~TerminalView() {
  State& s = *state_;
  set_term(s.screen);
  if (!s.ended && !s.suspended) endwin();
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
  // After a resize the terminal may have moved or cut what it showed, and
  // after the shell it shows the shell's: nothing on it can be trusted.
  const bool everything = !s.drawn || s.redrawAll || LINES != s.lines || COLS != s.columns;
  if (s.redrawAll || LINES != s.lines || COLS != s.columns) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  s.lines = LINES;
  s.columns = COLS;

  const int rows = std::min(kScreenRows, LINES), columns = std::min(kScreenColumns, COLS);
  std::array<bool, kScreenRows> unknown{};
  if (!everything) FollowScroll(s, video, rows, unknown);
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* now = RowOf(video.bytes.data(), row);
    const std::uint8_t* was = RowOf(s.shown.data(), row);
    int first = 0, last = columns - 1;
    if (!everything && !unknown[static_cast<std::size_t>(row)]) {
      if (std::memcmp(now, was, kRowBytes) == 0) continue;
      // Only the span from the first cell that changed to the last one.
      while (first <= last && std::memcmp(now + 2 * first, was + 2 * first, 2) == 0) ++first;
      while (last >= first && std::memcmp(now + 2 * last, was + 2 * last, 2) == 0) --last;
      if (first > last) continue;
    }
    DrawCells(row, first, now + 2 * first, last - first + 1, s.depth);
  }
  std::memcpy(s.shown.data(), video.bytes.data(), s.shown.size());

  const bool cursorFits = video.cursorRow >= 0 && video.cursorRow < rows &&
                          video.cursorColumn >= 0 && video.cursorColumn < columns;
  if (cursorFits) wmove(stdscr, video.cursorRow, video.cursorColumn);
  const int visible = cursorFits && video.cursorVisible ? 1 : 0;
  if (visible != s.cursorShown) {
    curs_set(visible);
    s.cursorShown = visible;
  }
  wrefresh(stdscr);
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
  wrefresh(stdscr);
  s.suspended = false;
  s.redrawAll = true;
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
  if (!s->suspended) endwin();
  s->ended = true;
  DisarmEmergencyRestore();
  ReleaseStops();
}

}  // namespace hunchly
