// The serial port device's mapping between the chip's registers and termios.
// Its descriptor handling is the stream device's, tested on ptys; a pty
// takes termios as a port does but answers no modem ioctls, so modem lines
// need real hardware.
#include "drivers/serial/serial_tty_uart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace hunchly {
namespace {

TEST(SerialTtyUart, DivisorGivesTheNearestTermiosSpeed) {
  struct Case {
    std::uint16_t divisor;
    speed_t speed;
  };
  const std::vector<Case> cases = {
      {12, B9600},  {48, B2400},  {6, B19200}, {3, B38400},  {2, B57600},
      {1, B115200}, {859, B134},  {2304, B50}, {1047, B110}, {57, B1800},  // 2000 bit/s
      {8, B19200},                                                         // 14400 bit/s
      {0, B50},                                                            // 65536
      {7, B19200},  {100, B1200},
  };
  for (const Case& c : cases) EXPECT_EQ(SpeedForDivisor(c.divisor), c.speed) << c.divisor;
}

TEST(SerialTtyUart, EveryDivisorGivesTheSpeedNearestInRatio) {
  // The standard rates, and the nearest of them as the distance of the
  // logarithms measures it: every divisor the chip takes must give that one.
  const std::vector<std::pair<long, speed_t>> standard = {
      {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
      {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}};
  for (int divisor = 0; divisor <= 0xffff; ++divisor) {
    const double rate = 115200.0 / (divisor == 0 ? 65536.0 : divisor);
    speed_t nearest = B50;
    double best = 1e9;
    for (const auto& [bps, speed] : standard) {
      const double distance = std::fabs(std::log(rate / static_cast<double>(bps)));
      if (distance < best) best = distance, nearest = speed;
    }
    ASSERT_EQ(SpeedForDivisor(static_cast<std::uint16_t>(divisor)), nearest) << divisor;
  }
}

TEST(SerialTtyUart, SpeedGivesTheDivisorBack) {
  for (speed_t s : {B50, B300, B2400, B9600, B19200, B38400, B57600, B115200})
    EXPECT_EQ(SpeedForDivisor(DivisorForSpeed(s)), s);
  EXPECT_EQ(DivisorForSpeed(B230400), 1);
}

TEST(SerialTtyUart, LineControlBecomesTheCharacterFormat) {
  struct Case {
    std::uint8_t lcr;
    tcflag_t flags;
  };
  const std::vector<Case> cases = {
      {0x03, CS8},
      {0x1A, CS7 | PARENB},
      {0x0B, CS8 | PARENB | PARODD},
      {0x2B, CS8 | PARENB | PARODD | CMSPAR},  // mark
      {0x3B, CS8 | PARENB | CMSPAR},           // space
      {0x04, CS5 | CSTOPB},
      {0x05, CS6 | CSTOPB},
  };
  for (const Case& c : cases) {
    termios t{};
    t.c_cflag = CREAD | CLOCAL | CSTOPB | PARENB;  // others' bits stay, old format goes
    ApplyLineControl(t, c.lcr);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.flags) << int(c.lcr);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(LineControlFor(t), c.lcr) << int(c.lcr);
  }
}

TEST(SerialTtyUart, ModemStatusBitsBecomeMsrLines) {
  EXPECT_EQ(ModemLinesFor(0), 0);
  EXPECT_EQ(ModemLinesFor(TIOCM_CAR), kMsrDcd);
  EXPECT_EQ(ModemLinesFor(TIOCM_RNG | TIOCM_DSR), kMsrRi | kMsrDsr);
  EXPECT_EQ(ModemLinesFor(TIOCM_CTS | TIOCM_DTR | TIOCM_RTS), kMsrCts);
}

// The register writes of an open and a close, on a pty standing in for the
// port: the speed reaches termios in raw mode, and PutBack gives the line its
// own settings back. (A pty keeps CS8 without parity whatever it is told, so
// the character format is checked on ApplyLineControl above.)
TEST(SerialTtyUart, OpenAndCloseSequencesProgramAndRestoreTermios) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const int watch = ::open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before;
  ASSERT_EQ(::tcgetattr(watch, &before), 0);
  {
    SerialTtyUart port(slave);
    const std::uint8_t lcr = port.Read(kUartLcr);
    EXPECT_EQ(lcr, LineControlFor(before));
    port.Write(kUartLcr, lcr | kLcrDivisorLatch);
    EXPECT_EQ(port.Read(kUartData) | port.Read(kUartIer) << 8,
              DivisorForSpeed(::cfgetospeed(&before)));
    port.Write(kUartData, 48);  // 2400 bit/s
    port.Write(kUartIer, 0);
    port.Write(kUartLcr, 0x1A);  // 7E1

    termios during;
    ASSERT_EQ(::tcgetattr(watch, &during), 0);
    EXPECT_EQ(::cfgetospeed(&during), B2400);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_FALSE(during.c_cflag & HUPCL);

    port.PutBack();
    termios after;
    ASSERT_EQ(::tcgetattr(watch, &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
  ::close(watch);
  ::close(master);
}

}  // namespace
}  // namespace hunchly
