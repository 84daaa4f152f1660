// DOOR.SYS: 31 lines the door reads and writes back. Today's BBSes write
// 52; the lines after 31 are kept as the BBS wrote them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "door/drop_file_table.h"
#include "door/fixed_text.h"

namespace hunchly {

struct DoorSysRecord {
  std::string PortText;    // 1: "COM1:", "COM0:" for a local caller
  std::int32_t Speed = 0;  // 2
  float DataBits = 0;      // 3
  float NodeNumber = 0;    // 4
  std::string Line5;       // 5: "Y" locks the port at 19200
  float DisplayFlag = 0;   // 6-9: "Y" is -1
  float PrinterFlag = 0;
  float LocalSound = 0;
  float CallerAlarm = 0;
  std::string UserName;                // 10
  FixedText<24> City;                  // 11, the whole line
  FixedText<13> HomePhone;             // 12
  FixedText<13> DataPhone;             // 13
  FixedText<12> Password;              // 14
  std::int32_t SecurityLevel = 0;      // 15
  std::int16_t TimesOn = 0;            // 16
  FixedText<20> LastDateOn;            // 17
  float SecondsLeft = 0;               // 18
  float MinutesLeft = 0;               // 19
  float GraphicsMode = 0;              // 20: "GR" is 1
  std::int16_t PageLength = 0;         // 21
  FixedText<1> ExpertFlag;             // 22
  FixedText<50> Conferences;           // 23
  std::int16_t CurrentConference = 0;  // 24
  FixedText<10> ExpirationDate;        // 25
  float UserRecordNumber = 0;          // 26
  FixedText<5> DefaultProtocol;        // 27
  double TotalUploads = 0;             // 28, beyond 32767 on real boards
  double TotalDownloads = 0;           // 29
  double DownloadBytes = 0;            // 30
  double ByteLimit = 0;                // 31

  bool operator==(const DoorSysRecord&) const = default;
};

constexpr int kDoorSysLines = 31;

// The 31 lines, one row each (drop_file_table.h).
std::span<const LineField<DoorSysRecord>> DoorSysFields();

// Throws RuntimeError: 62 for fewer than 31 lines, 6 for a number too large
// for its field.
DoorSysRecord ParseDoorSys(std::string_view bytes, std::string_view name = "DOOR.SYS");

// The 31 lines of `record`, then the lines of `original` after its 31st as
// they stood; CR LF line ends throughout.
std::string FormatDoorSys(const DoorSysRecord& record, std::string_view original);

// The line a Linux BBS names on line 1 beyond a COM port: "COM0:STDIO" is
// the door's standard input and output, "COM0:SOCKETn" the inherited telnet
// socket n; nothing for a port (or a local "COM0:").
std::optional<CallerLine> DoorSysLine(std::string_view portText);

// What reading the file tells the session: the caller, the line and whether
// the session is local.
void ApplyDoorSys(const DoorSysRecord& record, DoorSession& session);

// The record to write back: the caller's state from the session and the
// minutes left. The lines the table marks as the file's own (the port,
// speed, data bits and line 5) the writer takes from the file as it stands.
DoorSysRecord DoorSysFromSession(const DoorSession& session, int minutesLeft);

}  // namespace hunchly
