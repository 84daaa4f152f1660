#include "door/close_door.h"

#include "door/door_session.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/time_back.h"
#include "drivers/console/local_devices.h"
#include "drivers/console/side_console.h"
#include "drivers/dos/dos_helpers.h"
#include "drivers/serial/com_driver.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

bool& ClosingPauses() {
  static bool on = true;
  return on;
}

// Everything the BBS reads back when the door ends. A signal that would end
// the door meanwhile waits the milliseconds this takes: the caller's time
// and prize are never lost to a BBS that signals twice.
void WriteReturnPath() {
  const HoldTheEnd hold;
  ReturnTimeToBbs();
}

}  // namespace

void SetClosingPauses(bool on) {
  ClosingPauses() = on;
}

void CloseDoor() {
  DoorSession& s = Session();
  // From here a signal cuts the goodbye short but never the write-back.
  NoteClosing();
  // A caller gone before the door's first wait: the sysop's screen, which
  // start-up put off until that wait, opens now and shows the goodbye.
  RunBeforeWaitHook();
  // Once the caller has gone the goodbye is for the sysop's screen alone; a
  // door whose screen nobody sees (the caller was on its standard I/O and no
  // sysop watches from the side) does not keep the BBS waiting three seconds
  // for it.
  const bool paused = s.CarrierLost == 0 || (HasLocalKeyboard() && !SideConsoleUnwatched());
  PrintLine("Closing Door ", 0, 0, 10);
  for (int i = 0; i < 3; ++i) {
    if (paused && ClosingPauses() && !EndHurried()) PauseSeconds(1);
    PrintLine(". ", 0, 0, 13);
  }
  PrintLine("@X0CClick!", 0, 1, 12);
  PrintLine("@X0EReturning you to @BOARDNAME@ @X0D. . . @X0FPlease wait @X0D. . .", 0, 1, 14);

  WriteReturnPath();
  NoteReturnPathWritten();

  if (s.NetworkMode == 1) SetShareRetry(3, 1);
  if (!s.IsLocal() && s.CommPortName != "COM0:") {
    const int port = static_cast<int>(s.CommPort);
    DrainTransmitQueue(10);
    ComCtsFlowOff(port);
    ComClose(port);
  }
  NoteLineReleased();
  throw SessionEnded{};
}

}  // namespace hunchly
