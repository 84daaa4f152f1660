// The utility commands, proper-case names, macros and display files.
#include "door/door_command.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "door/door_fixture.h"
#include "door/macros.h"
#include "door/output.h"
#include "door/text_file.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::HasSubstr;
using ::testing::Not;

class CommandTest : public DoorFixture {
 protected:
  std::string Run(const std::string& word, const std::string& arg) {
    Session().CommandWord = word;
    Session().CommandArg = arg;
    // The answer is preset, so a command that leaves it alone can be told from one that answers
    // with an empty string.
    Session().CommandResult = "unchanged";
    DoorCommand();
    return Session().CommandResult;
  }
};

TEST_F(CommandTest, TextCommands) {
  struct Case {
    const char* word;
    const char* arg;
    const char* result;
  };
  // Four letters are enough for LTRIM, but the REVERSE commands need their whole word. Case
  // changes touch ASCII letters only, so \xe9 and \xc9 stay. NAME capitalises after a space or an
  // apostrophe but not after a hyphen, and the b after "k. " stays small. REVERSEBIT flips every
  // bit: A is 0x41 and becomes 0xbe. A NAME of blanks gives no answer at all.
  const Case cases[] = {
      {"LTRIM", "  a b  ", "a b  "},
      {"rtrim", "  a b  ", "  a b"},
      {"LTRI", "   ", ""},
      {"UPPER", "MiXed 1\xe9", "MIXED 1\xe9"},
      {"LOWER", "MiXed 1\xc9", "mixed 1\xc9"},
      {"NAME", "  anne  ", "Anne"},
      {"NAME", "JOHN O'BRIEN", "John O'Brien"},
      {"NAME", "MARY-ANN", "Mary-ann"},
      {"NAME", "j.k. brown", "J.K. brown"},
      {"NAME", "dr.", "Dr."},
      {"NAME", "   ", "unchanged"},
      {"REVERSECHAR", "abc", "cba"},
      {"REVERSECHARS", "abcd", "dcba"},
      {"REVERSEBIT", "AB", "\xbe\xbd"},
      {"REVE", "abc", "unchanged"},        // neither long word
      {"REVERSECHA", "abc", "unchanged"},  // shorter than its word
      {"HELLO", "abc", "unchanged"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.word, c.arg), c.result) << c.word << " " << c.arg;
  EXPECT_EQ(Session().CommandWord, "HELLO");  // turned into capitals in place
}

TEST_F(CommandTest, ByteCommandsUndoThemselves) {
  // The bytes 0x01 and 0xff show that the commands work on whole bytes and not just on printable
  // text.
  const std::string text = "Hunchly \x01\xff";
  EXPECT_EQ(Run("REVERSEBIT", Run("REVERSEBIT", text)), text);
  // CODE changes the text only while TimeCheck is set; once it is cleared below, the same call
  // hands the text back as it came.
  Session().TimeCheck = "Y";
  const std::string coded = Run("CODE", text);
  EXPECT_NE(coded, text);
  EXPECT_EQ(Run("CODE", coded), text);
  Session().TimeCheck.clear();
  EXPECT_EQ(Run("CODE", text), text);
}

TEST_F(CommandTest, DayOfWeekAndFileTest) {
  // 2026-12-20 is a Sunday; the day comes from the calendar, not the clock.
  const std::string day = Run("DAYOFWEEK", "");
  // The answer is a space and one digit. Only its form and range can be checked, as the real day
  // differs from run to run.
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0], ' ');
  EXPECT_GE(day[1], '1');
  EXPECT_LE(day[1], '7');

  test::TempDir dir;
  const std::string file = dir.path() + "/present.txt";
  std::ofstream(file) << "x";
  // Both spellings are accepted and a folder counts as present. A missing parent folder gives N
  // like a missing file, not an error.
  EXPECT_EQ(Run("EXIST", file), "Y");
  EXPECT_EQ(Run("EXIS", dir.path()), "Y");
  EXPECT_EQ(Run("EXIS", dir.path() + "/absent.txt"), "N");
  EXPECT_EQ(Run("EXIS", dir.path() + "/no/such/folder.txt"), "N");
}

TEST_F(CommandTest, MoreAnswers) {
  struct Case {
    const char* key;
    const char* answer;
  };
  for (const Case& c : {Case{"y", "Y"}, Case{"n", "N"}, Case{"c", "C"}, Case{"C", "C"},
                        Case{"x", "Y"}, Case{"\r", "Y"}}) {
    // The key is queued before the command runs, because MORE waits for one. Small letters come
    // back as capitals, and a key other than N or C, such as x or Enter, counts as Y.
    keys_->Type(c.key);
    EXPECT_EQ(Run("MORE", ""), c.answer) << c.key;
    // The prompt is wiped and the cursor stays on its line.
    EXPECT_THAT(ScreenRow(LocalCursorRow()), Not(HasSubstr("ontinous")));
    EXPECT_EQ(LocalCursorColumn(), 1);
  }
  keys_->Type("q");
  Run("PRESS", "");
  // An empty queue shows that PRESS took the key.
  EXPECT_TRUE(keys_->Empty());
}

TEST_F(CommandTest, MacroFormats) {
  DoorSession& s = Session();
  s.BytesLeft = 2047;
  s.ByteLimit = 100000;
  s.City = "Tulsa, OK";
  s.DataPhone = "918-555-0101";
  s.HomePhone = "918-555-0102";
  s.DownloadBytes = 12;
  s.UploadBytes = 34;
  s.TotalDownloads = 5;
  s.TotalUploads = 6;
  s.ExpDateText = "01-01-27";
  s.LastDateOn = "12-19-26";
  s.LastTimeOn = "21:05";
  s.TimesOn = 42;
  s.SecurityLevel = 110;
  s.NodeNumber = 1;
  // The clock is moved before the session clock starts, so the 23 minutes count from the new
  // moment. The date also differs from the one in SetUp, so @SYSDATE@ must follow the test clock.
  clock_->Set(CivilTime{2027, 3, 7, 9, 4, 30});
  StartSessionClock(23);
  struct Case {
    const char* macro;
    std::string value;
  };
  // Numbers carry a leading space where a sign would stand. Text fields are filled to a fixed
  // width: the 9 letters of the city plus 15 blanks make 24, a date of 8 plus 12 makes 20, and a
  // phone number of 12 gets one blank. @KBLEFT@ drops the fraction, so 2047 bytes are 1. Small
  // letters, an unknown name or a missing closing @ give an empty text.
  const Case cases[] = {
      {"@BYTESLEFT@", " 2047"},
      {"@BYTELIMIT@", " 100000"},
      {"@CITY@", "Tulsa, OK" + std::string(15, ' ')},
      {"@DATAPHONE@", "918-555-0101 "},
      {"@DLBYTES@", " 12"},
      {"@DLFILES@", " 5"},
      {"@EXPDATE@", "01-01-27" + std::string(12, ' ')},
      {"@FIRST@", "John"},
      {"@FIRSTU@", "JOHN"},
      {"@HOMEPHONE@", "918-555-0102 "},
      {"@KBLEFT@", " 1"},
      {"@LASTDATEON@", "12-19-26" + std::string(12, ' ')},
      {"@LASTTIMEON@", "21:05"},
      {"@MINLEFT@", " 23"},
      {"@NUMTIMESON@", " 42"},
      {"@SECURITY@", " 110"},
      {"@TIMELEFT@", " 23"},
      {"@UPBYTES@", " 34"},
      {"@UPFILES@", " 6"},
      {"@USER@", "JOHN SMITH"},
      {"@BOARDNAME@", "Test BBS"},
      {"@NODE@", " 1"},
      {"@SYSDATE@", "03-07-2027"},
      {"@SYSTIME@", "09:04"},
      {"@BEEP@", ""},
      {"@user@", ""},
      {"@NOSUCH@", ""},
      {"@USER", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandMacro(c.macro), c.value) << c.macro;
}

TEST_F(CommandTest, FirstWithoutANameGivesTheLastAnswer) {
  Session().FirstName = "";
  Session().CommandResult = "Earlier";
  // @FIRST@ gets its capitals from the NAME command, which leaves CommandResult alone when the
  // name is blank, so the answer of an earlier command shows through.
  EXPECT_EQ(ExpandMacro("@FIRST@"), "Earlier");
  EXPECT_EQ(Session().CommandWord, "NAME");
}

TEST_F(CommandTest, MoreMacroPrintsNothingButWaitsForTheKey) {
  keys_->Type("n");
  PrintLine("@MORE@", 0, 1, 7);
  // The macro acts while the line is printed: it takes the queued key and leaves the answer in
  // CommandResult.
  EXPECT_TRUE(keys_->Empty());
  EXPECT_EQ(Session().CommandResult, "N");
  EXPECT_THAT(Screen(), Not(HasSubstr("@MORE@")));
}

class TextFileTest : public DoorFixture {
 protected:
  std::string WriteLines(const std::string& name, int count) {
    // Binary mode keeps each CR LF exactly as written here.
    std::ofstream out(dir_.path() + "/" + name, std::ios::binary);
    for (int i = 1; i <= count; ++i) out << "Line " << i << "\r\n";
    return dir_.path() + "/" + name;
  }
  // Keys typed during the display are read and thrown away, so each answer
  // is typed only once the door waits for it.
  void AnswerWhenAsked(std::string answers) {
    answers_ = std::move(answers);
    clock_->SetOnWait([this] {
      // The test clock calls this when the door waits. One answer is typed at a time and only into
      // an empty queue, so with "yy" the second y is held back until the first has been read.
      if (!answers_.empty() && keys_->Empty()) {
        keys_->Type(answers_.substr(0, 1));
        answers_.erase(0, 1);
      }
    });
  }
  // Both halves are needed: an answer never asked for stays in answers_, and one typed but not
  // read stays in the keyboard.
  bool AllAnswered() const { return answers_.empty() && keys_->Empty(); }

  test::TempDir dir_;
  std::string answers_;
};

TEST_F(TextFileTest, PagesEveryTwentyFourLines) {
  const std::string file = WriteLines("NEWS", 50);
  AnswerWhenAsked("c");  // continuous after the first page
  ShowTextFile(file, 0, 1, 0);
  EXPECT_TRUE(AllAnswered());
  EXPECT_THAT(Screen(), HasSubstr("Line 50"));

  ClearScreen();
  AnswerWhenAsked("n");
  ShowTextFile(file, 0, 1, 0);
  EXPECT_THAT(Screen(), HasSubstr("Line 24"));
  EXPECT_THAT(Screen(), Not(HasSubstr("Line 25")));

  ClearScreen();
  AnswerWhenAsked("yy");  // a More prompt after 24 and after 48
  ShowTextFile(file, 0, 1, 0);
  EXPECT_TRUE(AllAnswered());
  EXPECT_THAT(Screen(), HasSubstr("Line 50"));

  ClearScreen();
  ShowTextFile(file, 0, 0, 0);  // no paging: no key is asked for
  EXPECT_THAT(Screen(), HasSubstr("Line 50"));
}

TEST_F(TextFileTest, ExactlyOnePageStillEndsWithAMorePrompt) {
  const std::string file = WriteLines("HELP", 24);
  // The prompt comes when the count reaches 24, even though no text follows it.
  AnswerWhenAsked("y");
  ShowTextFile(file, 0, 1, 0);
  EXPECT_TRUE(AllAnswered());
}

TEST_F(TextFileTest, SpaceStopsAndOtherKeysAreDiscarded) {
  // Ten lines stay below a page, so no More prompt can take one of the keys.
  const std::string file = WriteLines("HELP", 10);
  keys_->Type("ab ");  // read after lines 1, 2 and 3
  ShowTextFile(file, 0, 1, 0);
  EXPECT_THAT(Screen(), HasSubstr("Line 3"));
  EXPECT_THAT(Screen(), Not(HasSubstr("Line 4")));
  EXPECT_TRUE(keys_->Empty());
}

TEST_F(TextFileTest, GraphicsVariantAndMissingFile) {
  std::ofstream(dir_.path() + "/NEWS") << "plain\r\n";
  const std::string news = dir_.path() + "/NEWS";
  Session().GraphicsMode = 1;
  // The second argument allows the graphics variant, the same name with a G added. NEWSG does not
  // exist yet, so the plain file is shown instead.
  ShowTextFile(news, 1, 1, 0);
  EXPECT_THAT(Screen(), HasSubstr("plain"));

  std::ofstream(dir_.path() + "/NEWSG") << "in colour\r\n";
  ClearScreen();
  ShowTextFile(news, 1, 1, 0);
  EXPECT_THAT(Screen(), HasSubstr("in colour"));
  ClearScreen();
  // NEWSG is still there, so the plain text now shows that the variant also needs the caller's
  // graphics mode.
  Session().GraphicsMode = 0;
  ShowTextFile(news, 1, 1, 0);
  EXPECT_THAT(Screen(), HasSubstr("plain"));

  ClearScreen();
  AnswerWhenAsked("x");
  // The last argument is 1 here and 0 in this fixture's other calls; it asks for a wait at the
  // end, which must come even when there was no file to show.
  ShowTextFile(dir_.path() + "/GONE", 0, 1, 1);
  EXPECT_THAT(Screen(), HasSubstr("File not found - Please report to sysop!"));
  EXPECT_TRUE(AllAnswered());  // the wait prompt still came
}

TEST_F(TextFileTest, CtrlZEndsTheTextAndTheSauceRecordIsNotShown) {
  // ANSI art as it is stored: the picture, Ctrl-Z, then the SAUCE record
  // (its binary fields NUL-padded).
  const std::string sauce = std::string("SAUCE00Title") + std::string(20, '\0') + "Artist";
  // In both files Ctrl-Z follows text with no line end before it, so that unfinished line must
  // still be printed.
  dir_.Write("ART", "first\r\nlast\x1a" + sauce);
  dir_.Write("HALF", "half\x1a" + sauce);
  AnswerWhenAsked("");
  ShowTextFile(dir_.File("ART"), 0, 1, 0);
  ShowTextFile(dir_.File("HALF"), 0, 1, 0);
  EXPECT_THAT(Screen(), HasSubstr("first"));
  EXPECT_THAT(Screen(), HasSubstr("last"));
  EXPECT_THAT(Screen(), HasSubstr("half"));
  EXPECT_THAT(Screen(), Not(HasSubstr("SAUCE")));
  EXPECT_THAT(Screen(), Not(HasSubstr("Artist")));
}

TEST_F(TextFileTest, WhatIsNotATextFileIsNotFound) {
  namespace fs = std::filesystem;
  // An executable found by the help name, a FIFO (whose open must not wait
  // for a writer), a folder and a device.
  dir_.Write("ELF", std::string("\x7f"
                                "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0",
                                20) +
                        "GLIBC_2.34\n");
  ASSERT_EQ(::mkfifo(dir_.File("FIFO").c_str(), 0600), 0);
  fs::create_directory(dir_.File("FOLDER"));
  // /dev/zero never reaches an end, so it has to be refused by its kind and not by reading it
  // through.
  fs::create_symlink("/dev/zero", dir_.File("ZERO"));
  for (const char* name : {"ELF", "FIFO", "FOLDER", "ZERO"}) {
    SCOPED_TRACE(name);
    // Without this, the message left by the previous name would satisfy the check for the next
    // one.
    ClearScreen();
    ShowTextFile(dir_.File(name), 0, 1, 0);
    EXPECT_THAT(Screen(), HasSubstr("File not found - Please report to sysop!"));
    EXPECT_THAT(Screen(), Not(HasSubstr("ELF")));
    EXPECT_THAT(Screen(), Not(HasSubstr("GLIBC")));
  }
}

TEST_F(TextFileTest, ALineEndSplitOverTwoBlocksIsOneLineEnd) {
  // 1364 lines of "A", then "xyz" whose CR is the block's last byte and whose
  // LF is the next block's first.
  std::string text;
  for (int i = 0; i < 1364; ++i) text += "A\r\n";
  text += "xyz";
  // 1364 lines of 3 bytes are 4092, and xyz makes 4095. The CR is then byte 4096 and the LF opens
  // the next block.
  ASSERT_EQ(text.size(), 4095u);
  dir_.Write("LONG", text + "\r\nC\r\n");
  ShowTextFile(dir_.File("LONG"), 0, 0, 0);
  int xyz = 0, c = 0;
  for (int row = 1; row <= 22; ++row) {
    // The blank after the text shows that the line ended there. A line end counted twice would put
    // C two rows below xyz instead of one.
    if (ScreenRow(row).starts_with("xyz ")) xyz = row;
    if (ScreenRow(row).starts_with("C ")) c = row;
  }
  ASSERT_GT(xyz, 0);
  EXPECT_EQ(c, xyz + 1);
}

}  // namespace
}  // namespace hunchly
