// The bytes that bring the sysop's terminal from what the last frame left on
// it to page 0 of video memory: only the spans that changed, a window's
// scroll followed with the terminal's own scrolling, colours from a string
// made once for each PC attribute, glyphs as UTF-8. Built from capabilities
// looked up once, so that a typed key costs a few bytes and no formatting;
// the view writes them in one write(). Nothing the door was given reaches
// the terminal as it is: only cells.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "drivers/console/cell_style.h"
#include "drivers/console/console.h"

namespace hunchly {

// What the writer uses of a terminal, padding already dropped. An empty
// string is a capability the terminal does not have.
struct TerminalCapabilities {
  std::string sgr0, bold, blink, reverse, dim;
  std::string civis, cnorm;
  std::string cub1;  // the cursor one column left
  // One line up within the scrolling region, the cursor on its bottom row.
  std::string ind;
  std::string smam, rmam;        // auto margins on, off
  std::string smir, rmir, ich1;  // insert mode on, off; insert one blank
  bool autoMargins = false;      // am: a glyph in the last column wraps
  bool lateWrap = false;         // xenl: ... only when the next one comes
  int noColorVideo = 0;          // ncv: curses attribute bits colours drop
  // Appends what puts the cursor at a 0-based row and column.
  std::function<void(std::string&, int, int)> moveTo;
  // Appends what makes rows top..bottom (0-based) the scrolling region;
  // empty when the terminal has none.
  std::function<void(std::string&, int, int)> setScrollRegion;
  // Appends what sets a colour pair (terminal colour numbers); empty
  // without colours.
  std::function<void(std::string&, short, short)> setColors;
};

// The capabilities of the current terminfo description (terminfo_entry.h).
// False when it cannot address the cursor, which a cell view needs.
bool LoadTerminalCapabilities(TerminalCapabilities& caps);

// A string capability of the current terminfo description as bytes ready
// to write, "" where it has none: its padding ("$<5>") dropped, as they are
// written as they are, never through curses' padding code (the emergency
// restore could not run it).
std::string TerminalCapability(const char* name);

class FrameWriter {
 public:
  FrameWriter(TerminalCapabilities caps, ColorDepth depth);

  // Nothing on the terminal can be trusted (it was cleared, resized or
  // handed to the shell): the next frame draws every cell, and sets the
  // attribute, the cursor and its visibility whatever they were.
  void Forget();

  // The bytes from the last frame to `video` on a terminal of `lines` x
  // `columns` (a smaller one shows the top left part that fits); empty when
  // nothing changed. A different size from the last frame's is drawn whole.
  const std::string& Frame(const VideoMemory& video, int lines, int columns);

  // What to send before anything but a frame is written to the terminal (a
  // clear, the shell, the exit): normal attributes and the cursor shown.
  std::string HandOver();

  // Appends what puts the cursor at a 0-based row and column.
  void AppendMove(std::string& out, int row, int column) const { caps_.moveTo(out, row, column); }
  // Appends what makes all `lines` rows the scrolling region; nothing on a
  // terminal without one.
  void AppendWholeScrollRegion(std::string& out, int lines) const {
    if (caps_.setScrollRegion) caps_.setScrollRegion(out, 0, lines - 1);
  }

 private:
  static constexpr int kUnknown = -1;
  static constexpr int kNormal = 256;  // after sgr0, no PC attribute
  struct Span {
    std::uint16_t at = 0, length = 0;
  };

  void FollowScroll(const VideoMemory& video, int rows, std::array<bool, kScreenRows>& changed,
                    std::array<bool, kScreenRows>& unknown);
  void DrawRow(const std::uint8_t* now, const std::uint8_t* was, int row, int columns, bool whole);
  void DrawRun(const std::uint8_t* cells, int row, int first, int last);
  void DrawCells(const std::uint8_t* cells, int row, int first, int last);
  void MoveTo(int row, int column);
  void SetAttribute(int attribute);
  void PutGlyph(std::uint8_t character, int attribute);
  void Append(Span span) { out_.append(attributeBytes_, span.at, span.length); }
  bool SameBytes(Span a, Span b) const {
    return attributeBytes_.compare(a.at, a.length, attributeBytes_, b.at, b.length) == 0;
  }

  TerminalCapabilities caps_;
  // Each PC attribute's bytes, all in one string: sgr0 and the attributes
  // (the mode), then the colour pair.
  std::string attributeBytes_;
  std::array<Span, 256> modeBytes_{}, colorBytes_{};
  std::array<std::uint8_t, 256> modeOf_{};  // which attributes, as bits
  std::array<std::array<char, 4>, 256> glyph_{};
  std::array<std::uint8_t, 256> glyphLength_{};
  std::array<bool, 256> hidden_{};  // the glyph would not show: a blank

  std::array<std::uint8_t, kScreenRows * kScreenColumns * 2> shown_{};
  std::string out_;
  bool everything_ = true;
  int lines_ = 0, columns_ = 0;
  int row_ = kUnknown, column_ = kUnknown;  // the terminal's cursor
  int attribute_ = kUnknown;
  int cursorShown_ = kUnknown;
};

}  // namespace hunchly
