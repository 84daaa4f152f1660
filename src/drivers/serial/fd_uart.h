// The part the stream and serial-port devices share: bytes in and out of a
// pair of descriptors (one descriptor twice for a tty or a socket), never
// blocking, with the hang-up of the far end noticed and kept.
//
// Reads happen only after the service thread's poll said so, one read() per
// wake; everything the THR collected in a pass goes out in one write() at
// its end. Writes to a closed peer never raise SIGPIPE in this process:
// sockets use send(MSG_NOSIGNAL), and the service thread that does all line
// writes has every signal blocked, so a pipe's SIGPIPE stays with that
// thread and the write returns EPIPE. (main should still ignore SIGPIPE for
// the rest of the program.)
#pragma once

#include <termios.h>

#include <cstddef>

#include "drivers/serial/uart_8250.h"

namespace hunchly {

class FdUart : public Uart8250 {
 public:
  ~FdUart() override;
  FdUart(const FdUart&) = delete;
  FdUart& operator=(const FdUart&) = delete;

  int WaitFds(pollfd* fds, int max) override;
  void AfterWait(const pollfd* fds, int count) override;
  void EndPass() override;
  void PutBack() override;

 protected:
  // `owned` descriptors were opened for this device and are closed with it;
  // borrowed ones (standard input and output) only get O_NONBLOCK while the
  // device uses them, and their flags back at PutBack.
  FdUart(int inFd, int outFd, bool owned, std::size_t outputLimit);

  bool HungUp() const { return hungUp_; }
  bool OutputBlocked() const { return blocked_; }
  int InFd() const { return in_; }
  void HangUp();

  // The modem lines as this kind of line knows them.
  virtual void UpdateModemInputs() = 0;
  // How many bytes the line may be given now (a serial port keeps its own
  // queue short, so that bytes stay where CTS flow can hold them).
  virtual std::size_t WriteAllowance() { return kBufferSize; }

 private:
  void EnsureNonBlocking();
  void Fill();
  void Flush();

  int in_, out_;
  bool owned_;
  bool inSocket_, outSocket_;
  int inFlags_ = -1, outFlags_ = -1;  // as found; -1 when not changed
  bool hungUp_ = false;
  bool blocked_ = false;
};

// Raw mode for a terminal line: bytes pass unchanged both ways, no echo, no
// line editing, no signals; the speed stays what `t` had.
void MakeRawLine(termios& t);

}  // namespace hunchly
