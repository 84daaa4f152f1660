/*
 * Checks the line a session leaves in the activity log, first as plain text and then as a file.
 * The text tests pass every value straight to ActivityLogLine. The file tests fill the shared
 * session, configuration and game state in SetUp, call WriteActivityLog and read the result back
 * from a temporary folder, with a test clock giving the date and time.
 */
#include "game/activity_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "door/door_fixture.h"
#include "door/door_session.h"
#include "drivers/clock.h"
#include "drivers/dos/runtime_error.h"
#include "game/game_state.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

TEST(ActivityLogLineTest, OneFormPerRoundResult) {
  struct Case {
    std::string roundResult;
    float secret;
    std::string charge;
    std::string line;
  };
  // The result goes in with its own blanks and the secret number prints with a leading one, so "
  // won " and 42 give "won  42". A lost round shows the charge text as it stands. "won" without
  // its blanks matches neither result and counts as not played.
  const Case cases[] = {
      {" won ", 42, "5", "ANN RIVERS won  42 min on 12-20-1992 at 21:04:33"},
      {" won ", 2.5F, "5", "ANN RIVERS won  2.5 min on 12-20-1992 at 21:04:33"},
      {" lost ", 42, "5", "ANN RIVERS lost 5 min on 12-20-1992 at 21:04:33"},
      {" lost ", 42, " 5 ", "ANN RIVERS lost  5  min on 12-20-1992 at 21:04:33"},
      {"", 42, "5", "ANN RIVERS in to Hunchly on 12-20-1992 at 21:04:33 did not play"},
      {"won", 42, "5", "ANN RIVERS in to Hunchly on 12-20-1992 at 21:04:33 did not play"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        ActivityLogLine("ANN RIVERS", c.roundResult, c.secret, c.charge, "12-20-1992", "21:04:33"),
        c.line)
        << "[" << c.roundResult << "]";
}

TEST(ActivityLogLineTest, ControlCharactersInTheNameBecomeBlanks) {
  // CR and LF each become one blank, so the entry cannot break into two lines.
  EXPECT_EQ(ActivityLogLine("ANN\r\nRIVERS", "", 0, "5", "12-20-1992", "21:04:33"),
            "ANN  RIVERS in to Hunchly on 12-20-1992 at 21:04:33 did not play");
}

class ActivityLogTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetGame();
    clock_->Set(CivilTime{1992, 12, 20, 21, 4, 33});
    StartSessionClock(60);
    Session().UserName = "ANN RIVERS";
    Config().chargeText = "5";
    Config().logPath = "HUNCHLY.LOG";
    Game().secretNumber = 42;
  }

  test::TempDir dir_;
};

TEST_F(ActivityLogTest, SessionsAccumulateOneLineEach) {
  dir_.Write("hunchly.log", "an earlier line\r\n");
  Game().roundResult = " lost ";
  WriteActivityLog();
  // 61 seconds after 21:04:33 is 21:05:34, so the second entry must take its time when it is
  // written.
  clock_->Advance(61);
  Game().roundResult = " won ";
  WriteActivityLog();
  EXPECT_EQ(dir_.Read("hunchly.log"),
            "an earlier line\r\n"
            "ANN RIVERS lost 5 min on 12-20-1992 at 21:04:33\r\n"
            "ANN RIVERS won  42 min on 12-20-1992 at 21:05:34\r\n");
}

TEST_F(ActivityLogTest, OnlyTheExactWordNologInAnyCaseTurnsTheLogOff) {
  struct Case {
    std::string logPath;
    bool written;
  };
  const Case cases[] = {{"NOLOG", false}, {"nolog", false}, {"NoLoG", false},
                        {"NOLOG ", true}, {" NOLOG", true}, {"NOLOG.TXT", true}};
  for (const Case& c : cases) {
    Config().logPath = c.logPath;
    WriteActivityLog();
    EXPECT_EQ(std::filesystem::exists(dir_.File(c.logPath)), c.written) << "[" << c.logPath << "]";
  }
  EXPECT_EQ(dir_.Read("NOLOG "),
            "ANN RIVERS in to Hunchly on 12-20-1992 at 21:04:33 did not play\r\n");
  // Three of the six paths turn the log off; the count also catches a file left under an
  // unexpected name.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST_F(ActivityLogTest, LogInAFolderThatDoesNotExistIsError76) {
  Config().logPath = "NOSUCHDIR\\HUNCHLY.LOG";
  try {
    WriteActivityLog();
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kPathNotFound);
  }
}

}  // namespace
}  // namespace hunchly
