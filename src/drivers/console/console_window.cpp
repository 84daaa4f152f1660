#include "drivers/console/console_window.h"

#include <algorithm>
#include <array>

#include "drivers/console/video_memory.h"

namespace hunchly {

namespace {

constexpr std::uint8_t Byte(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

int OffsetAt(const ConWindow& w, int row, int column) {
  return CellOffset(w.page, row, column);
}

VideoCell Blank(const ConWindow& w) {
  return {kBlankChar, w.attribute};
}

void NewLine(ConWindow& w, VideoMemory& video) {
  w.column = w.left;
  LineFeed(w, video);
}

// The last word on the row goes down with the line, so that it is not split
// at the edge. The word is taken before the line feed: if the window is a
// single row, the scroll blanks it, and it must still arrive on the new row.
void WrapWord(ConWindow& w, VideoMemory& video) {
  int blank = -1;
  for (int column = w.right; column > w.left; --column) {
    if (LoadCell(video, OffsetAt(w, w.row, column)).character == kBlankChar) {
      blank = column;
      break;
    }
  }
  if (blank < 0) {
    NewLine(w, video);
    return;
  }
  const int length = w.right - blank;
  std::array<VideoCell, 256> word;
  for (int i = 0; i < length; ++i)
    word[static_cast<std::size_t>(i)] = LoadCell(video, OffsetAt(w, w.row, blank + 1 + i));

  const int oldRow = w.row;
  const bool scrolls = w.row == w.bottom;
  LineFeed(w, video);
  // A scroll has carried the old cells up one row, or out of a one-row window.
  const int wordRow = scrolls ? oldRow - 1 : oldRow;
  if (!scrolls || wordRow >= w.top)
    for (int i = 0; i < length; ++i)
      StoreCell(video, OffsetAt(w, wordRow, blank + 1 + i), Blank(w));
  for (int i = 0; i < length; ++i)
    StoreCell(video, OffsetAt(w, w.row, w.left + i), word[static_cast<std::size_t>(i)]);
  w.column = Byte(w.left + length);
}

}  // namespace

void StoreAtCursor(ConWindow& w, VideoMemory& video, std::uint8_t character) {
  StoreCellsInRow(video, w.page, w.row, w.column, &character, 1, w.attribute);
}

std::size_t StoreRunAtCursor(ConWindow& w, VideoMemory& video, const std::uint8_t* characters,
                             std::size_t count) {
  const int room = w.right - w.column;
  if (room <= 0) return 0;
  const std::size_t stored = std::min(count, static_cast<std::size_t>(room));
  StoreCellsInRow(video, w.page, w.row, w.column, characters, stored, w.attribute);
  w.column = Byte(w.column + static_cast<int>(stored));
  return stored;
}

void AdvanceAfterCharacter(ConWindow& w, VideoMemory& video, std::uint8_t character) {
  const int next = w.column + 1;
  if (next <= w.right) {
    w.column = Byte(next);
  } else if (w.wordWrap && character != kBlankChar) {
    WrapWord(w, video);
  } else {
    NewLine(w, video);
  }
}

void CarriageReturn(ConWindow& w) {
  w.column = w.left;
}

void Backspace(ConWindow& w) {
  if (w.column > w.left) --w.column;
}

// Only the bottom row scrolls: a cursor put below the window by ESC [u goes
// on down, as the record's 8-bit row does.
void LineFeed(ConWindow& w, VideoMemory& video) {
  if (w.row == w.bottom)
    ScrollOneLine(video, w.page, w.top, w.left, w.bottom, w.right, w.attribute);
  else
    w.row = Byte(w.row + 1);
}

// Tab stops lie every tab-width columns from the window's left edge, so a
// window that does not start in column 1 still lines up its own columns. A
// width of 0 has no stops, and the tab does nothing.
void Tab(ConWindow& w, VideoMemory& video) {
  if (w.tabWidth == 0) return;
  const int offset = w.column - w.left;
  const int stop = offset < 0 ? w.left : w.left + (offset / w.tabWidth + 1) * w.tabWidth;
  if (stop > w.right)
    NewLine(w, video);
  else
    w.column = Byte(stop);
}

void ClearWindow(ConWindow& w, VideoMemory& video) {
  ScrollUp(video, w.page, w.top, w.left, w.bottom, w.right, 0, w.attribute);
  w.row = w.top;
  w.column = w.left;
}

void EraseToRightEdge(const ConWindow& w, VideoMemory& video) {
  for (int column = w.column; column <= w.right; ++column)
    StoreCell(video, OffsetAt(w, w.row, column), Blank(w));
}

void Locate(ConWindow& w, int row, int column) {
  // Lower limit first, then the upper one, so that even a window with its
  // corners crossed gives one definite answer.
  if (row < w.top) row = w.top;
  if (row > w.bottom) row = w.bottom;
  if (column < w.left) column = w.left;
  if (column > w.right) column = w.right;
  w.row = Byte(row);
  w.column = Byte(column);
}

void CursorUp(ConWindow& w, int n) {
  if (w.row > w.top) w.row = Byte(std::max(w.row - n, int{w.top}));
}

void CursorDown(ConWindow& w, int n) {
  if (w.row < w.bottom) w.row = Byte(std::min(w.row + n, int{w.bottom}));
}

void CursorRight(ConWindow& w, int n) {
  if (w.column < w.right) w.column = Byte(std::min(w.column + n, int{w.right}));
}

void CursorLeft(ConWindow& w, int n) {
  if (w.column > w.left) w.column = Byte(std::max(w.column - n, int{w.left}));
}

void PlaceHardwareCursor(const ConWindow& w, VideoMemory& video) {
  SetHardwareCursor(video, w.page, w.row, w.column);
}

}  // namespace hunchly
