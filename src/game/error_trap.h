// The game's error trap: every run-time error once the option lines are read
// ends here, with a line in "Hunchly.err", a word to the caller and the door
// closed.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

inline constexpr std::string_view kErrorFile = "Hunchly.err";

// "Error number : 53 has happened on 12-20-1992 at 21:04:33"
std::string ErrorFileLine(int errorNumber, std::string_view date, std::string_view time);

// "Error code 53 Please inform sysop !!"
std::string ErrorMessage(int errorNumber);

// The error trap: error line in "Hunchly.err", message to the caller,
// CloseDoor. Never returns. `where` (what was being done) is kept for the
// sysop's report, since the error file's line names only the number.
[[noreturn]] void GameErrorTrap(int errorNumber, std::string_view where = {});

// The report of the error the trap ended the session with ("" when it has
// not run): main shows it to the sysop once the screen is handed back, on
// the sysop's terminal or on standard error, never on the caller's line.
const std::string& TrappedErrorReport();

}  // namespace hunchly
