// libFuzzer target for the caller line's layers: the telnet protocol and
// the UTF-8 translation (see CMakeLists.txt here).
//
// The first byte chooses the size of the pieces the line delivers; the
// rest is what a client sends. Whatever it is, the keys and the answers
// must not depend on how the bytes were cut up, neither may exceed what
// came in, and what the door sends back must reach a client as it was
// meant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "drivers/serial/telnet_line.h"
#include "drivers/serial/utf8_line.h"

namespace {

using namespace hunchly;

struct Outcome {
  std::string keys, answers, text;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

Outcome Receive(std::span<const std::uint8_t> in, std::size_t piece) {
  TelnetLine telnet;
  Utf8ToCp437 utf8;
  Outcome o;
  std::vector<std::uint8_t> keys(piece), answers(piece + TelnetLine::kAnswerSlack), text(piece);
  for (std::size_t at = 0; at < in.size() && !telnet.Unreadable(); at += piece) {
    const std::span<const std::uint8_t> part = in.subspan(at, std::min(piece, in.size() - at));
    LineBytes line{answers.data(), answers.size()};
    const std::size_t n = telnet.Receive(part, keys.data(), line);
    Check(n <= part.size() && !line.overflowed);
    o.keys.append(keys.begin(), keys.begin() + static_cast<long>(n));
    o.answers.append(answers.begin(), answers.begin() + static_cast<long>(line.size));
    const std::size_t t = utf8.Decode({keys.data(), n}, text.data());
    Check(t <= n);
    o.text.append(text.begin(), text.begin() + static_cast<long>(t));
  }
  return o;
}

// What the door sends, as a telnet end of our kind takes it in: CR LF is
// one CR; a NUL the door sends after a CR is its own byte (the line puts
// one of its own between them).
std::string AsKeys(std::span<const std::uint8_t> data) {
  std::string keys;
  for (std::size_t i = 0; i < data.size(); ++i) {
    keys += static_cast<char>(data[i]);
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 32 + 1;
  const std::span<const std::uint8_t> in(data + 1, size - 1);

  const Outcome whole = Receive(in, in.size() + 1);
  const Outcome cut = Receive(in, piece);
  Check(whole.keys == cut.keys && whole.answers == cut.answers && whole.text == cut.text);

  // The same bytes as the door's output: in line form, then read back by
  // a telnet end of our own kind.
  TelnetLine door, client;
  std::vector<std::uint8_t> line(in.size() * TelnetLine::kSendGrowth + 1);
  LineBytes sent{line.data(), line.size()};
  door.Send(in, sent);
  Check(!sent.overflowed);
  std::vector<std::uint8_t> keys(sent.size + 1), answers(sent.size + 1);
  LineBytes back{answers.data(), answers.size()};
  const std::size_t n = client.Receive({line.data(), sent.size}, keys.data(), back);
  Check(back.size == 0);
  Check(std::string(keys.begin(), keys.begin() + static_cast<long>(n)) == AsKeys(in));

  // Code page 437 out and back.
  std::vector<std::uint8_t> utf8(in.size() * kUtf8Growth + 1), again(utf8.size());
  const std::size_t u = Cp437ToUtf8(in, utf8.data());
  Utf8ToCp437 decoder;
  const std::size_t b = decoder.Decode({utf8.data(), u}, again.data());
  Check(std::string(again.begin(), again.begin() + static_cast<long>(b)) ==
        std::string(in.begin(), in.end()));
  return 0;
}
