// The test clock's calendar: the date and weekday a moment falls on, across
// month, year and leap-day ends, as the midnight and daily-limit code
// reads them.
#include <gtest/gtest.h>

#include "drivers/clock.h"

namespace hunchly {
namespace {

struct CalendarCase {
  CivilTime start;
  double advance;
  int year, month, day, weekday, hour;
};

class ClockCalendar : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(ClockCalendar, AdvancedClockFallsOnTheRightDay) {
  const CalendarCase& c = GetParam();
  TestClock clock(c.start);
  clock.Advance(c.advance);
  const CivilTime t = clock.Now();
  EXPECT_EQ(t.year, c.year);
  EXPECT_EQ(t.month, c.month);
  EXPECT_EQ(t.day, c.day);
  EXPECT_EQ(t.weekday, c.weekday);
  EXPECT_EQ(t.hour, c.hour);
}

INSTANTIATE_TEST_SUITE_P(Days, ClockCalendar,
                         ::testing::Values(
                             // Midnight of the last day of the year: a Thursday, then a Friday.
                             CalendarCase{{2026, 12, 31, 23, 59, 59}, 1, 2027, 1, 1, 5, 0},
                             // A leap day, and a century that has none.
                             CalendarCase{{2028, 2, 28, 12, 0, 0}, 86400, 2028, 2, 29, 2, 12},
                             CalendarCase{{2100, 2, 28, 12, 0, 0}, 86400, 2100, 3, 1, 1, 12},
                             CalendarCase{{2000, 2, 28, 12, 0, 0}, 86400, 2000, 2, 29, 2, 12},
                             // Before 1970 the days count back the same way.
                             CalendarCase{{1969, 12, 31, 23, 0, 0}, 3600, 1970, 1, 1, 4, 0},
                             CalendarCase{{1960, 3, 1, 6, 0, 0}, -86400, 1960, 2, 29, 1, 6}));

}  // namespace
}  // namespace hunchly
