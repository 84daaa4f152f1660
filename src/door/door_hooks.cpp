/*
 * Builds the kit's two hooks and passes a full set on to the modules that call them.
 */
#include "door/door_hooks.h"

#include <utility>

#include "door/hangup.h"
#include "door/input.h"
#include "door/output.h"
#include "door/start_up.h"
#include "drivers/console/terminal_view.h"
#include "drivers/dos/locked_file.h"
#include "drivers/wait_point.h"

namespace hunchly {

DoorHooks KitHooks() {
  DoorHooks hooks;
  hooks.pendingKeys = [] {
    // Drained first, or keys still at the keyboard would not be counted as waiting.
    DrainLocalKeyboard();
    return TypeAheadWaiting();
  };
  hooks.lockWait = [] {
    if (!CarrierPresent()) CarrierLossSequence();
  };
  return hooks;
}

void InstallDoorHooks(DoorHooks hooks) {
  // The set came by value, so its functions can be moved out.
  SetLocalScreenStart(std::move(hooks.localScreenStart));
  SetTerminalLostHook(std::move(hooks.terminalLost));
  SetPendingKeysCheck(std::move(hooks.pendingKeys));
  SetLockWaitHook(std::move(hooks.lockWait));
  SetHeldEnd(hooks.heldEnd);
}

}  // namespace hunchly
