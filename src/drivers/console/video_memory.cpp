#include "drivers/console/video_memory.h"

#include <algorithm>
#include <cstring>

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

void StoreCells(VideoMemory& video, int offset, const std::uint8_t* characters, std::size_t count,
                std::uint8_t attribute) {
  if (count == 0) return;
  const long last = static_cast<long>(offset) + 2 * static_cast<long>(count - 1);
  if (offset < 0 || last + 1 >= kVideoBytes) {
    for (std::size_t i = 0; i < count; ++i)
      StoreCell(video, offset + 2 * static_cast<int>(i), {characters[i], attribute});
    return;
  }
  std::uint8_t* cells = video.bytes.data() + offset;
  std::size_t first = 0;
  while (first < count && cells[2 * first] == characters[first] &&
         cells[2 * first + 1] == attribute)
    ++first;
  if (first == count) return;
  for (std::size_t i = first; i < count; ++i) {
    cells[2 * i] = characters[i];
    cells[2 * i + 1] = attribute;
  }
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
  if (width == 2 * kScreenColumns) {
    // Whole rows lie end to end: the rows that stay are one run.
    const auto kept = static_cast<std::size_t>(height - lines) * width;
    std::memmove(bytes + CellOffset(page, top, 0), bytes + CellOffset(page, top + lines, 0), kept);
  } else {
    for (int row = top; row + lines <= bottom; ++row)
      std::copy_n(bytes + CellOffset(page, row + lines, left), width,
                  bytes + CellOffset(page, row, left));
  }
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
