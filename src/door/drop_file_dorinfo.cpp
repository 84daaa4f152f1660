#include "door/drop_file_dorinfo.h"

#include <iterator>

#include "door/drop_file_fields.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

DorinfoSpeed ParseDorinfoSpeed(std::string_view line, std::string_view where) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) ThrowRuntimeError(kIllegalFunctionCall, std::string(where));
  const std::size_t blank = line.find(' ', start);
  const std::string_view speedText = line.substr(start, blank - start);
  if (!IsAsciiDigit(speedText[0])) ThrowRuntimeError(kIllegalFunctionCall, std::string(where));
  DorinfoSpeed result;
  result.speed = Int32Field(NumericValue(speedText), where);
  const std::size_t dataBitsAt = blank == std::string_view::npos ? blank : blank + 8;
  if (dataBitsAt < line.size())
    result.dataBits = SingleField(NumericValue(line.substr(dataBitsAt, 1)), where);
  return result;
}

namespace {

using drop_table::Number;
using drop_table::WholeLine;
using R = DorinfoRecord;
using S = DoorSession;

// Every line but the city, security level and minutes left is the file's
// own: write-back takes it from the file as it stands. The speed and data
// bits are read out of line 5 by the reader.
constexpr LineField<R> kFields[] = {
    Field<&R::BoardLine, WholeLine>(1).Kept(),
    Field<&R::SysopFirstLine, WholeLine>(2).Kept(),
    Field<&R::SysopLastLine, WholeLine>(3).Kept(),
    Field<&R::PortLine, WholeLine>(4).Kept(),
    Field<&R::SpeedLine, WholeLine>(5).Kept(),
    Field<&R::Line6, Number>(6).Kept(),
    Field<&R::FirstName, WholeLine, &S::FirstName>(7).Kept(),
    Field<&R::LastName, WholeLine, &S::LastName>(8).Kept(),
    Field<&R::City, WholeLine, &S::City>(9),
    Field<&R::GraphicsMode, Number, &S::GraphicsMode>(10).Kept(),
    Field<&R::SecurityLevel, Number, &S::SecurityLevel>(11),
    Field<&R::MinutesLeft, Number>(12),
};
static_assert(std::size(kFields) == kDorinfoLines);
static_assert(LinesInOrder<R>(kFields));

}  // namespace

std::span<const LineField<DorinfoRecord>> DorinfoFields() {
  return kFields;
}

DorinfoRecord ParseDorinfo(std::string_view bytes, std::string_view name) {
  const DropFileLines in(bytes, std::string(name));
  in.Line(kDorinfoLines);
  // The speed line is judged before the lines after it are read, so a
  // broken speed is the error a file with several faults reports.
  const DorinfoSpeed speed =
      ParseDorinfoSpeed(in.Line(5), "reading " + std::string(name) + " line 5");
  DorinfoRecord r = ParseLineFile(DorinfoFields(), in);
  r.Speed = speed.speed;
  r.DataBits = speed.dataBits;
  return r;
}

std::string FormatDorinfo(const DorinfoRecord& r, std::string_view original) {
  return FormatLineFile(DorinfoFields(), r, original, "DORINFO");
}

void ApplyDorinfo(const DorinfoRecord& r, DoorSession& s) {
  s.CommPort =
      static_cast<float>(NumericValue(r.PortLine.size() >= 4 ? r.PortLine.substr(3, 1) : ""));
  s.LineSpeed = r.Speed;
  s.DataBits = r.DataBits;
  ApplyFields(DorinfoFields(), r, s);
  s.DropMinutesLeft = r.MinutesLeft;
  s.UserName = r.FirstName + " " + r.LastName;
  // Synchronet names COM0 for a local caller and still writes a speed
  // ("38400 BAUD"): the port, not the speed, says there is no serial line.
  const std::string port = AsciiUpper(r.PortLine.substr(0, 4));
  if (r.Speed == 0 || port == "COM0") {
    s.LineSpeed = 1;
    s.CommPort = 0;
  }
  s.LocalSound = 0;
  s.CallerAlarm = 0;
  s.NodeNumber = 1;
}

}  // namespace hunchly
