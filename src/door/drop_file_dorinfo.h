// DORINFOn.DEF of RBBS-style systems: 12 lines the door reads. Write-back
// keeps the lines after the 12th as the BBS wrote them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "door/drop_file_table.h"
#include "door/fixed_text.h"

namespace hunchly {

struct DorinfoRecord {
  std::string BoardLine;           // 1
  std::string SysopFirstLine;      // 2
  std::string SysopLastLine;       // 3
  std::string PortLine;            // 4: COM2
  std::string SpeedLine;           // 5: "2400 BAUD,N,8,1", or a bare "57600"
  std::int32_t Speed = 0;          //    the speed it names
  float DataBits = 8;              //    and its data bits
  float Line6 = 0;                 // 6
  std::string FirstName;           // 7
  std::string LastName;            // 8
  FixedText<24> City;              // 9
  float GraphicsMode = 0;          // 10: 0, 1 or 2
  std::int32_t SecurityLevel = 0;  // 11
  float MinutesLeft = 0;           // 12

  bool operator==(const DorinfoRecord&) const = default;
};

constexpr int kDorinfoLines = 12;

// The 12 lines, one row each (drop_file_table.h).
std::span<const LineField<DorinfoRecord>> DorinfoFields();

struct DorinfoSpeed {
  std::int32_t speed = 0;
  float dataBits = 8;
};

// "2400 BAUD,N,8,1" gives 2400 and the data bits 8 places after the blank;
// a bare number (as ENiGMA and x/84 write it) gives that speed and 8 data
// bits. A line whose first word is not a number is a run-time error (5).
DorinfoSpeed ParseDorinfoSpeed(std::string_view line, std::string_view where);

// Throws RuntimeError: 62 for fewer than 12 lines, 6 for a number too large
// for its field, 5 for a speed line without a speed.
DorinfoRecord ParseDorinfo(std::string_view bytes, std::string_view name = "DORINFO1.DEF");

// The 12 lines of `record`, then the lines of `original` after its 12th as
// they stood; CR LF line ends throughout.
std::string FormatDorinfo(const DorinfoRecord& record, std::string_view original);

void ApplyDorinfo(const DorinfoRecord& record, DoorSession& session);

}  // namespace hunchly
