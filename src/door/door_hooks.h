// Every hook the program puts into the kit and its drivers, in one place
// and in one call: what each module calls back into when it cannot decide
// alone. A hook left empty keeps the module's own default (nothing runs).
//
// The modules keep their own setters (tests set one hook at a time through
// them); the door itself installs them all here, once, before anything can
// call one.
#pragma once

#include <functional>

namespace hunchly {

struct DoorHooks {
  // Start-up knows whether the caller is on the door's standard input and
  // output: the sysop's view starts here, and only when those streams are
  // not the caller's (start_up.h).
  std::function<void(bool callerOnStandardStreams)> localScreenStart;
  // The sysop's terminal has gone while the caller plays on over a line of
  // its own (terminal_view.h).
  std::function<void()> terminalLost;
  // Before every wait: takes keys off the sysop's keyboard into the
  // typeahead buffer and says whether any wait (wait_point.h).
  std::function<bool()> pendingKeys;
  // Each time a wait for a file lock wakes: a caller who hung up meanwhile
  // still gets an orderly end (locked_file.h).
  std::function<void()> lockWait;
  // What an end held back by HoldTheEnd does when the hold goes; it runs in
  // a signal handler's stead, so async-signal-safe only (hangup.h).
  void (*heldEnd)() = nullptr;
};

// The kit's own hooks: the sysop's keys drained before each wait, the
// carrier watched while a lock is awaited. The program adds the rest.
DoorHooks KitHooks();

// Installs every hook of `hooks` (an empty one clears what was set).
void InstallDoorHooks(DoorHooks hooks);

}  // namespace hunchly
