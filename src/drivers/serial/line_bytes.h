// A fixed stretch of memory that bytes for the line are put into, by a
// protocol layer that cannot know beforehand how much it will produce. Its
// owner sizes it for the worst case; should that ever be wrong, bytes are
// refused rather than written past the end, and the refusal is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hunchly {

struct LineBytes {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  bool overflowed = false;

  void Append(const void* bytes, std::size_t count) {
    if (count > capacity - size) {
      overflowed = true;
      count = capacity - size;
    }
    if (count == 0) return;
    std::memcpy(data + size, bytes, count);
    size += count;
  }
};

}  // namespace hunchly
