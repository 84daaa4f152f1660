/*
 * Simulates a serial chip in memory, with a test at the far end of the line. Received bytes wait
 * in `pending_` and move into the chip's input buffer when the driver reads; bytes the driver
 * writes stay in the chip until `EndPass` moves them to `sent_`. One mutex guards this state,
 * since the test and the driver run on different threads. Changes on the test's side wake the
 * driver through an eventfd, while driver writes and finished passes wake a test blocked in
 * `WaitUntil`.
 */
#include "drivers/serial/fake_uart.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace hunchly {

FakeUart::FakeUart(std::size_t fifoDepth)
    : Uart8250(kBufferSize, fifoDepth), eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // A modem that is on line and ready, as most tests want it.
  SetModemInputs(kMsrDcd | kMsrDsr | kMsrCts);
  Uart8250::Read(kUartMsr);  // the presets are not changes
}

FakeUart::~FakeUart() {
  if (eventFd_ >= 0) ::close(eventFd_);
}

// The eventfd adds up its writes, so several changes before the next poll give one wake-up.
void FakeUart::Notify() {
  changed_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
}

// Called with `mutex_` held. Takes only what the chip has room for: with 10 bytes pending and room
// for 4, 4 move and `pendingStart_` becomes 4. The string is cleared once all of it has moved.
void FakeUart::TopUpInput() {
  if (pendingStart_ >= pending_.size()) return;
  std::span<std::uint8_t> room = InputSpace();
  const std::size_t n = std::min(room.size(), pending_.size() - pendingStart_);
  std::memcpy(room.data(), pending_.data() + pendingStart_, n);
  InputArrived(n);
  pendingStart_ += n;
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
}

std::uint8_t FakeUart::Read(int offset) {
  std::lock_guard lock(mutex_);
  if (absent_) return 0xFF;
  TopUpInput();
  return Uart8250::Read(offset);
}

void FakeUart::Write(int offset, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  // Counted even with the chip absent, so a test can still see that the driver wrote.
  ++writes_;
  if (!absent_) Uart8250::Write(offset, value);
  // With the divisor latch open this offset reaches the divisor, not THR, so such a write does not
  // count towards the CTS drop.
  if (offset == kUartData && !(LineControl() & kLcrDivisorLatch)) CountThrBytes(1);
  changed_.notify_all();
}

void FakeUart::WriteFifo(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  writes_ += static_cast<long>(bytes.size());
  if (!absent_) Uart8250::WriteFifo(bytes);
  if (!(LineControl() & kLcrDivisorLatch)) CountThrBytes(bytes.size());
  changed_.notify_all();
}

std::size_t FakeUart::ReadFifo(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (absent_) {
    // An absent chip fills any buffer, so `ReceiveAll` keeps reading until its ring has no room.
    std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
    return out.size();
  }
  std::size_t n = 0;
  // Refilling between reads lets one call return more than the chip's input buffer holds.
  // `ReceiveAll` takes a short count to mean that nothing is left.
  for (;;) {
    TopUpInput();
    const std::size_t got = Uart8250::ReadFifo(out.subspan(n));
    if (got == 0) break;
    n += got;
  }
  return n;
}

// Armed with 20, a load of 16 leaves 4; the next load of 16 reaches the limit, drops CTS and
// disarms the count.
void FakeUart::CountThrBytes(std::size_t n) {
  if (ctsDropIn_ == 0) return;
  if (n < ctsDropIn_) {
    ctsDropIn_ -= n;
    return;
  }
  ctsDropIn_ = 0;
  SetModemInputs(ModemInputs() & ~kMsrCts);
  Notify();
}

void FakeUart::DropCtsAfter(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  ctsDropIn_ = bytes;
}

void FakeUart::LimitLine(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  lineRoom_ = bytes;
  // Output held back by the old limit moves only in `EndPass`, so a pass has to be started.
  Notify();
}

int FakeUart::WaitFds(pollfd* fds, int max) {
  if (max < 1) return 0;
  // Room to send is not polled for; a stalled line resumes through `Notify`.
  fds[0] = {eventFd_, POLLIN, 0};
  return 1;
}

void FakeUart::AfterWait(const pollfd* fds, int count) {
  if (count >= 1 && (fds[0].revents & POLLIN)) {
    std::uint64_t n;
    // Reading resets the counter; otherwise every later poll would return at once.
    [[maybe_unused]] ssize_t r = ::read(eventFd_, &n, sizeof n);
  }
}

void FakeUart::EndPass() {
  std::lock_guard lock(mutex_);
  std::span<const std::uint8_t> out = PendingOutput();
  const std::size_t take = std::min(out.size(), lineRoom_);
  sent_.append(reinterpret_cast<const char*>(out.data()), take);
  OutputSent(take);
  // The largest value means no limit and is never counted down. With a limit of 5 and 8 bytes
  // waiting, 5 go out, 3 stay and the limit becomes 0.
  if (lineRoom_ != static_cast<std::size_t>(-1)) lineRoom_ -= take;
  ++passes_;
  changed_.notify_all();
}

void FakeUart::Receive(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  pending_.append(bytes);
  Notify();
}

void FakeUart::SetLine(std::uint8_t bit, bool on) {
  std::lock_guard lock(mutex_);
  const std::uint8_t lines = ModemInputs();
  SetModemInputs(on ? lines | bit : lines & ~bit);
  Notify();
}

void FakeUart::SetAbsent(bool absent) {
  std::lock_guard lock(mutex_);
  absent_ = absent;
}

void FakeUart::SetRegisters(std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr,
                            std::uint8_t ier) {
  std::lock_guard lock(mutex_);
  Preset(divisor, lcr, mcr, ier);
}

std::string FakeUart::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::size_t FakeUart::ReceivePending() const {
  std::lock_guard lock(mutex_);
  return pending_.size() - pendingStart_ + InputWaiting();
}

std::uint16_t FakeUart::DivisorLatch() const {
  std::lock_guard lock(mutex_);
  return Divisor();
}

std::uint8_t FakeUart::Lcr() const {
  std::lock_guard lock(mutex_);
  return LineControl();
}

std::uint8_t FakeUart::Mcr() const {
  std::lock_guard lock(mutex_);
  return ModemControl();
}

std::uint8_t FakeUart::Ier() const {
  std::lock_guard lock(mutex_);
  return InterruptEnable();
}

long FakeUart::WriteCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

long FakeUart::PassCount() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

bool FakeUart::WaitUntil(const std::function<bool(const FakeUart&)>& done,
                         std::chrono::milliseconds bound) {
  // `done` calls the public getters, which lock; so it is checked unlocked
  // and the lock is only held to wait for the next change.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    long seen;
    {
      std::lock_guard lock(mutex_);
      // Taken before `done` runs, so a pass or write that lands between the check and the wait
      // changes the sum and ends the wait at once. Only these two counters end it: new input or a
      // modem line change is noticed once the driver has acted on it.
      seen = passes_ + writes_;
    }
    if (done(*this)) return true;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return passes_ + writes_ != seen; }))
      return false;
  }
}

namespace {

// Calls not forwarded here, such as `InputFds` and `CanSendDirect`, get the answers of
// `UartDevice` itself. Shared ownership keeps the `FakeUart` readable after the driver has
// destroyed its device.
class SharedUart final : public UartDevice {
 public:
  explicit SharedUart(std::shared_ptr<FakeUart> uart) : uart_(std::move(uart)) {}
  std::uint8_t Read(int offset) override { return uart_->Read(offset); }
  void Write(int offset, std::uint8_t value) override { uart_->Write(offset, value); }
  std::size_t TransmitFifoDepth() const override { return uart_->TransmitFifoDepth(); }
  void WriteFifo(std::span<const std::uint8_t> bytes) override { uart_->WriteFifo(bytes); }
  std::size_t ReadFifo(std::span<std::uint8_t> out) override { return uart_->ReadFifo(out); }
  bool NeedsIdleCheck() const override { return uart_->NeedsIdleCheck(); }
  int WaitFds(pollfd* fds, int max) override { return uart_->WaitFds(fds, max); }
  void AfterWait(const pollfd* fds, int count) override { uart_->AfterWait(fds, count); }
  void EndPass() override { uart_->EndPass(); }
  void PutBack() override { uart_->PutBack(); }

 private:
  std::shared_ptr<FakeUart> uart_;
};

}  // namespace

std::unique_ptr<UartDevice> ShareUart(std::shared_ptr<FakeUart> uart) {
  return std::make_unique<SharedUart>(std::move(uart));
}

}  // namespace hunchly
