// Drawing video memory cells and reading PC keys on the current ncurses
// screen (stdscr of the SCREEN set with set_term): the sysop's side client,
// hunchly-sysop. The door's terminal view has no curses screen; it writes
// its own frames (frame_writer.h) and decodes its own keys (key_decoder.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "drivers/console/cell_style.h"
#include "drivers/console/key_decoder.h"

namespace hunchly {

// Sets the current screen up to read keys as the PC's keyboard gave them:
// raw, so Ctrl-C and the rest are the door's keys; no echo; keypad
// decoding; reads that never wait; a short Esc delay, enough to tell an
// Alt pair from a lone Esc.
void SetUpRawKeys();

// Starts colours when the terminal has them and sets up the pairs StyleOf
// uses; the depth to draw with (kNone without colours).
ColorDepth SetUpCellColors();

// One cell as its code-page-437 glyph in its colours, at a 0-based row and
// column of stdscr (not refreshed).
void DrawCell(int row, int column, std::uint8_t character, std::uint8_t attribute,
              ColorDepth depth);

// Keys of stdscr (keypad on, no delay) as PC key texts. ncurses decodes
// the keys its terminal description gives; an escape sequence it does not
// know (the cursor keys of the mode the terminal was not asked for, the
// keypad's application mode) it hands over a byte at a time, and those
// bytes go through the door's own key decoder, as on the door's terminal.
class KeyReader {
 public:
  // One key text, or "" when no key is waiting; keys the PC keyboard has no
  // text for (Shift-F1, a mouse report) are passed over. `resized` is set
  // when the terminal changed size meanwhile.
  std::string Next(bool& resized);
  // Whether the last Next ended because ncurses had no key at all (rather
  // than after passing over many it has no text for): nothing then waits
  // in ncurses or on the terminal.
  bool FoundNone() const { return foundNone_; }

 private:
  std::string Decode(int result, std::uint32_t key, bool& resized);
  // The next key of an escape burst, reading the rest of the burst from
  // ncurses while what was read could still grow into a longer key.
  std::string DecodeEscape();
  // An escape burst's bytes and the keys not taken from them yet; made at
  // the first Esc, once newterm has read the terminal's description.
  std::optional<KeyDecoder> escape_;
  // A key read while looking past an Esc, handed out by the next call.
  bool hasPending_ = false;
  int pendingResult_ = 0;
  std::uint32_t pendingKey_ = 0;
  bool foundNone_ = false;
};

}  // namespace hunchly
