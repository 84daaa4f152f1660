#include "drivers/console/video_memory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hunchly {

namespace {

constexpr std::size_t kRowBytes = 2 * kScreenColumns;

bool IsRolled(const VideoMemory& video, int page, int row) {
  const VideoMemory::RolledRows& r = video.rolled;
  return r.shift != 0 && page == r.page && row >= r.top && row <= r.bottom;
}

// Where a row's cells are now: for a row of the rolled rectangle, `shift`
// rows further down, round the ring.
int RowOffset(const VideoMemory& video, int page, int row) {
  if (IsRolled(video, page, row)) {
    const VideoMemory::RolledRows& r = video.rolled;
    row = r.top + (row - r.top + r.shift) % (r.bottom - r.top + 1);
  }
  return CellOffset(page, row, 0);
}

// StoreCells on an offset known to be inside the pages, rows as they lie.
void StoreCellsAt(VideoMemory& video, int offset, const std::uint8_t* characters, std::size_t count,
                  std::uint8_t attribute) {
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

}  // namespace

VideoMemory& RolledVideo() {
  static VideoMemory video = [] {
    VideoMemory v;
    BlankVideo(v);
    v.generation = 0;
    return v;
  }();
  return video;
}

VideoMemory& Video() {
  VideoMemory& video = RolledVideo();
  Unroll(video);
  return video;
}

void Unroll(VideoMemory& video) {
  VideoMemory::RolledRows& r = video.rolled;
  if (r.shift == 0) return;
  // The ring's first row lies `shift` rows down: the rows above it go to
  // the bottom and the rest move up. The smaller part waits aside while the
  // other moves a row at a time (no row overlaps the one it moves to, and a
  // short copy of known size beats one long overlapping move).
  std::array<std::uint8_t, kScreenRows * kRowBytes> aside;
  std::uint8_t* first = video.bytes.data() + CellOffset(r.page, r.top, 0);
  const auto row = [first](int n) { return first + static_cast<std::size_t>(n) * kRowBytes; };
  const int above = r.shift, rest = r.bottom - r.top + 1 - r.shift;
  if (above <= rest) {
    std::memcpy(aside.data(), row(0), static_cast<std::size_t>(above) * kRowBytes);
    for (int n = 0; n < rest; ++n) std::memcpy(row(n), row(n + above), kRowBytes);
    std::memcpy(row(rest), aside.data(), static_cast<std::size_t>(above) * kRowBytes);
  } else {
    std::memcpy(aside.data(), row(above), static_cast<std::size_t>(rest) * kRowBytes);
    for (int n = above - 1; n >= 0; --n) std::memcpy(row(n + rest), row(n), kRowBytes);
    std::memcpy(row(0), aside.data(), static_cast<std::size_t>(rest) * kRowBytes);
  }
  r.shift = 0;
}

void StoreCellsInRow(VideoMemory& video, int page, int row, int column,
                     const std::uint8_t* characters, std::size_t count, std::uint8_t attribute) {
  if (count != 0 && IsRolled(video, page, row) && column >= 0 &&
      static_cast<std::size_t>(column) + count <= static_cast<std::size_t>(kScreenColumns))
    StoreCellsAt(video, RowOffset(video, page, row) + 2 * column, characters, count, attribute);
  else
    StoreCells(video, CellOffset(page, row, column), characters, count, attribute);
}

void StoreCell(VideoMemory& video, int offset, VideoCell cell) {
  Unroll(video);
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
  Unroll(video);
  const long last = static_cast<long>(offset) + 2 * static_cast<long>(count - 1);
  if (offset < 0 || last + 1 >= kVideoBytes) {
    for (std::size_t i = 0; i < count; ++i)
      StoreCell(video, offset + 2 * static_cast<int>(i), {characters[i], attribute});
    return;
  }
  StoreCellsAt(video, offset, characters, count, attribute);
}

VideoCell LoadCell(const VideoMemory& video, int offset) {
  if (offset < 0 || offset + 1 >= kVideoBytes) return {};
  if (video.rolled.shift != 0) {
    // Read where the row lies now; a load leaves the rows as they are.
    const int page = offset / kPageBytes, inPage = offset % kPageBytes;
    const int row = inPage / static_cast<int>(kRowBytes);
    if (IsRolled(video, page, row))
      offset = RowOffset(video, page, row) + inPage % static_cast<int>(kRowBytes);
  }
  const auto at = static_cast<std::size_t>(offset);
  return {video.bytes[at], video.bytes[at + 1]};
}

void ScrollOneLine(VideoMemory& video, int page, int top, int left, int bottom, int right,
                   std::uint8_t attribute) {
  const bool wholeRows = page >= 0 && page < kVideoPages && left == 0 &&
                         right == kScreenColumns - 1 && top >= 0 && bottom < kScreenRows &&
                         top < bottom;
  VideoMemory::RolledRows& r = video.rolled;
  if (!wholeRows) {
    ScrollUp(video, page, top, left, bottom, right, 1, attribute);
    return;
  }
  if (r.shift != 0 && (r.page != page || r.top != top || r.bottom != bottom)) Unroll(video);
  r.page = page;
  r.top = top;
  r.bottom = bottom;
  // The top row leaves and comes back as the bottom one, blank.
  const int blankRow = RowOffset(video, page, top);
  r.shift = (r.shift + 1) % (bottom - top + 1);
  std::uint8_t* cells = video.bytes.data() + blankRow;
  for (std::size_t at = 0; at < kRowBytes; at += 2) {
    cells[at] = kBlankChar;
    cells[at + 1] = attribute;
  }
  ++video.generation;
}

void ScrollUp(VideoMemory& video, int page, int top, int left, int bottom, int right, int lines,
              std::uint8_t attribute) {
  Unroll(video);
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
    // A row at a time, of a size known here: a row never overlaps the one it
    // moves to, and copies this short beat one memmove of all the rows (which
    // took a string move, slow for so near an overlap).
    constexpr std::size_t kRow = 2 * kScreenColumns;
    for (int row = top; row + lines <= bottom; ++row)
      std::memcpy(bytes + CellOffset(page, row, 0), bytes + CellOffset(page, row + lines, 0), kRow);
  } else {
    for (int row = top; row + lines <= bottom; ++row)
      std::copy_n(bytes + CellOffset(page, row + lines, left), width,
                  bytes + CellOffset(page, row, left));
  }
  // The freed rows, four blank cells at a time (a row is a whole number of
  // cells, so at most the last three go one by one).
  const std::uint8_t four[8] = {kBlankChar, attribute, kBlankChar, attribute,
                                kBlankChar, attribute, kBlankChar, attribute};
  for (int row = std::max(top, bottom - lines + 1); row <= bottom; ++row) {
    std::uint8_t* cells = bytes + CellOffset(page, row, left);
    std::size_t at = 0;
    for (; at + sizeof four <= width; at += sizeof four) std::memcpy(cells + at, four, sizeof four);
    for (; at < width; at += 2) {
      cells[at] = kBlankChar;
      cells[at + 1] = attribute;
    }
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
  video.rolled.shift = 0;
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
