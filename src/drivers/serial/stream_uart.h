// A UART over any open stream: a pty, a socket, a pipe pair, standard input
// and output. There is no modem, so the lines are made up from the stream:
// DCD and DSR are on while the far end is open (EOF, POLLHUP, EPIPE, EIO
// drop them for good), CTS is on while the stream takes more bytes. The
// divisor and LCR are recorded, not applied; a terminal (a pty slave) is put
// in raw mode while the port is open, so that bytes pass unchanged.
//
// Once the far end has gone, bytes handed to the THR are dropped and CTS
// stays on, as a UART goes on clocking bytes into a modem that has hung up:
// the transmit queue empties and the service tick is disarmed.
#pragma once

#include <termios.h>

#include "drivers/serial/fd_uart.h"

namespace hunchly {

class StreamUart : public FdUart {
 public:
  // One descriptor twice for a pty or a socket. `owned` ones are closed
  // with the device.
  StreamUart(int inFd, int outFd, bool owned);
  ~StreamUart() override;

  void PutBack() override;
  bool NeedsIdleCheck() const override { return false; }

  bool FarEndOpen() const { return !HungUp(); }

 protected:
  void UpdateModemInputs() override;
  void LineFormatChanged() override;

 private:
  int terminal_ = -1;  // the descriptor put in raw mode, if one is a terminal
  termios saved_{};
  bool raw_ = false;
};

}  // namespace hunchly
