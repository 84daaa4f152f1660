#include "drivers/serial/stream_uart.h"

#include <unistd.h>

namespace hunchly {

// write() takes a whole buffer as readily as one byte, so the transmitter
// takes one in a single load, and an unlayered line takes the driver's
// queue straight from its ring.
StreamUart::StreamUart(int inFd, int outFd, bool owned)
    : FdUart(inFd, outFd, owned, kBufferSize, kBufferSize) {
  if (::isatty(inFd))
    terminal_ = inFd;
  else if (::isatty(outFd))
    terminal_ = outFd;
  AllowDirectSend();
  SetModemInputs(kMsrDcd | kMsrDsr | kMsrCts);
  Read(kUartMsr);  // a line that is simply there, not one that just came up
}

StreamUart::~StreamUart() {
  StreamUart::PutBack();
}

void StreamUart::UpdateModemInputs() {
  if (HungUp()) {
    SetModemInputs(kMsrCts);
    return;
  }
  SetModemInputs(kMsrDcd | kMsrDsr | (OutputBlocked() ? 0 : kMsrCts));
}

void StreamUart::LineFormatChanged() {
  if (terminal_ < 0 || raw_) return;
  termios t;
  if (::tcgetattr(terminal_, &t) != 0) return;
  saved_ = t;
  MakeRawLine(t);
  if (::tcsetattr(terminal_, TCSANOW, &t) == 0) raw_ = true;
}

void StreamUart::PutBack() {
  FdUart::PutBack();
  if (raw_) {
    ::tcsetattr(terminal_, TCSANOW, &saved_);
    raw_ = false;
  }
}

}  // namespace hunchly
