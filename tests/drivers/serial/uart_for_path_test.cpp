#include "drivers/serial/uart_for_path.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "drivers/serial/stream_uart.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

bool NoUart(UartDevice& u) {
  return u.Read(kUartLsr) == 0xFF;
}

TEST(UartForPath, APtySlaveIsAStream) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::unique_ptr<UartDevice> u = OpenUartDevice(name);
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
  std::unique_ptr<UartDevice> u = OpenUartDevice(path);
  EXPECT_NE(dynamic_cast<StreamUart*>(u.get()), nullptr);
  ::close(listener);
}

TEST(UartForPath, WhatIsNoLineReadsAsNoChip) {
  test::TempDir dir;
  dir.Write("plain", "text");
  for (const std::string& path : {std::string("/nonexistent/ttyS9"), dir.File("plain"), dir.path()})
    EXPECT_TRUE(NoUart(*OpenUartDevice(path))) << path;
}

}  // namespace
}  // namespace hunchly
