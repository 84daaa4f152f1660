#include "door/drop_file_door32.h"

#include "door/drop_file_fields.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

namespace {

// A number line of DOOR32.SYS: a whole number with blanks around it at
// most. Unlike the older files there is no list input to imitate, and a
// number taken from the front of a garbled line would hand the caller a
// wrong time or node as if it were right.
double WholeNumber(const DropFileLines& in, int number, const std::string& where) {
  const std::string text = TrimPadding(in.Line(number));
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) ThrowRuntimeError(kIllegalFunctionCall, where);
  const std::size_t start = i;
  if (text[i] == '-' || text[i] == '+') ++i;
  const std::size_t digits = i;
  while (i < text.size() && IsAsciiDigit(text[i])) ++i;
  if (i == digits || i != text.size()) ThrowRuntimeError(kIllegalFunctionCall, where);
  return NumericValue(std::string_view(text).substr(start));
}

}  // namespace

Door32Record ParseDoor32(std::string_view bytes, std::string_view name) {
  const DropFileLines in(bytes, std::string(name));
  in.Line(kDoor32Lines);
  const auto where = [&](int number) {
    return "reading " + std::string(name) + " line " + std::to_string(number);
  };
  const auto int32 = [&](int number) {
    return Int32Field(WholeNumber(in, number, where(number)), where(number));
  };
  const auto single = [&](int number) {
    return SingleField(WholeNumber(in, number, where(number)), where(number));
  };
  Door32Record r;
  const std::int32_t comm = int32(1);
  if (comm < 0 || comm > 2) ThrowRuntimeError(kIllegalFunctionCall, where(1));
  r.CommType = static_cast<Door32Comm>(comm);
  r.CommHandle = int32(2);
  r.Baud = int32(3);
  r.BbsName = TrimPadding(in.Line(4));
  r.UserRecordNumber = single(5);
  r.RealName = TrimPadding(in.Line(6));
  r.Alias = TrimPadding(in.Line(7));
  r.SecurityLevel = int32(8);
  r.MinutesLeft = single(9);
  r.Emulation = single(10);
  r.NodeNumber = single(11);
  return r;
}

void ApplyDoor32(const Door32Record& r, DoorSession& s) {
  if (r.CommType == Door32Comm::Local) {
    s.LineSpeed = 1;
    s.CommPort = 0;
  } else {
    // The file names no COM port: the line goes through the first one,
    // whatever device carries it.
    s.LineSpeed = r.Baud;
    s.CommPort = 1;
  }
  // The configuration's BBS name is the sysop's choice; the file's line 4
  // (often the software's name and version) only stands in when it is blank.
  if (TrimBlanks(s.BoardName).empty() && !TrimBlanks(r.BbsName).empty()) s.BoardName = r.BbsName;
  s.UserRecordNumber = r.UserRecordNumber;
  // A BBS that keeps no real names leaves line 6 blank; the caller is then
  // known by the alias.
  s.UserName = TrimBlanks(r.RealName).empty() ? TrimBlanks(r.Alias) : TrimBlanks(r.RealName);
  SplitNamePcbStyle(s.UserName, s.FirstName, s.LastName);
  s.SecurityLevel = r.SecurityLevel;
  s.DropMinutesLeft = r.MinutesLeft;
  // RIP terminals show ANSI; AVATAR is the door's own mode 2; anything
  // else gets plain text, which every terminal can show.
  if (r.Emulation == 1 || r.Emulation == 3)
    s.GraphicsMode = 1;
  else if (r.Emulation == 2)
    s.GraphicsMode = 2;
  else
    s.GraphicsMode = 0;
  s.NodeNumber = r.NodeNumber;
  s.LocalSound = 0;
  s.CallerAlarm = 0;
}

std::optional<CallerLine> Door32Line(const Door32Record& r, Door32Handle handle) {
  switch (r.CommType) {
    case Door32Comm::Telnet:
      return handle == Door32Handle::Socket ? SocketLine(r.CommHandle) : StandardStreamsLine();
    case Door32Comm::Serial:
      if (handle != Door32Handle::Device) return std::nullopt;
      // One of our standard streams is the caller's as it stands.
      return r.CommHandle <= 2 ? StandardStreamsLine()
                               : DeviceLine("/dev/fd/" + std::to_string(r.CommHandle));
    case Door32Comm::Local:
      break;
  }
  return std::nullopt;
}

}  // namespace hunchly
