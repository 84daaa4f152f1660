#include <algorithm>
#include <string>

#include "drivers/serial/com_fixture.h"

namespace hunchly::test {
namespace {

using TransferTest = ComTest;

std::string Pattern(std::size_t n, int salt = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 256 + salt) & 0xFF);
  return s;
}

// A chip whose modem holds CTS off: with CTS flow on nothing leaves the ring.
std::shared_ptr<FakeUart> HeldPort1(ComTest& t, std::shared_ptr<FakeUart> uart) {
  uart->SetCts(false);
  EXPECT_EQ(ComCtsFlowOn(1), kComOk);
  EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  (void)t;
  return uart;
}

TEST_F(TransferTest, BytesGoOutInOrderAndTheSentCountRestarts) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  ASSERT_EQ(ComWrite(1, "Hello, "), kComOk);
  ASSERT_EQ(ComWrite(1, "caller\r\n"), kComOk);
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent().size() == 15; }));
  EXPECT_EQ(uart->Sent(), "Hello, caller\r\n");
  int sent = -1, queued = -1;
  ASSERT_EQ(ComTxStatus(1, sent, queued), kComOk);
  EXPECT_EQ(sent, 15);
  EXPECT_EQ(queued, 0);
  ASSERT_EQ(ComTxStatus(1, sent, queued), kComOk);
  EXPECT_EQ(sent, 0);
}

TEST_F(TransferTest, AFullRingTakesEightKilobytesAndRefusesTheWholeOfMore) {
  std::shared_ptr<FakeUart> uart = HeldPort1(*this, Uart(0x3F8));
  const std::string block = Pattern(kComRingSize);
  EXPECT_EQ(ComWrite(1, block), kComOk);
  EXPECT_EQ(Queued(1), kComRingSize);
  EXPECT_EQ(ComWrite(1, "x"), kComTxFull);
  uart->SetCts(true);
  ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.Sent().size() >= block.size(); }));
  EXPECT_EQ(uart->Sent(), block);
  ASSERT_TRUE(WaitFor([] { return Queued(1) == 0; }));
}

TEST_F(TransferTest, OneByteQueuedFirstMakesEightKilobytesNotFit) {
  std::shared_ptr<FakeUart> uart = HeldPort1(*this, Uart(0x3F8));
  ASSERT_EQ(ComWrite(1, "x"), kComOk);
  EXPECT_EQ(ComWrite(1, Pattern(kComRingSize)), kComTxFull);
  EXPECT_EQ(Queued(1), 1);
  ASSERT_EQ(ComWrite(1, Pattern(kComRingSize - 1)), kComOk);  // exactly full
  uart->SetCts(true);
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent().size() == kComRingSize; }));
  EXPECT_EQ(uart->Sent(), "x" + Pattern(kComRingSize - 1));
}

TEST_F(TransferTest, CtsOffHoldsQueuedBytesAndCtsOnReleasesThem) {
  std::shared_ptr<FakeUart> uart = HeldPort1(*this, Uart(0x3F8));
  const long passes = uart->PassCount();
  ASSERT_EQ(ComWrite(1, "held"), kComOk);
  // The write's own pass and the retry ticks after it all find CTS off.
  ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.PassCount() >= passes + 3; }));
  EXPECT_EQ(uart->Sent(), "");
  EXPECT_EQ(Queued(1), 4);
  uart->SetCts(true);  // and nothing else: no further call to the driver
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent() == "held"; }));
}

TEST_F(TransferTest, WithoutCtsFlowCtsIsIgnored) {
  std::shared_ptr<FakeUart> uart = Uart(0x3F8);
  uart->SetCts(false);
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  ASSERT_EQ(ComWrite(1, "go"), kComOk);
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent() == "go"; }));
}

TEST_F(TransferTest, CtsFlowOffSendsWhatCtsHeld) {
  std::shared_ptr<FakeUart> uart = HeldPort1(*this, Uart(0x3F8));
  ASSERT_EQ(ComWrite(1, "late"), kComOk);
  ASSERT_EQ(ComCtsFlowOff(1), kComOk);
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent() == "late"; }));
}

TEST_F(TransferTest, ReadTakesUpToItsMaximum) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  EXPECT_EQ(ComRead(1, 1), "");  // nothing waiting: empty, and no error to give
  uart->Receive("abc");
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == 3; }));
  EXPECT_EQ(ComRead(1, 0), "a");  // 0 acts as 1
  EXPECT_EQ(ComRead(1, 1), "b");
  EXPECT_EQ(ComRead(1, 50), "c");
  EXPECT_EQ(RxCount(1), 0);

  const std::string bulk = Pattern(3000, 5);
  uart->Receive(bulk);
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == 3000; }));
  EXPECT_EQ(ComRead(1, -1), bulk.substr(0, 1024));  // taken as unsigned: above 1024
  EXPECT_EQ(ComRead(1, 5000), bulk.substr(1024, 1024));
  EXPECT_EQ(ComRead(1, 1024), bulk.substr(2048));
}

TEST_F(TransferTest, TheByteAfterAFullReceiveRingIsLostAndTheRestKept) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  const std::string bytes = Pattern(kComRingSize + 1, 9);
  uart->Receive(bytes);
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.ReceivePending() == 0; }));
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == kComRingSize; }));
  std::string got;
  while (got.size() < static_cast<std::size_t>(kComRingSize)) {
    const std::string part = ComRead(1, 1024);
    ASSERT_FALSE(part.empty());
    got += part;
  }
  EXPECT_EQ(got, bytes.substr(0, kComRingSize));
  EXPECT_EQ(RxCount(1), 0);
  // The ring goes on working past its wrap.
  uart->Receive("Z");
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == 1; }));
  EXPECT_EQ(ComRead(1, 10), "Z");
}

TEST_F(TransferTest, BytesReceivedBeforeTheOpenAreTakenByIt) {
  std::shared_ptr<FakeUart> uart = Uart(0x3F8);
  uart->Receive("stale");
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  uart->Receive("new");
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == 3; }));
  EXPECT_EQ(ComRead(1, 100), "new");
}

TEST_F(TransferTest, CarrierLossAndReturnReachTheModemBits) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 1; }));
  uart->SetDcd(false);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  uart->SetDcd(true);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 1; }));
  ModemBits bits;
  ASSERT_EQ(ComModemBits(1, bits), kComOk);
  EXPECT_EQ(bits.cts, 1);
  EXPECT_EQ(bits.dsr, 1);
  EXPECT_EQ(bits.ri, 0);
}

TEST_F(TransferTest, ResumeTakesUpWhatArrivedWhileSuspended) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  ASSERT_EQ(ComSuspend(1), kComOk);
  ASSERT_EQ(ComWrite(1, "out"), kComOk);
  uart->Receive("in");
  ASSERT_EQ(ComResume(1), kComOk);
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == 2; }));
  EXPECT_EQ(ComRead(1, 10), "in");
  ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent() == "out"; }));
}

// Both directions on two ports at once, the door's thread waiting for room
// as RemoteSend does and the far ends sending only what the rings can hold:
// a workout for the rings under ThreadSanitizer.
TEST_F(TransferTest, TwoPortsCarryBulkBothWaysIntact) {
  std::shared_ptr<FakeUart> one = OpenPort1();
  ASSERT_EQ(ComOpen(2, -1152, 0, 1, 8), kComOk);
  std::shared_ptr<FakeUart> two = Uart(0x2F8);
  const std::string out = Pattern(100000, 1), in = Pattern(60000, 2);
  struct Line {
    int port;
    FakeUart* uart;
    std::size_t fed = 0;
    std::string got;
  };
  Line lines[2] = {{1, one.get(), 0, {}}, {2, two.get(), 0, {}}};
  auto feedAndTake = [&](Line& l) {
    constexpr std::size_t kChunk = 700;
    // Pending first: a byte moving into the ring in between is counted
    // twice, never missed.
    const std::size_t pending = l.uart->ReceivePending();
    const std::size_t inRing = static_cast<std::size_t>(RxCount(l.port));
    if (l.fed < in.size() && pending + inRing + kChunk <= kComRingSize) {
      l.uart->Receive(in.substr(l.fed, kChunk));
      l.fed += std::min(kChunk, in.size() - l.fed);
    }
    l.got += ComRead(l.port, 1024);
  };
  for (std::size_t i = 0; i < out.size(); i += 80) {
    const std::string text = out.substr(i, 80);
    for (Line& l : lines) {
      ASSERT_TRUE(
          WaitFor([&] { return Queued(l.port) + static_cast<int>(text.size()) <= kComRingSize; }));
      ASSERT_EQ(ComWrite(l.port, text), kComOk);
      feedAndTake(l);
    }
  }
  ASSERT_TRUE(WaitFor([&] {
    for (Line& l : lines) feedAndTake(l);
    return lines[0].got.size() >= in.size() && lines[1].got.size() >= in.size();
  }));
  ASSERT_TRUE(one->WaitUntil([&](const FakeUart& u) { return u.Sent().size() >= out.size(); }));
  ASSERT_TRUE(two->WaitUntil([&](const FakeUart& u) { return u.Sent().size() >= out.size(); }));
  for (Line& l : lines) {
    EXPECT_EQ(l.got, in) << "port " << l.port;
    EXPECT_EQ(l.uart->Sent(), out) << "port " << l.port;
  }
}

}  // namespace
}  // namespace hunchly::test
