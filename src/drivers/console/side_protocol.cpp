/*
 * Turns screen rows, cursor positions and other messages into length-prefixed frames, and turns
 * the received bytes back into messages and a screen copy. The sending side appends frames to one
 * output string. The receiving side passes whatever arrived to Feed, calls Next until it gives
 * nothing, and hands rows and cursor messages to ApplyToScreen. Keys travel the other way without
 * frames, so their splitter keeps its own state between reads.
 */
#include "drivers/console/side_protocol.h"

#include <algorithm>
#include <cstring>

#include "drivers/console/video_memory.h"

namespace hunchly {

namespace {

constexpr std::size_t kHeaderBytes = 3;

bool KnownType(char type) {
  switch (static_cast<SideFrame>(type)) {
    case SideFrame::kHello:
    case SideFrame::kRefused:
    case SideFrame::kRows:
    case SideFrame::kCursor:
    case SideFrame::kBell:
    case SideFrame::kNotice:
      return true;
  }
  return false;
}

}  // namespace

void AppendFrame(std::string& out, SideFrame type, std::string_view payload) {
  // A longer payload is cut without notice, which keeps the length within its two bytes and within
  // what Next accepts.
  const std::size_t length = std::min(payload.size(), kSideMaxPayload);
  out += static_cast<char>(type);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>((length >> 8) & 0xFF);
  out.append(payload.data(), length);
}

// The range is not checked here: first + count must stay within kScreenRows, or the copy reads
// past the cells.
void AppendRows(std::string& out, const std::uint8_t* cells, int first, int count) {
  std::string payload;
  payload.reserve(1 + static_cast<std::size_t>(count) * kSideRowBytes);
  payload += static_cast<char>(first);
  payload.append(
      reinterpret_cast<const char*>(cells) + static_cast<std::size_t>(first) * kSideRowBytes,
      static_cast<std::size_t>(count) * kSideRowBytes);
  AppendFrame(out, SideFrame::kRows, payload);
}

void AppendCursor(std::string& out, int row, int column, bool visible) {
  const char payload[3] = {static_cast<char>(row), static_cast<char>(column),
                           static_cast<char>(visible ? 1 : 0)};
  AppendFrame(out, SideFrame::kCursor, std::string_view(payload, 3));
}

void SideFrameReader::Feed(std::string_view bytes) {
  if (broken_) return;
  // Drop what has been handed out before the buffer grows.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    // Erasing moves the unread tail, so it waits until more than 4096 spent bytes lie before it.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<SideMessage> SideFrameReader::Next() {
  if (broken_) return std::nullopt;
  const std::size_t have = buffer_.size() - start_;
  if (have < 1) return std::nullopt;
  const char type = buffer_[start_];
  // Judged on the first byte alone, before the length has come; once broken_ is set, Feed and Next
  // do nothing more.
  if (!KnownType(type)) {
    broken_ = true;
    return std::nullopt;
  }
  if (have < kHeaderBytes) return std::nullopt;
  // The casts stop a signed char from spreading its sign: bytes A1 0F give 161 + 15 * 256 = 4001.
  const std::size_t length =
      static_cast<std::uint8_t>(buffer_[start_ + 1]) |
      static_cast<std::size_t>(static_cast<std::uint8_t>(buffer_[start_ + 2])) << 8;
  if (length > kSideMaxPayload) {
    broken_ = true;
    return std::nullopt;
  }
  // start_ has not moved yet, so the next call parses this frame again from its type byte.
  if (have < kHeaderBytes + length) return std::nullopt;
  SideMessage message{static_cast<SideFrame>(type), buffer_.substr(start_ + kHeaderBytes, length)};
  start_ += kHeaderBytes + length;
  return message;
}

SideScreen::SideScreen() {
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = kBlankChar;
    cells[i + 1] = kNormalAttr;
  }
}

bool ApplyToScreen(SideScreen& screen, const SideMessage& message, int& firstRow, int& rowCount) {
  firstRow = 0;
  rowCount = 0;
  const std::string& p = message.payload;
  if (message.type == SideFrame::kRows) {
    if (p.empty() || (p.size() - 1) % kSideRowBytes != 0) return false;
    const int first = static_cast<std::uint8_t>(p[0]);
    const int count = static_cast<int>((p.size() - 1) / kSideRowBytes);
    // A payload of only the row byte passes the size test above and is refused here. With 25 rows,
    // first 23 and count 2 fit, first 24 and count 2 do not.
    if (count == 0 || first + count > kScreenRows) return false;
    std::memcpy(screen.cells.data() + static_cast<std::size_t>(first) * kSideRowBytes, p.data() + 1,
                p.size() - 1);
    firstRow = first;
    rowCount = count;
    return true;
  }
  if (message.type == SideFrame::kCursor) {
    if (p.size() != 3) return false;
    const int row = static_cast<std::uint8_t>(p[0]), column = static_cast<std::uint8_t>(p[1]);
    if (row >= kScreenRows || column >= kScreenColumns) return false;
    screen.cursorRow = row;
    screen.cursorColumn = column;
    screen.cursorVisible = p[2] != 0;
    return true;
  }
  return false;
}

void SideKeySplitter::Feed(std::string_view bytes, std::deque<std::string>& keys) {
  for (const char c : bytes) {
    // Tested before the zero check, so a zero following a zero completes the key instead of
    // starting another.
    if (extended_) {
      keys.push_back(std::string(1, '\0') + c);
      extended_ = false;
    } else if (c == '\0') {
      extended_ = true;
    } else {
      keys.emplace_back(1, c);
    }
  }
}

}  // namespace hunchly
