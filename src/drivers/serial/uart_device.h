// The seam between the Com driver and whatever carries the caller's line: an
// 8250 seen through its seven registers, plus what a service thread needs to
// block until the device has something for it.
//
// The driver reads and writes registers exactly as it would program a PC's
// UART; a device turns those accesses into the line's own operations (termios,
// modem-control ioctls, reads and writes on a stream). All calls for one
// device come from one thread at a time: the driver holds the slot's lock
// around them.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace hunchly {

// Register offsets from the base address.
enum UartRegister : int {
  kUartData = 0,  // RBR on read, THR on write; divisor low while LCR bit 7 is set
  kUartIer = 1,   // divisor high while LCR bit 7 is set
  kUartIir = 2,
  kUartLcr = 3,
  kUartMcr = 4,
  kUartLsr = 5,
  kUartMsr = 6,
  kUartScratch = 7,
};

// Bits the driver looks at.
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrThrEmpty = 0x20;
constexpr std::uint8_t kLsrTxIdle = 0x40;
constexpr std::uint8_t kLsrNoUart = 0x80;  // an empty bus reads FFh
constexpr std::uint8_t kIirNonePending = 0x01;
constexpr std::uint8_t kLcrDivisorLatch = 0x80;
constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut2 = 0x08;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDsr = 0x20;
constexpr std::uint8_t kMsrRi = 0x40;
constexpr std::uint8_t kMsrDcd = 0x80;

class UartDevice {
 public:
  virtual ~UartDevice() = default;

  virtual std::uint8_t Read(int offset) = 0;
  virtual void Write(int offset, std::uint8_t value) = 0;

  // How many bytes the transmitter takes once LSR reports the holding
  // register empty: 1 on an 8250 or 16450, the FIFO's depth on a chip that
  // has one, as a 16550A's driver loads 16 bytes per interrupt.
  virtual std::size_t TransmitFifoDepth() const { return 1; }
  // THR written with each byte in turn (no more than the FIFO depth), as a
  // driver's string output to the data port does.
  virtual void WriteFifo(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) Write(kUartData, b);
  }
  // RBR read while LSR reports data ready, up to out.size() bytes: how many.
  virtual std::size_t ReadFifo(std::span<std::uint8_t> out) {
    std::size_t n = 0;
    while (n < out.size() && (Read(kUartLsr) & kLsrDataReady)) out[n++] = Read(kUartData);
    return n;
  }

  // The descriptors the service thread should block on (at most `max`),
  // with the events that would give the next service pass something to do.
  virtual int WaitFds(pollfd* fds, int max) = 0;
  // After every wait, with what those descriptors reported (all zero when
  // the wait timed out): the device takes in bytes, notes room and hang-ups.
  virtual void AfterWait(const pollfd* fds, int count) = 0;
  // The descriptors a door waiting for a key may poll itself, in its own
  // thread, beside the service thread (at most `max`, for POLLIN only; their
  // results go to AfterWait under the slot's lock): a key then wakes the
  // door straight from the kernel. None for a device only a pass can read.
  virtual int InputFds(pollfd*, int) { return 0; }
  // Whether the line's room is its descriptor's writability (a stream, as
  // against a serial port that keeps the kernel's queue short): a thread
  // that sends its own output can then wait on OutputFds for room.
  virtual bool RoomOnDescriptor() const { return false; }
  // The descriptors to poll for room (at most `max`, for POLLOUT), while
  // the device holds bytes the line has not taken.
  virtual int OutputFds(pollfd*, int) { return 0; }
  // Whether queued bytes may go to the line at once, past the THR: the
  // device holds nothing of its own, has no layer to put them through, and
  // the far end is there. The service pass then hands it the whole queue,
  // the two parts of the ring as they are, in one call.
  virtual bool CanSendDirect() { return false; }
  // How many of the bytes (first, then second) the line took; all of them
  // when the far end has gone, as a UART goes on clocking bytes into a
  // modem that has hung up. Fewer: the line is full, and its room shows as
  // CTS and in WaitFds and OutputFds as for bytes held in the THR.
  virtual std::size_t SendDirect(std::span<const std::uint8_t>, std::span<const std::uint8_t>) {
    return 0;
  }
  // What the service thread blocks on once such a waiter reads the line (from
  // its first wait on the open line on): WaitFds without the input's
  // readiness, which is the waiter's to see, so that a key wakes one thread
  // and not two. The input's hang-up still shows, and AfterWait takes it.
  virtual int WaitFdsBesideWaiter(pollfd* fds, int max) { return WaitFds(fds, max); }
  // Whether a write to the line can raise SIGPIPE (a pipe: a socket is sent
  // to without it, a terminal has none).
  virtual bool WritesMayRaiseSigpipe() const { return true; }
  // Whether the modem lines can change without the descriptors saying so
  // (a modem's DCD): the service thread then looks once a second even while
  // the line is idle. A stream reports its hang-up on its descriptor, so an
  // idle door on one wakes only for its own once-a-second checks.
  virtual bool NeedsIdleCheck() const { return true; }
  // The port is back from a suspension, in which other programs may have
  // had the line (and changed its descriptors' flags).
  virtual void Resumed() {}
  // A service pass is over: hand the line what the THR was given.
  virtual void EndPass() = 0;
  // Puts the line back as the device found it (line settings, modem lines,
  // descriptor flags), after a bounded try to send what it still holds. The
  // device stays usable. Called by ComClose and by the clean-up, which may
  // run in a signal handler: real devices use only async-signal-safe calls
  // here.
  virtual void PutBack() = 0;
};

}  // namespace hunchly
