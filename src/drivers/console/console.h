// The local console driver: the sysop's text screen as video memory (4 pages
// of 80 x 25 cells, character then attribute), two windows with their own
// cursor, attribute and writer (plain, or ANSI-interpreting), scrolling,
// clearing and word wrap. It never touches a device: the terminal view draws
// page 0 at the wait point (terminal_view.h).
//
// Every operation returns 0 or a negative status; outputs are written only
// on success. Positions handed in and out are 1-based screen rows/columns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hunchly {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kVideoPages = 4;
constexpr int kPageBytes = 4096;

struct VideoMemory {
  std::array<std::uint8_t, kVideoPages * kPageBytes> bytes{};
  int segment = 0xB800;
  // The hardware cursor: 0-based row and column, and whether it shows.
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = true;
  // Bumped by every change, so a view can skip drawing an unchanged screen.
  std::uint64_t generation = 0;
  // While a full-width window scrolls, the rows of its rectangle are not
  // moved: they are taken as a ring whose first row lies `shift` rows down.
  // Only the console driver sees them so; Video() puts them back in order
  // before it hands the memory to anyone else.
  struct RolledRows {
    int page = 0, top = 0, bottom = 0;
    int shift = 0;  // 0: every row in its place
  } rolled;

  std::uint8_t Char(int row, int column, int page = 0) const {
    return bytes[static_cast<std::size_t>(page * kPageBytes + 2 * (row * kScreenColumns + column))];
  }
  std::uint8_t Attr(int row, int column, int page = 0) const {
    return bytes[static_cast<std::size_t>(page * kPageBytes + 2 * (row * kScreenColumns + column) +
                                          1)];
  }
};

// The door's video memory, every row in its place.
VideoMemory& Video();

enum class BeepMode { kTones, kBiosBell, kSilent };

int ConDefineWindow(int window, int page, int top, int left, int bottom, int right);
int ConAnsiOn(int window);
int ConAnsiOff(int window);
int ConWrite(int window, std::string_view text);
int ConGetCursor(int window, int& row, int& column);
int ConLocate(int window, int row, int column);
int ConClear(int window);
int ConSetAttr(int window, int attribute);
int ConSetWordWrap(int window, bool on);
int ConSetTabWidth(int window, int width);
void ConSetBeepMode(BeepMode mode);
int ColorAttr(int foreground, int background);

// Where a window's cursor stands among its rows, for a print that counts
// its line feeds: `toBottom`, how many take the cursor from its row to the
// bottom one, `rows` and `columns`, the window's size. Given only while
// cells, CR and LF alone keep the cursor inside the window and every line
// feed on the bottom row scrolls it: the window on the screen, the cursor
// inside it and no ANSI sequence begun; otherwise a negative status.
int ConLineFeedsToBottom(int window, int& toBottom, int& rows, int& columns);
// The cursor to the bottom row's first column, where a text's CR LF on the
// bottom row leaves it.
int ConCursorToBottomLeft(int window);

// Shows or hides the hardware cursor.
void ConShowCursor(bool visible);

// The attribute a window writes with (tests and the status line).
int ConGetAttr(int window);

// Back to the state at program start: windows undefined, video memory blank.
void ConReset();

}  // namespace hunchly
