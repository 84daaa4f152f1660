// The terminal view on a pseudo-terminal, judged by pyte, a terminal
// emulator this project did not write, and the keyboard fed with the bytes
// real terminals send.
#include "drivers/console/terminal_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/console/console.h"
#include "drivers/console/cp437.h"
#include "drivers/console/local_devices.h"
#include "drivers/wait_point.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using namespace std::string_view_literals;

class Pty {
 public:
  Pty(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  int master() const { return master_; }
  int slave() const { return slave_; }

  // What the terminal was sent, up to and including `marker`; a bounded
  // wait per read so that a broken view fails instead of hanging.
  std::string ReadThrough(std::string_view marker) {
    std::string got;
    while (got.find(marker) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Takes what the terminal has been sent so far: writes to a pty are in
  // its buffer once they return.
  std::string Drain() {
    std::string got;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return got;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1, slave_ = -1;
};

// Feeds the bytes to pyte and lists every cell: row, column, code point,
// foreground and background as terminal colour numbers (-1 the default),
// bold, reverse. The first line is the cursor: column, row, hidden. With a
// fourth argument "eager" the emulator wraps as soon as a glyph fills the
// last column, as a terminal with auto margins and without the late wrap
// (xenl) does: one in the bottom right corner scrolls the screen.
constexpr const char* kPyteScript = R"(
import sys, pyte
from pyte import graphics, modes
columns, rows = int(sys.argv[2]), int(sys.argv[3])
class EagerScreen(pyte.Screen):
    def draw(self, data):
        for char in data:
            super().draw(char)
            if self.cursor.x == self.columns and modes.DECAWM in self.mode:
                self.carriage_return()
                self.linefeed()
eager = len(sys.argv) > 4 and sys.argv[4] == "eager"
screen = (EagerScreen if eager else pyte.Screen)(columns, rows)
stream = pyte.ByteStream(screen)
# pyte erases only cells it has stored, so a screen cleared in a colour
# (back colour erase) would keep default cells: store them all first.
for y in range(rows):
    for x in range(columns):
        screen.buffer[y][x] = screen.default_char
stream.feed(open(sys.argv[1], "rb").read())
names = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
def number(colour):
    if colour in names: return names.index(colour)
    if colour in graphics.FG_BG_256: return graphics.FG_BG_256.index(colour)
    return -1
print(screen.cursor.x, screen.cursor.y, int(screen.cursor.hidden))
for y in range(rows):
    for x in range(columns):
        c = screen.buffer[y][x]
        print(y, x, ord(c.data[0]) if c.data else 32, number(c.fg), number(c.bg), int(c.bold),
              int(c.reverse))
)";

struct EmulatedCell {
  int codePoint = 0, foreground = 0, background = 0;
  bool bold = false, reverse = false;
};

struct Emulated {
  int cursorColumn = -1, cursorRow = -1;
  bool cursorHidden = false;
  std::vector<std::vector<EmulatedCell>> cells;
};

Emulated Emulate(const std::string& bytes, int columns, int rows, bool eager = false) {
  test::TempDir dir;
  dir.Write("screen.bin", bytes);
  dir.Write("emulate.py", kPyteScript);
  const std::string command = "/usr/bin/python3 " + dir.File("emulate.py") + " " +
                              dir.File("screen.bin") + " " + std::to_string(columns) + " " +
                              std::to_string(rows) + (eager ? " eager" : "") + " > " +
                              dir.File("cells.txt");
  Emulated e;
  if (std::system(command.c_str()) != 0) return e;
  std::istringstream in(dir.Read("cells.txt"));
  int hidden = 0;
  in >> e.cursorColumn >> e.cursorRow >> hidden;
  e.cursorHidden = hidden != 0;
  e.cells.assign(static_cast<std::size_t>(rows), std::vector<EmulatedCell>(columns));
  int y = 0, x = 0, bold = 0, reverse = 0;
  EmulatedCell c;
  while (in >> y >> x >> c.codePoint >> c.foreground >> c.background >> bold >> reverse) {
    c.bold = bold != 0;
    c.reverse = reverse != 0;
    e.cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c;
  }
  return e;
}

// Terminal colour numbers run red 1, blue 4; the PC's blue 1, red 4.
int TerminalColor(int pc) {
  static constexpr int kColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kColor[pc & 7];
}

void SetCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  const auto at = static_cast<std::size_t>(2 * (row * kScreenColumns + column));
  Video().bytes[at] = character;
  Video().bytes[at + 1] = attribute;
  ++Video().generation;
}

struct Painted {
  int row, column;
  std::uint8_t character, attribute;
};

// Glyphs from every range, control bytes among them, in colours that need
// each kind of pair, and a long run of one cell that must not be sent as a
// repeat.
const std::vector<Painted>& Painting() {
  static const std::vector<Painted> cells = [] {
    std::vector<Painted> v = {
        {0, 0, 0x01, 0x07},  {0, 1, 0x03, 0x0C},   {0, 2, 0x07, 0x1E},  {0, 3, 0x1B, 0x4F},
        {0, 4, 0x0D, 0x70},  {0, 5, 0x9B, 0x2A},   {0, 6, 0xB0, 0x09},  {0, 7, 0xC9, 0x5B},
        {0, 8, 0xDB, 0x8E},  {0, 9, 0xE1, 0x3F},   {0, 10, 0x7F, 0x61}, {0, 11, 'A', 0x08},
        {24, 79, 'Z', 0x1F}, {12, 40, 0xFE, 0x74},
    };
    for (int column = 10; column < 40; ++column) v.push_back({5, column, 0xCD, 0x1B});
    return v;
  }();
  return cells;
}

// Terminal descriptions that claim only what pyte implements: it has no
// scrolling by a count (SU, SD), and it reads the bright 9x colours as bold,
// so the 16-colour one sets colours as 38;5;n to keep all sixteen apart.
constexpr const char* kTestTerminals =
    "hunchly-8|xterm as pyte follows it,\n"
    "\tindn@, rin@, use=xterm,\n"
    "hunchly-16|xterm-256color as pyte follows it,\n"
    "\tsetaf=\\E[38;5;%p1%dm, setab=\\E[48;5;%p1%dm, indn@, rin@, use=xterm-256color,\n"
    // Auto margins without the late wrap: a glyph in the bottom right corner
    // would scroll. With the margins switch, then with only an insert mode,
    // then only the insert of one blank, then neither.
    "hunchly-eager|xterm wrapping at once,\n"
    "\txenl@, use=hunchly-8,\n"
    "hunchly-eager-insert|xterm wrapping at once without a margins switch,\n"
    "\tsmam@, rmam@, use=hunchly-eager,\n"
    "hunchly-eager-ich1|xterm wrapping at once without an insert mode,\n"
    "\tsmir@, rmir@, ich1=\\E[@, use=hunchly-eager-insert,\n"
    "hunchly-eager-stuck|xterm wrapping at once that cannot insert,\n"
    "\tich1@, ich@, use=hunchly-eager-ich1,\n"
    "hunchly-mono|xterm without colours,\n"
    "\tcolors@, pairs@, setaf@, setab@, setf@, setb@, op@, use=hunchly-8,\n"
    // Colours numbered as the PC numbers them, blue 1 and red 4.
    "hunchly-pc|xterm with setf and setb,\n"
    "\tsetaf@, setab@,\n"
    "\tsetf=\\E[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m,\n"
    "\tsetb=\\E[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m,\n"
    "\tuse=hunchly-8,\n"
    // No scrolling region, and a cursor address that is not the usual one,
    // with padding that must not reach the terminal.
    "hunchly-plain|xterm without a scrolling region,\n"
    "\tcsr@, cup=\\E[%i%p1%d;%p2%df$<2>, use=hunchly-8,\n"
    "hunchly-nocup|xterm that cannot address the cursor,\n"
    "\tcup@, use=hunchly-8,\n";

class TerminalViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/hunchly-terminfo-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    terminfo_ = folder;
    const std::string source = terminfo_ + "/test.src";
    std::ofstream(source) << kTestTerminals;
    const std::string tic = "tic -x -o " + terminfo_ + " " + source;
    ASSERT_EQ(std::system(tic.c_str()), 0);
    ::setenv("TERMINFO", terminfo_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("TERMINFO");
    std::error_code ignored;
    std::filesystem::remove_all(terminfo_, ignored);
  }
  void SetUp() override { ConReset(); }
  void TearDown() override {
    SetView(nullptr);
    SetKeyboard(nullptr);
    SetBeforeWaitHook(nullptr);
    ConReset();
  }

  static inline std::string terminfo_;
};

// Video memory drawn on `view`, and what reached the terminal for it: all
// up to the bell rung after the frame.
std::string Frame(TerminalView& view, Pty& pty) {
  view.Present(Video());
  view.Bell();
  return pty.ReadThrough("\a");
}

struct TerminalCase {
  const char* name;
  const char* type;
  bool sixteenColors;
};

TEST_F(TerminalViewTest, AnEmulatorShowsTheGlyphsColoursAndCursorOfVideoMemory) {
  for (const TerminalCase& t : {TerminalCase{"8 colours", "hunchly-8", false},
                                TerminalCase{"16 colours", "hunchly-16", true}}) {
    SCOPED_TRACE(t.name);
    ConReset();
    for (const Painted& p : Painting()) SetCell(p.row, p.column, p.character, p.attribute);
    Video().cursorRow = 12;
    Video().cursorColumn = 41;
    Pty pty(25, 80);
    auto view = TerminalView::Open(pty.slave(), pty.slave(), t.type);
    ASSERT_NE(view, nullptr);
    const std::string sent = Frame(*view, pty);
    ASSERT_EQ(sent.back(), '\a');
    // The only bell is ours; the stored 7 and 27 went out as glyphs.
    EXPECT_EQ(sent.find('\a'), sent.size() - 1);

    const Emulated e = Emulate(sent, 80, 25);
    ASSERT_EQ(e.cells.size(), 25u);
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const std::uint8_t character = Video().Char(row, column);
        const std::uint8_t attribute = Video().Attr(row, column);
        const EmulatedCell& c =
            e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
        EXPECT_EQ(c.codePoint, static_cast<int>(Cp437Glyph(character)));
        const int foreground = attribute & 0x0F;
        const bool bright = (foreground & 8) != 0;
        if (foreground == 0x08 && !t.sixteenColors) {
          EXPECT_EQ(c.foreground, 7);  // dark grey drawn as dim white
        } else {
          EXPECT_EQ(c.foreground, TerminalColor(foreground) + (t.sixteenColors && bright ? 8 : 0));
          EXPECT_EQ(c.bold, !t.sixteenColors && bright);
        }
        EXPECT_EQ(c.background, TerminalColor(attribute >> 4));
      }
    }
    EXPECT_EQ(e.cursorRow, 12);
    EXPECT_EQ(e.cursorColumn, 41);
    EXPECT_FALSE(e.cursorHidden);
  }
}

// The door's layout of page 0: an ANSI window of 23 rows that scrolls, and
// below it a status line of two rows given `status`.
void ScrollingWindowAndStatusLine(const std::string& status) {
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 23, 80), 0);
  ASSERT_EQ(ConDefineWindow(2, 0, 24, 1, 25, 80), 0);
  ASSERT_EQ(ConAnsiOn(1), 0);
  ASSERT_EQ(ConWrite(2, status), 0);
}

TEST_F(TerminalViewTest, ScrolledFramesEndAsTheEmulatorsScreen) {
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
  ASSERT_NE(view, nullptr);
  ASSERT_NO_FATAL_FAILURE(ScrollingWindowAndStatusLine("\x1b[1;37;44m Status line"));
  std::string sent;
  for (int line = 0; line < 60; ++line) {
    const std::string text = "\x1b[" + std::to_string(31 + line % 7) + "mLine " +
                             std::to_string(line) + " \xb1\xb1\xb1 " + std::string(line % 50, '=');
    ASSERT_EQ(ConWrite(1, text + "\r\n"), 0);
    if (line % 3 == 0) {
      sent += Frame(*view, pty);
    }
  }
  sent += Frame(*view, pty);

  const Emulated e = Emulate(sent, 80, 25);
  ASSERT_EQ(e.cells.size(), 25u);
  int wrong = 0;
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column)
      if (e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].codePoint !=
          static_cast<int>(Cp437Glyph(Video().Char(row, column))))
        ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(e.cursorRow, Video().cursorRow);
  EXPECT_EQ(e.cursorColumn, Video().cursorColumn);
}

// Cells of page 0 the emulator shows otherwise (glyph, colours, bold) on a
// terminal of sixteen colours.
int WronglyShownCells(const Emulated& e) {
  if (e.cells.size() != static_cast<std::size_t>(kScreenRows)) return kScreenRows * kScreenColumns;
  int wrong = 0;
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column) {
      const EmulatedCell& c =
          e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      const std::uint8_t attribute = Video().Attr(row, column);
      const int foreground = TerminalColor(attribute & 7) + ((attribute & 8) != 0 ? 8 : 0);
      if (c.codePoint != static_cast<int>(Cp437Glyph(Video().Char(row, column))) ||
          c.foreground != foreground || c.background != TerminalColor(attribute >> 4) || c.bold)
        ++wrong;
    }
  return wrong;
}

// The emulator's screen after `sent` is video memory: every cell in its
// colours, and the cursor where video memory has it.
void ExpectShowsVideoMemory(const std::string& sent) {
  const Emulated e = Emulate(sent, 80, 25);
  EXPECT_EQ(WronglyShownCells(e), 0);
  EXPECT_EQ(e.cursorRow, Video().cursorRow);
  EXPECT_EQ(e.cursorColumn, Video().cursorColumn);
}

enum class Colors { kNone, kEight, kSixteen };

// The cell pyte should show for a video memory cell on a terminal of the
// given colours.
EmulatedCell ExpectedCell(std::uint8_t character, std::uint8_t attribute, Colors colors) {
  const int foreground = attribute & 0x0F, background = (attribute >> 4) & 7;
  const bool bright = (foreground & 8) != 0;
  EmulatedCell c;
  c.codePoint = static_cast<int>(Cp437Glyph(character));
  switch (colors) {
    case Colors::kNone:
      c.foreground = c.background = -1;
      c.bold = bright;
      c.reverse = background != 0;
      break;
    case Colors::kEight:
      c.foreground = TerminalColor(foreground);
      c.background = TerminalColor(background);
      c.bold = bright;
      if ((foreground & 7) == 0 && background == 0) {
        c.foreground = 7;  // dark grey as dim white, black on black as a blank
        c.bold = false;
        if (!bright) c.codePoint = ' ';
      }
      break;
    case Colors::kSixteen:
      c.foreground = TerminalColor(foreground) + (bright ? 8 : 0);
      c.background = TerminalColor(background);
      break;
  }
  return c;
}

// Cells of page 0 the emulator shows otherwise than `colors` draws them,
// but for those `skip` names.
int CellsShownOtherwise(const Emulated& e, Colors colors,
                        const std::function<bool(int, int)>& skip = nullptr) {
  if (e.cells.size() != static_cast<std::size_t>(kScreenRows)) return kScreenRows * kScreenColumns;
  int wrong = 0;
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column) {
      if (skip && skip(row, column)) continue;
      const EmulatedCell& c =
          e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      const EmulatedCell x =
          ExpectedCell(Video().Char(row, column), Video().Attr(row, column), colors);
      if (c.codePoint != x.codePoint || c.foreground != x.foreground ||
          c.background != x.background || c.bold != x.bold || c.reverse != x.reverse) {
        if (wrong < 5)
          ADD_FAILURE() << "row " << row << " column " << column << ": shown " << c.codePoint << " "
                        << c.foreground << "/" << c.background << " bold " << c.bold << " reverse "
                        << c.reverse << ", expected " << x.codePoint << " " << x.foreground << "/"
                        << x.background << " bold " << x.bold << " reverse " << x.reverse;
        ++wrong;
      }
    }
  return wrong;
}

struct TerminalKind {
  const char* type;
  Colors colors;
  bool eager;             // wraps as soon as the last column is drawn
  bool bottomRightShown;  // the terminal can show that cell without scrolling
};

// On terminals that differ in what the frames must get right, a screen with
// attributes changing from cell to cell (bold on and off, colours only,
// blink, reverse) up to the bottom right corner; a window that scrolls by a
// screenful and by a few lines beside a status row, with or without a
// scrolling region; then the bottom right cell alone. After every frame the
// emulator shows every cell of video memory and the cursor; on a terminal
// that wraps at once nothing has scrolled the screen.
TEST_F(TerminalViewTest, EachKindOfTerminalShowsEveryFrameAsVideoMemory) {
  const TerminalKind kinds[] = {
      {"hunchly-8", Colors::kEight, false, true},
      {"hunchly-16", Colors::kSixteen, false, true},
      {"hunchly-mono", Colors::kNone, false, true},
      {"hunchly-pc", Colors::kEight, false, true},
      {"hunchly-plain", Colors::kEight, false, true},
      {"hunchly-eager", Colors::kEight, true, true},
      {"hunchly-eager-insert", Colors::kEight, true, true},
      {"hunchly-eager-ich1", Colors::kEight, true, true},
      {"hunchly-eager-stuck", Colors::kEight, true, false},
  };
  for (const TerminalKind& kind : kinds) {
    SCOPED_TRACE(kind.type);
    ConReset();
    for (const Painted& p : Painting()) SetCell(p.row, p.column, p.character, p.attribute);
    static constexpr std::uint8_t kAttributes[] = {0x07, 0x0F, 0x07, 0x1F, 0x14, 0x8C, 0x0C,
                                                   0x70, 0x7F, 0x08, 0x00, 0x4E, 0xCE, 0x2A};
    for (int column = 0; column < kScreenColumns; ++column)
      SetCell(24, column, static_cast<std::uint8_t>('a' + column % 26),
              kAttributes[static_cast<std::size_t>(column) % std::size(kAttributes)]);
    Video().cursorRow = 12;
    Video().cursorColumn = 41;
    Pty pty(25, 80);
    auto view = TerminalView::Open(pty.slave(), pty.slave(), kind.type);
    ASSERT_NE(view, nullptr);
    const auto skip = [&kind](int row, int column) {
      return !kind.bottomRightShown && row == 24 && column == 79;
    };
    std::string sent;
    const auto check = [&](const char* step) {
      SCOPED_TRACE(step);
      sent += Frame(*view, pty);
      EXPECT_EQ(sent.find("$<"), std::string::npos);
      const Emulated e = Emulate(sent, 80, 25, kind.eager);
      EXPECT_EQ(CellsShownOtherwise(e, kind.colors, skip), 0);
      EXPECT_EQ(e.cursorRow, Video().cursorRow);
      EXPECT_EQ(e.cursorColumn, Video().cursorColumn);
    };
    check("painted");

    ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 22, 80), 0);
    ASSERT_EQ(ConAnsiOn(1), 0);
    int line = 0;
    const auto lines = [&line](int count) {
      for (int i = 0; i < count; ++i, ++line)
        ConWrite(1, "\x1b[" + std::to_string(31 + line % 7) + ";4" + std::to_string(line % 8) +
                        (line % 3 == 0 ? ";1" : "") + "mLine " + std::to_string(line) + " " +
                        std::string(static_cast<std::size_t>(line % 40), '\xb1') + "\r\n");
    };
    lines(30);
    check("a screenful");
    lines(3);
    SetCell(23, 5, 'S', 0x3E);
    check("three lines and the status row");
    SetCell(24, 79, 'Q', 0x5A);
    check("the bottom right cell");
    SetCell(24, 78, 'R', 0x2F);
    SetCell(24, 79, 'T', 0x1B);
    check("the last two cells");
  }
}

// Handed to the shell, the terminal is left with normal attributes, the
// cursor shown at the bottom left (ncurses moves it there without knowing
// where the frames left it); whatever the shell then puts on the screen,
// the frame after it draws every cell anew.
TEST_F(TerminalViewTest, AfterTheShellTheWholeScreenIsDrawnAnew) {
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column)
      SetCell(row, column, static_cast<std::uint8_t>('A' + (row + 2 * column) % 26),
              static_cast<std::uint8_t>(0x10 * (row % 8) + 0x0F));
  Video().cursorRow = 3;
  Video().cursorColumn = 7;
  Video().cursorVisible = false;
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
  ASSERT_NE(view, nullptr);
  std::string sent = Frame(*view, pty);
  view->Suspend();
  sent += pty.Drain();
  {
    // What the shell then writes starts in the shell's attributes.
    const Emulated e = Emulate(sent + "x", 80, 25);
    ASSERT_EQ(e.cells.size(), 25u);
    EXPECT_EQ(e.cursorRow, 24);
    EXPECT_EQ(e.cursorColumn, 1);
    EXPECT_FALSE(e.cursorHidden);
    const EmulatedCell& typed = e.cells[24][0];
    EXPECT_EQ(typed.codePoint, 'x');
    EXPECT_EQ(typed.foreground, -1);
    EXPECT_EQ(typed.background, -1);
    EXPECT_FALSE(typed.bold);
  }
  sent += "\x1b[1;31;44m\x1b[2J\x1b[5;5Hthe shell was here\x1b[m\r\n$ ";
  view->Resume();
  // Nothing changed in video memory meanwhile: the screen is drawn all the same.
  sent += Frame(*view, pty);
  const Emulated e = Emulate(sent, 80, 25);
  EXPECT_EQ(CellsShownOtherwise(e, Colors::kEight), 0);
  EXPECT_EQ(e.cursorRow, 3);
  EXPECT_EQ(e.cursorColumn, 7);
  EXPECT_TRUE(e.cursorHidden);
}

// Between frames the window scrolls a few lines, more than half its rows, or
// not at all while one cell in the middle of a row changes; the status rows
// below it change too. After every frame the emulator shows every cell of
// video memory, in its colours, and the cursor.
TEST_F(TerminalViewTest, EveryFrameAfterScrollsAndSmallChangesShowsVideoMemory) {
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-16");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 22, 80), 0);
  ASSERT_EQ(ConDefineWindow(2, 0, 23, 1, 25, 80), 0);
  ASSERT_EQ(ConAnsiOn(1), 0);
  ASSERT_EQ(ConAnsiOn(2), 0);
  int line = 0;
  const auto lines = [&line](int count) {
    for (int i = 0; i < count; ++i, ++line)
      ConWrite(1, "\x1b[" + std::to_string(31 + line % 7) + ";4" + std::to_string(line % 8) +
                      "mLine " + std::to_string(line) + " " +
                      std::string(static_cast<std::size_t>(line % 40), '\xb1') + "\r\n");
  };
  const auto status = [](const char* text) {
    ConWrite(2, std::string("\x1b[1;1H\x1b[1;33;41m") + text + "\x1b[K");
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a screenful and the status row", [&] { lines(30), status("Status one"); }},
      {"two lines", [&] { lines(2); }},
      {"three lines and the status row", [&] { lines(3), status("Status two"); }},
      {"one cell in the middle of a row", [] { ConWrite(1, "\x1b[s\x1b[5;40H\x1b[1;32mX\x1b[u"); }},
      {"more than half the rows", [&] { lines(15); }},
      {"a line and a cell above it", [&] { lines(1), ConWrite(1, "\x1b[s\x1b[3;10HY\x1b[u"); }},
  };
  std::string sent;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    sent += Frame(*view, pty);
    ExpectShowsVideoMemory(sent);
  }
}

// A caller's line of typing, key by key with a frame after each, as the
// door echoes: digits, backspaces that erase, a colour change now and then,
// and line ends that scroll the window. Every frame sends only what changed,
// and after all of them the emulator still shows every cell of video memory.
TEST_F(TerminalViewTest, TheScreenAfterManyEchoedKeysIsVideoMemory) {
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-16");
  ASSERT_NE(view, nullptr);
  ASSERT_NO_FATAL_FAILURE(ScrollingWindowAndStatusLine("\x1b[1;37;44m Status line\x1b[K"));
  ASSERT_EQ(ConWrite(1, "\x1b[1;36mYour guess: "), 0);
  std::string sent = Frame(*view, pty);
  std::size_t largestEcho = 0;
  for (int key = 0; key < 600; ++key) {
    std::string echo = key % 7 == 3 ? "\b \b" : std::string(1, static_cast<char>('0' + key % 10));
    if (key % 97 == 50) echo = "\x1b[" + std::to_string(31 + key % 7) + "m" + echo;
    if (key % 61 == 60) echo = "\r\nYour guess: ";
    ASSERT_EQ(ConWrite(1, echo), 0);
    const std::string frame = Frame(*view, pty);
    ASSERT_FALSE(frame.empty());
    if (echo.size() <= 3) largestEcho = std::max(largestEcho, frame.size());
    sent += frame;
  }
  // A key's frame is the cell and the cursor, not a row or the screen.
  EXPECT_LT(largestEcho, 80u);
  ExpectShowsVideoMemory(sent);
}

TEST_F(TerminalViewTest, OnlyANewGenerationIsDrawn) {
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
  ASSERT_NE(view, nullptr);
  Frame(*view, pty);
  Video().bytes[0] = 'Q';  // changed behind the generation's back
  EXPECT_EQ(Frame(*view, pty), "\a");
  ++Video().generation;
  const std::string sent = Frame(*view, pty);
  EXPECT_NE(sent.find('Q'), std::string::npos);
}

TEST_F(TerminalViewTest, ASmallTerminalShowsTheTopLeftThatFits) {
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column)
      SetCell(row, column, static_cast<std::uint8_t>('a' + (row + column) % 26), 0x07);
  Video().cursorRow = 20;  // below the terminal: not shown
  Pty pty(10, 40);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
  ASSERT_NE(view, nullptr);
  const Emulated e = Emulate(Frame(*view, pty), 40, 10);
  ASSERT_EQ(e.cells.size(), 10u);
  int wrong = 0;
  for (int row = 0; row < 10; ++row)
    for (int column = 0; column < 40; ++column)
      if (row != 9 || column != 39)  // the last cell is the emulator's to scroll or not
        if (e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].codePoint !=
            'a' + (row + column) % 26)
          ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(e.cursorHidden);
}

// The test process is not in the pty's session, so it raises the signal the
// kernel would send its foreground group. The installed view asks ncurses
// for keys only when they may wait: the resize is one, whatever the wait saw.
TEST_F(TerminalViewTest, AResizedTerminalIsDrawnWholeInItsNewSize) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "opened");
    ConReset();
    for (int row = 0; row < kScreenRows; ++row)
      for (int column = 0; column < kScreenColumns; ++column)
        SetCell(row, column, static_cast<std::uint8_t>('A' + (row * 3 + column) % 26), 0x1E);
    Video().cursorRow = 22;
    Video().cursorColumn = 70;
    Pty pty(10, 40);
    std::shared_ptr<TerminalView> opened;
    if (installed) {
      ::setenv("TERM", "hunchly-8", 1);
      ASSERT_TRUE(InstallTerminalView(pty.slave(), pty.slave()));
    } else {
      opened = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
      ASSERT_NE(opened, nullptr);
    }
    ScreenView& view = installed ? View() : *opened;
    Keyboard& keys = installed ? LocalKeyboard() : *opened;
    view.Present(Video());
    EXPECT_EQ(keys.Poll(), "");
    view.Bell();
    pty.ReadThrough("\a");

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &size), 0);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    EXPECT_EQ(keys.Poll(), "");  // ncurses reports the resize as a key, which is no key
    view.Present(Video());
    view.Bell();
    const Emulated e = Emulate(pty.ReadThrough("\a"), 80, 25);
    ASSERT_EQ(e.cells.size(), 25u);
    int wrong = 0;
    for (int row = 0; row < kScreenRows; ++row)
      for (int column = 0; column < kScreenColumns; ++column) {
        const EmulatedCell& c =
            e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        if (c.codePoint != 'A' + (row * 3 + column) % 26 || c.background != 4) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(e.cursorRow, 22);
    EXPECT_EQ(e.cursorColumn, 70);
    EXPECT_FALSE(e.cursorHidden);
    if (installed) {
      RemoveWakeSource(pty.slave());
      SetView(nullptr);
      SetKeyboard(nullptr);
      SetBeforeWaitHook(nullptr);
    }
  }
}

TEST_F(TerminalViewTest, KeysArriveAsPcKeyTexts) {
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "xterm");
  ASSERT_NE(view, nullptr);
  struct Key {
    std::string_view sent, text;
  };
  // xterm's own sequences (its terminfo entry) for the keys.
  const std::vector<Key> keys = {
      {"\x1b[21~", "\0\x44"sv},
      {"\x1bOR", "\0\x3d"sv},
      {"\x1bOS", "\0\x3e"sv},
      {"\x1b[15~", "\0\x3f"sv},
      {"\x1b[18~", "\0\x41"sv},
      {"\x1b[19~", "\0\x42"sv},
      {"\x1b"
       "x",
       "\0\x2d"sv},
      {"\x1b"
       "n",
       "\0\x31"sv},
      {"\x7f", "\b"},
      {"\b", "\b"},
      {"\r", "\r"},
      {"\x1bOM", "\r"},
      {"q", "q"},
      {"\x03", "\x03"},
      {"\xc3\xa9", "\x82"},
      {"\x1bOA", "\0\x48"sv},
      {"\x1b[1;2P", ""},
      {"\x1b"
       "1",
       "\x1b"},
      {"", "1"},
      {"\x1b", "\x1b"},
  };
  std::string typed;
  std::vector<std::string> expected;
  for (const Key& k : keys) {
    typed += k.sent;
    if (!k.text.empty()) expected.emplace_back(k.text);
  }
  pty.Type(typed);
  std::vector<std::string> got;
  while (got.size() < expected.size()) {
    std::string key = view->Poll();
    if (!key.empty()) {
      got.push_back(key);
      continue;
    }
    pollfd p{pty.slave(), POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(view->Poll(), "");
}

bool Canonical(int fd) {
  termios modes{};
  return ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

TEST_F(TerminalViewTest, TheTerminalIsHandedBackInItsNormalMode) {
  Pty pty(25, 80);
  ASSERT_TRUE(Canonical(pty.slave()));
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "xterm");
  ASSERT_NE(view, nullptr);
  view->Present(Video());
  EXPECT_FALSE(Canonical(pty.slave()));
  view->Suspend();
  EXPECT_TRUE(Canonical(pty.slave()));
  view->Resume();
  EXPECT_FALSE(Canonical(pty.slave()));
  RestoreTerminalForExit();
  EXPECT_TRUE(Canonical(pty.slave()));
  RestoreTerminalForExit();
  EXPECT_TRUE(Canonical(pty.slave()));
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// The terminal starts in modes of the sysop's own (no echo of control
// characters, a different erase key, flow control off, a slow line):
// whatever the door changes while it has the terminal, exactly those come
// back for the shell and at the end, and the door's are taken again after
// the shell. In the door's modes every key reaches the door as typed, a
// read never waits, and a line feed sent is only a line feed.
TEST_F(TerminalViewTest, TheSysopsOwnModesComeBackExactly) {
  Pty pty(25, 80);
  termios own{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &own), 0);
  own.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  own.c_iflag &= ~static_cast<tcflag_t>(IXON);
  own.c_iflag |= IXANY;
  own.c_cc[VERASE] = '\b';
  own.c_cc[VMIN] = 3;
  ::cfsetspeed(&own, B2400);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &own), 0);
  ASSERT_EQ(::tcgetattr(pty.slave(), &own), 0);

  const auto expectDoorModes = [&pty](const char* when) {
    SCOPED_TRACE(when);
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_iflag & (IXON | ICRNL | INLCR | IGNCR | BRKINT), 0u);
    EXPECT_EQ(now.c_oflag & ONLCR, 0u);
    EXPECT_EQ(now.c_cc[VMIN], 0);
    EXPECT_EQ(now.c_cc[VTIME], 0);
  };
  const auto expectOwnModes = [&pty, &own](const char* when) {
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &now), 0);
    EXPECT_TRUE(SameModes(now, own)) << when;
  };
  {
    auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
    ASSERT_NE(view, nullptr);
    expectDoorModes("opened");
    // Typed as they are: interrupt, suspend, stop, start, Enter.
    pty.Type("\x03\x1a\x13\x11\r");
    std::vector<std::string> got;
    while (got.size() < 5) {
      std::string key = view->Poll();
      if (!key.empty()) {
        got.push_back(key);
        continue;
      }
      pollfd p{pty.slave(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"\x03", "\x1a", "\x13", "\x11", "\r"}));
    view->Present(Video());
    view->Suspend();
    expectOwnModes("handed to the shell");
    view->Resume();
    expectDoorModes("back from the shell");
    RestoreTerminalForExit();
    expectOwnModes("at the exit");
  }
  expectOwnModes("after the view went");
  {
    auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
    ASSERT_NE(view, nullptr);
  }
  expectOwnModes("after a view that only opened");
}

// Where the terminal reports no size (a line that never says), the frames
// follow $LINES and $COLUMNS, else the terminal's description (24 x 80).
TEST_F(TerminalViewTest, WithoutAReportedSizeTheEnvironmentThenTheDescriptionGiveIt) {
  struct SizeCase {
    const char* lines;
    const char* columns;
    int rowsShown, columnsShown;
  };
  for (const SizeCase& c : {SizeCase{"25", "80", 25, 80}, SizeCase{"12", "30", 12, 30},
                            SizeCase{nullptr, nullptr, 24, 80}}) {
    SCOPED_TRACE(c.lines == nullptr ? "described" : c.lines);
    ConReset();
    for (int row = 0; row < kScreenRows; ++row)
      for (int column = 0; column < kScreenColumns; ++column)
        SetCell(row, column, static_cast<std::uint8_t>('a' + (row + column) % 26), 0x07);
    if (c.lines != nullptr) {
      ::setenv("LINES", c.lines, 1);
      ::setenv("COLUMNS", c.columns, 1);
    } else {
      ::unsetenv("LINES");
      ::unsetenv("COLUMNS");
    }
    Pty pty(0, 0);
    auto view = TerminalView::Open(pty.slave(), pty.slave(), "hunchly-8");
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    ASSERT_NE(view, nullptr);
    const Emulated e = Emulate(Frame(*view, pty), 80, 25);
    ASSERT_EQ(e.cells.size(), 25u);
    int wrong = 0;
    for (int row = 0; row < kScreenRows; ++row)
      for (int column = 0; column < kScreenColumns; ++column) {
        // The last cell is the emulator's to scroll or not.
        if (row == c.rowsShown - 1 && column == c.columnsShown - 1) continue;
        const bool shown = row < c.rowsShown && column < c.columnsShown;
        const int expected = shown ? 'a' + (row + column) % 26 : ' ';
        if (e.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].codePoint !=
            expected)
          ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(TerminalViewTest, TheEmergencyRestorePutsModesAndScreenBack) {
  Pty pty(25, 80);
  auto view = TerminalView::Open(pty.slave(), pty.slave(), "xterm");
  ASSERT_NE(view, nullptr);
  view->Present(Video());
  ASSERT_FALSE(Canonical(pty.slave()));
  // Opening leaves the alternate screen once too: only what the restore
  // sends counts.
  pty.Drain();
  EmergencyRestoreTerminal();
  EXPECT_TRUE(Canonical(pty.slave()));
  const std::string sent = pty.ReadThrough("\x1b[?1049l");
  EXPECT_NE(sent.find("\x1b[?1049l"), std::string::npos);  // off the alternate screen
  EXPECT_NE(sent.find("\x1b[?25h"), std::string::npos);    // cursor shown
}

TEST_F(TerminalViewTest, WithoutATerminalTheNullDevicesStay) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(TerminalView::Open(fds[0], fds[1]), nullptr);
  EXPECT_FALSE(InstallTerminalView(fds[0], fds[1]));
  EXPECT_EQ(LocalKeyboard().Poll(), "");
  View().Bell();
  ::close(fds[0]);
  ::close(fds[1]);
  Pty pty(25, 80);
  EXPECT_EQ(TerminalView::Open(pty.slave(), pty.slave(), "no-such-terminal"), nullptr);
  // Cells cannot be placed on a terminal that cannot address the cursor.
  EXPECT_EQ(TerminalView::Open(pty.slave(), pty.slave(), "hunchly-nocup"), nullptr);
  EXPECT_TRUE(Canonical(pty.slave()));
}

TEST_F(TerminalViewTest, InstalledItDrawsAtTheWaitPointRingsAndReadsKeys) {
  Pty pty(25, 80);
  ::setenv("TERM", "hunchly-8", 1);
  ASSERT_TRUE(InstallTerminalView(pty.slave(), pty.slave()));
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 25, 80), 0);
  ASSERT_EQ(ConWrite(1, "Hello"), 0);
  ConSetBeepMode(BeepMode::kBiosBell);
  pty.Type("k");
  WaitForActivity(5.0);  // the typed key ends the wait; the screen is drawn before it
  EXPECT_EQ(LocalKeyboard().Poll(), "k");
  ASSERT_EQ(ConWrite(1, "\a"), 0);
  const Emulated e = Emulate(pty.ReadThrough("\a"), 80, 25);
  ASSERT_EQ(e.cells.size(), 25u);
  std::string shown;
  for (int column = 0; column < 5; ++column)
    shown += static_cast<char>(e.cells[0][static_cast<std::size_t>(column)].codePoint);
  EXPECT_EQ(shown, "Hello");
  RemoveWakeSource(pty.slave());
}

// Once ncurses has found no key, the installed keyboard does not ask it
// again (a poll() of the terminal at every pass of a key loop, the caller's
// keys among them) until a wait has seen the terminal readable; keys typed
// meanwhile wait for that wait, which ends at once for them, and then all
// come, a function key's sequence among them, before it stops asking again.
TEST_F(TerminalViewTest, TheInstalledKeyboardLooksOnlyAfterAWaitSawTheTerminalReadable) {
  Pty pty(25, 80);
  ::setenv("TERM", "hunchly-8", 1);
  ASSERT_TRUE(InstallTerminalView(pty.slave(), pty.slave()));
  EXPECT_EQ(LocalKeyboard().Poll(), "");
  pty.Type("ab\x1b[21~");
  pollfd p{pty.slave(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);  // the keys are there
  EXPECT_EQ(LocalKeyboard().Poll(), "");
  WaitForActivity(5.0);  // ends at once: the terminal is readable
  EXPECT_EQ(LocalKeyboard().Poll(), "a");
  EXPECT_EQ(LocalKeyboard().Poll(), "b");
  EXPECT_EQ(LocalKeyboard().Poll(), "\0\x44"sv);
  EXPECT_EQ(LocalKeyboard().Poll(), "");
  pty.Type("c");
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(LocalKeyboard().Poll(), "");
  WaitForActivity(5.0);
  EXPECT_EQ(LocalKeyboard().Poll(), "c");
  RemoveWakeSource(pty.slave());
}

}  // namespace
}  // namespace hunchly
