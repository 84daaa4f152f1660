#include "drivers/serial/uart_8250.h"

#include <algorithm>
#include <cstring>

namespace hunchly {

namespace {

constexpr std::uint8_t kIerReceived = 0x01;
constexpr std::uint8_t kIerThrEmpty = 0x02;
constexpr std::uint8_t kIerModem = 0x08;
constexpr std::uint8_t kIirModem = 0x00;
constexpr std::uint8_t kIirThrEmpty = 0x02;
constexpr std::uint8_t kIirReceived = 0x04;

}  // namespace

Uart8250::Uart8250(std::size_t outputLimit, std::size_t fifoDepth)
    : outputLimit_(std::clamp<std::size_t>(outputLimit, 1, kBufferSize)),
      fifoDepth_(std::clamp<std::size_t>(fifoDepth, 1, outputLimit_)) {}

void Uart8250::Preset(std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr, std::uint8_t ier) {
  dll_ = static_cast<std::uint8_t>(divisor & 0xFF);
  dlm_ = static_cast<std::uint8_t>(divisor >> 8);
  lcr_ = lcr;
  mcr_ = mcr & 0x1F;
  ier_ = ier & 0x0F;
}

std::span<std::uint8_t> Uart8250::InputSpace() {
  if (inputStart_ == inputEnd_) {
    inputStart_ = inputEnd_ = 0;
  } else if (inputEnd_ == input_.size() && inputStart_ > 0) {
    std::memmove(input_.data(), input_.data() + inputStart_, inputEnd_ - inputStart_);
    inputEnd_ -= inputStart_;
    inputStart_ = 0;
  }
  return {input_.data() + inputEnd_, input_.size() - inputEnd_};
}

void Uart8250::InputArrived(std::size_t count) {
  inputEnd_ = std::min(input_.size(), inputEnd_ + count);
}

void Uart8250::OutputSent(std::size_t count) {
  count = std::min(count, outputCount_);
  std::memmove(output_.data(), output_.data() + count, outputCount_ - count);
  outputCount_ -= count;
}

void Uart8250::SetModemInputs(std::uint8_t lines) {
  lines &= 0xF0;
  const std::uint8_t changed = lines ^ lines_;
  if (changed & kMsrCts) deltas_ |= 0x01;
  if (changed & kMsrDsr) deltas_ |= 0x02;
  if ((lines_ & kMsrRi) && !(lines & kMsrRi)) deltas_ |= 0x04;  // trailing edge only
  if (changed & kMsrDcd) deltas_ |= 0x08;
  lines_ = lines;
}

// The THRE interrupt is raised when the holding register becomes empty and
// is cleared by writing it or by reading IIR while it is the one reported;
// without that rule a pass with nothing to send would never see IIR bit 0.
void Uart8250::NoteThrState() {
  const bool empty = ThrEmpty();
  if (empty && !thrWasEmpty_) threPending_ = true;
  thrWasEmpty_ = empty;
}

std::uint8_t Uart8250::InterruptId() {
  NoteThrState();
  if ((ier_ & kIerReceived) && InputWaiting() > 0) return kIirReceived;
  if ((ier_ & kIerThrEmpty) && threPending_) {
    threPending_ = false;
    return kIirThrEmpty;
  }
  if ((ier_ & kIerModem) && deltas_ != 0) return kIirModem;
  return kIirNonePending;
}

std::uint8_t Uart8250::Read(int offset) {
  const bool latch = lcr_ & kLcrDivisorLatch;
  switch (offset) {
    case kUartData:
      if (latch) return dll_;
      if (InputWaiting() > 0) rbr_ = input_[inputStart_++];
      return rbr_;
    case kUartIer:
      return latch ? dlm_ : ier_;
    case kUartIir:
      return InterruptId();
    case kUartLcr:
      return lcr_;
    case kUartMcr:
      return mcr_;
    case kUartLsr: {
      NoteThrState();
      std::uint8_t lsr = 0;
      if (InputWaiting() > 0) lsr |= kLsrDataReady;
      if (ThrEmpty()) lsr |= kLsrThrEmpty;
      if (outputCount_ == 0) lsr |= kLsrTxIdle;
      return lsr;
    }
    case kUartMsr: {
      const std::uint8_t msr = lines_ | deltas_;
      deltas_ = 0;
      return msr;
    }
    case kUartScratch:
      return scratch_;
    default:
      return 0xFF;
  }
}

void Uart8250::Write(int offset, std::uint8_t value) {
  const bool latch = lcr_ & kLcrDivisorLatch;
  switch (offset) {
    case kUartData:
      if (latch) {
        dll_ = value;
      } else if (OutputRoom()) {
        output_[outputCount_++] = value;
        threPending_ = false;
        thrWasEmpty_ = false;
        NoteThrState();  // moved on at once when there is room behind it
      }
      break;
    case kUartIer:
      if (latch) {
        dlm_ = value;
      } else {
        const bool thrEnabled = !(ier_ & kIerThrEmpty) && (value & kIerThrEmpty);
        ier_ = value & 0x0F;
        if (thrEnabled && ThrEmpty()) threPending_ = true;
      }
      break;
    case kUartLcr:
      lcr_ = value;
      if (!(value & kLcrDivisorLatch)) LineFormatChanged();
      break;
    case kUartMcr:
      mcr_ = value & 0x1F;
      ModemControlChanged();
      break;
    case kUartScratch:
      scratch_ = value;
      break;
    default:  // IIR (the FIFO control of later chips), LSR, MSR: not written
      break;
  }
}

// The same as writing THR byte by byte, without the register decoding for
// each: a FIFO load is the bulk of what a busy line's passes do.
void Uart8250::WriteFifo(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (lcr_ & kLcrDivisorLatch) {
    dll_ = bytes.back();
    return;
  }
  const std::size_t take = std::min(bytes.size(), outputLimit_ - outputCount_);
  if (take == 0) return;
  std::memcpy(output_.data() + outputCount_, bytes.data(), take);
  outputCount_ += take;
  threPending_ = false;
  thrWasEmpty_ = false;
  NoteThrState();
}

std::size_t Uart8250::ReadFifo(std::span<std::uint8_t> out) {
  if (lcr_ & kLcrDivisorLatch) return 0;
  const std::size_t take = std::min(out.size(), InputWaiting());
  if (take == 0) return 0;
  std::memcpy(out.data(), input_.data() + inputStart_, take);
  inputStart_ += take;
  rbr_ = out[take - 1];
  return take;
}

}  // namespace hunchly
