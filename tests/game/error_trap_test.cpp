/*
 * Runs the game's error trap on a local session and checks where a failure shows up: a dated line
 * in the error file, a short message in the caller's window and a fuller report for the sysop. The
 * fixture works in a temporary folder with the clock held at one moment, so file contents can be
 * compared byte for byte. Trap turns the exception that ends a session into a bool, which lets a
 * test go on and look at what was left behind. The last test borrows the fixture for the score
 * listing on the screen.
 */
#include "game/error_trap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "door/door_fixture.h"
#include "door/door_session.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/dos/runtime_error.h"
#include "game/activity_log.h"
#include "game/game_state.h"
#include "game/score_table.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

TEST(ErrorTrapTextTest, ErrorLineAndMessageCarryTheNumberText) {
  EXPECT_EQ(ErrorFileLine(53, "12-20-1992", "21:04:33"),
            "Error number : 53 has happened on 12-20-1992 at 21:04:33");
  EXPECT_EQ(ErrorMessage(53), "Error code 53 Please inform sysop !!");
  EXPECT_EQ(ErrorMessage(5), "Error code 5 Please inform sysop !!");
}

// A local session on the sysop's screen, with an hour to go.
class ErrorTrapTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetGame();
    clock_->Set(CivilTime{1992, 12, 20, 21, 4, 33});
    StartSessionClock(60);
    Session().BbsType = "LOCAL";
    Session().UserName = "ANN RIVERS";
  }

  // Runs the trap and tells whether it ended the session.
  bool Trap(int number, std::string_view where = {}) {
    try {
      GameErrorTrap(number, where);
    } catch (const SessionEnded&) {
      return true;
    }
    return false;
  }
  // The main window only (rows 1-22), without the status line.
  static std::string Screen() { return DoorFixture::Screen().substr(0, 22 * 81); }

  // As a member it exists before SetUp runs, so the folder is the current directory for the whole
  // test.
  test::TempDir dir_;
};

TEST_F(ErrorTrapTest, LogInAMissingFolderEndsWithError76) {
  Config().logPath = "NOSUCHDIR\\HUNCHLY.LOG";
  int number = 0;
  std::string where;
  // The number and the detail are copied out because the error object is gone after the handler;
  // the trap then gets the values the failed write really gave.
  try {
    WriteActivityLog();
  } catch (const RuntimeError& error) {
    number = error.number;
    where = error.where;
  }
  ASSERT_EQ(number, 76);
  ASSERT_TRUE(Trap(number, where));
  EXPECT_EQ(dir_.Read("Hunchly.err"),
            "Error number : 76 has happened on 12-20-1992 at 21:04:33\r\n");
  EXPECT_NE(Screen().find("Error code 76 Please inform sysop !!"), std::string::npos) << Screen();
  // The sysop is told what failed, below the status line and for main's
  // report after the session; the caller's window and the file are not.
  const std::string report = "Run-time error 76: path not found (" + where + ")";
  EXPECT_EQ(TrappedErrorReport(), report);
  // Gives the check on the caller's window its meaning: the folder's name is in the detail, so its
  // absence there shows it was held back.
  EXPECT_NE(where.find("NOSUCHDIR"), std::string::npos) << where;
  EXPECT_EQ(ScreenRow(25).substr(0, report.size()), report) << DoorFixture::Screen();
  EXPECT_EQ(Screen().find("NOSUCHDIR"), std::string::npos) << Screen();
}

TEST_F(ErrorTrapTest, ErrorLinesAccumulateAcrossRuns) {
  // The file stands under another spelling than the Hunchly.err the trap creates, so the new lines
  // must be appended to it and not go to a second file.
  dir_.Write("HUNCHLY.ERR", "Error number : 53 has happened on 12-19-1992 at 10:00:00\r\n");
  ASSERT_TRUE(Trap(61));
  clock_->Set(CivilTime{1992, 12, 21, 8, 0, 0});
  ASSERT_TRUE(Trap(70));
  EXPECT_EQ(dir_.Read("HUNCHLY.ERR"),
            "Error number : 53 has happened on 12-19-1992 at 10:00:00\r\n"
            "Error number : 61 has happened on 12-20-1992 at 21:04:33\r\n"
            "Error number : 70 has happened on 12-21-1992 at 08:00:00\r\n");
}

TEST_F(ErrorTrapTest, UnwritableErrorFileStillTellsTheCallerAndCloses) {
  // A folder of that name cannot be opened for writing, so the error file fails while error 57 is
  // being handled.
  std::filesystem::create_directory(dir_.File("Hunchly.err"));
  ASSERT_TRUE(Trap(57));
  EXPECT_NE(Screen().find("Error code 57 Please inform sysop !!"), std::string::npos) << Screen();
}

TEST_F(ErrorTrapTest, ListingWithoutAFileGoesToTheScreen) {
  Session().UserName = "AL";
  UpdateScoreTable(7, kScoreTableFile, nullptr);
  // Wipes the first listing, so the screen searched below holds only the second, with both
  // winners.
  ClearScreen();
  Session().UserName = "BEA";
  UpdateScoreTable(9, kScoreTableFile, nullptr);
  const std::string screen = Screen();
  // A name is padded to 25 characters and 5 blanks follow: 22 + 5 gives the 27 after BEA, 23 + 5
  // the 28 after AL.
  const std::size_t bea = screen.find(std::string(21, ' ') + "BEA" + std::string(27, ' ') + " 9");
  const std::size_t al = screen.find(std::string(21, ' ') + "AL" + std::string(28, ' ') + " 7");
  ASSERT_NE(bea, std::string::npos) << screen;
  ASSERT_NE(al, std::string::npos) << screen;
  EXPECT_LT(bea, al) << screen;
  EXPECT_EQ(dir_.Read("Hunchly.sco").size(), 2 * kScoreRecordSize);
}

}  // namespace
}  // namespace hunchly
