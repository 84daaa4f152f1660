// libFuzzer target for the side console's two streams over the node's
// socket: the frames a client reads (and draws from) and the key stream the
// door reads from whatever connects. Both arrive in any pieces: the first
// byte chooses their size, and the pieces must give what the whole does.
// A frame the reader gives is written again as the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/console/side_protocol.h"

namespace {

using namespace hunchly;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Frames {
  std::vector<SideMessage> messages;
  bool broken = false;
};

Frames ReadFrames(std::string_view bytes, std::size_t piece) {
  SideFrameReader reader;
  Frames f;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(bytes.substr(at, piece));
    while (auto m = reader.Next()) f.messages.push_back(std::move(*m));
  }
  f.broken = reader.Broken();
  return f;
}

std::deque<std::string> ReadKeys(std::string_view bytes, std::size_t piece) {
  SideKeySplitter splitter;
  std::deque<std::string> keys;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    splitter.Feed(bytes.substr(at, piece), keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const Frames whole = ReadFrames(bytes, bytes.size() + 1);
  const Frames cut = ReadFrames(bytes, piece);
  Check(whole.broken == cut.broken && whole.messages.size() == cut.messages.size());
  SideScreen screen;
  std::string again;
  for (std::size_t i = 0; i < whole.messages.size(); ++i) {
    const SideMessage& m = whole.messages[i];
    Check(m.type == cut.messages[i].type && m.payload == cut.messages[i].payload);
    Check(m.payload.size() <= kSideMaxPayload);
    AppendFrame(again, m.type, m.payload);
    int first = 0, count = 0;
    if (ApplyToScreen(screen, m, first, count))
      Check(first >= 0 && count >= 0 && first + count <= kScreenRows);
  }
  Check(bytes.substr(0, again.size()) == again);

  const std::deque<std::string> keys = ReadKeys(bytes, bytes.size() + 1);
  Check(keys == ReadKeys(bytes, piece));
  std::string joined;
  for (const std::string& key : keys) {
    Check(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
    joined += key;
  }
  // Every byte is a key or part of one, but a lone byte 0 at the very end
  // waits for its scan code.
  Check(bytes.substr(0, joined.size()) == joined && bytes.size() - joined.size() <= 1);
  return 0;
}
