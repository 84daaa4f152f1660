// A caller on the line: a FakeUart under the real Com driver stands in for
// the modem, on the local session of DoorFixture.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "door/door_fixture.h"
#include "door/input.h"
#include "drivers/serial/com_driver.h"
#include "drivers/serial/fake_uart.h"

namespace hunchly::test {

class RemoteTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ComResetForTests();
    // The driver's service thread runs in real time: let each wait of the
    // door take a real moment too, so a received byte or freed room can
    // arrive before the test clock has run far ahead.
    clock_->SetOnWait([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    uart_ = std::make_shared<FakeUart>();
    uart_->SetDcd(true);
    uart_->SetCts(true);
    ComSetUartFactory([this](int, int) { return ShareUart(uart_); });
    ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), 0);
    DoorSession& s = Session();
    s.LineSpeed = 9600;
    s.CommPort = 1;
    s.CommPortName = "COM1:";
    s.GraphicsMode = 1;
    WaitForCarrier(1);
  }
  void TearDown() override {
    ComResetForTests();
    ComSetUartFactory(nullptr);
    DoorFixture::TearDown();
  }

  // What the caller has received once the ring has drained.
  std::string Received() {
    int sent = 0, queued = 1;
    for (int i = 0; i < 10000 && queued > 0; ++i) {
      ComTxStatus(1, sent, queued);
      if (queued > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uart_->WaitUntil([](const FakeUart&) { return false; }, std::chrono::milliseconds(20));
    return uart_->Sent();
  }
  // The caller's bytes, once the driver's service thread has put them in the
  // ring: the test clock moves only when the door waits, so a door that
  // waited for bytes still on their way would run it on, minute by minute,
  // to the inactivity limit (on a busy machine the thread may be late).
  void CallerSends(const std::string& bytes) {
    int before = 0;
    ComRxCount(1, before);
    uart_->Receive(bytes);
    int waiting = before;
    for (int i = 0; i < 5000 && waiting < before + static_cast<int>(bytes.size()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ComRxCount(1, waiting);
    }
  }
  // The driver sees a modem change at its next service pass.
  void WaitForCarrier(int wanted) {
    for (int i = 0; i < 5000 && CarrierPresent() != wanted; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(CarrierPresent(), wanted);
  }

  std::shared_ptr<FakeUart> uart_;
};

}  // namespace hunchly::test
