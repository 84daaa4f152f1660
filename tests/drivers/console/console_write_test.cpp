// The console driver through its operations: each case is written whole and
// then byte by byte, since the door hands the writer text in any chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/console/console.h"

namespace hunchly {
namespace {

using namespace std::string_view_literals;

struct Rect {
  int top, left, bottom, right;  // 1-based, as ConDefineWindow takes them
};
// Rows and columns count from the screen's top left, not the window's: in the case whose window
// starts at column 5, the text is looked for from column 5.
struct TextAt {
  int row, column;
  std::string_view text;
};
struct AttrAt {
  int row, column, attribute;
};

// One scripted write and what it must leave behind. The setup goes in whole in both runs, so the
// two differ only in how the input is cut up. The window is cleared before the setup, so blanks
// expected after a text also show that nothing else was written there.
struct WriteCase {
  std::string_view name;
  Rect window;
  bool ansi;
  std::string_view setup;  // written whole before the input
  std::string_view input;
  // Only the cells named here are compared; an empty list leaves the case to its cursor and
  // attribute checks.
  std::vector<TextAt> screen;
  // Where the next character would go. After a character in the rightmost column this is already
  // the left edge of the next row, since the wrap does not wait for more text.
  int cursorRow, cursorColumn;
  std::vector<AttrAt> attributes = {};
  int windowAttribute = -1;  // -1: not checked
};

constexpr Rect kSmall{1, 1, 3, 10};
constexpr Rect kWide{1, 1, 10, 40};
constexpr Rect kStatus{24, 1, 25, 80};
// As wide as the screen, so it scrolls by rolling rows round instead of moving cells; the cases
// that use it scroll first and then store, move, erase or clear among rolled rows.
constexpr Rect kWholeRows{1, 1, 3, 80};
// Fills the page before a window is cleared, so a cell outside the window that no longer holds it
// was written by mistake.
constexpr char kOutside = '.';

// Cursor sequences name screen rows and columns and are then limited to the window: in rows 24-25,
// ESC[10;5H ends on row 24 and ESC[30;90H on row 25, column 80. With word wrap on, filling the
// rightmost column carries the last word down: "123456 wxy" fills a row of ten, "wxy" moves to the
// next row and "z" follows it. The text with a zero byte in it needs the sv suffix, since a view
// made from a plain literal would end at that byte.
const std::vector<WriteCase>& Cases() {
  // Renditions turn ANSI colour numbers into PC ones: 1;33;44 is bright 8 plus yellow 6 on blue 1,
  // so 1Eh. Reverse swaps only the two colours and leaves bright: 1Fh becomes 79h. Parameters are
  // built digit by digit from the low byte: 2604 passes 260, which is kept as 4, and ends as 4 *
  // 10 + 4 = 44, a blue background. Ten parameters are held, and the digits of an eleventh join
  // the tenth, so 4;4 at the end also reads as 44.
  static const std::vector<WriteCase> cases = {
      {"text", kSmall, true, "", "Hi", {{1, 1, "Hi        "}}, 1, 3},
      {"the rightmost column of the bottom row scrolls",
       kSmall,
       true,
       "top\r\nmid\r\nbot",
       "\x1b[3;10HXY",
       {{1, 1, "mid       "}, {2, 1, "bot      X"}, {3, 1, "Y         "}},
       3,
       2},
      {"LF keeps the column",
       kSmall,
       true,
       "",
       "ab\ncd",
       {{1, 1, "ab        "}, {2, 1, "  cd      "}},
       2,
       5},
      {"CR LF starts at the left", kSmall, true, "", "ab\r\ncd", {{2, 1, "cd        "}}, 2, 3},
      {"BS stops at the left edge and never erases",
       kSmall,
       true,
       "",
       "\bab\b\bX",
       {{1, 1, "Xb        "}},
       1,
       2},
      {"TAB goes to the next stop",
       kWide,
       true,
       "",
       "\tX\r\nabcdefghi\tY",
       {{1, 1, "        X "}, {2, 1, "abcdefghi       Y"}},
       2,
       18},
      {"TAB past the right edge starts a line",
       kSmall,
       true,
       "",
       "abcdefghi\tX",
       {{1, 1, "abcdefghi "}, {2, 1, "X         "}},
       2,
       2},
      {"tab stops count from the window's left edge",
       {1, 5, 3, 40},
       true,
       "",
       "\tX",
       {{1, 5, "        X"}},
       1,
       14},
      {"FF clears the window",
       kSmall,
       true,
       "hello\r\nworld",
       "ab\fX",
       {{1, 1, "X         "}, {2, 1, "          "}},
       1,
       2},
      {"BEL leaves the cursor", kSmall, true, "", "a\ab", {{1, 1, "ab "}}, 1, 3},
      {"ESC[2J clears the window",
       kSmall,
       true,
       "hello\r\nworld",
       "\x1b[2J",
       {{1, 1, "          "}, {2, 1, "          "}},
       1,
       1},
      {"ESC[J shows J", kSmall, true, "", "\x1b[J", {{1, 1, "J "}}, 1, 2},
      {"ESC[0J shows J", kSmall, true, "", "\x1b[0J", {{1, 1, "J "}}, 1, 2},
      {"ESC[1;2J clears: the last parameter counts",
       kSmall,
       true,
       "hello",
       "\x1b[1;2J",
       {{1, 1, "          "}},
       1,
       1},
      {"ESC x shows x",
       kSmall,
       true,
       "",
       "\x1b"
       "x",
       {{1, 1, "x "}},
       1,
       2},
      {"ESC ESC shows the second ESC", kSmall, true, "", "\x1b\x1b[1m", {{1, 1, "\x1b[1m "}}, 1, 5},
      {"ESC[?7h shows ?7h", kSmall, true, "", "\x1b[?7h", {{1, 1, "?7h "}}, 1, 4},
      {"ESC[=7h switches word wrap on",
       kSmall,
       true,
       "",
       "\x1b[=7h123456 wxyz",
       {{1, 1, "123456    "}, {2, 1, "wxyz      "}},
       2,
       5},
      {"without word wrap a word is split",
       kSmall,
       true,
       "",
       "123456 wxyz",
       {{1, 1, "123456 wxy"}, {2, 1, "z         "}},
       2,
       2},
      {"ESC[l switches word wrap off",
       kSmall,
       true,
       "",
       "\x1b[7h\x1b[l123456 wxyz",
       {{1, 1, "123456 wxy"}, {2, 1, "z         "}},
       2,
       2},
      {"a word wrapped on the bottom row rises with the scroll",
       kSmall,
       true,
       "top\r\nmid\r\n",
       "\x1b[=7h123456 wxyz",
       {{1, 1, "mid       "}, {2, 1, "123456    "}, {3, 1, "wxyz      "}},
       3,
       5},
      {"word wrap with no blank on the row",
       kSmall,
       true,
       "",
       "\x1b[=7h"
       "abcdefghijk",
       {{1, 1, "abcdefghij"}, {2, 1, "k         "}},
       2,
       2},
      {"word wrap never looks at the leftmost column",
       kSmall,
       true,
       "",
       "\x1b[=7h bcdefghijK",
       {{1, 1, " bcdefghij"}, {2, 1, "K         "}},
       2,
       2},
      {"a blank in the rightmost column wraps plainly",
       kSmall,
       true,
       "",
       "\x1b[=7h123456789 X",
       {{1, 1, "123456789 "}, {2, 1, "X         "}},
       2,
       2},
      {"word wrap in a one-row window keeps the word",
       {5, 1, 5, 10},
       true,
       "",
       "\x1b[=7h123456 wxyz",
       {{5, 1, "wxyz      "}},
       5,
       5},
      {"ESC[1;33;44m gives 1Eh",
       kSmall,
       true,
       "",
       "\x1b[1;33;44mA",
       {{1, 1, "A"}},
       1,
       2,
       {{1, 1, 0x1E}},
       0x1E},
      {"ESC[m gives 07h",
       kSmall,
       true,
       "",
       "\x1b[1;33;44m\x1b[mB",
       {{1, 1, "B"}},
       1,
       2,
       {{1, 1, 0x07}},
       0x07},
      {"reverse swaps the colours", kSmall, true, "", "\x1b[44;1;7m", {}, 1, 1, {}, 0x79},
      {"blink and red", kSmall, true, "", "\x1b[5;31m", {}, 1, 1, {}, 0x84},
      {"hidden", kSmall, true, "", "\x1b[8m", {}, 1, 1, {}, 0x00},
      {"underline is blue and keeps bright", kSmall, true, "", "\x1b[1;4m", {}, 1, 1, {}, 0x09},
      {"2 clears bright", kSmall, true, "", "\x1b[1;2m", {}, 1, 1, {}, 0x07},
      {"cyan on magenta", kSmall, true, "", "\x1b[36;45m", {}, 1, 1, {}, 0x53},
      {"unsupported renditions are ignored",
       kSmall,
       true,
       "",
       "\x1b[3;6;9;29;38;39;48;99m",
       {},
       1,
       1,
       {},
       0x07},
      {"digits multiply only the low byte", kSmall, true, "", "\x1b[2604m", {}, 1, 1, {}, 0x17},
      {"an eleventh parameter runs into the tenth",
       kSmall,
       true,
       "",
       "\x1b[0;0;0;0;0;0;0;0;0;4;4m",
       {},
       1,
       1,
       {},
       0x17},
      {"ESC[10;5H in a window of rows 24-25", kStatus, true, "", "\x1b[10;5H", {}, 24, 5},
      {"ESC[H goes to the window's top left", kStatus, true, "", "\x1b[30;90H\x1b[H", {}, 24, 1},
      {"ESC[H is limited to the window", kStatus, true, "", "\x1b[30;90H", {}, 25, 80},
      {"ESC[;7f takes a missing row as 1", kStatus, true, "", "\x1b[;7f", {}, 24, 7},
      {"ESC[K blanks the rest of the row",
       kSmall,
       true,
       "abcdefghi",
       "\x1b[1;4H\x1b[KX",
       {{1, 1, "abcX      "}},
       1,
       5},
      {"up", kWide, true, "", "\x1b[5;5H\x1b[2A", {}, 3, 5},
      {"up stops at the top", kWide, true, "", "\x1b[5;5H\x1b[99A\x1b[A", {}, 1, 5},
      {"down", kWide, true, "", "\x1b[5;5H\x1b[3B", {}, 8, 5},
      {"down stops at the bottom", kWide, true, "", "\x1b[5;5H\x1b[99B", {}, 10, 5},
      {"right by one", kWide, true, "", "\x1b[5;5H\x1b[C", {}, 5, 6},
      {"right stops at the edge", kWide, true, "", "\x1b[5;5H\x1b[99C", {}, 5, 40},
      {"left, 0 counting as 1", kWide, true, "", "\x1b[5;5H\x1b[0D", {}, 5, 4},
      {"left stops at the edge", kWide, true, "", "\x1b[5;5H\x1b[99D", {}, 5, 1},
      {"ESC[s and ESC[u", kWide, true, "", "\x1b[3;3H\x1b[s\x1b[1;1H\x1b[uX", {{3, 3, "X"}}, 3, 4},
      {"control bytes inside a sequence act and it goes on",
       kSmall,
       true,
       "",
       "\x1b[1\r\n;33mA",
       {{2, 1, "A"}},
       2,
       2,
       {{2, 1, 0x0E}},
       0x0E},
      {"an unknown command is shown",
       kSmall,
       true,
       "",
       "\x1b[5Z\x1b[\xb0",
       {{1, 1, "Z\xb0 "}},
       1,
       3},
      {"the plain writer shows every byte",
       kSmall,
       false,
       "",
       "\x1b[2J\0"sv,
       {{1, 1, "\x1b[2J\0 "sv}},
       1,
       6},
      {"text longer than two rows wraps at each edge",
       kSmall,
       true,
       "",
       "abcdefghijklmnopqrstuvwxy",
       {{1, 1, "abcdefghij"}, {2, 1, "klmnopqrst"}, {3, 1, "uvwxy     "}},
       3,
       6},
      {"text ends where a sequence begins and goes on after it",
       kSmall,
       true,
       "",
       "ab\x1b[1;31mcd\x1b[0mef",
       {{1, 1, "abcdef    "}},
       1,
       7,
       {{1, 2, 0x07}, {1, 3, 0x0C}, {1, 4, 0x0C}, {1, 5, 0x07}}},
      {"text from the rightmost column wraps after its first character",
       kSmall,
       true,
       "",
       "\x1b[2;10H\x1b[s\x1b[1;1H\x1b[uXYZ",
       {{2, 1, "         X"}, {3, 1, "YZ        "}},
       3,
       3},
      {"long text with a stray control byte, a sequence and a tab in it",
       kWide,
       true,
       "",
       "abcdefghij\x01klmnopqr\x1b[1mstuvwxyz\tend",
       {{1, 1, "abcdefghij\x01klmnopqrstuvwxyz     end "}},
       1,
       36,
       {{1, 19, 0x07}, {1, 20, 0x0F}}},
      {"a window of whole rows scrolls on past its height",
       kWholeRows,
       true,
       "",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9",
       {{1, 1, "7  "}, {2, 1, "8  "}, {3, 1, "9  "}},
       3,
       2},
      {"the status rows scroll as a window of whole rows",
       kStatus,
       true,
       "",
       "1\r\n2\r\n3",
       {{24, 1, "2  "}, {25, 1, "3  "}},
       25,
       2},
      {"stores, moves and erases among scrolled whole rows",
       kWholeRows,
       true,
       "a\r\nb\r\nc\r\nd\r\ne",
       "\x1b[1;3HX\x1b[2;1H\x1b[KY\x1b[3;80HZW",
       {{1, 1, "Y  "}, {2, 1, "e  "}, {2, 79, " Z"}, {3, 1, "W  "}},
       3,
       2},
      {"word wrap carries the word from a scrolled bottom row",
       kWholeRows,
       true,
       "\x1b[=7ha\r\nb\r\nc\r\nd",
       " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx word",
       {{1, 1, "c  "}, {2, 1, "d x"}, {2, 74, "xx     "}, {3, 1, "word "}},
       3,
       5},
      {"FF clears scrolled whole rows",
       kWholeRows,
       true,
       "a\r\nb\r\nc\r\nd\r\ne",
       "\fX\r\nY",
       {{1, 1, "X  "}, {2, 1, "Y  "}, {3, 1, "   "}},
       2,
       2},
      {"word wrap carries a word that text ran up to the edge",
       kSmall,
       true,
       "\x1b[=7h",
       "one twothree",
       {{1, 1, "one       "}, {2, 1, "twothree  "}},
       2,
       9},
  };
  return cases;
}

void FillScreen(char character) {
  // A cell is two bytes, character then attribute, hence the step of two; only the first page is
  // filled.
  for (std::size_t i = 0; i < kPageBytes; i += 2) {
    Video().bytes[i] = static_cast<std::uint8_t>(character);
    Video().bytes[i + 1] = 0x07;
  }
}

// Takes the 1-based positions of the cases and turns them into the 0-based ones Char wants. It
// reads along one row and does not stop at the window's edge, so a text may also cover cells
// outside.
std::string ScreenText(int row, int column, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
    text += static_cast<char>(Video().Char(row - 1, column - 1 + static_cast<int>(i)));
  return text;
}

// Returns void because the ASSERT macros leave the function they are in; a failed step ends this
// run only, and the caller's loop goes on with the next. The reset matters since a window keeps
// its word wrap, attribute and unfinished sequence when it is defined again, and they would leak
// into the next case.
void RunCase(const WriteCase& c, bool byteByByte) {
  ConReset();
  FillScreen(kOutside);
  const Rect& r = c.window;
  ASSERT_EQ(ConDefineWindow(1, 0, r.top, r.left, r.bottom, r.right), 0);
  ASSERT_EQ(c.ansi ? ConAnsiOn(1) : ConAnsiOff(1), 0);
  // Must come after the fill: it blanks the window and leaves the marker characters everywhere
  // else.
  ASSERT_EQ(ConClear(1), 0);
  ASSERT_EQ(ConWrite(1, c.setup), 0);
  if (byteByByte) {
    // Each call sees a single byte, so a sequence such as ESC[2J passes only if the driver keeps
    // its state from one call to the next.
    for (char b : c.input) ASSERT_EQ(ConWrite(1, std::string_view(&b, 1)), 0);
  } else {
    ASSERT_EQ(ConWrite(1, c.input), 0);
  }

  for (const TextAt& t : c.screen) {
    EXPECT_EQ(ScreenText(t.row, t.column, t.text.size()), t.text) << "row " << t.row;
  }
  int row = 0, column = 0;
  ASSERT_EQ(ConGetCursor(1, row, column), 0);
  EXPECT_EQ(row, c.cursorRow);
  EXPECT_EQ(column, c.cursorColumn);
  // Besides the window's own cursor, the hardware cursor must have followed; it counts from 0, so
  // a window cursor at 1,3 is 0,2 here.
  EXPECT_EQ(Video().cursorRow, c.cursorRow - 1);
  EXPECT_EQ(Video().cursorColumn, c.cursorColumn - 1);
  for (const AttrAt& a : c.attributes) {
    EXPECT_EQ(Video().Attr(a.row - 1, a.column - 1), a.attribute) << a.row << "," << a.column;
  }
  if (c.windowAttribute >= 0) {
    // This is the colour the next text would get, which can differ from the cells already on the
    // screen: a rendition alone changes it without drawing.
    EXPECT_EQ(ConGetAttr(1), c.windowAttribute);
  }

  // Cells outside the window are counted and reported once, so a stray scroll gives one failure
  // instead of one for each cell. The attribute is compared too, since clearing or scrolling too
  // wide might change nothing but colours.
  int changedOutside = 0;
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenColumns; ++x) {
      const bool inside = y >= r.top && y <= r.bottom && x >= r.left && x <= r.right;
      if (!inside && (Video().Char(y - 1, x - 1) != kOutside || Video().Attr(y - 1, x - 1) != 7))
        ++changedOutside;
    }
  EXPECT_EQ(changedOutside, 0);
}

TEST(ConWrite, CasesWrittenWholeAndByteByByte) {
  for (const WriteCase& c : Cases()) {
    for (const bool byteByByte : {false, true}) {
      // Names the case and the way it was written in every failure inside RunCase, whose own
      // messages give only positions.
      SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : " (whole)"));
      RunCase(c, byteByByte);
    }
  }
}

// Windows and video memory belong to the driver as a whole and not to a test, so they are reset on
// both sides: before, against what ran earlier, and after, so that nothing is left for later
// tests.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { ConReset(); }
  void TearDown() override { ConReset(); }
};

// Empty text is accepted before the window is checked for being defined, so it gives 0 where "x"
// gives -11. A bad window number comes before both: the next test expects -1 for empty text as
// well.
TEST_F(Console, EmptyTextReturnsZeroEvenInAnUndefinedWindow) {
  const auto before = Video().generation;
  EXPECT_EQ(ConWrite(1, ""), 0);
  EXPECT_EQ(Video().generation, before);
  EXPECT_EQ(ConWrite(1, "x"), -11);
  EXPECT_EQ(ConWrite(2, "x"), -11);
}

TEST_F(Console, WindowsOtherThanOneAndTwoAreRefusedAndChangeNothing) {
  ASSERT_EQ(ConDefineWindow(1, 0, 5, 5, 10, 40), 0);
  const auto before = Video().generation;
  for (const int bad : {0, 3, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ConDefineWindow(bad, 0, 1, 1, 25, 80), -1);
    EXPECT_EQ(ConAnsiOn(bad), -1);
    EXPECT_EQ(ConAnsiOff(bad), -1);
    EXPECT_EQ(ConWrite(bad, "x"), -1);
    EXPECT_EQ(ConWrite(bad, ""), -1);
    // Values no cursor would have by chance, so that a refused call writing to its out-parameters
    // is noticed.
    int row = 77, column = 88;
    EXPECT_EQ(ConGetCursor(bad, row, column), -1);
    EXPECT_EQ(row, 77);
    EXPECT_EQ(column, 88);
    EXPECT_EQ(ConLocate(bad, 2, 2), -1);
    EXPECT_EQ(ConClear(bad), -1);
    EXPECT_EQ(ConSetAttr(bad, 0x1E), -1);
    EXPECT_EQ(ConSetWordWrap(bad, true), -1);
    EXPECT_EQ(ConSetTabWidth(bad, 4), -1);
    EXPECT_EQ(ConGetAttr(bad), -1);
  }
  EXPECT_EQ(Video().generation, before);
  // Window 1 must still have its cursor at its top left, row 5 and column 5, which shows that none
  // of the refused calls landed on it.
  int row = 0, column = 0;
  ASSERT_EQ(ConGetCursor(1, row, column), 0);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 5);
}

TEST_F(Console, ColorAttr) {
  struct Case {
    int foreground, background, attribute;
  };
  // Foregrounds from 16 up mean blink: 30 is 16 + 14, so on background 1 it gives 80h + 10h + 0Eh
  // = 9Eh.
  for (const Case& c : {Case{16, 0, 0x80}, Case{14, 1, 0x1E}, Case{30, 1, 0x9E}, Case{7, 0, 0x07},
                        Case{15, 7, 0x7F}, Case{31, 7, 0xFF}})
    EXPECT_EQ(ColorAttr(c.foreground, c.background), c.attribute)
        << c.foreground << " on " << c.background;
}

TEST_F(Console, APageAboveThreeIsRefusedAndLeavesTheWindowUndefined) {
  EXPECT_EQ(ConDefineWindow(1, 4, 1, 1, 25, 80), -10);
  // Window 1 had no earlier definition here, so the refused call must not leave it half set up:
  // writing still reports an undefined window.
  EXPECT_EQ(ConWrite(1, "x"), -11);
}

TEST_F(Console, AWindowOnAnotherPageWritesThereAndLeavesTheShownCursor) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 25, 80), 0);
  ASSERT_EQ(ConLocate(1, 4, 6), 0);
  ASSERT_EQ(ConDefineWindow(2, 2, 10, 1, 12, 80), 0);
  ASSERT_EQ(ConWrite(2, "Hi"), 0);
  // The third argument is the page. The text has to be on page 2 at row index 9, while the same
  // cell on page 0 stays blank.
  EXPECT_EQ(Video().Char(9, 0, 2), 'H');
  EXPECT_EQ(Video().Char(9, 1, 2), 'i');
  EXPECT_EQ(Video().Char(9, 0, 0), ' ');
  // Still where ConLocate put it, 4,6 counted from 0; writing to window 2 on a page that is not
  // shown must not move it.
  EXPECT_EQ(Video().cursorRow, 3);
  EXPECT_EQ(Video().cursorColumn, 5);
}

TEST_F(Console, RedefiningKeepsAttributeTabWidthWordWrapWriterAndSequence) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 10, 80), 0);
  ASSERT_EQ(ConAnsiOn(1), 0);
  ASSERT_EQ(ConSetAttr(1, 0x112), 0);  // low 8 bits: 12h
  ASSERT_EQ(ConSetTabWidth(1, 4), 0);
  ASSERT_EQ(ConSetWordWrap(1, true), 0);
  // Ends in the middle of a sequence on purpose: the parameter 1 has to survive the new definition
  // below.
  ASSERT_EQ(ConWrite(1, "abc\x1b[1"), 0);

  ASSERT_EQ(ConDefineWindow(1, 0, 12, 11, 14, 20), 0);
  int row = 0, column = 0;
  ASSERT_EQ(ConGetCursor(1, row, column), 0);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 11);
  // The m turns 12h into 1Ah. The tab goes four columns on from column 11 to 15, where X lands; "
  // 12 " fills 16 to 19 and w lands in column 20, the right edge. Word wrap then takes w down to
  // column 11 of row 13, and xyz follows it up to column 14.
  ASSERT_EQ(ConWrite(1, "m\tX 12 wxyz"), 0);  // the sequence ends here: bright
  EXPECT_EQ(Video().Char(11, 14), 'X');       // tab stop 4 from column 11
  EXPECT_EQ(Video().Attr(11, 14), 0x1A);
  EXPECT_EQ(Video().Char(12, 10), 'w');  // the word moved down whole
  EXPECT_EQ(Video().Char(12, 13), 'z');
}

TEST_F(Console, RestoredCursorIsNotLimitedToTheWindow) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 10, 80), 0);
  ASSERT_EQ(ConAnsiOn(1), 0);
  ASSERT_EQ(ConWrite(1, "\x1b[5;30H\x1b[s"), 0);
  ASSERT_EQ(ConDefineWindow(1, 0, 20, 1, 23, 40), 0);
  // The position saved at row 5, column 30 outlives the new definition and is taken as it is,
  // although the window now covers rows 20 to 23. X goes to index 4,29 and the cursor moves on to
  // column 31.
  ASSERT_EQ(ConWrite(1, "\x1b[uX"), 0);
  EXPECT_EQ(Video().Char(4, 29), 'X');
  int row = 0, column = 0;
  ASSERT_EQ(ConGetCursor(1, row, column), 0);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 31);
}

TEST_F(Console, TheHardwareCursorFollowsTheWindowUsedLast) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 23, 80), 0);
  ASSERT_EQ(ConDefineWindow(2, 0, 24, 1, 25, 80), 0);
  ASSERT_EQ(ConWrite(1, "abc"), 0);
  EXPECT_EQ(Video().cursorRow, 0);
  EXPECT_EQ(Video().cursorColumn, 3);
  ASSERT_EQ(ConLocate(2, 25, 10), 0);
  EXPECT_EQ(Video().cursorRow, 24);
  EXPECT_EQ(Video().cursorColumn, 9);
  // Each window has its own cursor, so window 1 goes on after "abc" although window 2 was used in
  // between, and the hardware cursor comes back with it.
  ASSERT_EQ(ConWrite(1, "d"), 0);
  EXPECT_EQ(Video().cursorRow, 0);
  EXPECT_EQ(Video().cursorColumn, 4);
}

TEST_F(Console, LocateIsLimitedToTheWindow) {
  ASSERT_EQ(ConDefineWindow(1, 0, 5, 10, 8, 30), 0);
  struct Case {
    int row, column, wantRow, wantColumn;
  };
  // Positions are screen positions: 6,12 is inside the window and stays as given, 1,1 is moved to
  // the top left corner 5,10, and 99,99 to the bottom right corner 8,30.
  for (const Case& c : {Case{6, 12, 6, 12}, Case{1, 1, 5, 10}, Case{99, 99, 8, 30}}) {
    ASSERT_EQ(ConLocate(1, c.row, c.column), 0);
    int row = 0, column = 0;
    ASSERT_EQ(ConGetCursor(1, row, column), 0);
    EXPECT_EQ(row, c.wantRow);
    EXPECT_EQ(column, c.wantColumn);
  }
}

TEST_F(Console, ScrollAndClearFillWithTheWindowAttribute) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 2, 10), 0);
  ASSERT_EQ(ConSetAttr(1, 0x1E), 0);
  // The window has two rows, so the second CR LF scrolls: "cd" rises to the top row and the blank
  // row that comes in must carry 1Eh over its whole width, but not one column further.
  ASSERT_EQ(ConWrite(1, "ab\r\ncd\r\n"), 0);
  EXPECT_EQ(Video().Char(0, 0), 'c');
  EXPECT_EQ(Video().Char(1, 0), ' ');
  EXPECT_EQ(Video().Attr(1, 0), 0x1E);
  EXPECT_EQ(Video().Attr(1, 9), 0x1E);
  EXPECT_EQ(Video().Attr(1, 10), 0x07);  // outside
  ASSERT_EQ(ConSetAttr(1, 0x40), 0);
  // Setting the attribute draws nothing by itself; it is the clear that puts 40h into the cells.
  ASSERT_EQ(ConClear(1), 0);
  EXPECT_EQ(Video().Char(0, 0), ' ');
  EXPECT_EQ(Video().Attr(0, 0), 0x40);
  EXPECT_EQ(Video().Attr(1, 9), 0x40);
}

TEST_F(Console, EveryVisibleChangeMovesTheGeneration) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 25, 80), 0);
  auto last = Video().generation;
  // Tells whether the generation moved since the last call and then starts afresh, so each check
  // covers only the steps since the one before it. Leaving a check out would let an earlier change
  // count for a later step.
  auto changed = [&last] {
    const bool moved = Video().generation != last;
    last = Video().generation;
    return moved;
  };
  ASSERT_EQ(ConWrite(1, "a"), 0);
  EXPECT_TRUE(changed());
  ASSERT_EQ(ConLocate(1, 5, 5), 0);
  EXPECT_TRUE(changed());
  ConShowCursor(false);
  EXPECT_TRUE(changed());
  EXPECT_FALSE(Video().cursorVisible);
  // Reading the cursor and setting the attribute show nothing on the screen, so neither may move
  // the generation.
  int row = 0, column = 0;
  ASSERT_EQ(ConGetCursor(1, row, column), 0);
  ASSERT_EQ(ConSetAttr(1, 0x1E), 0);
  EXPECT_FALSE(changed());
  // A scroll of whole rows changes what is shown; putting the rolled rows
  // back in order for a look does not.
  ASSERT_EQ(ConLocate(1, 25, 1), 0);
  EXPECT_TRUE(changed());
  ASSERT_EQ(ConWrite(1, "\r\n"), 0);
  EXPECT_TRUE(changed());
  EXPECT_EQ(Video().Char(0, 0), ' ');  // the "a" went off the top
  EXPECT_FALSE(changed());
}

// A window as wide as the screen scrolls by rolling its rows round, not by
// moving them; one a column narrower moves them. Whatever is done among the
// rows between scrolls (another window over them, moves, erases, clears),
// and with video memory looked at now and then or never, both show the same
// cells.
TEST_F(Console, AWindowAsWideAsTheScreenShowsWhatANarrowerOneShows) {
  struct Shown {
    std::array<std::uint8_t, kPageBytes> page;
    int row1, column1, row2, column2;
  };
  // Plays the same script in windows that differ only in their right edge and returns the page and
  // both cursors. The longest line has 9 + 59 = 68 characters, and the extras added to lines keep
  // them short of column 79, so no text wraps at one width and not at the other.
  const auto run = [](int right, bool peek, bool byteByByte) {
    ConReset();
    EXPECT_EQ(ConDefineWindow(1, 0, 2, 1, 23, right), 0);
    EXPECT_EQ(ConDefineWindow(2, 0, 10, 1, 12, right), 0);  // over rows of window 1
    ConAnsiOn(1);
    ConAnsiOn(2);
    for (int n = 0; n < 150; ++n) {
      // The colour changes from line to line, so a row that ends up in the wrong place, or is
      // filled with the wrong blanks, shows in the attribute bytes too.
      ConSetAttr(1, 0x10 + n % 7);
      std::string text = "line " + std::to_string(n) + " " + std::string(n % 60, '=');
      // Once the window has filled, this goes from row 23 up to row 20, overwrites and erases
      // there, and comes back down, so it has to find the right row among rolled ones.
      if (n % 9 == 0) text += "\x1b[3Amid\x1b[K\x1b[3B";  // a row a few lines up
      if (n % 13 == 0) text += "\t\bT";
      if (n == 70) text += "\f";
      if (n == 120) text += "\x1b[5;3Hjump";
      // Window 2 scrolls on its own over three of window 1's rows, so the rows of one are rolled
      // while those of the other may be too.
      if (n % 17 == 0) ConWrite(2, "\x1b[1;35mother\r\n");
      // Looking at video memory puts rolled rows back in order, so the next lines start from a
      // different state than in a run that never looks; the result must not depend on it.
      if (peek && n % 5 == 0) (void)Video();
      text += "\r\n";
      if (byteByByte) {
        for (const char b : text) ConWrite(1, std::string_view(&b, 1));
      } else {
        ConWrite(1, text);
      }
    }
    Shown shown;
    std::copy_n(Video().bytes.begin(), kPageBytes, shown.page.begin());
    ConGetCursor(1, shown.row1, shown.column1);
    ConGetCursor(2, shown.row2, shown.column2);
    return shown;
  };
  // The reference run: its window moves its rows, so it stands for the plain way of scrolling that
  // the four wide runs are held against.
  const Shown narrow = run(79, false, false);
  for (const bool peek : {false, true})
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(testing::Message() << "looked at " << peek << ", byte by byte " << byteByByte);
      const Shown wide = run(80, peek, byteByByte);
      int differ = 0;
      // Compares 79 cells of two bytes on each row, bytes 160 to 317 for row index 1. Column 80 is
      // left out, because it belongs to the wide window only and takes its blanks and colours
      // there alone.
      for (int row = 0; row < kScreenRows; ++row)
        for (int at = 2 * row * kScreenColumns; at < 2 * (row * kScreenColumns + 79); ++at)
          if (wide.page[static_cast<std::size_t>(at)] != narrow.page[static_cast<std::size_t>(at)])
            ++differ;
      EXPECT_EQ(differ, 0);
      EXPECT_EQ(wide.row1, narrow.row1);
      EXPECT_EQ(wide.column1, narrow.column1);
      EXPECT_EQ(wide.row2, narrow.row2);
      EXPECT_EQ(wide.column2, narrow.column2);
    }
  // The last line is on the window's last row but one, above the blank row
  // the closing CR LF scrolled in.
  EXPECT_EQ(ScreenText(22, 1, 9), "line 149 ");
  EXPECT_EQ(ScreenText(23, 1, 3), "   ");
}

TEST_F(Console, AWindowOffTheScreenStaysInsideVideoMemory) {
  // Rows 26 to 30 and columns 81 to 256 do not exist on the screen, yet the definition is
  // accepted; page 3 is the last one allowed.
  ASSERT_EQ(ConDefineWindow(1, 3, 20, 70, 30, 256), 0);
  ASSERT_EQ(ConSetWordWrap(1, true), 0);
  ASSERT_EQ(ConWrite(1, "x"), 0);
  EXPECT_EQ(Video().Char(19, 69, 3), 'x');
  // The window has 11 rows of 187 columns, 2057 cells, so 5000 characters without a blank run
  // through it more than twice and make it scroll, with word wrap on and finding no blank to break
  // at.
  const std::string text(5000, 'y');
  EXPECT_EQ(ConWrite(1, text + " " + text + "\t\b\n\n\f"), 0);
  int touched = 0;
  // Pages 0 to 2 have to be blank still. Page 3 is left out, as the text is meant to go there.
  for (int page = 0; page < 3; ++page)
    for (int row = 0; row < kScreenRows; ++row)
      for (int column = 0; column < kScreenColumns; ++column)
        if (Video().Char(row, column, page) != ' ' || Video().Attr(row, column, page) != 7)
          ++touched;
  EXPECT_EQ(touched, 0);
}

}  // namespace
}  // namespace hunchly
