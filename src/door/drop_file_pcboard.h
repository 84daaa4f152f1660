// PCBOARD.SYS: a record of 128 bytes, in the layout of PCBoard 12 or of
// PCBoard 14. Later PCBoard versions write 144 bytes; whatever follows the
// record is kept when it is rewritten, as is every byte of it the door does
// not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_session.h"

namespace hunchly {

constexpr std::size_t kPcbRecordSize = 128;

// Offsets 0 to 8, the same in both layouts.
struct PcbFlags {
  float DisplayFlag = 0;  // 0, 2, 4, 6: "-1" on, " 0" off
  float PrinterFlag = 0;
  float LocalSound = 0;
  float CallerAlarm = 0;
  float SysopNextFlag = 0;  // 8: "N"
  float ExitToDosFlag = 0;  // 8: "X"

  bool operator==(const PcbFlags&) const = default;
};

struct Pcb12Record {
  PcbFlags Flags;
  bool LocalSpeed = false;            // 10: "Local"
  std::int32_t Speed = 0;             // 10, 4 bytes
  std::string UserName;               // 14, 27 bytes, padding cut
  float GraphicsMode = 0;             // 56: "Y" is 1
  std::int16_t UserRecordNumber = 0;  // 70
  float SecondsLeft = 0;              // 76, single

  bool operator==(const Pcb12Record&) const = default;
};

struct Pcb14Record {
  PcbFlags Flags;
  char GraphicsByte = ' ';             // 11: "Y" ANSI, "7" 7 data bits
  std::int32_t PortSpeed = 0;          // 13, 5 bytes
  bool LocalConnect = false;           // 18: "Local"
  std::int32_t ConnectSpeed = 0;       // 18, 5 bytes
  std::int16_t UserRecordNumber = 0;   // 23
  std::string Password;                // 40, 12 bytes, padding cut
  std::int16_t ByteLimit = 0;          // 63
  std::uint8_t CurrentConference = 0;  // 65
  std::int16_t CreditMinutes = 0;      // 78
  std::string UserName;                // 84, 25 bytes, padding cut
  std::int16_t MinutesLeft = 0;        // 109
  std::uint8_t NodeNumber = 0;         // 111
  char PortDigit = ' ';                // 125

  bool operator==(const Pcb14Record&) const = default;
};

// Both throw RuntimeError: 62 when the file is shorter than a record, 6 for
// a speed too large or a time that is not a number.
Pcb12Record ParsePcb12(std::string_view bytes, std::string_view name = "PCBOARD.SYS");
Pcb14Record ParsePcb14(std::string_view bytes, std::string_view name = "PCBOARD.SYS");

// `original` with the fields the door writes back replaced: the flags, and
// the seconds left (PCBoard 12) or the credit minutes (PCBoard 14). Every
// other byte, also past the record, stays as it was.
std::string FormatPcb12(const Pcb12Record& record, std::string_view original);
std::string FormatPcb14(const Pcb14Record& record, std::string_view original);

// `kind` is "PCB121" or "PCB122": the port the BBS uses.
void ApplyPcb12(const Pcb12Record& record, std::string_view kind, DoorSession& session);
void ApplyPcb14(const Pcb14Record& record, DoorSession& session);

PcbFlags PcbFlagsFromSession(const DoorSession& session);

}  // namespace hunchly
