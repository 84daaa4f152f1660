/*
 * Reads the binary PCBOARD.SYS record into a struct, copies that into the session, and writes a
 * few changed fields back. Each layout is one table of rows, and a row ties an offset and a codec
 * to a record member. Parsing runs the reader of each row in table order, while formatting starts
 * from a copy of the original file and runs just the rows that have a writer. The Apply functions
 * then decide what the raw values mean for speed, port and time. They belong before the shared
 * session start, which acts on those values.
 */
#include "door/drop_file_pcboard.h"

#include <bit>
#include <cmath>
#include <span>
#include <type_traits>

#include "door/drop_file_fields.h"
#include "door/drop_file_table.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/rounding.h"

namespace hunchly {

namespace {

// A longer file passes and is cut to its first 128 bytes. The result is a view, so the caller's
// bytes must outlive it.
std::string_view RecordOf(std::string_view bytes, std::string_view name) {
  if (bytes.size() < kPcbRecordSize)
    ThrowRuntimeError(kInputPastEnd, "reading " + std::string(name) + ": " +
                                         std::to_string(bytes.size()) + " bytes, not a record of " +
                                         std::to_string(kPcbRecordSize));
  return bytes.substr(0, kPcbRecordSize);
}

// The cast keeps bytes from 80h up positive where char is signed; otherwise sign extension would
// spoil the shifts and ORs built on this.
std::uint8_t Byte(std::string_view record, std::size_t offset) {
  return static_cast<std::uint8_t>(record[offset]);
}

// Low byte first: 2C 01 gives 300, and FF FF gives -1.
std::int16_t Int16At(std::string_view record, std::size_t offset) {
  return static_cast<std::int16_t>(Byte(record, offset) | Byte(record, offset + 1) << 8);
}

float SingleAt(std::string_view record, std::size_t offset) {
  std::uint32_t bits = 0;
  // Runs from offset 3 down to 0, so the last byte in the file ends up highest: 00 00 70 42
  // becomes 42700000h, which is 60.0.
  for (std::size_t i = 4; i-- > 0;) bits = bits << 8 | Byte(record, offset + i);
  return std::bit_cast<float>(bits);
}

void PutInt16(std::string& bytes, std::size_t offset, std::int16_t value) {
  // Going through the unsigned type makes the shift below bring in zeros for a negative value too.
  const auto bits = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<char>(bits & 0xFF);
  bytes[offset + 1] = static_cast<char>(bits >> 8);
}

void PutSingle(std::string& bytes, std::size_t offset, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  // The mirror of SingleAt: the lowest byte goes out first, then the next eight bits move down.
  for (std::size_t i = 0; i < 4; ++i, bits >>= 8)
    bytes[offset + i] = static_cast<char>(bits & 0xFF);
}

float NumberAt(std::string_view record, std::size_t offset, std::size_t size) {
  return static_cast<float>(NumericValue(record.substr(offset, size)));
}

PcbFlags FlagsOf(std::string_view record) {
  PcbFlags f;
  f.DisplayFlag = NumberAt(record, 0, 2);
  f.PrinterFlag = NumberAt(record, 2, 2);
  f.LocalSound = NumberAt(record, 4, 2);
  f.CallerAlarm = NumberAt(record, 6, 2);
  // One letter feeds two flags, so at most one of them is on after reading. On is -1, the value
  // PutFlags tests for.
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
    // Pads a short text and cuts a long one, so the replacement is always two bytes for two and no
    // later offset moves.
    text.resize(2, ' ');
    bytes.replace(2 * i, 2, text);
  }
  // The exit flag is tested first, so X is written when both flags are on. A value other than
  // exactly -1 counts as off.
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
  // Called for its length check alone: a short file throws here, before a writer could index past
  // the end.
  RecordOf(original, "PCBOARD.SYS");
  return std::string(original);
}

// One field of the record: where it stands, how it is read and, for the
// few the door writes back, how it is written over the file's bytes.
template <typename Record>
struct OffsetField {
  // Serves the order check only; the reader and writer have the offset compiled in.
  std::size_t offset = 0;
  void (*read)(std::string_view record, std::string_view name, Record& r) = nullptr;
  // Null for a field that is only read; FormatRecord skips such a row.
  void (*write)(const Record& r, std::string& bytes) = nullptr;
};

std::string Where(std::string_view name, std::size_t offset) {
  return "reading " + std::string(name) + " offset " + std::to_string(offset);
}

// The codecs: each reads a field of `Size` bytes at `Offset`.
struct Int16Le {
  template <typename T, std::size_t Offset, std::size_t>
  static T Read(std::string_view record, std::string_view) {
    return Int16At(record, Offset);
  }
  template <std::size_t Offset, std::size_t>
  static void Write(std::int16_t value, std::string& bytes) {
    PutInt16(bytes, Offset, value);
  }
};

struct OneByte {
  template <typename T, std::size_t Offset, std::size_t>
  static T Read(std::string_view record, std::string_view) {
    // A char member keeps the letter for comparisons; other members get the byte as a number from
    // 0 to 255.
    if constexpr (std::is_same_v<T, char>)
      return record[Offset];
    else
      return Byte(record, Offset);
  }
};

// A speed as digits, too large a one an overflow.
struct SpeedDigits {
  template <typename T, std::size_t Offset, std::size_t Size>
  static T Read(std::string_view record, std::string_view name) {
    return Int32Field(NumericValue(record.substr(Offset, Size)), Where(name, Offset));
  }
};

// A text padded with blanks or NULs.
struct PaddedText {
  template <typename T, std::size_t Offset, std::size_t Size>
  static T Read(std::string_view record, std::string_view) {
    // Just the end is trimmed, so the blank between first and last name survives for the later
    // split.
    return TrimPadding(record.substr(Offset, Size));
  }
};

// A single in the BASIC runtime's IEEE form; a time that is no number is an
// overflow.
struct SingleLe {
  template <typename T, std::size_t Offset, std::size_t>
  static T Read(std::string_view record, std::string_view name) {
    const float value = SingleAt(record, Offset);
    // Rejects infinities and NaN here, so the minutes worked out from the value start from a
    // finite number.
    if (!std::isfinite(value)) ThrowRuntimeError(kOverflow, Where(name, Offset));
    return value;
  }
  template <std::size_t Offset, std::size_t>
  static void Write(float value, std::string& bytes) {
    PutSingle(bytes, Offset, value);
  }
};

// Set when the byte is `Mark`: "L" for a local speed, "Y" for ANSI.
template <char Mark>
struct MarkByte {
  template <typename T, std::size_t Offset, std::size_t>
  static T Read(std::string_view record, std::string_view) {
    // Looks at one byte and minds its case: "Local" sets the mark, "local" does not.
    return record[Offset] == Mark ? T(1) : T(0);
  }
};

// The four flags and the flag letter; PCBoard 12 keeps a blank after the
// letter (`Size` 10), PCBoard 14 its own byte there (`Size` 9).
struct FlagBytes {
  template <typename T, std::size_t, std::size_t>
  static T Read(std::string_view record, std::string_view) {
    // Offset and size play no part here, since FlagsOf has the positions 0 to 8 fixed.
    return FlagsOf(record);
  }
  template <std::size_t, std::size_t Size>
  static void Write(const PcbFlags& flags, std::string& bytes) {
    PutFlags(bytes, flags);
    if constexpr (Size > 9) bytes[9] = ' ';
  }
};

template <typename Codec, auto Member, std::size_t Offset, std::size_t Size>
constexpr auto At() {
  using Record = typename drop_table::MemberOf<Member>::Record;
  using Type = typename drop_table::MemberOf<Member>::Type;
  OffsetField<Record> field;
  field.offset = Offset;
  // The lambdas capture nothing, so they convert to plain function pointers and the tables can be
  // constexpr. The member's own type selects the codec's result type.
  field.read = [](std::string_view record, std::string_view name, Record& r) {
    r.*Member = Codec::template Read<Type, Offset, Size>(record, name);
  };
  return field;
}

// A field the door writes back over the file's bytes.
template <typename Codec, auto Member, std::size_t Offset, std::size_t Size>
constexpr auto WrittenAt() {
  using Record = typename drop_table::MemberOf<Member>::Record;
  OffsetField<Record> field = At<Codec, Member, Offset, Size>();
  field.write = [](const Record& r, std::string& bytes) {
    Codec::template Write<Offset, Size>(r.*Member, bytes);
  };
  return field;
}

template <typename Record>
constexpr bool OffsetsInOrder(std::span<const OffsetField<Record>> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Checks where a field starts, not where it ends; offset plus size must also stay within 128
    // when a row is added.
    if (fields[i].offset >= kPcbRecordSize) return false;
    // Two fields may read one byte (a speed and its "Local" mark), never
    // out of order.
    if (i > 0 && fields[i].offset < fields[i - 1].offset) return false;
  }
  return true;
}

using P12 = Pcb12Record;
using P14 = Pcb14Record;

// One row a line: clang-format would pack the rows into columns.
// clang-format off
constexpr OffsetField<P12> kPcb12Fields[] = {
    WrittenAt<FlagBytes, &P12::Flags, 0, 10>(),
    At<MarkByte<'L'>, &P12::LocalSpeed, 10, 1>(),
    At<SpeedDigits, &P12::Speed, 10, 4>(),
    At<PaddedText, &P12::UserName, 14, 27>(),
    At<MarkByte<'Y'>, &P12::GraphicsMode, 56, 1>(),
    At<Int16Le, &P12::UserRecordNumber, 70, 2>(),
    WrittenAt<SingleLe, &P12::SecondsLeft, 76, 4>(),
};

// Offset 18 is read twice, as the local mark and as speed digits, which the order check allows
// because equal offsets pass.
constexpr OffsetField<P14> kPcb14Fields[] = {
    WrittenAt<FlagBytes, &P14::Flags, 0, 9>(),
    At<OneByte, &P14::GraphicsByte, 11, 1>(),
    At<SpeedDigits, &P14::PortSpeed, 13, 5>(),
    At<MarkByte<'L'>, &P14::LocalConnect, 18, 1>(),
    At<SpeedDigits, &P14::ConnectSpeed, 18, 5>(),
    At<Int16Le, &P14::UserRecordNumber, 23, 2>(),
    At<PaddedText, &P14::Password, 40, 12>(),
    At<Int16Le, &P14::ByteLimit, 63, 2>(),
    At<OneByte, &P14::CurrentConference, 65, 1>(),
    WrittenAt<Int16Le, &P14::CreditMinutes, 78, 2>(),
    At<PaddedText, &P14::UserName, 84, 25>(),
    At<Int16Le, &P14::MinutesLeft, 109, 2>(),
    At<OneByte, &P14::NodeNumber, 111, 1>(),
    At<OneByte, &P14::PortDigit, 125, 1>(),
};
// clang-format on
static_assert(OffsetsInOrder<P12>(kPcb12Fields));
static_assert(OffsetsInOrder<P14>(kPcb14Fields));

template <typename Record>
Record ParseRecord(std::span<const OffsetField<Record>> fields, std::string_view bytes,
                   std::string_view name) {
  // The length check comes before any row is read, so the readers can index the record freely. The
  // name is used for error texts.
  const std::string_view record = RecordOf(bytes, name);
  Record r;
  for (const OffsetField<Record>& f : fields) f.read(record, name, r);
  return r;
}

template <typename Record>
std::string FormatRecord(std::span<const OffsetField<Record>> fields, const Record& r,
                         std::string_view original) {
  // Patching a full copy is what preserves the bytes no row writes, including those after the
  // record.
  std::string bytes = FileToPatch(original);
  for (const OffsetField<Record>& f : fields)
    if (f.write) f.write(r, bytes);
  return bytes;
}

}  // namespace

Pcb12Record ParsePcb12(std::string_view bytes, std::string_view name) {
  // The record type is spelled out because a span parameter cannot be deduced from a plain array.
  return ParseRecord<P12>(kPcb12Fields, bytes, name);
}

Pcb14Record ParsePcb14(std::string_view bytes, std::string_view name) {
  return ParseRecord<P14>(kPcb14Fields, bytes, name);
}

std::string FormatPcb12(const Pcb12Record& r, std::string_view original) {
  return FormatRecord<P12>(kPcb12Fields, r, original);
}

// Only the flags and CreditMinutes reach the file; a change to another member of the record has no
// effect on the result.
std::string FormatPcb14(const Pcb14Record& r, std::string_view original) {
  return FormatRecord<P14>(kPcb14Fields, r, original);
}

void ApplyPcb12(const Pcb12Record& r, std::string_view kind, DoorSession& s) {
  ApplyFlags(r.Flags, s);
  // A local caller gets speed 1, whatever the digits field yielded.
  s.LineSpeed = r.LocalSpeed ? 1 : r.Speed;
  s.UserName = r.UserName;
  s.GraphicsMode = r.GraphicsMode;
  s.UserRecordNumber = r.UserRecordNumber;
  // Part minutes are dropped: 3599 seconds leave 59 minutes.
  s.DropMinutesLeft = static_cast<float>(RoundDown(r.SecondsLeft / 60));
  // Any kind other than PCB122 means the first port.
  const bool secondPort = kind == "PCB122";
  s.CommPortName = secondPort ? "COM2:" : "COM1:";
  s.CommPort = secondPort ? 2 : 1;
  SplitNamePcbStyle(s.UserName, s.FirstName, s.LastName);
}

void ApplyPcb14(const Pcb14Record& r, DoorSession& s) {
  ApplyFlags(r.Flags, s);
  s.GraphicsMode = r.GraphicsByte == 'Y' ? 1 : 0;
  // Changes the data bits only for "7", so the default of 8 must be set before this call, as
  // DropFileBytes does.
  if (r.GraphicsByte == '7') s.DataBits = 7;
  // The port speed wins; with a port speed of 0 and a connect speed of 2400, the result is 2400.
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
  // A port digit of 0 or blank also means a local caller. This must follow the assignments above,
  // because it overrides the speed and port they set.
  if (s.CommPortName == "COM0:" || s.CommPortName == "COM :") {
    s.LineSpeed = 1;
    s.CommPort = 0;
  }
  // Splits the session's copy of the name, so UserName has to be set first.
  SplitNamePcbStyle(s.UserName, s.FirstName, s.LastName);
}

// The values are matched by position and all six are floats, so this order must follow the
// declaration of PcbFlags; a swap would still compile.
PcbFlags PcbFlagsFromSession(const DoorSession& s) {
  return {s.DisplayFlag, s.PrinterFlag,   s.LocalSound,
          s.CallerAlarm, s.SysopNextFlag, s.ExitToDosFlag};
}

}  // namespace hunchly
