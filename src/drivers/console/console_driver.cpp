// The console operations: window numbers and status codes, the control
// bytes of ConWrite, and the beep. Everything else is the window's
// (console_window.cpp) and its writer's (character_writer.cpp).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drivers/console/character_writer.h"
#include "drivers/console/console.h"
#include "drivers/console/console_window.h"
#include "drivers/console/local_devices.h"
#include "drivers/console/video_memory.h"

namespace hunchly {

namespace {

constexpr int kBadWindow = -1;
constexpr int kBadPage = -10;
constexpr int kUndefinedWindow = -11;
constexpr int kNotPlainText = -12;

struct ConsoleState {
  std::array<ConWindow, 2> windows{};
  BeepMode beepMode = BeepMode::kTones;
};

ConsoleState& Console() {
  static ConsoleState state;
  return state;
}

ConWindow* Find(int window) {
  if (window != 1 && window != 2) return nullptr;
  return &Console().windows[static_cast<std::size_t>(window - 1)];
}

constexpr std::uint8_t Byte(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// Bytes that end a run of ordinary characters, by writer: the console's
// control bytes, and for the ANSI writer the ESC that begins a sequence.
struct RunEnds {
  std::array<bool, 256> plain{}, ansi{};
};
constexpr RunEnds MakeRunEnds() {
  RunEnds ends;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    ends.plain[byte] = IsConsoleControl(static_cast<std::uint8_t>(byte));
    ends.ansi[byte] = ends.plain[byte] || byte == kAnsiEscape;
  }
  return ends;
}
constexpr RunEnds kRunEnds = MakeRunEnds();

constexpr std::uint64_t kBlankByte = 0x20;
static_assert([] {
  for (int byte = kBlankByte; byte < 256; ++byte)
    if (kRunEnds.ansi[static_cast<std::size_t>(byte)]) return false;
  return true;
}());

// The bytes of `word` below a blank, each as its high bit set, and the
// lowest of them always exact (a borrow only runs on upward from a byte that
// is below): nothing set means none is below.
constexpr std::uint64_t BelowBlank(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  return (word - kOnes * kBlankByte) & ~word & kHighs;
}

// Where the ordinary characters from `at` on end: a byte that is stored as
// a cell and moves the cursor on, outside any ANSI sequence. Every byte that
// ends a run lies below a blank and nearly all text above it, so the text is
// looked at eight bytes at a time, as far as the first byte below a blank;
// a glyph below a blank goes on with the run. It pays now that scrolling
// costs next to nothing: `valgrind --tool=callgrind
// bench/console_write_bench 2 1` counts 128.9 M instructions with it and
// 134.5 M with the byte loop below alone.
std::size_t OrdinaryRunEnd(const ConWindow& w, const std::uint8_t* bytes, std::size_t at,
                           std::size_t size) {
  if (w.ansi && w.parser.state != AnsiState::kText) return at;
  const std::array<bool, 256>& ends = w.ansi ? kRunEnds.ansi : kRunEnds.plain;
  if constexpr (std::endian::native == std::endian::little) {
    while (at + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + at, sizeof word);
      const std::uint64_t below = BelowBlank(word);
      if (below == 0) {
        at += 8;
        continue;
      }
      at += static_cast<std::size_t>(std::countr_zero(below) / 8);
      if (ends[bytes[at]]) return at;
      ++at;
    }
  }
  while (at < size && !ends[bytes[at]]) ++at;
  return at;
}

// There is no PC speaker on the sysop's side of a Linux machine (the sysop
// may well be in over ssh), so both sounding modes ring the terminal's bell.
void Beep() {
  if (Console().beepMode != BeepMode::kSilent) View().Bell();
}

// The control bytes (ansi_parser.h's list), which act the same inside an
// ANSI sequence, which then goes on.
void CarryOutControl(ConWindow& w, VideoMemory& video, std::uint8_t byte) {
  switch (byte) {
    case 7:
      Beep();
      break;
    case 8:
      Backspace(w);
      break;
    case 9:
      Tab(w, video);
      break;
    case 10:
      LineFeed(w, video);
      break;
    case 12:
      ClearWindow(w, video);
      break;
    case 13:
      CarriageReturn(w);
      break;
    default:
      break;
  }
}

}  // namespace

int ConDefineWindow(int window, int page, int top, int left, int bottom, int right) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  // Checked before anything is stored, so a refused definition leaves the
  // window as it was. Linux has no monochrome adapter: pages 0-3 always.
  if (page < 0 || page >= kVideoPages) return kBadPage;
  w->page = Byte(page);
  w->top = Byte(top - 1);
  w->left = Byte(left - 1);
  w->bottom = Byte(bottom - 1);
  w->right = Byte(right - 1);
  w->row = w->top;
  w->column = w->left;
  PlaceHardwareCursor(*w, RolledVideo());
  return 0;
}

int ConAnsiOn(int window) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  w->ansi = true;
  return 0;
}

int ConAnsiOff(int window) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  w->ansi = false;
  return 0;
}

int ConWrite(int window, std::string_view text) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  if (text.empty()) return 0;
  if (!w->Defined()) return kUndefinedWindow;
  VideoMemory& video = RolledVideo();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = bytes[i];
    if (const std::size_t end = OrdinaryRunEnd(*w, bytes, i, size); end > i) {
      // Most of what is printed: text, stored a row's worth at a time; only
      // the character at the right edge takes the way of a wrap.
      while (i < end) {
        i += StoreRunAtCursor(*w, video, bytes + i, end - i);
        if (i == end) break;
        StoreAtCursor(*w, video, bytes[i]);
        AdvanceAfterCharacter(*w, video, bytes[i]);
        ++i;
      }
      continue;
    }
    switch (WriteCharacter(*w, video, byte)) {
      case Written::kCell:
        AdvanceAfterCharacter(*w, video, byte);
        break;
      case Written::kConsumed:
        break;
      case Written::kControl:
        CarryOutControl(*w, video, byte);
        break;
    }
    ++i;
  }
  PlaceHardwareCursor(*w, video);
  return 0;
}

int ConGetCursor(int window, int& row, int& column) {
  const ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  row = w->row + 1;
  column = w->column + 1;
  return 0;
}

int ConLocate(int window, int row, int column) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  Locate(*w, row - 1, column - 1);
  PlaceHardwareCursor(*w, RolledVideo());
  return 0;
}

int ConClear(int window) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  ClearWindow(*w, RolledVideo());
  PlaceHardwareCursor(*w, RolledVideo());
  return 0;
}

int ConLineFeedsToBottom(int window, int& toBottom, int& rows, int& columns) {
  const ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  if (!w->Defined()) return kUndefinedWindow;
  // A cursor that ESC [ u put outside the rectangle, or a rectangle off the
  // screen or with its corners crossed, writes and scrolls elsewhere.
  const bool onScreen = w->top <= w->bottom && w->bottom < kScreenRows && w->left <= w->right &&
                        w->right < kScreenColumns;
  const bool inside =
      w->row >= w->top && w->row <= w->bottom && w->column >= w->left && w->column <= w->right;
  if (!onScreen || !inside || (w->ansi && w->parser.state != AnsiState::kText))
    return kNotPlainText;
  toBottom = w->bottom - w->row;
  rows = w->bottom - w->top + 1;
  columns = w->right - w->left + 1;
  return 0;
}

int ConCursorToBottomLeft(int window) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  if (!w->Defined()) return kUndefinedWindow;
  Locate(*w, w->bottom, w->left);
  PlaceHardwareCursor(*w, RolledVideo());
  return 0;
}

int ConSetAttr(int window, int attribute) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  w->attribute = Byte(attribute);
  return 0;
}

int ConSetWordWrap(int window, bool on) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  w->wordWrap = on;
  return 0;
}

int ConSetTabWidth(int window, int width) {
  ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  w->tabWidth = Byte(width);
  return 0;
}

void ConSetBeepMode(BeepMode mode) {
  Console().beepMode = mode;
}

int ColorAttr(int foreground, int background) {
  if (foreground > 15) {
    foreground -= 16;
    background += 8;
  }
  return foreground + 16 * background;
}

void ConShowCursor(bool visible) {
  VideoMemory& video = RolledVideo();
  if (video.cursorVisible == visible) return;
  video.cursorVisible = visible;
  ++video.generation;
}

int ConGetAttr(int window) {
  const ConWindow* w = Find(window);
  if (w == nullptr) return kBadWindow;
  return w->attribute;
}

void ConReset() {
  Console() = ConsoleState{};
  BlankVideo(RolledVideo());
}

}  // namespace hunchly
