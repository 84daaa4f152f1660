#include "game/error_trap.h"

#include <cstdint>

#include "door/close_door.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "drivers/clock.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

std::string ErrorFileLine(int errorNumber, std::string_view date, std::string_view time) {
  return "Error number :" + NumberText(static_cast<std::int32_t>(errorNumber)) +
         " has happened on " + std::string(date) + " at " + std::string(time);
}

std::string ErrorMessage(int errorNumber) {
  return "Error code" + NumberText(static_cast<std::int32_t>(errorNumber)) +
         " Please inform sysop !!";
}

namespace {

std::string& Trapped() {
  static std::string report;
  return report;
}

}  // namespace

const std::string& TrappedErrorReport() {
  return Trapped();
}

// Files are opened per use and closed by their owners, so there is nothing
// left open to close here. An error inside the trap is not trapped again:
// losing the error line or the message must not keep the door from closing.
void GameErrorTrap(int errorNumber, std::string_view where) {
  Trapped() = RuntimeErrorReport(RuntimeError{errorNumber, std::string(where)});
  try {
    AppendLine(kErrorFile,
               ErrorFileLine(errorNumber, TheClock().DateText(), TheClock().TimeText()));
  } catch (const RuntimeError&) {
  }
  try {
    // A sysop watching sees what failed at once, below the status line.
    SysopNotice(Trapped());
    ClearScreen();
    NewLines(2);
    PrintLine(ErrorMessage(errorNumber), 0, 1, 12);
  } catch (const RuntimeError&) {
  }
  CloseDoor();
}

}  // namespace hunchly
