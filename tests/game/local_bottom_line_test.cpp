/*
 * Checks the sysop's line on row 25, where short texts are placed one after another and a text
 * that does not fit is left out whole. The next free column is kept in the game state, apart from
 * what the screen shows, so ResetGame in SetUp starts each test at the left edge.
 */
#include <gmock/gmock.h>

#include "door/door_fixture.h"
#include "door/output.h"
#include "game/game_main.h"
#include "game/game_state.h"

namespace hunchly {
namespace {

using test::DoorFixture;

class BottomLineTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetGame();
  }
};

TEST_F(BottomLineTest, LinesFollowEachOtherOnRowTwentyFiveUntilOneNoLongerFits) {
  // The two texts take columns 1 to 6 and 7 to 12, so the next one would start at 13.
  LocalBottomLine("first ", 0, 11, 0);
  LocalBottomLine("second", 0, 11, 0);
  EXPECT_EQ(ScreenRow(25).substr(0, 12), "first second");
  EXPECT_EQ(AttrAt(25, 1), 0x0B);
  LocalBottomLine(std::string(70, 'x'), 0, 11, 0);  // 13 + 70 does not end before 80
  EXPECT_EQ(ScreenRow(25).find('x'), std::string::npos);
  // A dropped text must not move the column: this one still lands at 13.
  LocalBottomLine("end", 0, 11, 0);
  EXPECT_EQ(ScreenRow(25).substr(12, 3), "end");
  EXPECT_EQ(Session().ConsoleWindow, 1);
}

TEST_F(BottomLineTest, NeverReachesTheCallerAndKeepsTheCursor) {
  LocalBottomLine("local only", 0, 11, 0);
  EXPECT_EQ(LocalCursorRow(), 1);
  EXPECT_EQ(LocalCursorColumn(), 1);
}

TEST_F(BottomLineTest, SysopInformationShowsTheNumberAndIsDroppedWhenTooLong) {
  Config().logPath = "HUNCHLY.LOG";
  Game().secretNumber = 42;
  ShowSysopInfo();
  EXPECT_THAT(ScreenRow(25),
              ::testing::StartsWith("\xFE Sysop information \xFE My number is : 42 \xFE Logging "
                                    "to: HUNCHLY.LOG"));
  // The search below starts at offset 10, past the first "Sysop" at offset 2, so only a second one
  // could be found.
  ShowSysopInfo();  // the second one no longer fits: the first stays
  EXPECT_EQ(ScreenRow(25).find("Sysop", 10), std::string::npos);

  // The column and the row's contents are reset separately; with only one of them done, the check
  // for 80 blanks would prove nothing about the long path.
  Game().bottomColumn = 0;
  ConClear(2);
  Config().logPath = std::string(60, 'L');
  ShowSysopInfo();
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
}

}  // namespace
}  // namespace hunchly
