/*
 * Carries UART register settings over to a termios serial port and reads the port's state back
 * into register form. The constructor saves termios and modem lines and presets the registers from
 * them; later register changes reach the port through the two change handlers, which remember what
 * they last applied and skip repeats. PutBack restores the saved state and clears those memories,
 * so a port used again gets its settings in full.
 */
#include "drivers/serial/serial_tty_uart.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace hunchly {

namespace {

constexpr std::array<std::pair<long, speed_t>, 17> kSpeeds{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

constexpr long kUartClock = 115200;

}  // namespace

speed_t SpeedForDivisor(std::uint16_t divisor) {
  // Divisor 12 gives 9600; 0 counts as 65536, about 1.76 bit/s, and ends at B50.
  const double rate = static_cast<double>(kUartClock) / (divisor == 0 ? 65536.0 : divisor);
  speed_t best = B50;
  double bestDistance = 1e9;
  for (const auto& [bps, speed] : kSpeeds) {
    // The larger rate over the smaller: nearest as |log(rate / bps)| would
    // have it, without the maths library.
    const double standard = static_cast<double>(bps);
    // Divisor 5 gives 23040: 1.2 times 19200, while 38400 is 1.67 times 23040, so B19200 wins.
    const double distance = rate < standard ? standard / rate : rate / standard;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = speed;
    }
  }
  return best;
}

std::uint16_t DivisorForSpeed(speed_t speed) {
  for (const auto& [bps, s] : kSpeeds)
    if (s == speed) return static_cast<std::uint16_t>(kUartClock / bps);
  return 1;  // faster than the chip's clock allows: its fastest
}

void ApplyLineControl(termios& t, std::uint8_t lcr) {
  static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
  // The code below only sets bits, so those of the former format must go first.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= kSizes[lcr & 0x03];
  if (lcr & 0x04) t.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    t.c_cflag |= PARENB;
    // Bit 4 selects even parity; with bit 5 (stick) the parity bit is
    // fixed: mark when bit 4 is clear, space when set.
    if (!(lcr & 0x10)) t.c_cflag |= PARODD;
    if (lcr & 0x20) t.c_cflag |= CMSPAR;
  }
}

std::uint8_t LineControlFor(const termios& t) {
  std::uint8_t lcr = 0;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      lcr = 0;
      break;
    case CS6:
      lcr = 1;
      break;
    case CS7:
      lcr = 2;
      break;
    default:
      lcr = 3;
      break;
  }
  if (t.c_cflag & CSTOPB) lcr |= 0x04;
  if (t.c_cflag & PARENB) {
    lcr |= 0x08;
    if (!(t.c_cflag & PARODD)) lcr |= 0x10;
    if (t.c_cflag & CMSPAR) lcr |= 0x20;
  }
  return lcr;
}

std::uint8_t ModemLinesFor(int tiocm) {
  std::uint8_t lines = 0;
  if (tiocm & TIOCM_CAR) lines |= kMsrDcd;
  if (tiocm & TIOCM_RNG) lines |= kMsrRi;
  if (tiocm & TIOCM_DSR) lines |= kMsrDsr;
  if (tiocm & TIOCM_CTS) lines |= kMsrCts;
  return lines;
}

SerialTtyUart::SerialTtyUart(int fd)
    : FdUart(fd, fd, true, kKernelQueueLimit, kTransmitFifo), fd_(fd) {
  haveSaved_ = ::tcgetattr(fd_, &saved_) == 0;
  // If the lines cannot be read they count as off, here and when they are put back.
  if (::ioctl(fd_, TIOCMGET, &savedLines_) != 0) savedLines_ = 0;
  std::uint8_t mcr = 0;
  if (savedLines_ & TIOCM_DTR) mcr |= kMcrDtr;
  if (savedLines_ & TIOCM_RTS) mcr |= kMcrRts;
  // Registers start from the port's own settings; failing that, from 9600 bit/s, 8 data bits, no
  // parity, 1 stop bit.
  if (haveSaved_)
    Preset(DivisorForSpeed(::cfgetospeed(&saved_)), LineControlFor(saved_), mcr, 0);
  else
    Preset(12, 0x03, mcr, 0);
  SetModemInputs(ModemLinesFor(savedLines_));
  Read(kUartMsr);  // the lines as found are not changes
}

SerialTtyUart::~SerialTtyUart() {
  // Must run here, while the base class still holds the descriptor open.
  SerialTtyUart::PutBack();
}

void SerialTtyUart::UpdateModemInputs() {
  int bits = 0;
  if (HungUp()) {
    SetModemInputs(0);
  } else if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
    SetModemInputs(ModemLinesFor(bits));
  } else {
    HangUp();  // a port hung up by the kernel answers EIO
    SetModemInputs(0);
  }
}

std::size_t SerialTtyUart::WriteAllowance() {
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return kKernelQueueLimit;
  // With 200 bytes queued 56 more may go; the test comes first because above 256 the unsigned
  // subtraction would wrap.
  return queued >= static_cast<int>(kKernelQueueLimit)
             ? 0
             : kKernelQueueLimit - static_cast<std::size_t>(queued);
}

void SerialTtyUart::LineFormatChanged() {
  const std::uint8_t lcr = LineControl();
  // Bits 6 and 7 (break and divisor latch access) are no part of the character format, so changing
  // them alone does not reapply termios.
  const std::uint8_t format = lcr & 0x3F;
  if (!formatApplied_ || Divisor() != appliedDivisor_ || format != appliedLcr_) {
    termios t = saved_;
    // Nothing is recorded as applied, so the next call tries again.
    if (!haveSaved_ && ::tcgetattr(fd_, &t) != 0) return;
    MakeRawLine(t);
    t.c_cflag &= ~HUPCL;  // closing must not drop the caller
    const speed_t speed = SpeedForDivisor(Divisor());
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ApplyLineControl(t, lcr);
    ::tcsetattr(fd_, TCSANOW, &t);
    changed_ = true;
    formatApplied_ = true;
    appliedDivisor_ = Divisor();
    appliedLcr_ = format;
  }
  const bool breakOn = lcr & kLcrBreak;
  if (breakOn != breakOn_) {
    ::ioctl(fd_, breakOn ? TIOCSBRK : TIOCCBRK);
    breakOn_ = breakOn;
    changed_ = true;
  }
}

void SerialTtyUart::ModemControlChanged() {
  const std::uint8_t mcr = ModemControl() & (kMcrDtr | kMcrRts);
  // Without linesApplied_, a first MCR value of 0 would match the initial appliedMcr_ and the
  // lines would stay as found.
  if (linesApplied_ && mcr == appliedMcr_) return;
  int on = 0, off = 0;
  (mcr & kMcrDtr ? on : off) |= TIOCM_DTR;
  (mcr & kMcrRts ? on : off) |= TIOCM_RTS;
  if (on) ::ioctl(fd_, TIOCMBIS, &on);
  if (off) ::ioctl(fd_, TIOCMBIC, &off);
  linesApplied_ = true;
  appliedMcr_ = mcr;
  changed_ = true;
}

void SerialTtyUart::PutBack() {
  FdUart::PutBack();
  if (!changed_) return;
  if (breakOn_) ::ioctl(fd_, TIOCCBRK);
  if (haveSaved_) ::tcsetattr(fd_, TCSANOW, &saved_);
  int on = savedLines_ & (TIOCM_DTR | TIOCM_RTS);
  // Saved DTR on and RTS off gives on = DTR, off = RTS, so both lines are driven back.
  int off = ~savedLines_ & (TIOCM_DTR | TIOCM_RTS);
  if (on) ::ioctl(fd_, TIOCMBIS, &on);
  if (off) ::ioctl(fd_, TIOCMBIC, &off);
  changed_ = false;
  formatApplied_ = false;
  linesApplied_ = false;
  breakOn_ = false;
}

}  // namespace hunchly
