// The register file of an 8250/16450, shared by every device so that the
// driver's service pass meets the same interrupt identification, divisor
// latch and modem-status deltas whatever carries the line.
//
// The line side is two small buffers: bytes that came in from the line wait
// in the input buffer until the receive register hands them out; bytes
// written to the transmit register collect in the output buffer until the
// device sends them at the end of the pass. The transmitter reads empty
// while the output buffer has room for a FIFO load (the device's FIFO
// depth), so one pass moves up to a whole buffer in loads of that size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/serial/uart_device.h"

namespace hunchly {

class Uart8250 : public UartDevice {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  std::uint8_t Read(int offset) override;
  void Write(int offset, std::uint8_t value) override;
  std::size_t TransmitFifoDepth() const override { return fifoDepth_; }
  void WriteFifo(std::span<const std::uint8_t> bytes) override;
  std::size_t ReadFifo(std::span<std::uint8_t> out) override;
  int WaitFds(pollfd*, int) override { return 0; }
  void AfterWait(const pollfd*, int) override {}
  void EndPass() override {}
  void PutBack() override {}

 protected:
  // At most `outputLimit` (<= kBufferSize) bytes collect; THRE reads set
  // while `fifoDepth` (1 to outputLimit) more would fit.
  explicit Uart8250(std::size_t outputLimit = kBufferSize, std::size_t fifoDepth = 1);

  // Register contents as the device finds the line, before anyone writes.
  void Preset(std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr, std::uint8_t ier);

  // Free room at the end of the input buffer, and how much of it was filled.
  std::span<std::uint8_t> InputSpace();
  void InputArrived(std::size_t count);
  std::size_t InputWaiting() const { return inputEnd_ - inputStart_; }

  std::span<const std::uint8_t> PendingOutput() const { return {output_.data(), outputCount_}; }
  void OutputSent(std::size_t count);
  void DropOutput() { outputCount_ = 0; }

  // DCD, RI, DSR and CTS in MSR's bit positions (4-7); changes set the delta
  // bits, which stay until MSR is read.
  void SetModemInputs(std::uint8_t lines);
  std::uint8_t ModemInputs() const { return lines_; }

  std::uint16_t Divisor() const { return static_cast<std::uint16_t>(dlm_ << 8 | dll_); }
  std::uint8_t LineControl() const { return lcr_; }
  std::uint8_t ModemControl() const { return mcr_; }
  std::uint8_t InterruptEnable() const { return ier_; }

  // LCR was written with the divisor latch closed: the divisor and format
  // are complete and may be carried to the line.
  virtual void LineFormatChanged() {}
  // MCR was written.
  virtual void ModemControlChanged() {}

 private:
  bool ThrEmpty() const { return outputLimit_ - outputCount_ >= fifoDepth_; }
  bool OutputRoom() const { return outputCount_ < outputLimit_; }
  void NoteThrState();
  std::uint8_t InterruptId();

  std::array<std::uint8_t, kBufferSize> input_{};
  std::size_t inputStart_ = 0, inputEnd_ = 0;
  std::array<std::uint8_t, kBufferSize> output_{};
  std::size_t outputCount_ = 0;
  std::size_t outputLimit_;
  std::size_t fifoDepth_;

  std::uint8_t rbr_ = 0;
  std::uint8_t dll_ = 0x0C, dlm_ = 0;
  std::uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, scratch_ = 0;
  std::uint8_t lines_ = 0, deltas_ = 0;
  bool thrWasEmpty_ = true;
  bool threPending_ = false;
};

}  // namespace hunchly
