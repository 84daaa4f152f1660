/*
 * Checks how many times a day a caller may play, as kept in a counter file of one fixed-column
 * line per caller. The first tests build and read single lines; the rest call CheckDailyLimit,
 * which finds the session's caller in the file, then adds a line, raises the count or refuses.
 * Each test starts with a temporary folder and a fresh session, so repeated calls within a test
 * stand for repeated plays, and the file carries the count from one to the next.
 */
#include "game/daily_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "door/door_fixture.h"
#include "door/door_session.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"
#include "game/game_state.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

std::string Blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

// A local session on the sysop's screen, with an hour to go.
class DailyLimitTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetGame();
    clock_->Set(CivilTime{1992, 12, 20, 21, 4, 33});
    StartSessionClock(60);
    Session().BbsType = "LOCAL";
    Session().UserName = "ANN RIVERS";
    Config().playsPerDay = 3;
  }

  std::string Counter() const { return dir_.Read("hunchly.cnt"); }
  // The main window only (rows 1-22), without the status line.
  static std::string Screen() { return DoorFixture::Screen().substr(0, 22 * 81); }

  test::TempDir dir_;
};

TEST_F(DailyLimitTest, LinesHaveTheCountInColumn30) {
  // The ten-letter name and 19 blanks fill columns 1 to 29, which puts the 1 in column 30. An
  // updated count brings its own leading blank, so 18 blanks are enough and the digits still start
  // in column 30.
  EXPECT_EQ(NewCounterLine("ANN RIVERS"), "ANN RIVERS" + Blanks(19) + "1");
  EXPECT_EQ(UpdatedCounterLine("ANN RIVERS", 2), "ANN RIVERS" + Blanks(18) + " 2");
  EXPECT_EQ(UpdatedCounterLine("ANN RIVERS", 10).substr(29), "10");
}

TEST_F(DailyLimitTest, ReadingALineTakesColumns1To25And30To33) {
  struct Case {
    std::string line;
    std::string name;
    double count;
  };
  // Columns 26 to 29 are ignored, as the XXXX case shows, and a fifth digit is dropped, so 12345
  // reads as 1234. Text that is no number, or a line too short to reach column 30, gives a count
  // of 0.
  const Case cases[] = {
      {"ANN RIVERS" + Blanks(19) + "1", "ANN RIVERS", 1},
      {"ANN RIVERS" + Blanks(18) + " 7", "ANN RIVERS", 7},
      {"ANN RIVERS" + Blanks(19) + "12345", "ANN RIVERS", 1234},
      {"A NAME OF EXACTLY 25 CHRSXXXX3", "A NAME OF EXACTLY 25 CHRS", 3},
      {"ANN RIVERS" + Blanks(19) + "many", "ANN RIVERS", 0},
      {"SHORT LINE", "SHORT LINE", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const CounterLine read = ReadCounterLine(c.line);
    EXPECT_EQ(read.name, c.name) << c.line;
    EXPECT_EQ(read.count, c.count) << c.line;
  }
}

TEST_F(DailyLimitTest, ThreePlaysAreAllowedAndTheFourthIsRefused) {
  const std::string name = "ANN RIVERS" + Blanks(18);
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), "ANN RIVERS" + Blanks(19) + "1\r\n");
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), name + " 2\r\n");
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), name + " 3\r\n");
  EXPECT_EQ(Screen().find("Sorry"), std::string::npos) << "a caller who may play is told nothing";

  // A refusal must leave the count at 3 and hold the message for at least 5 seconds, measured on
  // the test clock.
  const int before = clock_->WholeSeconds();
  EXPECT_FALSE(CheckDailyLimit());
  EXPECT_EQ(Counter(), name + " 3\r\n");
  EXPECT_GE(clock_->WholeSeconds() - before, 5);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Sorry ! you have EXCEEDED the amount of times allowed to play today !"),
            std::string::npos)
      << screen;
  EXPECT_NE(
      screen.find("Please try again tomorrow ! - you are only allowed to play 3 time/s a day"),
      std::string::npos)
      << screen;
}

TEST_F(DailyLimitTest, NoPlaysPerDayLetsANewCallerPlayOnceOnly) {
  for (const char* line9 : {"0", "lots"}) {
    // The file must go before each round, or the line from the round before would refuse the first
    // call.
    std::filesystem::remove(dir_.File("hunchly.cnt"));
    // "lots" holds no number and reads as 0, the same limit as "0". A caller without a line is let
    // in before any count is compared; the next call finds 1 against a limit of 0 and refuses.
    Config().playsPerDay = static_cast<float>(NumericValue(line9));
    EXPECT_TRUE(CheckDailyLimit()) << line9;
    EXPECT_FALSE(CheckDailyLimit()) << line9;
    EXPECT_EQ(Counter(), NewCounterLine("ANN RIVERS") + "\r\n") << line9;
  }
}

TEST_F(DailyLimitTest, CallerIsFoundWhateverTheCase) {
  dir_.Write("hunchly.cnt", "ann rivers" + Blanks(19) + "1\r\n");
  ASSERT_TRUE(CheckDailyLimit());
  // The updated line takes the session's spelling of the name, not the one found in the file.
  EXPECT_EQ(Counter(), "ANN RIVERS" + Blanks(18) + " 2\r\n");
}

TEST_F(DailyLimitTest, NineOfTenPlaysOnceMore) {
  Config().playsPerDay = 10;
  // Counts must be compared as numbers, since as text "9" sorts after "10". The second digit makes
  // the line one character longer, and 10 must read back whole for the next call to refuse.
  dir_.Write("hunchly.cnt", "ANN RIVERS" + Blanks(18) + " 9\r\n");
  EXPECT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), "ANN RIVERS" + Blanks(18) + " 10\r\n");
  EXPECT_FALSE(CheckDailyLimit());
}

TEST_F(DailyLimitTest, OtherCallersLinesStayUnchangedAndInOrder) {
  // The empty line is part of the check: lines that are not the caller's must be copied byte for
  // byte, even when they hold no name.
  const std::string before =
      "BOB BAKER" + Blanks(20) + "1\r\n" + "CAROL KING" + Blanks(18) + " 3\r\n" + "\r\n";
  const std::string after = "DAVE DIXON" + Blanks(19) + "2\r\n" + "EVE" + Blanks(25) + " 12\r\n";
  dir_.Write("hunchly.cnt", before + "ANN RIVERS" + Blanks(18) + " 2\r\n" + after);
  ASSERT_TRUE(CheckDailyLimit());
  const std::string expected = before + "ANN RIVERS" + Blanks(18) + " 3\r\n" + after;
  EXPECT_EQ(Counter(), expected);
  // The rewritten file is also left in the scratch file.
  EXPECT_EQ(dir_.Read("HUNDOR.TMP"), expected);
}

TEST_F(DailyLimitTest, NewCallerIsAddedAsTheLastLine) {
  struct Case {
    const char* what;
    bool exists;
    std::string before;
    std::string after;
  };
  const std::string ann = NewCounterLine("ANN RIVERS") + "\r\n";
  const std::string bob = "BOB BAKER" + Blanks(20) + "1";
  // A last line without CR LF must get one first, or the new entry would run on from BOB BAKER's
  // count.
  const Case cases[] = {
      {"missing file", false, "", ann},
      {"empty file", true, "", ann},
      {"other callers", true, bob + "\r\n", bob + "\r\n" + ann},
      {"last line without its end", true, bob, bob + "\r\n" + ann},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.File("hunchly.cnt"));
    if (c.exists) dir_.Write("hunchly.cnt", c.before);
    // Adding a caller, unlike updating one, must leave no scratch file behind, not even one that
    // was there before.
    dir_.Write("HUNDOR.TMP", "left over");
    EXPECT_TRUE(CheckDailyLimit()) << c.what;
    EXPECT_EQ(Counter(), c.after) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("HUNDOR.TMP"))) << c.what;
  }
}

TEST_F(DailyLimitTest, LongNameIsStoredCutAndStillCounted) {
  Session().UserName = "BARTHOLOMEW FITZWILLIAM-SMYTHE";
  ASSERT_TRUE(CheckDailyLimit());
  // The name is cut to 25 characters, ending at "-S". The lookup has to match the cut form, or
  // every call would add another line with a 1.
  EXPECT_EQ(Counter(), "BARTHOLOMEW FITZWILLIAM-S    1\r\n");
  ASSERT_TRUE(CheckDailyLimit());
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), "BARTHOLOMEW FITZWILLIAM-S    3\r\n");
  EXPECT_FALSE(CheckDailyLimit());
}

TEST_F(DailyLimitTest, ControlCharactersInANameKeepOneLinePerCaller) {
  // CR, LF and escape each become a blank, the last one merging with the padding. The second call
  // must find the stored form again and raise it to 2.
  Session().UserName = "ANN\r\nRIVERS\x1b";
  ASSERT_TRUE(CheckDailyLimit());
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), "ANN  RIVERS" + Blanks(17) + " 2\r\n");
}

TEST_F(DailyLimitTest, CountedCallerIsTrimmedFromThenOn) {
  Session().UserName = "  ANN RIVERS  ";
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Counter(), NewCounterLine("ANN RIVERS") + "\r\n");
  // The first call stores the trimmed name but leaves the session's alone; only finding an
  // existing line trims the session's name too.
  EXPECT_EQ(Session().UserName, "  ANN RIVERS  ");
  ASSERT_TRUE(CheckDailyLimit());
  EXPECT_EQ(Session().UserName, "ANN RIVERS");
  EXPECT_EQ(Counter(), "ANN RIVERS" + Blanks(18) + " 2\r\n");
}

TEST_F(DailyLimitTest, FailedRewriteLeavesTheCountAsItWas) {
  const std::string before = "ANN RIVERS" + Blanks(18) + " 2\r\n";
  dir_.Write("hunchly.cnt", before);
  // A folder in the scratch file's place makes writing it fail. The error must come before the
  // counter file is touched, so the old count of 2 survives.
  std::filesystem::create_directory(dir_.File("HUNDOR.TMP"));
  EXPECT_THROW(CheckDailyLimit(), RuntimeError);
  EXPECT_EQ(Counter(), before);
}

}  // namespace
}  // namespace hunchly
