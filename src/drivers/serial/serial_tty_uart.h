// A UART that is a real serial port (/dev/ttyS*, /dev/ttyUSB*) with a modem
// behind it. The divisor and LCR become the termios speed and character
// format, MCR's DTR and RTS the modem-control lines, and MSR is read from the
// port's modem status with the delta bits worked out here. The port's
// termios and modem lines are saved when the device is made and put back at
// close and at exit.
//
// The kernel queues what it is given and sends it whatever CTS says, so the
// device hands it little at a time (kKernelQueueLimit bytes waiting at
// most): the rest stays in the transmit ring, where CTS flow can hold it.
#pragma once

#include <termios.h>

#include <cstdint>

#include "drivers/serial/fd_uart.h"

namespace hunchly {

class SerialTtyUart final : public FdUart {
 public:
  static constexpr std::size_t kKernelQueueLimit = 256;
  // Loads of a 16550A's FIFO: CTS is looked at before each, as it is on
  // the chip, and what a load leaves behind the drop stays few bytes.
  static constexpr std::size_t kTransmitFifo = 16;

  // `fd` is an open serial port (O_RDWR | O_NOCTTY | O_NONBLOCK); the
  // device owns it.
  explicit SerialTtyUart(int fd);
  ~SerialTtyUart() override;

  void PutBack() override;

 protected:
  void UpdateModemInputs() override;
  std::size_t WriteAllowance() override;
  void LineFormatChanged() override;
  void ModemControlChanged() override;

 private:
  int fd_;
  termios saved_{};
  int savedLines_ = 0;
  bool haveSaved_ = false;
  bool changed_ = false;  // termios or modem lines differ from the saved ones
  bool formatApplied_ = false;
  std::uint16_t appliedDivisor_ = 0;
  std::uint8_t appliedLcr_ = 0;
  bool breakOn_ = false;
  bool linesApplied_ = false;
  std::uint8_t appliedMcr_ = 0;
};

// The termios speed for an 8250 divisor of the 1.8432 MHz clock (115200 /
// divisor bit/s): the nearest speed termios has, by ratio. Divisor 0 is
// 65536, as on the chip.
speed_t SpeedForDivisor(std::uint16_t divisor);
// The divisor that gives a termios speed (at least 1).
std::uint16_t DivisorForSpeed(speed_t speed);
// Data bits, stop bits and parity of LCR into c_cflag (CSIZE, CSTOPB,
// PARENB, PARODD, CMSPAR), and back.
void ApplyLineControl(termios& t, std::uint8_t lcr);
std::uint8_t LineControlFor(const termios& t);
// TIOCM_* bits as MSR's line bits (DCD, RI, DSR, CTS).
std::uint8_t ModemLinesFor(int tiocm);

}  // namespace hunchly
