/*
 * Sets the clock by hand and checks how the session's minutes are counted, credited and warned
 * about, and how the two status rows draw that state. The end of the session is a minute number in
 * TimeEndMinute, and MinutesLeft is its distance from the clock, so a test fixes the end first and
 * then moves the clock. Running out throws SessionEnded, from a print as well as from
 * TimeWarnings. The status line tests fill session fields, call DrawStatusLine and read the cells
 * back; AttrAt counts columns from 1, while offsets into a ScreenRow string count from 0.
 */
#include "door/time_limits.h"

#include <gmock/gmock.h>

#include <functional>

#include "door/door_fixture.h"
#include "door/output.h"
#include "door/session_end.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::HasSubstr;
using ::testing::Not;

class TimeTest : public DoorFixture {
 protected:
  // Moving past midnight takes day 21 as well as the small hour; with the default day the clock
  // would go backwards.
  void At(int hour, int minute, int second = 0, int day = 20) {
    clock_->Set(CivilTime{2026, 12, day, hour, minute, second});
  }
};

TEST_F(TimeTest, MinutesLeftCountsToTheEndMinute) {
  Session().TimeEndMinute = 600;
  At(9, 58);
  EXPECT_EQ(MinutesLeft(), 2);
  At(10, 0);
  EXPECT_EQ(MinutesLeft(), 0);
  EXPECT_THROW(PrintLine("x", 0, 0, 7), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Sorry, but your time is up!"));
  EXPECT_EQ(Session().WarnLevel, 99);
}

TEST_F(TimeTest, ASessionAcrossMidnightReachesZeroWhenItsTimeIsUsed) {
  At(23, 50);
  StartSessionClock(30);  // ends at 00:20 of the next day
  // The end minute is not wrapped at 1440: 1430 + 30 = 1460, so 00:19 on the next day has to count
  // as minute 1459.
  EXPECT_EQ(Session().TimeEndMinute, 23 * 60 + 50 + 30);
  At(23, 59, 59);
  // Seconds are dropped, not rounded: 23:59:59 is still minute 1439, and 1460 - 1439 = 21.
  EXPECT_EQ(MinutesLeft(), 21);
  At(0, 0, 0, 21);
  EXPECT_EQ(MinutesLeft(), 20);
  At(0, 19, 59, 21);
  EXPECT_EQ(MinutesLeft(), 1);
  At(0, 20, 0, 21);
  EXPECT_EQ(MinutesLeft(), 0);
  At(0, 25, 0, 21);
  EXPECT_EQ(MinutesLeft(), -5);
}

TEST_F(TimeTest, AdjustTimeNeverTakesMoreThanIsLeft) {
  Session().TimeEndMinute = 12 * 60 + 4;
  // AdjustTime changes its argument to the minutes really applied: at 12:00 with the end at 12:04,
  // a request for -10 comes back as -4.
  float m = -10;
  AdjustTime(m);
  EXPECT_EQ(m, -4);
  EXPECT_EQ(MinutesLeft(), 0);
  EXPECT_EQ(Session().AddedMinutes, -4);
  float prize = 17;
  AdjustTime(prize);
  EXPECT_EQ(prize, 17);
  EXPECT_EQ(MinutesLeft(), 17);
  EXPECT_EQ(Session().AddedMinutes, 13);
}

TEST_F(TimeTest, ChatTimeIsCreditedAcrossMidnight) {
  const float before = Session().TimeEndMinute;
  At(0, 1, 0, 21);
  // The argument is the chat's start in seconds since midnight. From 86340 to 60 on the next day
  // is 60 + 86400 - 86340 = 120 seconds, hence two minutes.
  CreditChatTime(23 * 3600 + 59 * 60);
  EXPECT_EQ(Session().TimeEndMinute, before + 2);
  EXPECT_EQ(Session().AddedMinutes, 2);
}

TEST_F(TimeTest, WarningsComeOnceAtFiveThreeAndOne) {
  TimeWarnings(6);
  // A warning needs the exact minute, so going from 6 to 4 says nothing about 5.
  TimeWarnings(4);
  EXPECT_THAT(Screen(), Not(HasSubstr("remaining")));
  TimeWarnings(5);
  TimeWarnings(5);
  const std::string screen = Screen();
  const auto first = screen.find("You have 5 minutes remaining.");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(screen.find("You have 5 minutes remaining.", first + 1), std::string::npos);
  EXPECT_EQ(ScreenRow(1), std::string(80, ' '));  // a line end comes first
  EXPECT_EQ(AttrAt(2, 1), 0x0C);
  EXPECT_EQ(Session().WarnLevel, 5);
  TimeWarnings(3);
  TimeWarnings(1);
  EXPECT_THAT(Screen(), HasSubstr("You have 3 minutes remaining."));
  EXPECT_THAT(Screen(), HasSubstr("You have 1 minute remaining."));
  TimeWarnings(5);  // time added back: the level changed, so it is said again
  EXPECT_EQ(Session().WarnLevel, 5);
  EXPECT_THROW(TimeWarnings(0), SessionEnded);
}

TEST_F(TimeTest, StatusLineColumnsAndColours) {
  DoorSession& s = Session();
  s.LineSpeed = 2400;
  s.LocalSound = -1;
  s.GraphicsMode = 1;
  s.TimeLeft = 22;
  DrawStatusLine();
  const std::string row = ScreenRow(23);
  EXPECT_EQ(row.substr(0, 3), "   ");
  // The speed with its brackets and blank takes 7 cells from offset 3, which puts the name at
  // offset 10.
  EXPECT_EQ(row.substr(3, 17), "(2400) JOHN SMITH");
  EXPECT_EQ(row.substr(39, 3), "(B)");
  EXPECT_EQ(row.substr(45, 4), "(GR)");
  EXPECT_EQ(row.substr(61, 14), "Timeleft :  22");
  EXPECT_EQ(AttrAt(23, 1), 0x70);
  const std::string second = ScreenRow(24);
  EXPECT_EQ(second.substr(0, 17), " Portal Pack 4.0B");
  EXPECT_EQ(AttrAt(24, 2), 0x71);
  EXPECT_EQ(second.substr(17 + 17, 14), "Hunchly1 V3.01");  // (48 - 14) / 2 blanks
  EXPECT_EQ(second.substr(67, 5), s.DoorStartTime);
  EXPECT_EQ(second.substr(72, 6), " 12:00");
  EXPECT_EQ(Session().ConsoleWindow, 1);
}

TEST_F(TimeTest, StatusLineNodeRequestsAndLocal) {
  DoorSession& s = Session();
  s.NetworkMode = 1;
  s.NodeNumber = 7;
  s.ExitToDosFlag = -1;
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(23).substr(0, 11), "7  (Local) ");
  EXPECT_EQ(AttrAt(23, 1), 0x4E);
  // The request's letter takes the blank cell just before the clock.
  EXPECT_EQ(ScreenRow(24)[72], 'X');
  EXPECT_EQ(AttrAt(24, 73), ColorAttr(23, 0));
  EXPECT_EQ(ScreenRow(24).substr(73, 5), "12:00");
}

// Fields are cells: an escape sequence in a name shows as its glyphs and
// moves nothing, and a name of any length ends before the flags' column.
TEST_F(TimeTest, StatusLineFieldsAreCellsCutToTheirColumns) {
  // Text and a cursor position in the main window give the escape sequences below something to
  // disturb.
  PrintLine("main text", 0, 0, 7);
  DoorSession& s = Session();
  s.LineSpeed = 2400;
  s.GraphicsMode = 1;
  s.TimeLeft = 22;
  for (const std::string& name :
       {std::string("EVIL\x1b[2J\x1b[1;1H\x1b[31m"), std::string(10240, 'W')}) {
    SCOPED_TRACE(name.substr(0, 8));
    s.UserName = name;
    DrawStatusLine();
    const std::string row = ScreenRow(23);
    EXPECT_EQ(row.substr(3, 7), "(2400) ");
    // The name has offsets 10 to 38, 29 cells: a shorter one is padded with blanks, a longer one
    // cut.
    EXPECT_EQ(row.substr(10, 29), (name + std::string(29, ' ')).substr(0, 29));
    EXPECT_EQ(row.substr(39, 2), "()");
    EXPECT_EQ(row.substr(45, 4), "(GR)");
    EXPECT_EQ(row.substr(61, 14), "Timeleft :  22");
    EXPECT_EQ(ScreenRow(24).substr(0, 17), " Portal Pack 4.0B");
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(AttrAt(23, column), 0x70) << column;
    EXPECT_EQ(ScreenRow(1).substr(0, 9), "main text");
    EXPECT_EQ(LocalCursorRow(), 1);
    EXPECT_EQ(LocalCursorColumn(), 10);
  }
}

TEST_F(TimeTest, StatusLineKeepsTheCursorOfTheMainWindow) {
  PrintLine("abc", 0, 0, 7);
  DrawStatusLine();
  EXPECT_EQ(LocalCursorRow(), 1);
  EXPECT_EQ(LocalCursorColumn(), 4);
}

// The redraw before every print is skipped while nothing shown has changed;
// each change below must still reach the screen on the next call.
TEST_F(TimeTest, StatusLineShowsEveryChangeAfterAnUnchangedRedraw) {
  struct Case {
    const char* what;
    // Held as a function so that it runs only after the starting values have been drawn.
    std::function<void()> change;
    int row, column;  // 1-based, where the change shows
    const char* shows;
  };
  const Case cases[] = {
      {"the minute", [this] { At(9, 5, 7); }, 24, 74, "09:05"},
      {"the time left", [] { Session().TimeLeft = 21; }, 23, 62, "Timeleft :  21"},
      {"the speed", [] { Session().LineSpeed = 9600; }, 23, 4, "(9600)"},
      {"the caller", [] { Session().UserName = "ANN RIVERS"; }, 23, 11, "ANN RIVERS"},
      {"a request", [] { Session().SysopNextFlag = -1; }, 24, 73, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    At(12, 0);
    DoorSession& s = Session();
    s.LineSpeed = 2400;
    s.TimeLeft = 22;
    s.UserName = "JOHN SMITH";
    s.SysopNextFlag = 0;
    DrawStatusLine();
    // Nothing differs on this second call, so the change that follows is met from the skipped
    // state.
    DrawStatusLine();
    c.change();
    DrawStatusLine();
    const std::string text = c.shows;
    EXPECT_EQ(ScreenRow(c.row).substr(static_cast<std::size_t>(c.column - 1), text.size()), text);
  }
}

}  // namespace
}  // namespace hunchly
