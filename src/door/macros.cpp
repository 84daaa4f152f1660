/*
 * Compares a macro word with the known ones in turn and gives its value, mostly from the shared
 * session. Printer queues its pending text before calling, so output from an action follows what
 * came ahead of it. The value is printed as it stands, with no second scan for codes.
 */
#include "door/macros.h"

#include "door/door_command.h"
#include "door/door_session.h"
#include "door/output.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/rounding.h"

namespace hunchly {

std::string ExpandMacro(std::string_view m) {
  DoorSession& s = Session();
  if (m == "@BYTESLEFT@") return NumberText(s.BytesLeft);
  if (m == "@BYTELIMIT@") return NumberText(s.ByteLimit);
  if (m == "@CITY@") return s.City.str();
  if (m == "@DATAPHONE@") return s.DataPhone.str();
  if (m == "@DLBYTES@") return NumberText(s.DownloadBytes);
  if (m == "@DLFILES@") return NumberText(s.TotalDownloads);
  if (m == "@EXPDATE@") return s.ExpDateText.str();
  // The name goes through DoorCommand, which leaves its answer in CommandResult; CommandWord and
  // CommandArg are overwritten on the way. @FIRSTU@ gives FirstName untouched.
  if (m == "@FIRST@") {
    s.CommandWord = "NAME";
    s.CommandArg = s.FirstName;
    DoorCommand();
    return s.CommandResult;
  }
  if (m == "@FIRSTU@") return s.FirstName;
  if (m == "@HOMEPHONE@") return s.HomePhone.str();
  // 1024.0 keeps the division fractional until RoundDown: 2560 bytes are 2.5, shown as 2.
  if (m == "@KBLEFT@") return NumberText(RoundDown(s.BytesLeft / 1024.0));
  if (m == "@LASTDATEON@") return s.LastDateOn.str();
  if (m == "@LASTTIMEON@") return s.LastTimeOn.str();
  if (m == "@MINLEFT@") return NumberText(static_cast<std::int32_t>(MinutesLeft()));
  if (m == "@NUMTIMESON@") return NumberText(static_cast<std::int32_t>(s.TimesOn));
  if (m == "@SECURITY@") return NumberText(s.SecurityLevel);
  if (m == "@TIMELEFT@") return NumberText(static_cast<std::int32_t>(MinutesLeft()));
  if (m == "@UPBYTES@") return NumberText(s.UploadBytes);
  if (m == "@UPFILES@") return NumberText(s.TotalUploads);
  if (m == "@USER@") return s.UserName;
  if (m == "@BOARDNAME@") return s.BoardName;
  if (m == "@NODE@") return NumberText(s.NodeNumber);
  if (m == "@SYSDATE@") return TheClock().DateText();
  // Keeps the first five characters, so 14:05:33 becomes 14:05.
  if (m == "@SYSTIME@") return TheClock().TimeText().substr(0, 5);
  if (m == "@BEEP@") {
    Beep();
    return {};
  }
  if (m == "@CLS@") {
    ClearScreen();
    return {};
  }
  if (m == "@MORE@" || m == "@WAIT@") {
    s.CommandWord = m == "@MORE@" ? "MORE" : "PRES";
    DoorCommand();
    return {};
  }
  return {};
}

}  // namespace hunchly
