// Video memory as the adapter and the video BIOS see it: absolute pages,
// rows and columns, linear cell offsets. Windows translate and clip before
// they get here; nothing in this file knows about them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/console/console.h"

namespace hunchly {

constexpr int kVideoBytes = kVideoPages * kPageBytes;
constexpr std::uint8_t kBlankChar = 0x20;
constexpr std::uint8_t kNormalAttr = 0x07;

struct VideoCell {
  std::uint8_t character = kBlankChar;
  std::uint8_t attribute = kNormalAttr;
};

// Page x 4096 + 2 x (row x 80 + column). A column past 79 runs on into the
// next row, as it does in the adapter's memory.
constexpr int CellOffset(int page, int row, int column) {
  return page * kPageBytes + 2 * (row * kScreenColumns + column);
}

// The same memory as Video(), its rows left as the console driver's scrolls
// put them (see VideoMemory::rolled): for the driver's own work only.
VideoMemory& RolledVideo();
// Puts rolled rows back in their places; the screen they show is unchanged.
void Unroll(VideoMemory& video);

// The operations below on offsets, rectangles or whole pages work as if
// every row were in its place (a store unrolls first, a load reads where the
// row lies). Offsets outside the four pages hold no memory: a store there is dropped
// and a load reads a blank, so a window defined off the screen cannot reach
// past the array.
void StoreCell(VideoMemory& video, int offset, VideoCell cell);
VideoCell LoadCell(const VideoMemory& video, int offset);
// `count` cells from `offset` on, the characters in one attribute: the same
// as storing each in turn.
void StoreCells(VideoMemory& video, int offset, const std::uint8_t* characters, std::size_t count,
                std::uint8_t attribute);

// The BIOS scroll-up (interrupt 10h, AH = 06h) over a rectangle of one page:
// `lines` rows move up, the freed rows are filled with blanks in `attribute`;
// 0 lines, or as many as the rectangle has, clears it. The rectangle is cut
// to the 25 x 80 screen, and one with its corners crossed changes nothing.
void ScrollUp(VideoMemory& video, int page, int top, int left, int bottom, int right, int lines,
              std::uint8_t attribute);

// `count` cells from a row and column on, the characters in one attribute,
// as StoreCells stores them; a row of rolled rows is stored where it lies,
// and they stay rolled.
void StoreCellsInRow(VideoMemory& video, int page, int row, int column,
                     const std::uint8_t* characters, std::size_t count, std::uint8_t attribute);

// One line of ScrollUp over a rectangle. A rectangle of whole rows of the
// screen, two or more, is rolled instead of moved: the row that leaves at
// the top comes back at the bottom as the blank row, and nothing else moves.
void ScrollOneLine(VideoMemory& video, int page, int top, int left, int bottom, int right,
                   std::uint8_t attribute);

// Sets a page's cursor (interrupt 10h, AH = 02h). Only page 0 is ever shown,
// so only its cursor is the one the view puts on the terminal.
void SetHardwareCursor(VideoMemory& video, int page, int row, int column);

// Every page blank in the normal attribute, cursor at the top left, shown.
void BlankVideo(VideoMemory& video);

}  // namespace hunchly
