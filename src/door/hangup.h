// The signals that end the door: the line's hang-up as a signal, and how
// every signal that asks the door to end (SIGTERM, SIGINT, SIGQUIT, SIGHUP)
// is taken at each moment of the session.
//
// The handlers decide from one lock-free word and nothing else. The main
// thread changes it at each turn of the session (a caller on the line, the
// caller gone, the door closing, its return path written, the line let go),
// one atomic change per turn; the session's own fields change in several
// steps, and a handler that read them could land between two.
#pragma once

namespace hunchly {

// Set from the signal handlers: the line has hung up, whatever DCD says.
void SignalHangup();
bool HangupSignalled();
// No hang-up, no signal taken, no turn noted, no hold (tests).
void ClearHangupForTests();

// What a handler does with the signal it was given.
enum class SignalAction {
  kEndAtOnce,     // nothing is owed: terminal and line put back, exit 0 now
  kHangUp,        // a caller is on the line: ends the session as a hang-up
  kHurry,         // the session is ending and owes its return path: the
                  // pauses and waits are cut, the write-back is not
  kDropTerminal,  // the sysop's terminal went while the caller is on a line
                  // of its own: the local view goes, the game goes on
  kDeferred,      // would end at once, but a return file is being written:
                  // the end comes the moment the last HoldTheEnd goes
};

// For the handlers (async-signal-safe). `hangUpSignal`: the signal is SIGHUP,
// which is the caller's hang-up only where the caller's line is the door's
// terminal.
SignalAction TakeEndSignal(bool hangUpSignal);

// The main thread's turns. A caller is on the line; `lineOfItsOwn` when that
// line is not the door's standard streams (a port, a socket, a connection),
// so that the door's terminal is the sysop's alone.
void NoteCallerOnLine(bool lineOfItsOwn);
// The carrier is lost: no line any more, but the drop file is still owed.
void NoteCallerGone();
// The goodbye has begun: what the session has to report is owed.
void NoteClosing();
// Everything the BBS reads back is written: a second signal may end the door.
void NoteReturnPathWritten();
// The line is let go: any signal now ends the door at once.
void NoteLineReleased();

// A second signal (or one while the door closes) asked for the end: the
// waits and pauses that are left are cut.
bool EndHurried();

// Keeps every signal from ending the door at once while a file the BBS
// reads back is written (the drop file, and any other file that carries the
// caller's time back): such a signal takes effect when the last hold ends.
// Holds nest. A signal that would only hang up or hurry the end is taken as
// usual meanwhile; neither stops the write.
class HoldTheEnd {
 public:
  HoldTheEnd();
  ~HoldTheEnd();
  HoldTheEnd(const HoldTheEnd&) = delete;
  HoldTheEnd& operator=(const HoldTheEnd&) = delete;
};

// What an end held back by HoldTheEnd does when the hold goes (main puts the
// terminal and line back and exits 0, as its handler does).
void SetHeldEnd(void (*end)());

// A place where a test build of the door lands a signal: the hook, when a
// test program has set one, runs at that point of the session.
enum class SignalTestPoint {
  kCarrierLossHalfway,  // the session is being made local after a hang-up
};
void SetSignalTestHook(void (*hook)(SignalTestPoint));
void ReachSignalTestPoint(SignalTestPoint point);

}  // namespace hunchly
