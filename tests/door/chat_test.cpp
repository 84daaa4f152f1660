// The sysop's chat inside InputLine, and the sysop's function keys.
#include "door/chat.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "door/door_fixture.h"
#include "door/output.h"
#include "door/screen_save.h"
#include "door/session_end.h"
#include "door/sysop_keys.h"
#include "drivers/console/key_map.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kF10 = ExtendedKeyText(kF10ScanCode);
// Extended keys begin with a zero byte, so the length is given; without it the string would end up
// empty.
const std::string kF3("\0\x3d", 2);
const std::string kF4("\0\x3e", 2);
const std::string kF5("\0\x3f", 2);
const std::string kF7("\0\x41", 2);
const std::string kF8("\0\x42", 2);
const std::string kAltX("\0\x2d", 2);
const std::string kAltN("\0\x31", 2);

std::string Trimmed(const std::string& row) {
  // On a blank row the search returns npos, and npos + 1 wraps to 0, which gives an empty string.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// Gives the sysop a fixed name, which the greeting shows and the tests search for, and finds rows
// by their text because a chat's place on the screen depends on what was printed before it.
class ChatTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    Session().SysopName = "Sam Sysop";
  }
  // Row of the screen holding `text`, 0 when none does.
  int RowWith(const std::string& text) {
    // Rows count from 1, which leaves 0 free to mean that the text was not found.
    for (int r = 1; r <= kScreenRows; ++r)
      if (ScreenRow(r).find(text) != std::string::npos) return r;
    return 0;
  }
};

// All keys are queued beforehand: "ab" goes to the prompt, F10 opens the chat, Esc closes it, and
// "c" with Enter completes the interrupted answer as "abc".
TEST_F(ChatTest, F10ChatsAndThenShowsThePromptWithTheAnswerSoFar) {
  clock_->Set(CivilTime{2026, 12, 20, 12, 0, 0});
  keys_->Type("ab");
  keys_->TypeKey(kF10);
  keys_->Type("hi\rthere");
  keys_->TypeKey("\x1b");
  keys_->Type("c\r");
  // The chat lasts as long as the keys take; move the clock on by hand.
  clock_->SetOnWait([] {});
  const float endBefore = Session().TimeEndMinute;
  InputLine("Guess: ", 0, 0, 14);

  EXPECT_EQ(Session().InputResult, "abc");
  const int started = RowWith("Sysop started chat at 12:00");
  ASSERT_GT(started, 0);
  EXPECT_EQ(AttrAt(started, 1), 0x0F);
  const std::string greeting = "Hello, JOHN SMITH. This is Sam Sysop. ";
  // The first typed words follow the greeting on its own row; the Enter after "hi" puts "there" on
  // the next.
  EXPECT_EQ(Trimmed(ScreenRow(started + 2)), greeting + "hi");
  EXPECT_EQ(AttrAt(started + 2, 1), 0x0A);
  EXPECT_EQ(Trimmed(ScreenRow(started + 3)), "there");
  const int ended = RowWith("Sysop ended chat at 12:00");
  EXPECT_EQ(ended, started + 6);
  EXPECT_EQ(Trimmed(ScreenRow(ended + 3)), "Guess: abc");
  EXPECT_EQ(Session().TimeEndMinute, endBefore);  // under a minute: nothing given back
}

// No F10 is queued here: the second argument, 5, is enough to open the chat. Esc then returns from
// InputLine at once, with no prompt shown and the earlier InputResult untouched by what was typed.
TEST_F(ChatTest, ChatCalledForReturnsTheAnswerItFound) {
  Session().InputResult = "kept";
  keys_->Type("typed");
  keys_->TypeKey("\x1b");
  InputLine("not shown", 5, 3, 14);
  EXPECT_EQ(Session().InputResult, "kept");
  EXPECT_EQ(RowWith("not shown"), 0);
  EXPECT_GT(RowWith("This is Sam Sysop. typed"), 0);  // the 3-key limit is lifted
}

// The chat runs from 23:59:30 to 00:02:10, which is 160 seconds, and only the 2 whole minutes are
// given back. A plain difference of times of day would go negative here.
TEST_F(ChatTest, ChatMinutesAreGivenBackAcrossMidnight) {
  clock_->Set(CivilTime{2026, 12, 20, 23, 59, 30});
  StartSessionClock(60);
  const float endBefore = Session().TimeEndMinute;
  keys_->TypeKey(kF10);
  bool ended = false;
  clock_->SetLongestWait(1);  // the sysop's Esc comes at 00:02:10
  clock_->SetOnWait([&] {
    // The day has to be tested too: at 23:59:30 the seconds since midnight are already 86370, far
    // above 130, so Esc would otherwise come before midnight.
    if (!ended && clock_->Now().day == 21 && clock_->WholeSeconds() >= 130) {
      keys_->TypeKey("\x1b");
      // Esc only ends the chat; this Enter then finishes the line input that F10 had interrupted.
      keys_->Type("\r");
      ended = true;
    }
  });
  InputLine("", 0, 0, 7);
  EXPECT_EQ(Session().TimeEndMinute - endBefore, 2);
  EXPECT_EQ(Session().AddedMinutes, 2);
}

TEST_F(ChatTest, WrapMovesTheLastWordOrBreaksAtTheMargin) {
  Session().SysopName = "S";
  // The greeting "Hello, JOHN SMITH. This is S. " is 30 characters.
  std::string word(48, 'x');
  keys_->TypeKey(kF10);
  // After the 30 characters of greeting, 48 x's fill columns 31 to 78 and "y" falls on column 79,
  // so the whole word moves down.
  keys_->Type(word + "yz");  // the word reaches column 79: it goes on to the next line
  keys_->TypeKey("\x1b");
  InputLine("", 5, 0, 7);
  int row = RowWith("This is S.");
  ASSERT_GT(row, 0);
  EXPECT_EQ(Trimmed(ScreenRow(row)), "Hello, JOHN SMITH. This is S.");
  EXPECT_EQ(Trimmed(ScreenRow(row + 1)), word + "yz");

  ClearScreen();
  keys_->TypeKey(kF10);
  // The Enter leaves the greeting's row, so the q's fill columns 1 to 78. With no blank to break
  // at, the row stays as it is and only "rs" goes on to the next.
  keys_->Type("\r" + std::string(78, 'q') + "rs");
  keys_->TypeKey("\x1b");
  InputLine("", 5, 0, 7);
  row = RowWith(std::string(78, 'q'));
  ASSERT_GT(row, 0);
  EXPECT_EQ(Trimmed(ScreenRow(row)), std::string(78, 'q'));
  EXPECT_EQ(Trimmed(ScreenRow(row + 1)), "rs");
}

TEST_F(ChatTest, SysopsKeysAreInTheSysopsColour) {
  keys_->TypeKey(kF10);
  keys_->Type("ok");
  keys_->TypeKey("\x1b");
  InputLine("", 5, 0, 7);
  const int row = RowWith("Sam Sysop. ok");
  ASSERT_GT(row, 0);
  // find counts from 0 and screen columns from 1, hence the + 1. The expected attribute differs
  // from the colour 7 passed to InputLine, which must not affect the chat.
  EXPECT_EQ(AttrAt(row, static_cast<int>(ScreenRow(row).find("ok")) + 1), 0x0A);
}

// No Esc is queued, so the chat waits until the inactivity limit throws SessionEnded out of
// InputLine. The end time must stay as it was, although a chat closed with Esc gives its minutes
// back.
TEST_F(ChatTest, InactivityEndsAChatWithoutCredit) {
  keys_->TypeKey(kF10);
  const float endBefore = Session().TimeEndMinute;
  EXPECT_THROW(InputLine("", 0, 0, 7), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Sorry, but your keyboard time has expired!"));
  EXPECT_EQ(Session().TimeEndMinute, endBefore);
}

// Passes keys straight to SysopKey, without a line input around it, and reads the result from the
// session flags and the status rows.
class SysopKeyTest : public ChatTest {
 protected:
  std::string StatusRow() { return ScreenRow(23); }
  // X or N, right after the door's start time on the second row.
  std::string ExitFlag() { return ScreenRow(24).substr(72, 1); }
};

TEST_F(SysopKeyTest, TogglesShowOnTheStatusLine) {
  DoorSession& s = Session();
  int activity = 0;
  DrawStatusLine();
  // Taken after the first draw, so that the second F3 can be shown to restore the row exactly. The
  // row is also compared as a whole because a "P" could come from other text in it.
  const std::string before = StatusRow();
  SysopKey(kF3, activity);
  EXPECT_EQ(s.PrinterFlag, -1);
  EXPECT_THAT(StatusRow(), HasSubstr("P"));
  EXPECT_NE(StatusRow(), before);
  SysopKey(kF3, activity);
  EXPECT_EQ(s.PrinterFlag, 0);
  EXPECT_EQ(StatusRow(), before);

  SysopKey(kF4, activity);
  SysopKey(kF7, activity);
  EXPECT_EQ(s.LocalSound, -1);
  EXPECT_EQ(s.CallerAlarm, -1);
  s.PrinterFlag = 1;  // neither on nor off: left alone
  SysopKey(kF3, activity);
  EXPECT_EQ(s.PrinterFlag, 1);
  SysopKey(std::string("\0\x3b", 2), activity);  // F1 does nothing
}

// Both flags share one cell of the status line, so Alt-X must clear the N flag as it sets its own;
// a second Alt-X leaves the cell blank.
TEST_F(SysopKeyTest, ExitToDosAndSysopNextExcludeEachOther) {
  DoorSession& s = Session();
  int activity = 0;
  SysopKey(kAltN, activity);
  EXPECT_EQ(s.SysopNextFlag, -1);
  EXPECT_EQ(ExitFlag(), "N");
  SysopKey(kAltX, activity);
  EXPECT_EQ(s.ExitToDosFlag, -1);
  EXPECT_EQ(s.SysopNextFlag, 0);
  EXPECT_EQ(ExitFlag(), "X");
  SysopKey(kAltX, activity);
  EXPECT_EQ(s.ExitToDosFlag, 0);
  EXPECT_EQ(ExitFlag(), " ");
}

TEST_F(SysopKeyTest, F8SendsTheCallerBack) {
  Session().BoardName = "MY BBS";
  int activity = 0;
  // The key does not return to its caller: the message is printed first, then the exception ends
  // the session.
  EXPECT_THROW(SysopKey(kF8, activity), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Sysop requested you return to MY BBS..."));
}

TEST_F(SysopKeyTest, ShellIsRefusedWithoutTheSysopsTerminal) {
  int activity = 0;
  const std::string screen = Screen();
  SysopKey(kF5, activity);
  EXPECT_THAT(ScreenRow(25), HasSubstr("The shell needs the sysop's own terminal."));
  EXPECT_THAT(Screen(), Not(HasSubstr("Sysop has exited to DOS")));
}

TEST_F(SysopKeyTest, ScreenSaveFileRoundTrip) {
  test::TempDir dir;
  // The save file is looked for in the temporary directory, so that becomes the working directory
  // for the test and the old one is put back at the end.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  PrintLine("@X1ESaved text", 0, 1, 7);
  DrawStatusLine();
  // Copied after the last drawing and before the save, so the file and the restored screen can
  // both be compared with it.
  const auto saved = Video().bytes;
  ScreenSave();
  const std::string file = dir.Read("PP40.BSV");
  // 7 header bytes and 4000 of screen: 80 columns by 25 rows, with a character and an attribute
  // byte for each cell.
  ASSERT_EQ(file.size(), 4007u);
  EXPECT_EQ(file.substr(0, 7), std::string("\xfd\x00\xb8\x00\x00\xa0\x0f", 7));
  EXPECT_EQ(file.substr(7), std::string(reinterpret_cast<const char*>(saved.data()), 4000));

  // Without this the screen would still hold the saved bytes, and the comparison would pass even
  // if the restore did nothing.
  ClearScreen();
  ScreenRestore();
  EXPECT_EQ(Video().bytes, saved);
  EXPECT_FALSE(std::filesystem::exists(dir.File("PP40.BSV")));
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace hunchly
