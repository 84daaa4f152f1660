/*
 * Takes a window's output one byte at a time and either stores it as a cell or lets it act within
 * an ANSI sequence. With ANSI on, the window's own parser classes the byte, and the byte that ends
 * a sequence picks its command from a table. If no command applies, that byte is stored like text.
 * Moving the cursor on after a stored cell, and carrying out a control byte, are left to the
 * caller.
 */
#include "drivers/console/character_writer.h"

#include <array>

#include "drivers/console/ansi_attributes.h"

namespace hunchly {

namespace {

// A command returns false when it does not apply, and its byte is then shown
// like any other character.
using Command = bool (*)(ConWindow&, VideoMemory&);

bool Up(ConWindow& w, VideoMemory&) {
  CursorUp(w, w.parser.CurrentOrOne());
  return true;
}
bool Down(ConWindow& w, VideoMemory&) {
  CursorDown(w, w.parser.CurrentOrOne());
  return true;
}
bool Right(ConWindow& w, VideoMemory&) {
  CursorRight(w, w.parser.CurrentOrOne());
  return true;
}
bool Left(ConWindow& w, VideoMemory&) {
  CursorLeft(w, w.parser.CurrentOrOne());
  return true;
}
bool Position(ConWindow& w, VideoMemory&) {
  // Parameters count from 1 and Locate from 0, and a 0 or missing one is taken as 1: ESC [ 5 H
  // asks for row 4, column 0.
  const int row = w.parser.Parameter(0), column = w.parser.Parameter(1);
  Locate(w, (row == 0 ? 1 : row) - 1, (column == 0 ? 1 : column) - 1);
  return true;
}
bool SaveCursor(ConWindow& w, VideoMemory&) {
  w.savedRow = w.row;
  w.savedColumn = w.column;
  return true;
}
// Not limited to the window: what was saved may lie in another one.
bool RestoreCursor(ConWindow& w, VideoMemory&) {
  w.row = w.savedRow;
  w.column = w.savedColumn;
  return true;
}
bool EraseDisplay(ConWindow& w, VideoMemory& video) {
  // Unless the current parameter is 2, the J itself is shown.
  if (w.parser.Current() != 2) return false;
  ClearWindow(w, video);
  return true;
}
bool EraseLine(ConWindow& w, VideoMemory& video) {
  EraseToRightEdge(w, video);
  return true;
}
bool SetMode(ConWindow& w, VideoMemory&) {
  if (w.parser.Current() == 7) w.wordWrap = true;
  return true;
}
bool ResetMode(ConWindow& w, VideoMemory&) {
  w.wordWrap = false;
  return true;
}
bool Rendition(ConWindow& w, VideoMemory&) {
  // Each parameter works on the result of the one before: ESC [ 1 ; 31 m takes 0x07 to 0x0F, then
  // to 0x0C. A bare ESC [ m still has one parameter, 0, and so resets to 0x07.
  for (int i = 0; i <= w.parser.index; ++i)
    w.attribute = ApplyRendition(w.attribute, w.parser.Parameter(i));
  return true;
}

constexpr std::array<Command, 128> MakeCommands() {
  std::array<Command, 128> table{};
  table['A'] = Up;
  table['B'] = Down;
  table['C'] = Right;
  table['D'] = Left;
  table['H'] = Position;
  table['f'] = Position;
  table['s'] = SaveCursor;
  table['u'] = RestoreCursor;
  table['J'] = EraseDisplay;
  table['K'] = EraseLine;
  table['h'] = SetMode;
  table['l'] = ResetMode;
  table['m'] = Rendition;
  return table;
}
constexpr std::array<Command, 128> kCommands = MakeCommands();

bool Carry(ConWindow& w, VideoMemory& video, std::uint8_t byte) {
  // The size check must come first, since bytes from 0x80 up would index past the table.
  if (byte >= kCommands.size() || kCommands[byte] == nullptr) return false;
  return kCommands[byte](w, video);
}

}  // namespace

Written WriteCharacter(ConWindow& w, VideoMemory& video, std::uint8_t byte) {
  if (w.ansi) {
    switch (w.parser.Feed(byte)) {
      case AnsiResult::kConsumed:
        return Written::kConsumed;
      case AnsiResult::kControl:
        return Written::kControl;
      case AnsiResult::kCommand:
        if (Carry(w, video, byte)) return Written::kConsumed;
        break;
      case AnsiResult::kCell:
        break;
    }
  } else if (IsConsoleControl(byte)) {
    return Written::kControl;
  }
  StoreAtCursor(w, video, byte);
  return Written::kCell;
}

}  // namespace hunchly
