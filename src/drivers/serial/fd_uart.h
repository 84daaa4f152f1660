// The part the stream and serial-port devices share: bytes in and out of a
// pair of descriptors (one descriptor twice for a tty or a socket), never
// blocking, with the hang-up of the far end noticed and kept.
//
// Reads happen only after a poll said so (the service thread's, or the
// waiting door's), one read() per wake; everything the THR collected in a
// pass goes out in one write() at its end. Writes to a closed peer never
// raise SIGPIPE in this process: sockets use send(MSG_NOSIGNAL), the service
// thread has every signal blocked, and a pass in the door's thread holds
// SIGPIPE back, so a pipe's write returns EPIPE. (main should still ignore
// SIGPIPE for the rest of the program.)
//
// Between the register file and the descriptor a device may put a protocol
// (telnet) and a code page translation (UTF-8 for the caller's terminal).
// The driver's rings and the THR then still count the door's own bytes;
// they become line bytes only when the line has taken the previous batch,
// so a stalled line holds bytes back in the THR (and CTS) as it does
// without translation.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <memory>

#include "drivers/serial/line_bytes.h"
#include "drivers/serial/uart_8250.h"
#include "drivers/serial/utf8_line.h"

namespace hunchly {

class FdUart : public Uart8250 {
 public:
  ~FdUart() override;
  FdUart(const FdUart&) = delete;
  FdUart& operator=(const FdUart&) = delete;

  int WaitFds(pollfd* fds, int max) override;
  void AfterWait(const pollfd* fds, int count) override;
  int InputFds(pollfd* fds, int max) override;
  int WaitFdsBesideWaiter(pollfd* fds, int max) override;
  bool RoomOnDescriptor() const override { return directAllowed_; }
  int OutputFds(pollfd* fds, int max) override;
  bool CanSendDirect() override;
  std::size_t SendDirect(std::span<const std::uint8_t> first,
                         std::span<const std::uint8_t> second) override;
  bool WritesMayRaiseSigpipe() const override { return outPipe_; }
  void Resumed() override { nonBlocking_ = false; }
  void EndPass() override;
  void PutBack() override;

  // The caller's terminal speaks UTF-8: the door's code page 437 is
  // translated both ways from now on.
  void TranslateUtf8();

 protected:
  // `owned` descriptors were opened for this device and are closed with it;
  // borrowed ones (standard input and output) only get O_NONBLOCK while the
  // device uses them, and their flags back at PutBack. The transmitter
  // takes `fifoDepth` bytes per load (see Uart8250).
  FdUart(int inFd, int outFd, bool owned, std::size_t outputLimit, std::size_t fifoDepth);

  bool HungUp() const { return hungUp_; }
  bool OutputBlocked() const { return blocked_ || directBlocked_; }
  int InFd() const { return in_; }
  void HangUp();
  // Forgets what is still to be sent, for a device whose layers go before
  // the base class has finished with the line.
  void DiscardOutput();

  // The modem lines as this kind of line knows them.
  virtual void UpdateModemInputs() = 0;
  // How many bytes the line may be given now (a serial port keeps its own
  // queue short, so that bytes stay where CTS flow can hold them).
  virtual std::size_t WriteAllowance() { return kBufferSize; }
  // For a line that takes all it is given whenever it has room (a stream):
  // unlayered, the driver's queue goes to it straight from the ring.
  void AllowDirectSend() { directAllowed_ = true; }

  // A protocol spoken on the line, nearest the descriptor, switched on by
  // the device's constructor. Receive turns line bytes into at most
  // in.size() bytes for the registers and may owe the line answers (no more
  // than in.size() + `answerSlack` bytes); Send turns register bytes into
  // at most `growth` times as many line bytes.
  void UseProtocol(std::size_t growth, std::size_t answerSlack);
  virtual std::size_t ProtocolReceive(std::span<const std::uint8_t> in, std::uint8_t* out,
                                      LineBytes& toLine);
  virtual void ProtocolSend(std::span<const std::uint8_t> in, LineBytes& toLine);
  // Sends bytes the protocol produces of its own accord (its offers at
  // open), ahead of register bytes not yet handed to the line.
  template <typename Produce>
  void SendOwn(Produce produce) {
    LineBytes room = WireRoom();
    produce(room);
    wireEnd_ += room.size;
  }

 private:
  // What WaitFds asks of `fd` for `event` alone (POLLIN of the input,
  // POLLOUT of the output), for the waiter that watches only that.
  int WaitFdsFor(int fd, short event, pollfd* fds, int max);
  void EnsureNonBlocking();
  void Fill();
  void FillTranslated(std::span<std::uint8_t> room);
  void Flush();
  void PrepareLayers();
  bool Layered() const { return wire_ != nullptr; }
  LineBytes WireRoom();
  // Moves what the THR holds into the wire buffer, as line bytes.
  void Stage();
  bool WireEmpty() const { return wireStart_ == wireEnd_; }

  int in_, out_;
  bool owned_;
  bool inSocket_, outSocket_;
  bool outPipe_;                      // (or unknown): a write to it may raise SIGPIPE
  int inFlags_ = -1, outFlags_ = -1;  // as found; -1 when not changed
  bool nonBlocking_ = false;          // made so since the last PutBack
  bool hungUp_ = false;
  bool blocked_ = false;
  bool directAllowed_ = false;
  // The line did not take all of a direct send: what is left is still in
  // the driver's ring, and the device watches for room as for its own.
  bool directBlocked_ = false;

  // Only for a layered line: bytes as read, bytes between the two layers,
  // and line bytes waiting for the descriptor.
  struct Translation {
    Utf8ToCp437 decoder;
    std::array<std::uint8_t, kBufferSize * kUtf8Growth> between{};
  };
  std::unique_ptr<Translation> utf8_;
  std::unique_ptr<std::array<std::uint8_t, kBufferSize>> readBuffer_;
  std::unique_ptr<std::array<std::uint8_t, 2 * kBufferSize>> wire_;
  std::size_t wireStart_ = 0, wireEnd_ = 0;
  bool protocol_ = false;
  std::size_t protocolGrowth_ = 1;
  std::size_t answerSlack_ = 0;
};

// Raw mode for a terminal line: bytes pass unchanged both ways, no echo, no
// line editing, no signals; the speed stays what `t` had.
void MakeRawLine(termios& t);

}  // namespace hunchly
