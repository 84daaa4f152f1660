// The caller's line as one value: what carries it and how to reach it, read
// once from whatever named it (an option word, a PORT= device, a drop-file
// line) and carried to the Com driver's device factory (uart_for_path.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hunchly {

enum class LineKind {
  Device,           // a device path: serial port, pty slave, Unix socket
  StandardStreams,  // the door's standard input and output
  Socket,           // an inherited telnet socket
  Tcp,              // a TCP connection the door makes, used raw
};

struct CallerLine {
  LineKind kind = LineKind::Device;
  std::string path;     // Device
  int descriptor = -1;  // Socket
  std::string host;     // Tcp: a name or an address, IPv6 without brackets
  int port = 0;         // Tcp: 1-65535
  bool utf8 = false;    // the caller's terminal speaks UTF-8

  bool operator==(const CallerLine&) const = default;
};

CallerLine DeviceLine(std::string path);
CallerLine StandardStreamsLine();
CallerLine SocketLine(int descriptor);

// "HOST:PORT" or "[ADDRESS]:PORT" (port 1-65535); nothing when malformed.
std::optional<CallerLine> TcpLine(std::string_view hostAndPort);
// A decimal descriptor 0-999999999; nothing when malformed.
std::optional<CallerLine> SocketLineFrom(std::string_view number);

// A device as PORT= names one: "-" (standard I/O), "socket:N", "tcp:HOST:PORT",
// "utf8:" before any of them, anything else a path as typed. Nothing when a
// socket or TCP form is malformed.
std::optional<CallerLine> ParseDeviceText(std::string_view text);

// The line written the way ParseDeviceText reads it back.
std::string DeviceText(const CallerLine& line);

}  // namespace hunchly
