// A screenful printed at once leaves out, on the sysop's side, the lines
// that would scroll out of the window before the text ends. What the window
// shows afterwards must be what printing every line gives, byte for byte:
// each case here prints a text with PrintLine and again through the console
// alone, one run and colour change after the other, from the same screen,
// and compares the cells, both cursors and the attribute.
#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "door/door_fixture.h"
#include "door/output.h"
#include "drivers/console/console.h"

namespace hunchly {
namespace {

using test::DoorFixture;

constexpr int kWindow = 1;

struct Shape {
  const char* name;
  int top, left, bottom, right;
  bool wordWrap;
};

// The kit's own window, a full-width one below the top (its rows rolled as
// it scrolls), a narrow one away from the edges, a single row, and the
// narrow one with word wrap.
constexpr Shape kShapes[] = {
    {"kit window", 1, 1, 22, 80, false},        {"full width below the top", 4, 1, 19, 80, false},
    {"narrow", 5, 11, 14, 50, false},           {"one row", 10, 1, 10, 80, false},
    {"narrow, word wrap", 5, 11, 14, 50, true}, {"one row, word wrap", 12, 21, 12, 60, true},
};

// Where the window's cursor starts.
enum class Start { kTop, kMiddle, kBottom, kBottomMidRow };

struct Shown {
  std::array<std::uint8_t, kVideoPages * kPageBytes> bytes;
  int cursorRow, cursorColumn;  // the hardware cursor
  int row, column;              // the window's
  int attribute;
  std::uint64_t generation;
};

Shown Snapshot() {
  const VideoMemory& video = Video();
  Shown s{video.bytes, video.cursorRow,     video.cursorColumn, 0,
          0,           ConGetAttr(kWindow), video.generation};
  ConGetCursor(kWindow, s.row, s.column);
  return s;
}

// Every cell different from its neighbours, so that a row left over from
// before the text, or moved by a row too few, shows.
void FillScreen() {
  VideoMemory& video = Video();
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto at = static_cast<std::size_t>(2 * (row * kScreenColumns + column));
      video.bytes[at] = static_cast<std::uint8_t>('!' + (row * 7 + column) % 90);
      video.bytes[at + 1] = static_cast<std::uint8_t>(0x10 + row);
    }
}

void SetUpWindow(const Shape& shape, Start start) {
  ConDefineWindow(kWindow, 0, shape.top, shape.left, shape.bottom, shape.right);
  ConSetWordWrap(kWindow, shape.wordWrap);
  FillScreen();
  const int row = start == Start::kTop      ? shape.top
                  : start == Start::kMiddle ? (shape.top + shape.bottom) / 2
                                            : shape.bottom;
  ConLocate(kWindow, row, start == Start::kBottomMidRow ? shape.left + 3 : shape.left);
  ConSetAttr(kWindow, 0x1F);
}

// The same text through the console alone: its runs written in turn, each
// "@Xbf" code as the attribute, "@USER@" as the name, then the line ends.
void PrintEverything(const std::string& text, int lineEnds) {
  DrawStatusLine();
  Session().ConsoleWindow = kWindow;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t code = text.find('@', from);
    ConWrite(kWindow, text.substr(from, code - from));
    if (code == std::string::npos) break;
    if (text.compare(code, 6, "@USER@") == 0) {
      ConWrite(kWindow, Session().UserName);
      from = code + 6;
      continue;
    }
    const int back = std::stoi(text.substr(code + 2, 1), nullptr, 16);
    const int fore = std::stoi(text.substr(code + 3, 1), nullptr, 16);
    ConSetAttr(kWindow, ColorAttr(fore, back));
    from = code + 4;
  }
  for (int i = 0; i < lineEnds; ++i) ConWrite(kWindow, "\r\n");
}

// `count` lines of `length` visible characters, words of five letters, the
// colour changed at the start and in the middle of each, CR LF after each.
std::string Lines(int count, int length, const char* lineEnd = "\r\n") {
  std::string text;
  for (int n = 0; n < count; ++n) {
    text += n % 2 == 0 ? "@X1E" : "@X4A";
    for (int c = 0; c < length; ++c) {
      if (c == length / 2) text += "@X07";
      text += c % 6 == 5 ? ' ' : static_cast<char>('a' + (n + c) % 26);
    }
    text += lineEnd;
  }
  return text;
}

struct Case {
  const char* name;
  std::string text;
  int lineEnds;
  bool skips;  // whether lines are left out (the generation count shows it)
};

class UnseenLeadTest : public DoorFixture {
 protected:
  // Prints the case both ways from the same screen; the window's rows and
  // width given to the text maker.
  void Compare(const Shape& shape, Start start, const Case& c) {
    SCOPED_TRACE(std::string(shape.name) + " / " + c.name + " / start " +
                 std::to_string(static_cast<int>(start)));
    SetUpWindow(shape, start);
    const Shown before = Snapshot();
    PrintEverything(c.text, c.lineEnds);
    const Shown everything = Snapshot();

    SetUpWindow(shape, start);
    ASSERT_EQ(Snapshot().bytes, before.bytes);
    const std::uint64_t from = Video().generation;
    PrintLine(c.text, 0, c.lineEnds, KeepColor);
    const Shown printed = Snapshot();

    EXPECT_EQ(printed.bytes, everything.bytes);
    EXPECT_EQ(printed.cursorRow, everything.cursorRow);
    EXPECT_EQ(printed.cursorColumn, everything.cursorColumn);
    EXPECT_EQ(printed.row, everything.row);
    EXPECT_EQ(printed.column, everything.column);
    EXPECT_EQ(printed.attribute, everything.attribute);
    // Fewer changes to video memory where lines were left out, the same
    // number where none were.
    const std::uint64_t changes = printed.generation - from;
    const std::uint64_t allChanges = everything.generation - before.generation;
    if (c.skips)
      EXPECT_LT(changes, allChanges);
    else
      EXPECT_EQ(changes, allChanges);
  }
};

int Rows(const Shape& s) {
  return s.bottom - s.top + 1;
}
int Width(const Shape& s) {
  return s.right - s.left + 1;
}

TEST_F(UnseenLeadTest, PrintsWhatPrintingEveryLineGives) {
  for (const Shape& shape : kShapes) {
    const int rows = Rows(shape), width = Width(shape);
    // Lines nearly as wide as the window; enough of them that the text has
    // at least as many bytes as the window has cells.
    const int length = width - 2;
    const int many = 2 * rows + 6;
    const std::vector<Case> cases = {
        {"twice the window", Lines(many, length), 1, true},
        {"no line ends added", Lines(many, length), 0, true},
        {"several line ends added", Lines(many, length), 3, true},
        {"only the line ends after the cut", Lines(many, length), rows, true},
        {"long lines that wrap", Lines(many, 2 * width + 7), 1, true},
        {"bare LFs only: no cut", Lines(many, length, "\n"), 1, false},
        {"a BEL in the first line", "x\a" + Lines(many, length), 1, false},
        {"a TAB in the first line", "\tx" + Lines(many, length), 1, false},
        {"an ESC sequence in the first line", "\x1b[1Ax" + Lines(many, length), 1, false},
        {"a macro in the first line", "@USER@ " + Lines(many, length), 1, false},
        {"an ESC sequence after the window's worth", Lines(many, length) + "\x1b[2Ax\x1b[1;1H!", 1,
         true},
        {"a macro after the window's worth", Lines(many, length) + "@USER@", 1, true},
    };
    for (const Start start : {Start::kTop, Start::kMiddle, Start::kBottom, Start::kBottomMidRow})
      for (const Case& c : cases) Compare(shape, start, c);
  }
}

// The text is read 64 bytes at a time: a CR LF, a code or a BEL astride two
// of those, or in the short last one, counts as anywhere else. The same
// texts moved on a byte at a time meet every such place.
TEST_F(UnseenLeadTest, EveryPlaceInTheTextCountsAlike) {
  const Shape& narrow = kShapes[2];
  const int rows = Rows(narrow), length = Width(narrow) - 2;
  for (int shift = 0; shift < 64; ++shift) {
    const std::string lead(static_cast<std::size_t>(shift), '-');
    // Lines of 38, then 39 (a line ending at a chunk's last byte one shift
    // or another), a window and more of them.
    const std::string lines = Lines(rows, length) + Lines(rows + 3, length + 1);
    Compare(narrow, Start::kBottom, {"shifted", lead + lines, 1, true});
    Compare(narrow, Start::kBottom, {"a BEL near the end", lead + lines + "ab\a", 1, true});
    Compare(narrow, Start::kBottom,
            {"a BEL a window from the end",
             lead + Lines(rows, length) + "x\a" + Lines(rows - 1, length + 1), 1, false});
  }
}

// The cut needs as many line feeds after it as the window has rows, the
// line ends PrintLine adds among them: one fewer and the row the cursor
// stood on at the cut would still show. The text has one cut only, its
// other lines ending in a bare LF; each line one cell short of the window's
// width, so that the cell left over on that row shows too.
TEST_F(UnseenLeadTest, CutsOnlyWithAWindowOfLinesAfterIt) {
  for (const Shape& shape : kShapes) {
    const int rows = Rows(shape), width = Width(shape);
    const int length = width - 1;
    // Enough lines before the cut to take the cursor to the bottom from
    // anywhere, and to make the text as long as the window has cells.
    const int before = rows * width / (length + 1) + 1;
    for (int lineEnds : {0, 1, 2})
      for (int extra : {-1, 0, 1}) {
        const int after = rows + extra;
        if (after < lineEnds) continue;
        const Case c{extra < 0    ? "rows - 1 after"
                     : extra == 0 ? "rows after"
                                  : "rows + 1 after",
                     Lines(before, length, "\n") + "\r\n" + Lines(after - lineEnds, length, "\n"),
                     lineEnds, extra >= 0};
        for (const Start start : {Start::kTop, Start::kBottom}) Compare(shape, start, c);
      }
    // The one cut right after the first line: from the top of a window of
    // more than two rows the cursor would not yet stand on the bottom row.
    const std::string text = "ab\r\n" + Lines(rows + 1, length, "\n");
    for (const Start start : {Start::kTop, Start::kBottom})
      Compare(shape, start,
              {"a cut above the bottom", text, 1, start == Start::kBottom || rows <= 2});
  }
}

// The text itself is short of the window's bottom: the cursor would not
// reach it, so nothing is left out.
TEST_F(UnseenLeadTest, CutsOnlyWhereTheCursorWouldHaveReachedTheBottom) {
  struct Row {
    std::string text;
    int lineEnds, toBottom, rows;
    std::size_t cut;
  } table[] = {
      {"a\r\nb\r\nc\r\nd\r\n", 0, 0, 3, 3},      // the first CR LF, three after it
      {"a\r\nb\r\nc\r\nd\r\n", 1, 0, 3, 6},      // the line end is one of them
      {"a\r\nb\r\nc\r\nd\r\n", 1, 2, 3, 6},      // two line feeds reach the bottom
      {"a\r\nb\r\nc\r\nd\r\n", 1, 3, 3, 0},      // they do not
      {"a\r\nb\r\nc\r\n", 0, 0, 3, 0},           // three line feeds in all: no room
      {"a\r\nb\n\r\nc\r\nd\r\n", 0, 0, 2, 7},    // a lone LF is no cut, still a line feed
      {"a\r\nb\r@X07\nc\r\nd\r\n", 1, 0, 3, 3},  // CR and LF apart: no cut between
      {"@X1Ea\r\n@Xbb\r\nc\r\nd\r\n", 0, 0, 2, 13},
      {"a\r\nb\a\r\nc\r\nd\r\n", 0, 0, 2, 0},  // the BEL ends the count
      {"a\r\nb\r\nc\r\nd\r\n\a", 0, 0, 2, 6},  // after enough line feeds it does not matter
      // Nor does a macro; the line ends after it do not count.
      {"a\r\nb\r\nc\r\n@USER@\r\n", 3, 0, 2, 3},
      {"a\r\nb\r\n@X\r\n", 5, 0, 2, 0},   // not plainly a code: the count ends there
      {"a\r\n@@b\r\nc\r\n", 0, 0, 1, 8},  // "@@" shows nothing, and is no macro
      {"a\r\n\r\n\r\n", 1, 0, 1, 7},      // a text that ends at the cut
      // CR and LF in two chunks of the text's reading: still a cut.
      {std::string(63, 'x') + "\r\nb\r\n", 0, 0, 1, 65},
  };
  for (const Row& r : table)
    EXPECT_EQ(UnseenLead(r.text, r.lineEnds, r.toBottom, r.rows), r.cut)
        << r.text << " line ends " << r.lineEnds << " to bottom " << r.toBottom << " rows "
        << r.rows;
}

// A cursor that ESC [ u put outside the window writes elsewhere than the
// window's rows: the window then gives no cursor to count from.
TEST_F(UnseenLeadTest, NoCountFromOutsideTheWindowOrInsideASequence) {
  ConDefineWindow(kWindow, 0, 5, 11, 14, 50);
  ConAnsiOn(kWindow);
  int toBottom = 0, rows = 0, columns = 0;
  ASSERT_EQ(ConLineFeedsToBottom(kWindow, toBottom, rows, columns), 0);
  EXPECT_EQ(toBottom, 9);
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(columns, 40);

  ConWrite(kWindow, "\x1b[");  // a sequence begun
  EXPECT_LT(ConLineFeedsToBottom(kWindow, toBottom, rows, columns), 0);
  ConWrite(kWindow, "0m");

  ConLocate(kWindow, 1, 1);  // limited to the window
  ConWrite(kWindow, "\x1b[s");
  ConDefineWindow(kWindow, 0, 5, 11, 14, 50);
  ConWrite(kWindow, "\x1b[u");  // saved before: row 5, column 11 still
  ASSERT_EQ(ConLineFeedsToBottom(kWindow, toBottom, rows, columns), 0);
  ConDefineWindow(kWindow, 0, 8, 11, 14, 50);
  ConWrite(kWindow, "\x1b[u");  // now above the window
  EXPECT_LT(ConLineFeedsToBottom(kWindow, toBottom, rows, columns), 0);

  // And PrintLine then prints every line, as from such a cursor it must.
  FillScreen();
  const std::string text = Lines(30, 38);
  PrintEverything(text, 1);
  const Shown everything = Snapshot();
  FillScreen();
  ConDefineWindow(kWindow, 0, 8, 11, 14, 50);
  ConWrite(kWindow, "\x1b[u");
  Session().ConsoleWindow = kWindow;
  PrintLine(text, 0, 1, KeepColor);
  EXPECT_EQ(Snapshot().bytes, everything.bytes);
}

}  // namespace
}  // namespace hunchly
