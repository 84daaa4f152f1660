#include "door/drop_file_dorinfo.h"

#include <cctype>
#include <vector>

#include "door/drop_file_fields.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

DorinfoSpeed ParseDorinfoSpeed(std::string_view line, std::string_view where) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) ThrowRuntimeError(kIllegalFunctionCall, std::string(where));
  const std::size_t blank = line.find(' ', start);
  const std::string_view speedText = line.substr(start, blank - start);
  if (!std::isdigit(static_cast<unsigned char>(speedText[0])))
    ThrowRuntimeError(kIllegalFunctionCall, std::string(where));
  DorinfoSpeed result;
  result.speed = Int32Field(NumericValue(speedText), where);
  const std::size_t dataBitsAt = blank == std::string_view::npos ? blank : blank + 8;
  if (dataBitsAt < line.size())
    result.dataBits = SingleField(NumericValue(line.substr(dataBitsAt, 1)), where);
  return result;
}

DorinfoRecord ParseDorinfo(std::string_view bytes, std::string_view name) {
  const DropFileLines in(bytes, std::string(name));
  in.Line(kDorinfoLines);
  DorinfoRecord r;
  r.BoardLine = in.Line(1);
  r.SysopFirstLine = in.Line(2);
  r.SysopLastLine = in.Line(3);
  r.PortLine = in.Line(4);
  r.SpeedLine = in.Line(5);
  const DorinfoSpeed speed =
      ParseDorinfoSpeed(r.SpeedLine, "reading " + std::string(name) + " line 5");
  r.Speed = speed.speed;
  r.DataBits = speed.dataBits;
  r.Line6 = in.Single(6);
  r.FirstName = in.Line(7);
  r.LastName = in.Line(8);
  r.City = in.Line(9);
  r.GraphicsMode = in.Single(10);
  r.SecurityLevel = in.Int32(11);
  r.MinutesLeft = in.Single(12);
  return r;
}

std::string FormatDorinfo(const DorinfoRecord& r, std::string_view original) {
  std::vector<std::string> out = {
      r.BoardLine,
      r.SysopFirstLine,
      r.SysopLastLine,
      r.PortLine,
      r.SpeedLine,
      ItemNumberText(r.Line6),
      r.FirstName,
      r.LastName,
      r.City.str(),
      ItemNumberText(r.GraphicsMode),
      ItemNumberText(r.SecurityLevel),
      ItemNumberText(r.MinutesLeft),
  };
  for (std::string& line : DropFileLines(original, "DORINFO").LinesAfter(kDorinfoLines))
    out.push_back(std::move(line));
  return CrLfText(out);
}

void ApplyDorinfo(const DorinfoRecord& r, DoorSession& s) {
  s.CommPort =
      static_cast<float>(NumericValue(r.PortLine.size() >= 4 ? r.PortLine.substr(3, 1) : ""));
  s.LineSpeed = r.Speed;
  s.DataBits = r.DataBits;
  s.FirstName = r.FirstName;
  s.LastName = r.LastName;
  s.City = r.City;
  s.GraphicsMode = r.GraphicsMode;
  s.SecurityLevel = r.SecurityLevel;
  s.DropMinutesLeft = r.MinutesLeft;
  s.UserName = r.FirstName + " " + r.LastName;
  // Synchronet names COM0 for a local caller and still writes a speed
  // ("38400 BAUD"): the port, not the speed, says there is no serial line.
  std::string port = r.PortLine.substr(0, 4);
  for (char& c : port)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (r.Speed == 0 || port == "COM0") {
    s.LineSpeed = 1;
    s.CommPort = 0;
  }
  s.LocalSound = 0;
  s.CallerAlarm = 0;
  s.NodeNumber = 1;
}

}  // namespace hunchly
