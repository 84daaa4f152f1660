// DOOR32.SYS, the 11-line drop file of today's BBSes (Synchronet, Mystic,
// ENiGMA, WWIV, Talisman). It names the caller's line by its kind and a
// handle rather than by a COM port. The door reads it and writes nothing
// back: the BBS keeps the caller's time in its own records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_session.h"

namespace hunchly {

enum class Door32Comm : int { Local = 0, Serial = 1, Telnet = 2 };

struct Door32Record {
  Door32Comm CommType = Door32Comm::Local;  // 1
  std::int32_t CommHandle = 0;              // 2: socket or port handle
  std::int32_t Baud = 0;                    // 3
  std::string BbsName;                      // 4
  float UserRecordNumber = 0;               // 5
  std::string RealName;                     // 6
  std::string Alias;                        // 7
  std::int32_t SecurityLevel = 0;           // 8
  float MinutesLeft = 0;                    // 9: WWIV writes seconds here
  float Emulation = 0;                      // 10: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP
  float NodeNumber = 0;                     // 11

  bool operator==(const Door32Record&) const = default;
};

constexpr int kDoor32Lines = 11;

// Throws RuntimeError: 62 for fewer than 11 lines, 5 for a number line that
// holds no whole number or a comm type other than 0, 1 and 2, 6 for a number
// too large for its field. Lines after the 11th are not read.
Door32Record ParseDoor32(std::string_view bytes, std::string_view name = "DOOR32.SYS");

// The caller, the BBS and the line as the file gives them. Comm type 0 is a
// local session; an option word of the command line may still put a caller
// on a line (comm_open.h).
void ApplyDoor32(const Door32Record& record, DoorSession& session);

// What the file's handle is in this process.
enum class Door32Handle { Closed, Socket, Device };

// The line the file puts the caller on: comm type 2 is the telnet socket
// it names, or standard input and output when the handle is no open socket
// here (ENiGMA writes -1 and hands the caller over on the standard streams);
// comm type 1 is the serial port behind an inherited descriptor
// ("/dev/fd/N", or standard I/O for one of the standard streams), or the
// port table's COM1 (nothing); comm type 0 names no line (nothing).
std::optional<CallerLine> Door32Line(const Door32Record& record, Door32Handle handle);

}  // namespace hunchly
