// The single place where the door blocks. Loops that wait for a key, a
// pause or transmit room end each pass with WaitForActivity(), which returns
// when a local key, a received byte, a carrier change or transmit room may
// have changed something, or when the time asked for has passed. Nothing
// else ever sleeps or spins.
#pragma once

#include <poll.h>

#include <functional>

namespace hunchly {

// Runs the before-wait hook (the screen view draws what changed) and the
// key check, then waits through the clock for at most `seconds`. After a
// wait ended by a caller's key the hook waits for the line to be quiet a
// moment (a millisecond; at most 20 ms while the caller keeps typing): the
// wait then ends at once for the caller's next key, before anything is
// drawn. A loop that
// reads keys passes keysWanted: it does not wait while a typed key is
// buffered. A pause passes false: keys typed meanwhile stay buffered and do
// not end its wait.
void WaitForActivity(double seconds, bool keysWanted = true);

// Takes waiting keys off the terminal into the door's typeahead buffer (so
// the terminal does not report ready for ever) and says whether any wait.
void SetPendingKeysCheck(std::function<bool()> drainAndCheck);

// Seconds from now to the next whole second of the clock: the wait of a loop
// whose only time-driven checks are per second.
double SecondsToNextWholeSecond();

// Seconds from now to the next whole minute of the clock. The status line's
// clock shows hours and minutes, and the caller's minutes left, the time
// warnings and the end of the time limit all change only on the clock's
// minute: a prompt needs to look at them no more often than this.
double SecondsToNextWholeMinute();

// Seconds from now until the whole seconds elapsed since `startSecond` (a
// Clock::WholeSeconds() reading, counted across midnight) reach
// `limitSeconds`: when an inactivity limit falls due. A limit already
// reached gives 0; one that no elapsed time within a day reaches, a day.
double SecondsUntilElapsed(int startSecond, int limitSeconds);

// The wait of a prompt that shows the status line and enforces the caller's
// inactivity limit: to the next whole minute or to the limit, whichever is
// first. Idle, such a prompt wakes once a minute rather than once a second.
double SecondsToPromptCheck(int lastActivitySecond, int inactivityLimitSeconds);

// File descriptors whose readability ends a wait (the terminal).
void AddWakeSource(int fd);
void RemoveWakeSource(int fd);

// The same, for an owner that wants to know when a wait found `fd` ready
// (readable, hung up or in error): `ready` runs in the waiting thread after
// each such wait. The sysop's keyboard looks for keys only then, instead of
// asking the terminal at every pass of a key loop. Adding a descriptor again
// replaces its `ready`.
void AddWakeSource(int fd, void (*ready)());

// A line the waiting thread polls itself beside the wake sources, so that a
// key on it ends the wait straight from the kernel rather than through the
// line's service thread. Before each wait `prepare` fills in at most `max`
// descriptors to watch for POLLIN (none: not this time); after a wait in
// which one of them was ready, `ready` gets them back with what poll()
// found, in the waiting thread. A source stays for the program's life (a
// line that is gone prepares none); a handful fit.
void AddDirectSource(std::function<int(pollfd* fds, int max)> prepare,
                     std::function<void(const pollfd* fds, int count)> ready);

// Makes the wait point's state (its wake-up descriptor among it) before
// anything may use it from a signal handler or another thread: the door
// calls it first of all, before it installs its signal handlers.
void StartWaitPoint();

// Ends the current (or next) wait from any thread: the serial service thread
// calls it when bytes arrive, the carrier changes or transmit room frees.
// Async-signal-safe once the wait point has started.
void WakeWaiter();

// Called before every wait: a place for the screen view to draw.
void SetBeforeWaitHook(std::function<void()> hook);
// Runs the before-wait hook as a wait would, without waiting: for an end
// that comes before the door's first wait, so that what was put off until
// that wait (the sysop's screen opening) is not lost.
void RunBeforeWaitHook();

// The system clock's blocking wait: poll() on the wake sources and the
// waker, for at most `seconds`. Whether it ended before its time (something
// was ready, or a signal came).
bool WaitForWakeSources(double seconds);

}  // namespace hunchly
