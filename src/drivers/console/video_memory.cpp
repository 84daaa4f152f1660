#include "drivers/console/video_memory.h"

#include <algorithm>

namespace hunchly {

VideoMemory& Video() {
  static VideoMemory video = [] {
    VideoMemory v;
    BlankVideo(v);
    v.generation = 0;
    return v;
  }();
  return video;
}

void StoreCell(VideoMemory& video, int offset, VideoCell cell) {
  if (offset < 0 || offset + 1 >= kVideoBytes) return;
  auto& bytes = video.bytes;
  const auto at = static_cast<std::size_t>(offset);
  if (bytes[at] == cell.character && bytes[at + 1] == cell.attribute) return;
  bytes[at] = cell.character;
  bytes[at + 1] = cell.attribute;
  ++video.generation;
}

VideoCell LoadCell(const VideoMemory& video, int offset) {
  if (offset < 0 || offset + 1 >= kVideoBytes) return {};
  const auto at = static_cast<std::size_t>(offset);
  return {video.bytes[at], video.bytes[at + 1]};
}

void ScrollUp(VideoMemory& video, int page, int top, int left, int bottom, int right, int lines,
              std::uint8_t attribute) {
  if (page < 0 || page >= kVideoPages) return;
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  right = std::min(right, kScreenColumns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  // The rectangle is on the screen now, so each of its rows is one run of
  // bytes inside the page.
  auto* bytes = video.bytes.data();
  const auto width = static_cast<std::size_t>(2 * (right - left + 1));
  for (int row = top; row + lines <= bottom; ++row)
    std::copy_n(bytes + CellOffset(page, row + lines, left), width,
                bytes + CellOffset(page, row, left));
  for (int row = std::max(top, bottom - lines + 1); row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      std::uint8_t* cell = bytes + CellOffset(page, row, column);
      cell[0] = kBlankChar;
      cell[1] = attribute;
    }
  ++video.generation;
}

void SetHardwareCursor(VideoMemory& video, int page, int row, int column) {
  if (page != 0) return;
  if (video.cursorRow == row && video.cursorColumn == column) return;
  video.cursorRow = row;
  video.cursorColumn = column;
  ++video.generation;
}

void BlankVideo(VideoMemory& video) {
  for (int offset = 0; offset < kVideoBytes; offset += 2) {
    video.bytes[static_cast<std::size_t>(offset)] = kBlankChar;
    video.bytes[static_cast<std::size_t>(offset) + 1] = kNormalAttr;
  }
  video.cursorRow = 0;
  video.cursorColumn = 0;
  video.cursorVisible = true;
  ++video.generation;
}

}  // namespace hunchly
