// What the door and the sysop's side client say to each other over the
// node's Unix-domain socket. Pure, so both ends and their tests share it.
//
// Door to client: frames of a type byte, a 16-bit little-endian payload
// length and the payload. The client is only ever sent cells (character and
// attribute bytes of page 0), the cursor, the bell and the door's own short
// notices; it draws glyphs, so nothing a caller typed can reach the sysop's
// terminal as a control sequence.
//
// Client to door: key texts back to back, exactly as the PC keyboard gives
// them (one byte, or byte 0 and a scan code), so the stream needs no framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/console/console.h"

namespace hunchly {

constexpr std::uint8_t kSideProtocolVersion = 1;
constexpr std::size_t kSideRowBytes = kScreenColumns * 2;
constexpr std::size_t kSideScreenBytes = kScreenRows * kSideRowBytes;
// Large enough for a whole screen of rows, small enough that a corrupt
// length is noticed at once instead of waiting for megabytes.
constexpr std::size_t kSideMaxPayload = 1 + kSideScreenBytes;

enum class SideFrame : char {
  kHello = 'H',    // version byte: the client is attached
  kRefused = 'E',  // why the door will not take this client; then it closes
  kRows = 'R',     // first row, then whole rows of cells from it
  kCursor = 'C',   // row, column, 1 when shown
  kBell = 'B',
  kNotice = 'N',  // a line for the sysop, in code page 437
};

void AppendFrame(std::string& out, SideFrame type, std::string_view payload);
// Rows first .. first + count - 1 of `cells` (kSideScreenBytes of page 0).
void AppendRows(std::string& out, const std::uint8_t* cells, int first, int count);
void AppendCursor(std::string& out, int row, int column, bool visible);

struct SideMessage {
  SideFrame type;
  std::string payload;
};

// Frames out of a byte stream that arrives in any pieces.
class SideFrameReader {
 public:
  void Feed(std::string_view bytes);
  // The next whole frame, or nothing until more bytes come.
  std::optional<SideMessage> Next();
  // A frame of an unknown type or an impossible length: the stream is not
  // the door's, or lost its place, and nothing after it can be trusted.
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

// The screen as the client holds it.
struct SideScreen {
  std::array<std::uint8_t, kSideScreenBytes> cells{};
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = true;
  SideScreen();
};

// Applies a rows or cursor frame; false when the payload does not fit the
// screen (the frame is then ignored). `firstRow` and `rowCount` say which
// rows changed (0 rows for anything but a rows frame).
bool ApplyToScreen(SideScreen& screen, const SideMessage& message, int& firstRow, int& rowCount);

// Key texts out of the client's byte stream: byte 0 and the byte after it
// are one extended key, even when the two come in separate reads.
class SideKeySplitter {
 public:
  void Feed(std::string_view bytes, std::deque<std::string>& keys);

 private:
  bool extended_ = false;
};

}  // namespace hunchly
