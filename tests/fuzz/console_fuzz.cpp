// libFuzzer target for the console driver's writers (see CMakeLists.txt here).
//
// The first bytes choose a window (any corners, any page), the writer and
// the word wrap; the rest is written once whole and once in chunks the
// input also chooses. The two screens must be the same, since the door
// hands the writer text in any chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drivers/console/console.h"

namespace {

using namespace hunchly;

struct Outcome {
  VideoMemory video;
  int status = 0, row = 0, column = 0, attribute = 0;
};

void Setup(const std::uint8_t* head) {
  ConReset();
  ConDefineWindow(1, head[0] & 3, head[1], head[2], head[3], head[4]);
  ConDefineWindow(2, 0, 24, 1, 25, 80);
  if (head[5] & 1) ConAnsiOn(1);
  ConSetWordWrap(1, (head[5] & 2) != 0);
  ConSetTabWidth(1, head[5] >> 4);
}

Outcome Finish(int status) {
  Outcome o;
  o.status = status;
  o.video = Video();
  ConGetCursor(1, o.row, o.column);
  o.attribute = ConGetAttr(1);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 7;
  if (size < kHead) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + kHead), size - kHead);

  Setup(data);
  const Outcome whole = Finish(ConWrite(1, text));

  Setup(data);
  int status = 0;
  const std::size_t chunk = data[6] % 16 + 1;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const int s = ConWrite(1, text.substr(at, chunk));
    if (s != 0) status = s;
  }
  const Outcome split = Finish(status);

  if (whole.status != split.status || whole.row != split.row || whole.column != split.column ||
      whole.attribute != split.attribute || whole.video.bytes != split.video.bytes ||
      whole.video.cursorRow != split.video.cursorRow ||
      whole.video.cursorColumn != split.video.cursorColumn)
    std::abort();
  return 0;
}
