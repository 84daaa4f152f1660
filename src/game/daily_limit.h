// The daily play limit: "hunchly.cnt" holds one line per caller, in the
// order callers were first added, with the number of rounds played. The
// name is in columns 1-25, the count from column 30 (only 30-33 are read).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hunchly {

inline constexpr std::string_view kCounterFile = "hunchly.cnt";
// Holds the counter file as last rewritten for a known caller.
inline constexpr std::string_view kCounterTempFile = "HUNDOR.TMP";

// A caller's first line: the name field, blanks up to column 29, "1" in 30.
std::string NewCounterLine(std::string_view userName);
// A counted caller's line: the name field, blanks up to column 28, then the
// count's number text (its leading blank in 29, the digits from 30).
std::string UpdatedCounterLine(std::string_view userName, float count);

struct CounterLine {
  std::string name;  // columns 1-25, blanks on the right removed
  double count = 0;  // columns 30-33, 0 when they hold no number
};
CounterLine ReadCounterLine(std::string_view line);

// True when a counter line's name is this caller's, whatever the case of
// the letters; compared in the 25-character form the file stores.
bool SameCaller(std::string_view lineName, std::string_view userName);

// For the caller found with `count` rounds: the caller's updated line when
// the count is below playsPerDay (UserName is trimmed from then on), or
// nothing when the caller has reached the limit.
std::optional<std::string> BumpDailyCount(double count);

// True when the caller may play (the round is then counted); false after the
// refusal messages and the pause, when the caller is to go to the goodbye.
bool CheckDailyLimit();

}  // namespace hunchly
