#include "drivers/console/frame_writer.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "drivers/console/cp437.h"
#include "drivers/console/video_memory.h"

namespace hunchly {

namespace {

constexpr std::size_t kRowBytes = 2 * kScreenColumns;

// A run of unchanged cells shorter than this is sent again rather than
// jumped over: a cursor address costs about as much.
constexpr int kShortestJump = 8;

// curses' attribute bits as ncv counts them.
constexpr int kNcvReverse = 4, kNcvBlink = 8, kNcvDim = 16, kNcvBold = 32;

// The bits of modeOf_.
constexpr std::uint8_t kBold = 1, kBlink = 2, kReverse = 4, kDim = 8;

template <typename Byte>
Byte* RowOf(Byte* page, int row) {
  return page + static_cast<std::size_t>(row) * kRowBytes;
}

// A capability's bytes with its padding ("$<5>") dropped.
std::string WithoutPadding(const char* value) {
  std::string bytes;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    bytes += *p;
  }
  return bytes;
}

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out += digits[--length];
}

void AppendAnsiMove(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

// A parameterised capability formatted: padding dropped from the result.
std::string Formatted(const std::string& capability, int first, int second) {
  const char* bytes = tiparm(capability.c_str(), first, second);
  return bytes == nullptr ? std::string() : WithoutPadding(bytes);
}

// setf and setb number colours as the PC does (blue 1, red 4), setaf and
// setab as curses does (red 1, blue 4); a swap turns one into the other.
short PcOrder(short color) {
  static constexpr short kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<short>((color & ~7) | kSwap[color & 7]);
}

int EncodeUtf8(char32_t c, std::array<char, 4>& out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace

std::string TerminalCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

bool LoadTerminalCapabilities(TerminalCapabilities& caps) {
  const std::string cup = TerminalCapability("cup");
  if (cup.empty()) return false;
  caps.sgr0 = TerminalCapability("sgr0");
  caps.bold = TerminalCapability("bold");
  caps.blink = TerminalCapability("blink");
  caps.reverse = TerminalCapability("rev");
  caps.dim = TerminalCapability("dim");
  caps.civis = TerminalCapability("civis");
  caps.cnorm = TerminalCapability("cnorm");
  caps.cub1 = TerminalCapability("cub1");
  caps.ind = TerminalCapability("ind");
  caps.smam = TerminalCapability("smam");
  caps.rmam = TerminalCapability("rmam");
  caps.smir = TerminalCapability("smir");
  caps.rmir = TerminalCapability("rmir");
  caps.ich1 = TerminalCapability("ich1");
  caps.autoMargins = Flag("am");
  caps.lateWrap = Flag("xenl");
  caps.noColorVideo = std::max(tigetnum("ncv"), 0);

  // Most terminals address the cursor as ANSI does; such a move is made
  // here, without the capability's interpreter, since a frame moves often.
  bool ansi = true;
  for (const auto& [row, column] : {std::pair{0, 0}, {4, 9}, {24, 79}, {11, 130}, {199, 2}}) {
    std::string mine;
    AppendAnsiMove(mine, row, column);
    if (Formatted(cup, row, column) != mine) ansi = false;
  }
  if (ansi)
    caps.moveTo = AppendAnsiMove;
  else
    caps.moveTo = [cup](std::string& out, int row, int column) {
      out += Formatted(cup, row, column);
    };

  const std::string csr = TerminalCapability("csr");
  if (!csr.empty())
    caps.setScrollRegion = [csr](std::string& out, int top, int bottom) {
      out += Formatted(csr, top, bottom);
    };

  std::string foreground = TerminalCapability("setaf"), background = TerminalCapability("setab");
  bool pcOrder = false;
  if (foreground.empty() || background.empty()) {
    foreground = TerminalCapability("setf");
    background = TerminalCapability("setb");
    pcOrder = true;
  }
  if (!foreground.empty() && !background.empty())
    caps.setColors = [foreground, background, pcOrder](std::string& out, short fg, short bg) {
      out += Formatted(foreground, pcOrder ? PcOrder(fg) : fg, 0);
      out += Formatted(background, pcOrder ? PcOrder(bg) : bg, 0);
    };
  return true;
}

FrameWriter::FrameWriter(TerminalCapabilities caps, ColorDepth depth) : caps_(std::move(caps)) {
  const bool colors = depth != ColorDepth::kNone && caps_.setColors;
  if (!colors) depth = ColorDepth::kNone;
  // Attributes the terminal cannot show with colours are left out, as
  // curses leaves them out.
  const int dropped = colors ? caps_.noColorVideo : 0;
  const auto span = [this](std::size_t from) {
    return Span{static_cast<std::uint16_t>(from),
                static_cast<std::uint16_t>(attributeBytes_.size() - from)};
  };
  for (int attribute = 0; attribute < 256; ++attribute) {
    const auto a = static_cast<std::size_t>(attribute);
    const CellStyle style = StyleOf(static_cast<std::uint8_t>(attribute), depth);
    const std::size_t mode = attributeBytes_.size();
    attributeBytes_ += caps_.sgr0;
    struct Mode {
      bool wanted;
      int ncvBit;
      const std::string& bytes;
      std::uint8_t bit;
    };
    const Mode modes[] = {{style.bold, kNcvBold, caps_.bold, kBold},
                          {style.blink, kNcvBlink, caps_.blink, kBlink},
                          {style.reverse, kNcvReverse, caps_.reverse, kReverse},
                          {style.dim, kNcvDim, caps_.dim, kDim}};
    std::uint8_t bits = 0;
    for (const Mode& m : modes) {
      if (!m.wanted || (dropped & m.ncvBit) || m.bytes.empty()) continue;
      attributeBytes_ += m.bytes;
      bits |= m.bit;
    }
    modeBytes_[a] = span(mode);
    modeOf_[a] = bits;
    const std::size_t color = attributeBytes_.size();
    if (colors) {
      const PairColors pair = ColorsOfPair(depth, style.pair);
      caps_.setColors(attributeBytes_, pair.foreground, pair.background);
    }
    colorBytes_[a] = span(color);
    hidden_[a] = style.hideGlyph;
  }
  attributeBytes_.shrink_to_fit();
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::size_t>(byte);
    glyphLength_[b] = static_cast<std::uint8_t>(
        EncodeUtf8(Cp437Glyph(static_cast<std::uint8_t>(byte)), glyph_[b]));
  }
}

void FrameWriter::Forget() {
  everything_ = true;
  row_ = column_ = kUnknown;
  attribute_ = kUnknown;
  cursorShown_ = kUnknown;
}

std::string FrameWriter::HandOver() {
  std::string bytes;
  if (attribute_ != kNormal) bytes += caps_.sgr0;
  if (cursorShown_ != 1) bytes += caps_.cnorm;
  attribute_ = kNormal;
  cursorShown_ = 1;
  return bytes;
}

void FrameWriter::MoveTo(int row, int column) {
  if (row == row_ && column == column_) return;
  // A cell rubbed out leaves the cursor where it was drawn: one back.
  if (row == row_ && column == column_ - 1 && !caps_.cub1.empty())
    out_ += caps_.cub1;
  else
    caps_.moveTo(out_, row, column);
  row_ = row;
  column_ = column;
}

void FrameWriter::SetAttribute(int attribute) {
  if (attribute == attribute_) return;
  const auto a = static_cast<std::size_t>(attribute);
  // Only the colours when the rest stays: most changes within a row are so.
  const bool sameMode =
      attribute_ == kNormal
          ? modeOf_[a] == 0
          : attribute_ != kUnknown && modeOf_[static_cast<std::size_t>(attribute_)] == modeOf_[a];
  if (!sameMode) Append(modeBytes_[a]);
  if (!sameMode || attribute_ == kNormal ||
      !SameBytes(colorBytes_[a], colorBytes_[static_cast<std::size_t>(attribute_)]))
    Append(colorBytes_[a]);
  attribute_ = attribute;
}

void FrameWriter::PutGlyph(std::uint8_t character, int attribute) {
  SetAttribute(attribute);
  const std::uint8_t shown = hidden_[static_cast<std::size_t>(attribute)] ? kBlankChar : character;
  out_.append(glyph_[shown].data(), glyphLength_[shown]);
}

// Cells first..last of a row, from where the cursor is moved to the first.
// A glyph in the terminal's last column leaves the cursor where the
// terminal's margins put it: unknown.
void FrameWriter::DrawCells(const std::uint8_t* cells, int row, int first, int last) {
  if (first > last) return;
  MoveTo(row, first);
  for (int column = first; column <= last; ++column)
    PutGlyph(cells[2 * column], cells[2 * column + 1]);
  column_ = last + 1;
  if (column_ >= columns_) row_ = column_ = kUnknown;
}

// A run of a row. The terminal's bottom right cell, on a terminal that wraps
// at once after it (auto margins without the late wrap), would scroll the
// whole screen up a line: it is drawn with the margins off, or else by
// drawing it one cell to the left and inserting its neighbour in front of
// it. A terminal with neither is left without that one cell.
void FrameWriter::DrawRun(const std::uint8_t* cells, int row, int first, int last) {
  const bool bottomRight = row == lines_ - 1 && last == columns_ - 1;
  if (!bottomRight || !caps_.autoMargins || caps_.lateWrap) {
    DrawCells(cells, row, first, last);
    return;
  }
  if (!caps_.rmam.empty() && !caps_.smam.empty()) {
    MoveTo(row, first);
    out_ += caps_.rmam;
    DrawCells(cells, row, first, last);
    out_ += caps_.smam;
    row_ = column_ = kUnknown;
    return;
  }
  const bool inserts = (!caps_.smir.empty() && !caps_.rmir.empty()) || !caps_.ich1.empty();
  if (!inserts || last < 1) {
    DrawCells(cells, row, first, last - 1);
    return;
  }
  DrawCells(cells, row, first, last - 2);
  MoveTo(row, last - 1);
  PutGlyph(cells[2 * last], cells[2 * last + 1]);
  caps_.moveTo(out_, row, last - 1);
  if (!caps_.smir.empty() && !caps_.rmir.empty()) {
    out_ += caps_.smir;
    PutGlyph(cells[2 * (last - 1)], cells[2 * (last - 1) + 1]);
    out_ += caps_.rmir;
  } else {
    out_ += caps_.ich1;
    PutGlyph(cells[2 * (last - 1)], cells[2 * (last - 1) + 1]);
  }
  row_ = column_ = kUnknown;
}

// The cells of a row that differ from what it showed, in runs: unchanged
// cells between two changes are sent again when that is shorter than
// moving the cursor over them.
void FrameWriter::DrawRow(const std::uint8_t* now, const std::uint8_t* was, int row, int columns,
                          bool whole) {
  if (whole) {
    DrawRun(now, row, 0, columns - 1);
    return;
  }
  const auto differs = [&](int column) {
    return now[2 * column] != was[2 * column] || now[2 * column + 1] != was[2 * column + 1];
  };
  int column = 0;
  while (column < columns) {
    while (column < columns && !differs(column)) ++column;
    if (column == columns) return;
    const int first = column;
    int last = column;
    for (int next = column + 1; next < columns && next - last <= kShortestJump; ++next)
      if (differs(next)) last = next;
    DrawRun(now, row, first, last);
    column = last + 1;
  }
}

// When a window has scrolled since the last frame, most of its rows are on
// the terminal already, a few rows higher: the terminal scrolls them there
// too (within a scrolling region where the window is not the whole screen),
// and `shown` with it, so that only the rows that are new get drawn. The
// rows the scroll frees are marked `unknown`, to be drawn whole. A scroll
// that would keep fewer than half the changed rows is not made, nor one the
// terminal cannot make.
void FrameWriter::FollowScroll(const VideoMemory& video, int rows,
                               std::array<bool, kScreenRows>& changed,
                               std::array<bool, kScreenRows>& unknown) {
  if (caps_.ind.empty()) return;
  const std::uint8_t* now = video.bytes.data();
  std::uint8_t* was = shown_.data();
  const auto same = [&](int videoRow, int shownRow) {
    return std::memcmp(RowOf(now, videoRow), RowOf(was, shownRow), kRowBytes) == 0;
  };
  int top = 0, bottom = rows - 1;
  while (top <= bottom && !changed[static_cast<std::size_t>(top)]) ++top;
  while (bottom >= top && !changed[static_cast<std::size_t>(bottom)]) --bottom;
  if (bottom - top < 2) return;
  const bool region = top != 0 || bottom != lines_ - 1;
  if (region && !caps_.setScrollRegion) return;
  for (int count = 1; count <= (bottom - top) / 2; ++count) {
    if (!same(top, top + count)) continue;
    int kept = 0;
    for (int row = top; row + count <= bottom; ++row)
      if (same(row, row + count)) ++kept;
    if (2 * kept < bottom - top + 1) continue;
    // The freed rows take the current colours on many terminals (back
    // colour erase), to the right of the 80 columns too: normal ones.
    if (attribute_ != kNormal) {
      out_ += caps_.sgr0;
      attribute_ = kNormal;
    }
    if (region) caps_.setScrollRegion(out_, top, bottom);
    caps_.moveTo(out_, bottom, 0);
    for (int i = 0; i < count; ++i) out_ += caps_.ind;
    if (region) caps_.setScrollRegion(out_, 0, lines_ - 1);
    row_ = column_ = kUnknown;
    std::memmove(RowOf(was, top), RowOf(was, top + count),
                 static_cast<std::size_t>(bottom - top + 1 - count) * kRowBytes);
    for (int row = top; row <= bottom; ++row)
      changed[static_cast<std::size_t>(row)] = !same(row, row);
    for (int row = bottom - count + 1; row <= bottom; ++row)
      unknown[static_cast<std::size_t>(row)] = true;
    return;
  }
}

const std::string& FrameWriter::Frame(const VideoMemory& video, int lines, int columns) {
  out_.clear();
  if (lines != lines_ || columns != columns_) Forget();
  lines_ = lines;
  columns_ = columns;
  const int rows = std::min(kScreenRows, lines), width = std::min(kScreenColumns, columns);
  // Which rows differ at all, found once for the scroll and the drawing.
  std::array<bool, kScreenRows> changed{}, unknown{};
  for (int row = 0; row < rows; ++row)
    changed[static_cast<std::size_t>(row)] =
        everything_ ||
        std::memcmp(RowOf(video.bytes.data(), row), RowOf(shown_.data(), row), kRowBytes) != 0;
  if (!everything_) FollowScroll(video, rows, changed, unknown);
  for (int row = 0; row < rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    if (changed[r] || unknown[r])
      DrawRow(RowOf(video.bytes.data(), row), RowOf(shown_.data(), row), row, width,
              everything_ || unknown[r]);
  }
  std::memcpy(shown_.data(), video.bytes.data(), shown_.size());
  everything_ = false;

  const bool cursorFits = video.cursorRow >= 0 && video.cursorRow < rows &&
                          video.cursorColumn >= 0 && video.cursorColumn < width;
  if (cursorFits) MoveTo(video.cursorRow, video.cursorColumn);
  const int visible = cursorFits && video.cursorVisible ? 1 : 0;
  if (visible != cursorShown_) {
    out_ += visible ? caps_.cnorm : caps_.civis;
    cursorShown_ = visible;
  }
  return out_;
}

}  // namespace hunchly
