/*
 * Turns text naming a line into a CallerLine and back, opening nothing and keeping no state.
 * ParseDeviceText chooses the form by prefix and hands the rest to a builder; a malformed socket
 * or TCP form yields nullopt. DeviceText does the reverse, and the Com driver compares its result
 * to tell whether a port's line changed.
 */
#include "drivers/serial/caller_line.h"

#include <charconv>
#include <utility>

namespace hunchly {

namespace {

// A whole decimal number in [low, high], nothing before or after it.
bool WholeNumber(std::string_view text, int low, int high, int& value) {
  if (text.empty()) return false;
  // An out-of-range number is still stored in value, so callers use it only after true.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

CallerLine DeviceLine(std::string path) {
  CallerLine line;
  line.path = std::move(path);
  return line;
}

CallerLine StandardStreamsLine() {
  CallerLine line;
  line.kind = LineKind::StandardStreams;
  return line;
}

CallerLine SocketLine(int descriptor) {
  CallerLine line;
  line.kind = LineKind::Socket;
  line.descriptor = descriptor;
  return line;
}

std::optional<CallerLine> SocketLineFrom(std::string_view number) {
  int fd = -1;
  // Ten characters are refused even with leading zeros, so "0000000001" fails.
  if (number.size() > 9 || !WholeNumber(number, 0, 999999999, fd)) return std::nullopt;
  return SocketLine(fd);
}

std::optional<CallerLine> TcpLine(std::string_view where) {
  // The last colon splits off the port, so "[::1]:23" gives "[::1]" and "23".
  const std::size_t colon = where.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = where.substr(0, colon);
  int port = 0;
  if (!WholeNumber(where.substr(colon + 1), 1, 65535, port)) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Checked after the brackets go, so "[]:23" is refused like ":23".
  if (host.empty()) return std::nullopt;
  CallerLine line;
  line.kind = LineKind::Tcp;
  line.host = std::string(host);
  line.port = port;
  return line;
}

std::optional<CallerLine> ParseDeviceText(std::string_view text) {
  constexpr std::string_view kUtf8 = "utf8:";
  const bool utf8 = text.starts_with(kUtf8);
  // Stripped once only: "utf8:utf8:x" becomes the path "utf8:x".
  if (utf8) text.remove_prefix(kUtf8.size());
  std::optional<CallerLine> line;
  if (text == "-")
    line = StandardStreamsLine();
  else if (text.starts_with("socket:"))
    line = SocketLineFrom(text.substr(7));
  else if (text.starts_with("tcp:"))
    line = TcpLine(text.substr(4));
  else
    line = DeviceLine(std::string(text));
  // Set last because the builders leave the flag false.
  if (line) line->utf8 = utf8;
  return line;
}

std::string DeviceText(const CallerLine& line) {
  std::string text = line.utf8 ? "utf8:" : "";
  switch (line.kind) {
    case LineKind::Device:
      return text + line.path;
    case LineKind::StandardStreams:
      return text + "-";
    case LineKind::Socket:
      return text + "socket:" + std::to_string(line.descriptor);
    case LineKind::Tcp: {
      // A colon in the host would blur into the port's, so "::1" with port 23 becomes
      // "tcp:[::1]:23".
      const bool v6 = line.host.find(':') != std::string::npos;
      return text + "tcp:" + (v6 ? "[" + line.host + "]" : line.host) + ":" +
             std::to_string(line.port);
    }
  }
  return text;
}

}  // namespace hunchly
