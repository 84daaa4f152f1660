// One console window: its rectangle on a video page, its cursor, attribute,
// tab width, word wrap and writer. The operations here are in window terms
// and keep the cursor inside the rectangle; they reach video memory only
// through video_memory.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/console/ansi_parser.h"
#include "drivers/console/console.h"

namespace hunchly {

constexpr std::uint8_t kUndefinedTop = 0xFF;

// Positions are 0-based absolute screen rows and columns, held in 8 bits as
// the window record always has.
struct ConWindow {
  std::uint8_t top = kUndefinedTop, left = 0, bottom = 0, right = 0;
  std::uint8_t page = 0;
  std::uint8_t row = 0, column = 0;
  std::uint8_t attribute = 0x07;
  std::uint8_t tabWidth = 8;
  bool wordWrap = false;
  bool ansi = false;
  AnsiParser parser;
  std::uint8_t savedRow = 0, savedColumn = 0;

  bool Defined() const { return top != kUndefinedTop; }
};

void StoreAtCursor(ConWindow& w, VideoMemory& video, std::uint8_t character);
// Stores the first of `count` characters that fit before the right edge
// (none when the cursor is at or past it), each as StoreAtCursor and
// AdvanceAfterCharacter would, and says how many.
std::size_t StoreRunAtCursor(ConWindow& w, VideoMemory& video, const std::uint8_t* characters,
                             std::size_t count);
// After a character was stored: one column on, wrapping past the right edge.
void AdvanceAfterCharacter(ConWindow& w, VideoMemory& video, std::uint8_t character);

void CarriageReturn(ConWindow& w);
void Backspace(ConWindow& w);
void LineFeed(ConWindow& w, VideoMemory& video);
void Tab(ConWindow& w, VideoMemory& video);
void ClearWindow(ConWindow& w, VideoMemory& video);
void EraseToRightEdge(const ConWindow& w, VideoMemory& video);

// Row and column limited to the rectangle.
void Locate(ConWindow& w, int row, int column);
void CursorUp(ConWindow& w, int n);
void CursorDown(ConWindow& w, int n);
void CursorRight(ConWindow& w, int n);
void CursorLeft(ConWindow& w, int n);

// Makes this window's cursor the hardware cursor.
void PlaceHardwareCursor(const ConWindow& w, VideoMemory& video);

}  // namespace hunchly
