// The register behaviour the driver's open and service pass rely on, seen
// through the test chip (which is the shared 8250 register file).
#include <gtest/gtest.h>

#include "drivers/serial/fake_uart.h"

namespace hunchly {
namespace {

TEST(Uart8250, DivisorLatchSharesOffsetsZeroAndOne) {
  FakeUart u;
  u.Write(kUartLcr, 0x83);
  u.Write(kUartData, 0x34);
  u.Write(kUartIer, 0x12);
  EXPECT_EQ(u.Read(kUartData), 0x34);
  EXPECT_EQ(u.Read(kUartIer), 0x12);
  u.Write(kUartLcr, 0x03);
  EXPECT_EQ(u.DivisorLatch(), 0x1234);
  u.Write(kUartIer, 0x05);
  EXPECT_EQ(u.Read(kUartIer), 0x05);
  EXPECT_EQ(u.DivisorLatch(), 0x1234);
  u.Write(kUartData, 'x');  // the holding register now
  u.EndPass();
  EXPECT_EQ(u.Sent(), "x");
}

TEST(Uart8250, InterruptIdentificationByPriorityAndHowEachClears) {
  FakeUart u;
  u.Write(kUartIer, 0x0F);
  // Enabling the transmitter interrupt with the holding register empty
  // raises it; reading IIR while it is reported clears it.
  EXPECT_EQ(u.Read(kUartIir), 0x02);
  EXPECT_EQ(u.Read(kUartIir), 0x01);

  u.Receive("k");
  u.SetDcd(false);
  EXPECT_EQ(u.Read(kUartIir), 0x04);  // received data first
  EXPECT_EQ(u.Read(kUartLsr) & kLsrDataReady, kLsrDataReady);
  EXPECT_EQ(u.Read(kUartData), 'k');
  EXPECT_EQ(u.Read(kUartIir), 0x00);  // then the modem status change
  EXPECT_EQ(u.Read(kUartMsr) & 0x08, 0x08);
  EXPECT_EQ(u.Read(kUartIir), 0x01);

  u.Write(kUartData, 'a');  // sent at once: THRE again
  EXPECT_EQ(u.Read(kUartIir), 0x02);
  EXPECT_EQ(u.Read(kUartIir), 0x01);
}

TEST(Uart8250, ModemDeltasLatchUntilMsrIsRead) {
  struct Case {
    void (FakeUart::*set)(bool);
    bool from, to;
    std::uint8_t delta;
  };
  const Case cases[] = {
      {&FakeUart::SetCts, true, false, 0x01}, {&FakeUart::SetDsr, true, false, 0x02},
      {&FakeUart::SetRi, false, true, 0x00},  // RI reports its trailing edge only
      {&FakeUart::SetRi, true, false, 0x04},  {&FakeUart::SetDcd, true, false, 0x08},
      {&FakeUart::SetDcd, false, true, 0x08},
  };
  for (const Case& c : cases) {
    FakeUart u;
    (u.*c.set)(c.from);
    u.Read(kUartMsr);
    (u.*c.set)(c.to);
    EXPECT_EQ(u.Read(kUartMsr) & 0x0F, c.delta);
    EXPECT_EQ(u.Read(kUartMsr) & 0x0F, 0);
  }
}

TEST(Uart8250, AnAbsentChipReadsAllOnes) {
  FakeUart u;
  u.SetAbsent(true);
  for (int offset = 0; offset < 8; ++offset) EXPECT_EQ(u.Read(offset), 0xFF) << offset;
}

}  // namespace
}  // namespace hunchly
