// A UART for tests: plain registers behind the 8250 register file. A test
// plays the line and the modem: it hands in received bytes, raises and drops
// DCD and CTS, and reads what was sent and what the driver left in LCR, the
// divisor latch, MCR and IER. Every test-side call may come from another
// thread than the driver's service thread; each wakes the service thread as
// a UART interrupt would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "drivers/serial/uart_8250.h"

namespace hunchly {

class FakeUart final : public Uart8250 {
 public:
  // A 16550A's transmit FIFO unless told otherwise; 1 is a plain 8250.
  explicit FakeUart(std::size_t fifoDepth = 16);
  ~FakeUart() override;
  FakeUart(const FakeUart&) = delete;
  FakeUart& operator=(const FakeUart&) = delete;

  // UartDevice (the driver's side).
  std::uint8_t Read(int offset) override;
  void Write(int offset, std::uint8_t value) override;
  void WriteFifo(std::span<const std::uint8_t> bytes) override;
  std::size_t ReadFifo(std::span<std::uint8_t> out) override;
  int WaitFds(pollfd* fds, int max) override;
  void AfterWait(const pollfd* fds, int count) override;
  void EndPass() override;
  void PutBack() override {}

  // The line and the modem (the test's side).
  void Receive(std::string_view bytes);
  void SetDcd(bool on) { SetLine(kMsrDcd, on); }
  void SetCts(bool on) { SetLine(kMsrCts, on); }
  void SetDsr(bool on) { SetLine(kMsrDsr, on); }
  void SetRi(bool on) { SetLine(kMsrRi, on); }
  // The modem drops CTS once `bytes` more have been written to THR, in the
  // middle of a FIFO load when that is where they end.
  void DropCtsAfter(std::size_t bytes);
  // The line takes at most `bytes` more from the transmitter (a stalled
  // modem); what it does not take stays in the chip. Unlimited by default.
  void LimitLine(std::size_t bytes);
  // No chip at this address: every register reads FFh, writes vanish.
  void SetAbsent(bool absent);
  // How the registers stand before the driver first touches them.
  void SetRegisters(std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr, std::uint8_t ier);

  std::string Sent() const;
  std::size_t ReceivePending() const;  // handed in, not yet read from RBR
  std::uint16_t DivisorLatch() const;
  std::uint8_t Lcr() const;
  std::uint8_t Mcr() const;
  std::uint8_t Ier() const;
  long WriteCount() const;  // register writes so far
  long PassCount() const;   // service passes that ended on this device

  // Blocks until `done` holds (checked under the device's lock after each
  // change) or `bound` has passed; gives the last outcome.
  bool WaitUntil(const std::function<bool(const FakeUart&)>& done,
                 std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  void SetLine(std::uint8_t bit, bool on);
  void Notify();  // under mutex_
  void TopUpInput();
  void CountThrBytes(std::size_t n);  // under mutex_

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int eventFd_;
  bool absent_ = false;
  std::string pending_;
  std::size_t pendingStart_ = 0;
  std::string sent_;
  long writes_ = 0;
  long passes_ = 0;
  std::size_t ctsDropIn_ = 0;  // 0: not armed
  std::size_t lineRoom_ = static_cast<std::size_t>(-1);
};

// A device that forwards to a FakeUart the test keeps, so that the driver can
// own its device while the test goes on looking at the same one.
std::unique_ptr<UartDevice> ShareUart(std::shared_ptr<FakeUart> uart);

}  // namespace hunchly
