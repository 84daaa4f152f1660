// A Com driver with FakeUarts behind it: one chip per base address, made on
// first use, so that ports sharing an address share a chip as on a PC.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "drivers/serial/com_driver.h"
#include "drivers/serial/fake_uart.h"
#include "drivers/wait_point.h"

namespace hunchly::test {

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComResetForTests();
    ComSetUartFactory([this](int, int base) { return ShareUart(Uart(base)); });
  }
  void TearDown() override { ComResetForTests(); }

  std::shared_ptr<FakeUart> Uart(int base) {
    std::shared_ptr<FakeUart>& uart = uarts_[base];
    if (!uart) uart = std::make_shared<FakeUart>(fifoDepth_);
    return uart;
  }

  // The transmit FIFO of the chips made from now on.
  void SetFifoDepth(std::size_t depth) { fifoDepth_ = depth; }

  // Opens port 1 (3F8h) at 9600 8N1 and gives its chip.
  std::shared_ptr<FakeUart> OpenPort1() {
    EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
    return Uart(0x3F8);
  }

 private:
  std::map<int, std::shared_ptr<FakeUart>> uarts_;
  std::size_t fifoDepth_ = 16;
};

// Waits in the door's own wait point (woken by the service thread) until
// `done` holds, for at most `bound`.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    WaitForWakeSources(std::min(1.0, std::chrono::duration<double>(left).count()));
  }
  return true;
}

inline int RxCount(int port) {
  int waiting = -1;
  return ComRxCount(port, waiting) == kComOk ? waiting : -1;
}

inline int Queued(int port) {
  int sent = 0, queued = -1;
  return ComTxStatus(port, sent, queued) == kComOk ? queued : -1;
}

inline int Dcd(int port) {
  ModemBits bits;
  return ComModemBits(port, bits) == kComOk ? bits.dcd : -1;
}

// The door's own sending, as output writes a screenful through: queue what
// fits, try what is queued, wait at the wait point (which watches the line's
// room) while the line is full; until everything is on the line or the
// line has gone (which it says).
inline bool SendAsTheDoor(int port, std::string_view text) {
  EXPECT_EQ(ComWriterSends(port, true), kComOk);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!text.empty() || Queued(port) > 0) && std::chrono::steady_clock::now() < deadline) {
    const std::size_t room = kComRingSize - static_cast<std::size_t>(Queued(port));
    if (!text.empty() && room >= std::min<std::size_t>(text.size(), 1024)) {
      const std::size_t piece = std::min(text.size(), room);
      EXPECT_EQ(ComWrite(port, text.substr(0, piece)), kComOk);
      text.remove_prefix(piece);
      continue;
    }
    EXPECT_EQ(ComFlush(port), kComOk);
    if (Dcd(port) == 0 && Queued(port) == 0) break;
    WaitForWakeSources(1);
  }
  EXPECT_EQ(ComWriterSends(port, false), kComOk);
  return (text.empty() && Queued(port) == 0) || Dcd(port) == 0;
}

}  // namespace hunchly::test
