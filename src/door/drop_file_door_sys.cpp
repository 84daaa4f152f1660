/*
 * Maps the first 31 lines of a DOOR.SYS file to a DoorSysRecord and carries that record to and
 * from the door session. The kFields table serves parsing, formatting and the session copy, while
 * ApplyDoorSys works out by hand what needs several lines at once: the kind of line, the port, the
 * speed and whether the caller is local. Reading runs from ParseDoorSys to ApplyDoorSys, and
 * writing back from DoorSysFromSession to FormatDoorSys.
 */
#include "door/drop_file_door_sys.h"

#include <iterator>

#include "door/drop_file_fields.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/basic_numbers.h"

namespace hunchly {

namespace {

using drop_table::Item;
using drop_table::Number;
using drop_table::WholeLine;
using drop_table::YesNo;
using R = DoorSysRecord;
using S = DoorSession;

// Graphics mode outranks the data bits: mode 1 gives "GR" even at 7 bits. In mode 0, 7 bits give
// "7E" and 8 give "NG".
std::string GraphicsWord(float graphicsMode, float dataBits) {
  if (graphicsMode == 1) return "GR";
  // Any other data bits than 7 (a malformed line 3 included) still gets a
  // word, so the file keeps all its lines.
  return dataBits == 7 ? "7E" : "NG";
}

// Line 20 is "GR" for ANSI; what it says otherwise follows the data bits.
constexpr LineField<R> GraphicsLine(int line) {
  LineField<R> field = Field<&R::GraphicsMode, Number, &S::GraphicsMode>(line);
  field.read = [](const DropFileLines& in, int number, R& r) {
    r.GraphicsMode = in.Text(number) == "GR" ? 1.0f : 0.0f;
  };
  field.format = [](const R& r) { return GraphicsWord(r.GraphicsMode, r.DataBits); };
  return field;
}

// The port, speed, data bits and line 5 are the file's own: write-back
// takes them from the file as it stands.
constexpr LineField<R> kFields[] = {
    Field<&R::PortText, Item>(1).Kept(),
    Field<&R::Speed, Number>(2).Kept(),
    Field<&R::DataBits, Number, &S::DataBits>(3).Kept(),
    Field<&R::NodeNumber, Number, &S::NodeNumber>(4),
    Field<&R::Line5, Item>(5).Kept(),
    Field<&R::DisplayFlag, YesNo, &S::DisplayFlag>(6),
    Field<&R::PrinterFlag, YesNo, &S::PrinterFlag>(7),
    Field<&R::LocalSound, YesNo, &S::LocalSound>(8),
    Field<&R::CallerAlarm, YesNo, &S::CallerAlarm>(9),
    Field<&R::UserName, Item, &S::UserName>(10),
    Field<&R::City, WholeLine, &S::City>(11),
    Field<&R::HomePhone, Item, &S::HomePhone>(12),
    Field<&R::DataPhone, Item, &S::DataPhone>(13),
    Field<&R::Password, Item, &S::Password>(14),
    Field<&R::SecurityLevel, Number, &S::SecurityLevel>(15),
    Field<&R::TimesOn, Number, &S::TimesOn>(16),
    Field<&R::LastDateOn, Item, &S::LastDateOn>(17),
    Field<&R::SecondsLeft, Number>(18),
    Field<&R::MinutesLeft, Number>(19),
    GraphicsLine(20),
    Field<&R::PageLength, Number, &S::PageLength>(21),
    Field<&R::ExpertFlag, Item, &S::ExpertFlag>(22),
    Field<&R::Conferences, Item, &S::Conferences>(23),
    Field<&R::CurrentConference, Number, &S::CurrentConference>(24),
    Field<&R::ExpirationDate, Item, &S::ExpirationDate>(25),
    Field<&R::UserRecordNumber, Number, &S::UserRecordNumber>(26),
    Field<&R::DefaultProtocol, Item, &S::DefaultProtocol>(27),
    Field<&R::TotalUploads, Number, &S::TotalUploads>(28),
    Field<&R::TotalDownloads, Number, &S::TotalDownloads>(29),
    Field<&R::DownloadBytes, Number, &S::DownloadBytes>(30),
    Field<&R::ByteLimit, Number, &S::ByteLimit>(31),
};
// Ties the number of rows to kDoorSysLines at build time; the next check does the same for their
// order.
static_assert(std::size(kFields) == kDoorSysLines);
static_assert(LinesInOrder<R>(kFields));

}  // namespace

std::span<const LineField<DoorSysRecord>> DoorSysFields() {
  return kFields;
}

DoorSysRecord ParseDoorSys(std::string_view bytes, std::string_view name) {
  return ParseLineFile(DoorSysFields(), DropFileLines(bytes, std::string(name)));
}

std::string FormatDoorSys(const DoorSysRecord& r, std::string_view original) {
  return FormatLineFile(DoorSysFields(), r, original, "DOOR.SYS");
}

std::optional<CallerLine> DoorSysLine(std::string_view portText) {
  const std::string upper = AsciiUpper(portText);
  if (upper == "COM0:STDIO") return StandardStreamsLine();
  // The prefix is 11 characters long, so "COM0:SOCKET5" passes on "5".
  if (upper.starts_with("COM0:SOCKET")) return SocketLineFrom(upper.substr(11));
  return std::nullopt;
}

void ApplyDoorSys(const DoorSysRecord& r, DoorSession& s) {
  s.DropFileLine = DoorSysLine(r.PortText);
  // "COM0" alone means a local caller, but "COM0:STDIO" also starts that way and is a remote one,
  // so the line has to be worked out first.
  const bool local = r.PortText.starts_with("COM0") && !s.DropFileLine;
  // The fourth character is the port number: "COM1:" gives 1. Text shorter than four characters is
  // passed on as empty.
  s.CommPort =
      static_cast<float>(NumericValue(r.PortText.size() >= 4 ? r.PortText.substr(3, 1) : ""));
  // The digit in "COM0:STDIO" is 0, which is also the port given to a local caller, so a caller on
  // a named line gets port 1 instead.
  if (s.DropFileLine) s.CommPort = 1;
  if (local) {
    s.LineSpeed = 1;
    s.CommPort = 0;
  } else {
    s.LineSpeed = r.Speed;
  }
  ApplyFields(DoorSysFields(), r, s);
  s.DropMinutesLeft = r.MinutesLeft;
  if ((r.Line5 == "Y" || r.Line5 == " Y") && !local) s.LineSpeed = 19200;
  SplitNameListStyle(s.UserName, s.FirstName, s.LastName);
}

DoorSysRecord DoorSysFromSession(const DoorSession& s, int minutesLeft) {
  DoorSysRecord r;
  BackFields(DoorSysFields(), s, r);
  r.SecondsLeft = static_cast<float>(minutesLeft) * 60;
  r.MinutesLeft = static_cast<float>(minutesLeft);
  return r;
}

}  // namespace hunchly
