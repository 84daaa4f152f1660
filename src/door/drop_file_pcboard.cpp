#include "door/drop_file_pcboard.h"

#include <bit>
#include <cmath>

#include "door/drop_file_fields.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

namespace {

std::string_view RecordOf(std::string_view bytes, std::string_view name) {
  if (bytes.size() < kPcbRecordSize)
    ThrowRuntimeError(kInputPastEnd, "reading " + std::string(name) + ": " +
                                         std::to_string(bytes.size()) + " bytes, not a record of " +
                                         std::to_string(kPcbRecordSize));
  return bytes.substr(0, kPcbRecordSize);
}

std::uint8_t Byte(std::string_view record, std::size_t offset) {
  return static_cast<std::uint8_t>(record[offset]);
}

std::int16_t Int16At(std::string_view record, std::size_t offset) {
  return static_cast<std::int16_t>(Byte(record, offset) | Byte(record, offset + 1) << 8);
}

float SingleAt(std::string_view record, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 4; i-- > 0;) bits = bits << 8 | Byte(record, offset + i);
  return std::bit_cast<float>(bits);
}

void PutInt16(std::string& bytes, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<char>(bits & 0xFF);
  bytes[offset + 1] = static_cast<char>(bits >> 8);
}

void PutSingle(std::string& bytes, std::size_t offset, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i, bits >>= 8)
    bytes[offset + i] = static_cast<char>(bits & 0xFF);
}

float NumberAt(std::string_view record, std::size_t offset, std::size_t size) {
  return static_cast<float>(NumericValue(record.substr(offset, size)));
}

std::int32_t SpeedAt(std::string_view record, std::size_t offset, std::size_t size,
                     std::string_view name) {
  return Int32Field(NumericValue(record.substr(offset, size)),
                    "reading " + std::string(name) + " offset " + std::to_string(offset));
}

PcbFlags FlagsOf(std::string_view record) {
  PcbFlags f;
  f.DisplayFlag = NumberAt(record, 0, 2);
  f.PrinterFlag = NumberAt(record, 2, 2);
  f.LocalSound = NumberAt(record, 4, 2);
  f.CallerAlarm = NumberAt(record, 6, 2);
  f.SysopNextFlag = record[8] == 'N' ? -1.0f : 0.0f;
  f.ExitToDosFlag = record[8] == 'X' ? -1.0f : 0.0f;
  return f;
}

// Flag numbers as the BBS writes them: no leading blank, two places.
void PutFlags(std::string& bytes, const PcbFlags& f) {
  const float flags[] = {f.DisplayFlag, f.PrinterFlag, f.LocalSound, f.CallerAlarm};
  for (std::size_t i = 0; i < 4; ++i) {
    std::string text = NumberText(flags[i]);
    if (text[0] == ' ') text.erase(0, 1);
    text.resize(2, ' ');
    bytes.replace(2 * i, 2, text);
  }
  bytes[8] = f.ExitToDosFlag == -1 ? 'X' : f.SysopNextFlag == -1 ? 'N' : ' ';
}

void ApplyFlags(const PcbFlags& f, DoorSession& s) {
  s.DisplayFlag = f.DisplayFlag;
  s.PrinterFlag = f.PrinterFlag;
  s.LocalSound = f.LocalSound;
  s.CallerAlarm = f.CallerAlarm;
  s.SysopNextFlag = f.SysopNextFlag;
  s.ExitToDosFlag = f.ExitToDosFlag;
}

// The file to patch: the whole of it, once it is known to hold a record.
std::string FileToPatch(std::string_view original) {
  RecordOf(original, "PCBOARD.SYS");
  return std::string(original);
}

}  // namespace

Pcb12Record ParsePcb12(std::string_view bytes, std::string_view name) {
  const std::string_view record = RecordOf(bytes, name);
  Pcb12Record r;
  r.Flags = FlagsOf(record);
  r.LocalSpeed = record[10] == 'L';
  r.Speed = SpeedAt(record, 10, 4, name);
  r.UserName = TrimPadding(record.substr(14, 27));
  r.GraphicsMode = record[56] == 'Y' ? 1.0f : 0.0f;
  r.UserRecordNumber = Int16At(record, 70);
  r.SecondsLeft = SingleAt(record, 76);
  if (!std::isfinite(r.SecondsLeft))
    ThrowRuntimeError(kOverflow, "reading " + std::string(name) + " offset 76");
  return r;
}

Pcb14Record ParsePcb14(std::string_view bytes, std::string_view name) {
  const std::string_view record = RecordOf(bytes, name);
  Pcb14Record r;
  r.Flags = FlagsOf(record);
  r.GraphicsByte = record[11];
  r.PortSpeed = SpeedAt(record, 13, 5, name);
  r.LocalConnect = record[18] == 'L';
  r.ConnectSpeed = SpeedAt(record, 18, 5, name);
  r.UserRecordNumber = Int16At(record, 23);
  r.Password = TrimPadding(record.substr(40, 12));
  r.ByteLimit = Int16At(record, 63);
  r.CurrentConference = Byte(record, 65);
  r.CreditMinutes = Int16At(record, 78);
  r.UserName = TrimPadding(record.substr(84, 25));
  r.MinutesLeft = Int16At(record, 109);
  r.NodeNumber = Byte(record, 111);
  r.PortDigit = record[125];
  return r;
}

std::string FormatPcb12(const Pcb12Record& r, std::string_view original) {
  std::string bytes = FileToPatch(original);
  PutFlags(bytes, r.Flags);
  bytes[9] = ' ';
  PutSingle(bytes, 76, r.SecondsLeft);
  return bytes;
}

std::string FormatPcb14(const Pcb14Record& r, std::string_view original) {
  std::string bytes = FileToPatch(original);
  PutFlags(bytes, r.Flags);
  PutInt16(bytes, 78, r.CreditMinutes);
  return bytes;
}

void ApplyPcb12(const Pcb12Record& r, std::string_view kind, DoorSession& s) {
  ApplyFlags(r.Flags, s);
  s.LineSpeed = r.LocalSpeed ? 1 : r.Speed;
  s.UserName = r.UserName;
  s.GraphicsMode = r.GraphicsMode;
  s.UserRecordNumber = r.UserRecordNumber;
  s.DropMinutesLeft = std::floor(r.SecondsLeft / 60);
  const bool secondPort = kind == "PCB122";
  s.CommPortName = secondPort ? "COM2:" : "COM1:";
  s.CommPort = secondPort ? 2 : 1;
  SplitNamePcbStyle(s.UserName, s.FirstName, s.LastName);
}

void ApplyPcb14(const Pcb14Record& r, DoorSession& s) {
  ApplyFlags(r.Flags, s);
  s.GraphicsMode = r.GraphicsByte == 'Y' ? 1 : 0;
  if (r.GraphicsByte == '7') s.DataBits = 7;
  const std::int32_t speed = r.PortSpeed != 0 ? r.PortSpeed : r.ConnectSpeed;
  s.LineSpeed = r.LocalConnect ? 1 : speed;
  s.UserRecordNumber = r.UserRecordNumber;
  s.Password = r.Password;
  s.ByteLimit = r.ByteLimit;
  s.CurrentConference = r.CurrentConference;
  s.UserName = r.UserName;
  s.DropMinutesLeft = r.MinutesLeft;
  s.NodeNumber = r.NodeNumber;
  s.CommPortName = std::string("COM") + r.PortDigit + ":";
  s.CommPort = static_cast<float>(NumericValue(std::string(1, r.PortDigit)));
  if (s.CommPortName == "COM0:" || s.CommPortName == "COM :") {
    s.LineSpeed = 1;
    s.CommPort = 0;
  }
  SplitNamePcbStyle(s.UserName, s.FirstName, s.LastName);
}

PcbFlags PcbFlagsFromSession(const DoorSession& s) {
  return {s.DisplayFlag, s.PrinterFlag,   s.LocalSound,
          s.CallerAlarm, s.SysopNextFlag, s.ExitToDosFlag};
}

}  // namespace hunchly
