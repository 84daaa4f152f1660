#include "drivers/console/cell_drawing.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "drivers/console/cp437.h"
#include "drivers/console/key_map.h"

namespace hunchly {

void SetUpRawKeys() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
}

ColorDepth SetUpCellColors() {
  if (!has_colors() || start_color() != OK) return ColorDepth::kNone;
  const ColorDepth depth = DepthFor(COLORS, COLOR_PAIRS);
  for (int pair = 1; pair <= PairCount(depth); ++pair) {
    const PairColors c = ColorsOfPair(depth, pair);
    init_pair(static_cast<short>(pair), c.foreground, c.background);
  }
  return depth;
}

namespace {

attr_t AttributesOf(const CellStyle& style) {
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.dim) attrs |= A_DIM;
  return attrs;
}

wchar_t GlyphOf(const CellStyle& style, std::uint8_t character) {
  return static_cast<wchar_t>(style.hideGlyph ? U' ' : Cp437Glyph(character));
}

}  // namespace

void DrawCell(int row, int column, std::uint8_t character, std::uint8_t attribute,
              ColorDepth depth) {
  const CellStyle style = StyleOf(attribute, depth);
  const wchar_t text[2] = {GlyphOf(style, character), L'\0'};
  cchar_t cell;
  setcchar(&cell, text, AttributesOf(style), style.pair, nullptr);
  // The bottom right cell of the terminal reports an error because the
  // cursor cannot move on; the cell is drawn all the same.
  mvwadd_wch(stdscr, row, column, &cell);
}

std::string KeyReader::Decode(int result, std::uint32_t key, bool& resized) {
  if (result == KEY_CODE_YES) {
    if (key == KEY_RESIZE) resized = true;
    return KeyTextOfKeyCode(static_cast<int>(key));
  }
  if (key == 0x1B) {
    if (!escape_) escape_.emplace(TerminalKeySequences());
    escape_->Add("\x1b");
    return DecodeEscape();
  }
  return KeyTextOfCharacter(static_cast<char32_t>(key));
}

// ncurses gives an Esc once its escape delay has passed or the bytes after
// it match none of its keys, so the rest of the burst is already there to
// read: once no more comes, what was read is all there is (a lone Esc, Esc
// and a letter as Alt with it, an unknown sequence passed over whole).
std::string KeyReader::DecodeEscape() {
  for (;;) {
    std::string text = escape_->Next(false);
    if (!text.empty() || !escape_->HasPending()) return text;
    wint_t next = 0;
    const int r = hasPending_ ? ERR : wget_wch(stdscr, &next);
    if (r == OK && next < 0x80) {
      escape_->Add(std::string(1, static_cast<char>(next)));
      continue;
    }
    // Not part of an escape sequence: the next key after these.
    if (r != ERR) {
      hasPending_ = true;
      pendingResult_ = r;
      pendingKey_ = static_cast<std::uint32_t>(next);
    }
    return escape_->Next(true);
  }
}

// A key the PC keyboard has no text for is passed over rather than
// returned as "", so that "" always means nothing is waiting.
std::string KeyReader::Next(bool& resized) {
  foundNone_ = false;
  for (int skipped = 0; skipped < 64; ++skipped) {
    if (escape_ && escape_->HasPending()) {
      // The rest of an escape burst, before anything read after it.
      std::string text = DecodeEscape();
      if (!text.empty()) return text;
      continue;
    }
    int result = ERR;
    std::uint32_t key = 0;
    if (hasPending_) {
      hasPending_ = false;
      result = pendingResult_;
      key = pendingKey_;
    } else {
      wint_t read = 0;
      result = wget_wch(stdscr, &read);
      key = static_cast<std::uint32_t>(read);
    }
    if (result == ERR) {
      foundNone_ = true;
      return {};
    }
    std::string text = Decode(result, key, resized);
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace hunchly
