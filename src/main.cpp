// hunchly CONFIG [options]: the door as a BBS (or the sysop) starts it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "door/door_hooks.h"
#include "door/door_session.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/line_words.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/start_up.h"
#include "door/sysop_keys.h"
#include "door/time_back.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/console/side_console.h"
#include "drivers/console/terminal_view.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/serial/com_driver.h"
#include "drivers/wait_point.h"
#include "game/error_trap.h"
#include "game/game_main.h"
#include "program_help.h"

namespace {

using namespace hunchly;

// Puts the sysop's terminal and the serial port back as they were and leaves
// with 0 like every other way out; only async-signal-safe calls.
[[noreturn]] void EndAtOnce() {
  EmergencyRestoreTerminal();
  RemoveSideConsoleSocket();
  ComCleanup();
  ::_exit(0);
}

// SIGTERM, SIGINT, SIGQUIT and SIGHUP. With a caller on the line the first
// one ends the session as a hang-up does, so the BBS still gets the drop
// file written back; a second one, or one while the door closes, only cuts
// the waits on the way there: a BBS that sends SIGTERM twice must not cost
// the caller a prize that is about to be written back. A session that owes
// nothing (a local one, or once everything is written back) ends at once.
// SIGHUP is the caller's hang-up only where the caller is on the door's
// standard streams; with the caller on a line of its own it is the sysop's
// terminal going away, which only the local view minds.
void OnEndSignal(int sig) {
  const int savedErrno = errno;
  switch (TakeEndSignal(sig == SIGHUP)) {
    case SignalAction::kEndAtOnce:
      EndAtOnce();
    case SignalAction::kHangUp:
    case SignalAction::kHurry:
      SignalHangup();
      break;
    case SignalAction::kDropTerminal:
      NoteTerminalLost();
      break;
    case SignalAction::kDeferred:
      break;
  }
  errno = savedErrno;
}

void InstallSignals() {
  StartWaitPoint();  // a handler's wake-up has somewhere to go
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  ::sigemptyset(&end.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::sigaction(sig, &end, nullptr);
}

// Without a terminal of its own the sysop's screen and keys are offered on
// the node's socket. The node comes from the drop file, so the socket opens
// at the door's first wait, when start-up is done; what start-up has to
// tell the sysop is shown then.
void StartSideConsoleNow() {
  const float node = Session().NodeNumber;
  if (!StartSideConsole(node >= 0 && node < 1e6f ? static_cast<int>(node) : 0)) {
    // Where the sysop looks for it: the error file and the status row.
    const std::string notice = "No side console: " + SideConsoleProblem();
    AppendStartupProblem(notice);
    SysopNotice(notice);
  }
  ShowStartupNotices();
}

void OfferSideConsole() {
  SetBeforeWaitHook([] {
    SetBeforeWaitHook(nullptr);
    StartSideConsoleNow();
  });
}

// The sysop's screen on the door's terminal, or on the side when the
// terminal cannot show it (no terminfo entry, no cursor addressing). The
// view draws at every wait; its first draw shows start-up's notices too,
// once the game has put up its first screen.
// `atWait`: called from the wait's own hook, which draws now.
bool OpenSysopScreen(bool atWait) {
  if (!InstallTerminalView(STDIN_FILENO, STDOUT_FILENO)) {
    if (atWait)
      StartSideConsoleNow();
    else
      OfferSideConsole();
    return false;
  }
  if (atWait) {
    ShowStartupNotices();
    TerminalViewBeforeWait();
    return true;
  }
  SetBeforeWaitHook([] {
    SetBeforeWaitHook(TerminalViewBeforeWait);
    ShowStartupNotices();
    TerminalViewBeforeWait();
  });
  return true;
}

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  if (ShowHelpOrVersion(argc, argv, "hunchly", kDoorUsage)) return 0;
  // A BBS that runs its doors on standard I/O hands the caller over on our
  // standard input and output; not one byte of the sysop's screen may reach
  // the caller then, and the sysop watches from the side. Whether that is so
  // is known once the drop file is read, so the view starts only then; the
  // command line may say so before (and then nothing else is the sysop's
  // terminal).
  bool callerOnStdio = false;
  bool sysopScreen = false;
  DoorHooks hooks = KitHooks();
  hooks.heldEnd = EndAtOnce;
  hooks.localScreenStart = [&callerOnStdio, &sysopScreen](bool callerOnStandardStreams) {
    callerOnStdio = callerOnStdio || callerOnStandardStreams;
    if (callerOnStdio || !::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
      OfferSideConsole();
      return;
    }
    // The person at the console of a local session (LOCAL, or a drop file's
    // local caller) types on it at once.
    if (Session().BbsType == "LOCAL" || Session().IsLocal()) {
      sysopScreen = OpenSysopScreen(false);
      return;
    }
    // With a caller on a line, the view's start (terminfo, the terminal's
    // modes, its first screen) would hold up the caller's first byte: the
    // view opens at the door's first wait, where its first draw comes
    // anyway. Until then the sysop's screen lives in video memory, as before
    // any view, and a start-up that fails first is reported on the terminal
    // as it is without one.
    SetBeforeWaitHook([&sysopScreen] {
      SetBeforeWaitHook(nullptr);
      sysopScreen = OpenSysopScreen(true);
    });
  };
  // The sysop's terminal lost with the caller on a line of its own: the
  // sysop may take the seat again from the side.
  hooks.terminalLost = OfferSideConsole;
  InstallDoorHooks(std::move(hooks));
  InstallSignals();
  SetCommandTail(CommandTail(argc, argv));
  callerOnStdio = CommandLineNamesStandardStreams();

  std::vector<std::string> report;
  std::vector<int> colours;
  try {
    GameMain();
  } catch (const SessionEnded&) {
    // The caller was told to inform the sysop, and the error file has the
    // number; what failed is the sysop's to see.
    if (!TrappedErrorReport().empty()) {
      report = {TrappedErrorReport()};
      colours = {12};
    }
  } catch (const StartupFailed&) {
    report = StartupTranscript();
    colours = StartupTranscriptColours();
  } catch (const RuntimeError& error) {
    // Before the game's trap is armed (or from inside it), the run time's
    // own report, on the local screen and after it.
    const std::string line = RuntimeErrorReport(error);
    report = {line};
    colours = {12};
    LocalColor(12, 0);
    LocalPrint(line, 1);
  } catch (const std::exception& error) {
    report = {std::string("Run-time error: ") + error.what()};
    colours = {12};
  }
  // A start-up that failed once the configuration gave the drop file still
  // gives HUNCHLY.TIM this caller's 0; every other way here has written it.
  WriteStartingFigure();
  // A session ended by a run-time error (a write-back that failed) skipped
  // CloseDoor's wait for the line: what the caller was already told still
  // goes out before the port is let go.
  if (!Session().IsLocal()) DrainTransmitQueue(10);
  View().Present(Video());
  RestoreTerminalForExit();
  StopSideConsole();
  ComCleanup();
  // Before the local screen started, the terminal is the sysop's only when
  // nothing puts a caller on it.
  if (!report.empty() && !CallerMayBeOnStandardStreams() && !callerOnStdio &&
      ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))
    sysopScreen = true;
  ReportStartupProblem(report, colours, sysopScreen);
  return 0;
}
