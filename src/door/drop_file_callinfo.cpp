/*
 * Maps the lines of a CALLINFO.BBS file to a CallinfoRecord and moves that record into and out of
 * the door session. One table, kFields, drives parsing, formatting and the session copy in both
 * directions, so a line's place and conversions are stated once. Reading runs from ParseCallinfo
 * to ApplyCallinfo; writing back runs from CallinfoFromSession to FormatCallinfo, which also needs
 * the file's original text. Values without a matching session member are set by hand after the
 * table has run.
 */
#include "door/drop_file_callinfo.h"

#include <iterator>

#include "door/drop_file_fields.h"
#include "drivers/dos/basic_numbers.h"

namespace hunchly {

namespace {

using drop_table::Item;
using drop_table::Number;
using drop_table::WholeLine;
using R = CallinfoRecord;
using S = DoorSession;

// Starts from an ordinary numeric row to keep its link to the session, then swaps in conversions
// for the word. Only "COLOR" reads as 1, and only mode 1 is written as "COLOR"; mode 2 goes out as
// "MONO".
constexpr LineField<R> GraphicsLine(int line) {
  LineField<R> field = Field<&R::GraphicsMode, Number, &S::GraphicsMode>(line);
  field.read = [](const DropFileLines& in, int number, R& r) {
    r.GraphicsMode = in.Text(number) == "COLOR" ? 1.0f : 0.0f;
  };
  field.format = [](const R& r) -> std::string { return r.GraphicsMode == 1 ? "COLOR" : "MONO"; };
  return field;
}

// Only the exact word "NOVICE" gives "N", so a blank or unknown word makes the caller an expert.
// Writing mirrors this: a flag other than "N" goes out as "EXPERT".
constexpr LineField<R> ExpertLine(int line) {
  LineField<R> field = Field<&R::ExpertFlag, Item, &S::ExpertFlag>(line);
  field.read = [](const DropFileLines& in, int number, R& r) {
    r.ExpertFlag = in.Text(number) == "NOVICE" ? "N" : "Y";
  };
  field.format = [](const R& r) -> std::string {
    return r.ExpertFlag == "N" ? "NOVICE" : "EXPERT";
  };
  return field;
}

// Text other than "7" reads as 8 data bits, so a garbled line still yields a usable value.
constexpr LineField<R> DataBitsLine(int line) {
  LineField<R> field = Field<&R::DataBits, Number, &S::DataBits>(line);
  field.read = [](const DropFileLines& in, int number, R& r) {
    r.DataBits = in.Text(number) == "7" ? 7.0f : 8.0f;
  };
  field.format = [](const R& r) { return NumberText(r.DataBits); };
  return field;
}

// Whether the session is local is the reader's to decide from line 28 and
// the writer's to say from the session.
constexpr LineField<R> LocalLine(int line) {
  // Built without a session member, so the table copy has no value to move for this row;
  // ApplyCallinfo and CallinfoFromSession deal with Local themselves.
  LineField<R> field;
  field.line = line;
  field.read = [](const DropFileLines& in, int number, R& r) {
    r.Local = in.Text(number) == "LOCAL";
  };
  field.format = [](const R& r) -> std::string { return r.Local ? "LOCAL" : "REMOTE"; };
  return field;
}

// The speed code and lines 11 and 29 are the file's own: write-back takes
// them from the file as it stands (11 and 29 only when it still has them).
constexpr LineField<R> kFields[] = {
    Field<&R::UserName, Item, &S::UserName>(1),
    Field<&R::SpeedCode, Number>(2).Kept(),
    Field<&R::City, WholeLine, &S::City>(3),
    Field<&R::SecurityLevel, Number, &S::SecurityLevel>(4),
    Field<&R::MinutesLeft, Number>(5),
    GraphicsLine(6),
    Field<&R::Password, Item, &S::Password>(7),
    Field<&R::UserRecordNumber, Number, &S::UserRecordNumber>(8),
    Field<&R::CallinfoLine9, Number, &S::CallinfoLine9>(9),
    Field<&R::CallinfoLine10, Item, &S::CallinfoLine10>(10),
    Field<&R::Line11, WholeLine>(11).Kept(FromFile::KeptIfAny),
    Field<&R::Conferences, Item, &S::Conferences>(12),
    Field<&R::CallinfoLine13, Number, &S::CallinfoLine13>(13),
    Field<&R::CallinfoLine14, Number, &S::CallinfoLine14>(14),
    Field<&R::ByteLimit, Number, &S::ByteLimit>(15),
    Field<&R::DownloadBytes, Number, &S::DownloadBytes>(16),
    Field<&R::HomePhone, Item, &S::HomePhone>(17),
    Field<&R::LastDateOn, Item, &S::LastDateOn>(18),
    ExpertLine(19),
    Field<&R::DefaultProtocol, Item, &S::DefaultProtocol>(20),
    Field<&R::CallinfoLine21, Item, &S::CallinfoLine21>(21),
    Field<&R::TimesOn, Number, &S::TimesOn>(22),
    Field<&R::PageLength, Number, &S::PageLength>(23),
    Field<&R::CallinfoLine24, Number, &S::CallinfoLine24>(24),
    Field<&R::TotalUploads, Number, &S::TotalUploads>(25),
    Field<&R::TotalDownloads, Number, &S::TotalDownloads>(26),
    DataBitsLine(27),
    LocalLine(28),
    Field<&R::Line29, WholeLine>(29).Kept(FromFile::KeptIfAny),
};
// Stops the build when a row is added or dropped and kCallinfoLines does not follow.
static_assert(std::size(kFields) == kCallinfoLines);
static_assert(LinesInOrder<R>(kFields));

}  // namespace

std::span<const LineField<CallinfoRecord>> CallinfoFields() {
  return kFields;
}

CallinfoRecord ParseCallinfo(std::string_view bytes, std::string_view name) {
  return ParseLineFile(CallinfoFields(), DropFileLines(bytes, std::string(name)));
}

std::string FormatCallinfo(const CallinfoRecord& r, std::string_view original) {
  return FormatLineFile(CallinfoFields(), r, original, "CALLINFO.BBS");
}

// The code must match exactly: 3 gives 9600, while 6 or 2.5 matches no entry and gives 0, which
// ApplyCallinfo takes to mean "leave the session's speed alone".
std::int32_t CallinfoSpeed(float speedCode) {
  static constexpr std::int32_t kSpeeds[] = {2400, 300, 1200, 9600, 19200, 38400};
  for (int code = 0; code < 6; ++code)
    if (speedCode == static_cast<float>(code)) return kSpeeds[code];
  return 0;
}

void ApplyCallinfo(const CallinfoRecord& r, DoorSession& s) {
  ApplyFields(CallinfoFields(), r, s);
  if (const std::int32_t speed = CallinfoSpeed(r.SpeedCode); speed != 0) s.LineSpeed = speed;
  s.DropMinutesLeft = r.MinutesLeft;
  // The port number is the last character of the item, so "COM1" gives 1. The empty case is split
  // off because size() - 1 would wrap round and substr would throw.
  const std::string port = ItemText(r.Line29);
  s.CommPort = static_cast<float>(NumericValue(port.empty() ? "" : port.substr(port.size() - 1)));
  if (r.Local) {
    s.LineSpeed = 1;
    s.CommPort = 0;
  }
  s.LocalSound = 0;
  s.CallerAlarm = 0;
  s.NodeNumber = 1;
  // Reads the s.UserName that ApplyFields set above, so it cannot move ahead of it.
  SplitNameListStyle(s.UserName, s.FirstName, s.LastName);
}

CallinfoRecord CallinfoFromSession(const DoorSession& s, int minutesLeft) {
  CallinfoRecord r;
  BackFields(CallinfoFields(), s, r);
  // Row 5 names no session member, so the minutes come from the argument.
  r.MinutesLeft = static_cast<float>(minutesLeft);
  r.Local = s.IsLocal();
  return r;
}

}  // namespace hunchly
