/*
 * Checks which UartDevice OpenUartDevice hands back for a CallerLine, and that ParseDeviceText and
 * DeviceText undo each other. A line that can be opened comes back as a StreamUart; one that
 * cannot still yields a device, which reads as an absent chip, with the reason in an optional
 * string. The openings run against real kernel objects (a pty, a listening Unix socket, a TCP port
 * just closed), so each test sets these up before it opens the line.
 */
#include "drivers/serial/uart_for_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "drivers/serial/stream_uart.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

// An absent chip answers all ones at every offset, so a line status of 0xFF stands for "nothing
// there".
bool NoUart(UartDevice& u) {
  return u.Read(kUartLsr) == 0xFF;
}

TEST(UartForPath, APtySlaveIsAStream) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  // openpty filled in the slave's path, so this opens the slave a second time, by name, while the
  // test still holds both ends.
  std::unique_ptr<UartDevice> u = OpenUartDevice(DeviceLine(name));
  EXPECT_NE(dynamic_cast<StreamUart*>(u.get()), nullptr);
  EXPECT_FALSE(NoUart(*u));
  ::close(master);
  ::close(slave);
}

TEST(UartForPath, AUnixSocketPathIsConnectedAsAStream) {
  test::TempDir dir;
  const std::string path = dir.File("line.sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // Nobody has to accept: the kernel completes the connection into the listener's backlog, which
  // is why listen must come first.
  std::unique_ptr<UartDevice> u = OpenUartDevice(DeviceLine(path));
  EXPECT_NE(dynamic_cast<StreamUart*>(u.get()), nullptr);
  ::close(listener);
}

TEST(UartForPath, WhatIsNoLineReadsAsNoChipAndSaysWhy) {
  test::TempDir dir;
  dir.Write("plain", "text");
  // A TCP port nobody listens on: one bound and closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the kernel picks a free one; getsockname must read it back before
  // the socket is closed.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t size = sizeof a;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size), 0);
  ::close(probe);
  // Kept open until after the loop, so that SocketLine(file) is refused for being a regular file
  // and not for being closed.
  const int file = ::open(dir.File("plain").c_str(), O_RDONLY);
  struct Case {
    CallerLine line;
    std::string why;
  } cases[] = {
      {DeviceLine("/nonexistent/ttyS9"), "No such file or directory"},
      {DeviceLine(dir.File("plain")), "not a device or socket"},
      {DeviceLine(dir.path()), "a folder, not a line"},
      {*TcpLine("127.0.0.1:" + std::to_string(ntohs(a.sin_port))), "Connection refused"},
      {SocketLine(file), "not an open socket"},
      {SocketLine(999999), "not an open socket"},
  };
  for (const Case& c : cases) {
    std::string why;
    // The device is dereferenced unchecked: even a failed open must return an object, never null.
    EXPECT_TRUE(NoUart(*OpenUartDevice(c.line, &why))) << DeviceText(c.line);
    EXPECT_EQ(why, c.why) << DeviceText(c.line);
  }
  ::close(file);
}

TEST(CallerLineText, DeviceTextsReadBackAsTheSameLine) {
  struct Case {
    const char* text;
    std::optional<CallerLine> line;
  } cases[] = {
      {"-", StandardStreamsLine()},
      {"/dev/ttyUSB0", DeviceLine("/dev/ttyUSB0")},
      {"socket:7", SocketLine(7)},
      {"tcp:bbs.example:2323", TcpLine("bbs.example:2323")},
      {"tcp:[::1]:23", TcpLine("[::1]:23")},
      {"socket:-1", std::nullopt},
      {"socket:x", std::nullopt},
      {"tcp:bbs", std::nullopt},
      {"tcp:bbs:0", std::nullopt},
      {"tcp::23", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDeviceText(c.text), c.line) << c.text;
    if (!c.line) continue;
    EXPECT_EQ(DeviceText(*c.line), c.text);
    // The prefix sets a flag on the line and must survive the way back to text, whatever kind of
    // line follows it.
    std::optional<CallerLine> utf8 = ParseDeviceText(std::string("utf8:") + c.text);
    ASSERT_TRUE(utf8) << c.text;
    EXPECT_TRUE(utf8->utf8);
    EXPECT_EQ(DeviceText(*utf8), std::string("utf8:") + c.text);
  }
  // The brackets belong to the text only: "[::1]:23" is held as host "::1" and port 23, and
  // DeviceText puts them back.
  EXPECT_EQ(TcpLine("[::1]:23")->host, "::1");
  EXPECT_EQ(TcpLine("[::1]:23")->port, 23);
}

}  // namespace
}  // namespace hunchly
