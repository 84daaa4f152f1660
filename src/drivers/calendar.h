// Dates as day numbers, through the standard library's calendar rather than
// a hand-written conversion.
#pragma once

#include <chrono>

namespace hunchly {

// Days from 1970-01-01 to a date of the Gregorian calendar (negative
// before it). A day past the month's end counts on into the next month, so
// the difference of two day numbers is always the days between them.
constexpr long DaysFromCivil(int year, int month, int day) {
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return static_cast<long>(std::chrono::sys_days{date}.time_since_epoch().count());
}

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28) == 2);  // a leap year
static_assert(DaysFromCivil(1900, 3, 1) - DaysFromCivil(1900, 2, 28) == 1);  // not one
static_assert(DaysFromCivil(2027, 1, 1) - DaysFromCivil(2026, 12, 31) == 1);

}  // namespace hunchly
