/*
 * Checks coded text on its way to the local screen: codes are stripped or turned into attributes,
 * macros are filled in, and the result is read back cell by cell. The tests look at two things,
 * the screen itself and the shared Session() fields that one print leaves for the next. Order
 * matters inside a test, since colours, the cursor and one-shot settings carry over from call to
 * call.
 */
#include "door/output.h"

#include <gmock/gmock.h>

#include "door/door_fixture.h"
#include "door/session_end.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class OutputTest : public DoorFixture {};

// An @ always takes something with it: in "50 @ noon" the space after it goes too, and an unknown
// name vanishes up to its closing @. Case counts after @X: B0 is a colour pair, but a small b is a
// code by itself, so its 0 is shown.
TEST_F(OutputTest, StripCodesDropsCodesAndKeepsWhatIsSeen) {
  struct Case {
    const char* text;
    const char* visible;
  } cases[] = {
      {"@X1EHello", "Hello"}, {"50 @ noon", "50 noon"},   {"a@@b", "ab"},
      {"@FOO@x", "x"},        {"@USER@!", "JOHN SMITH!"}, {"@XB0", ""},
      {"@Xb0", "0"},          {"@Xi@Xnz", "z"},           {"@X1", ""},
      {"end@", "end"},        {"@X0CClick!", "Click!"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripCodes(c.text), c.visible) << c.text;
}

// The first digit is the background and the second the foreground, so 1E gives 1 and 14. A small
// second digit works as well, and a missing one counts as 0.
TEST_F(OutputTest, ColourCodesSetTheLocalAttribute) {
  PrintLine("@X1EHello", 0, 1, 7);
  EXPECT_THAT(ScreenRow(1), StartsWith("Hello "));
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
  EXPECT_EQ(Session().ForeColor, 14);
  EXPECT_EQ(Session().BackColor, 1);

  PrintLine("@XB0x@X1e", 0, 0, KeepColor);
  EXPECT_EQ(AttrAt(2, 1), 0xB0);
  EXPECT_EQ(Session().ForeColor, 14);
  EXPECT_EQ(Session().BackColor, 1);

  PrintLine("@X1", 0, 0, KeepColor);
  EXPECT_EQ(Session().ForeColor, 0);
  EXPECT_EQ(Session().BackColor, 1);
}

// Blink adds 0x80 to 0x1E, and inverse swaps its two digits to 0xE1. ForeColor stays 14 through
// all of them.
TEST_F(OutputTest, AttributeCodesWorkFromTheCurrentColours) {
  PrintLine("@X1Ea@Xbb@Xnc@Xid", 0, 0, 7);
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
  EXPECT_EQ(AttrAt(1, 2), 0x9E);  // blink
  EXPECT_EQ(AttrAt(1, 3), 0x1E);  // normal
  EXPECT_EQ(AttrAt(1, 4), 0xE1);  // inverse
  EXPECT_EQ(Session().ForeColor, 14);
}

TEST_F(OutputTest, KeepColorChangesNothing) {
  PrintLine("x", 0, 0, 12);
  PrintLine("y", 0, 0, KeepColor);
  EXPECT_EQ(AttrAt(1, 2), 0x0C);
  EXPECT_EQ(Session().ForeColor, 12);
}

// Colours outside the table keep their number, with 10 added for a background: 11 becomes 21 and
// -25 becomes -15.
TEST_F(OutputTest, AnsiColourSequences) {
  EXPECT_EQ(AnsiColor(14, 1), "\x1b[1;33;44m");
  EXPECT_EQ(AnsiColor(7, 0), "\x1b[0;37;40m");
  EXPECT_EQ(AnsiColor(12, 0), "\x1b[1;31;40m");
  EXPECT_EQ(AnsiColor(0, 11), "\x1b[0;30;21m");  // backgrounds 8-15 pass through
  EXPECT_EQ(AnsiColor(15, -25), "\x1b[1;37;-15m");
  EXPECT_EQ(AnsiColor(-3, 7), "\x1b[0;-3;47m");
  EXPECT_EQ(AnsiColorCode(9), 9);
}

// For 20 characters the start column is (80 - 20) / 2 = 30, which is index 29 in the row string.
// The print uses CenterColumn up and resets it to 0.
TEST_F(OutputTest, CentringPadsFromTheCursorColumn) {
  CenterNext(std::string(20, 'x'));
  EXPECT_EQ(Session().CenterColumn, 30);
  PrintLine(std::string(20, 'x'), 0, 1, 7);
  EXPECT_EQ(ScreenRow(1).find('x'), 29u);
  EXPECT_EQ(Session().CenterColumn, 0);

  CenterNext(std::string(80, 'y'));
  PrintLine(std::string(80, 'y'), 0, 0, 7);
  EXPECT_EQ(ScreenRow(2), std::string(80, 'y'));
}

TEST_F(OutputTest, TimeCheckNSkipsExactlyOneCheck) {
  Session().TimeEndMinute = 12 * 60;  // time is up now
  Session().TimeCheck = "N";
  PrintLine("first", 0, 1, 7);
  EXPECT_EQ(Session().TimeCheck, "Y");
  EXPECT_THROW(PrintLine("second", 0, 1, 7), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Sorry, but your time is up!"));
}

TEST_F(OutputTest, EraseAndClearWorkOnTheLocalScreen) {
  PrintLine("abcdef", 0, 0, 7);
  EraseBackTo(4);
  EXPECT_THAT(ScreenRow(1), StartsWith("abc   "));
  EXPECT_EQ(LocalCursorColumn(), 4);
  EraseLine();
  EXPECT_EQ(LocalCursorColumn(), 1);
  EXPECT_EQ(ScreenRow(1).substr(0, 6), "      ");
  PrintLine("zz", 0, 0, 7);
  ClearScreen();
  EXPECT_EQ(ScreenRow(1), std::string(80, ' '));
  EXPECT_THAT(ScreenRow(23), HasSubstr("(Local)"));
}

// Both arguments are passed by reference, so the limits show in the caller's own variables.
TEST_F(OutputTest, GotoRowColOnlyForAnsiAndLimitsWhatItIsGiven) {
  int row = 30, column = 90;
  GotoRowCol(row, column);
  EXPECT_EQ(row, 30);  // no graphics: nothing at all
  Session().GraphicsMode = 1;
  GotoRowCol(row, column);
  EXPECT_EQ(row, 23);
  EXPECT_EQ(column, 80);
}

// Kilobytes are rounded down, so 2047 bytes give 1. Macro names are case-sensitive: "@user@" is
// unknown and yields nothing.
TEST_F(OutputTest, MacrosExpandInPrintAndMeasure) {
  EXPECT_EQ(StripCodes("@NODE@"), " 1");
  EXPECT_EQ(StripCodes("@CITY@").size(), 24u);
  Session().BytesLeft = 2047;
  EXPECT_EQ(StripCodes("@KBLEFT@"), " 1");
  EXPECT_EQ(StripCodes("@FIRST@"), "John");
  EXPECT_EQ(StripCodes("@MINLEFT@"), " 60");
  EXPECT_EQ(StripCodes("@user@"), "");
  EXPECT_EQ(StripCodes("@SYSDATE@"), "12-20-2026");
}

}  // namespace
}  // namespace hunchly
