// CALLINFO.BBS of Wildcat!: 29 lines the door reads. Write-back keeps line
// 11 and every line from 29 on as the BBS wrote them, however many there
// are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "door/drop_file_table.h"
#include "door/fixed_text.h"

namespace hunchly {

struct CallinfoRecord {
  std::string UserName;             // 1
  float SpeedCode = 0;              // 2: 0 2400, 1 300, 2 1200, 3 9600, 4 19200, 5 38400
  FixedText<24> City;               // 3, the whole line
  std::int32_t SecurityLevel = 0;   // 4
  float MinutesLeft = 0;            // 5
  float GraphicsMode = 0;           // 6: "COLOR" is 1
  FixedText<12> Password;           // 7
  float UserRecordNumber = 0;       // 8
  std::int16_t CallinfoLine9 = 0;   // 9
  FixedText<5> CallinfoLine10;      // 10
  std::string Line11;               // 11, the whole line, carried unread
  FixedText<50> Conferences;        // 12
  std::int16_t CallinfoLine13 = 0;  // 13
  double CallinfoLine14 = 0;        // 14
  double ByteLimit = 0;             // 15
  double DownloadBytes = 0;         // 16
  FixedText<13> HomePhone;          // 17
  FixedText<20> LastDateOn;         // 18
  FixedText<1> ExpertFlag;          // 19: "N" for NOVICE, else "Y"
  FixedText<5> DefaultProtocol;     // 20
  FixedText<10> CallinfoLine21;     // 21
  std::int16_t TimesOn = 0;         // 22
  std::int16_t PageLength = 0;      // 23
  std::int16_t CallinfoLine24 = 0;  // 24
  double TotalUploads = 0;          // 25, beyond 32767 on real boards
  double TotalDownloads = 0;        // 26
  float DataBits = 8;               // 27: "7" is 7
  bool Local = false;               // 28: "LOCAL"
  std::string Line29;               // 29, the whole line: the port, e.g. COM1

  bool operator==(const CallinfoRecord&) const = default;
};

constexpr int kCallinfoLines = 29;

// The 29 lines, one row each (drop_file_table.h).
std::span<const LineField<CallinfoRecord>> CallinfoFields();

// Throws RuntimeError: 62 for fewer than 29 lines, 6 for a number too large
// for its field.
CallinfoRecord ParseCallinfo(std::string_view bytes, std::string_view name = "CALLINFO.BBS");

// The 29 lines of `record`, then the lines of `original` after its 29th as
// they stood; CR LF line ends throughout.
std::string FormatCallinfo(const CallinfoRecord& record, std::string_view original);

// The speed a code stands for; 0 for a code Wildcat! does not have.
std::int32_t CallinfoSpeed(float speedCode);

void ApplyCallinfo(const CallinfoRecord& record, DoorSession& session);

// The record to write back: the caller's state from the session and the
// minutes left; the lines the table marks as the file's own (the speed code,
// lines 11 and 29) the writer takes from the file as it stands.
CallinfoRecord CallinfoFromSession(const DoorSession& session, int minutesLeft);

}  // namespace hunchly
