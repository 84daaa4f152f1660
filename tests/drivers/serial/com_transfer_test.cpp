#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "drivers/serial/com_fixture.h"
#include "drivers/serial/uart_8250.h"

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
  std::uint32_t dropped = 0;
  ASSERT_EQ(ComRxDropped(1, dropped), kComOk);
  EXPECT_EQ(dropped, 1u);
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

TEST_F(TransferTest, SuspendHoldsTheLineAndResumeTakesUpWhatArrivedMeanwhile) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  ASSERT_EQ(ComSuspend(1), kComOk);
  ASSERT_EQ(ComWrite(1, "out"), kComOk);
  uart->Receive("in");
  // Held: the chip is not serviced while the port is suspended, so nothing
  // leaves and nothing is taken in, though a running port moves both within
  // a tick. (Only a suspend that holds nothing ends this wait early.)
  EXPECT_FALSE(uart->WaitUntil([](const FakeUart& u) { return !u.Sent().empty(); },
                               std::chrono::milliseconds(500)));
  EXPECT_EQ(RxCount(1), 0);
  EXPECT_EQ(Queued(1), 3);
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
    // twice. One the service pass has taken off the chip but not yet
    // counted into the ring is in neither count; a pass takes at most what
    // the chip holds, so that much room is kept for it, or a pass held up
    // there (a loaded machine) would make the feed overrun the ring.
    constexpr std::size_t kInFlight = Uart8250::kBufferSize;
    const std::size_t pending = l.uart->ReceivePending();
    const std::size_t inRing = static_cast<std::size_t>(RxCount(l.port));
    if (l.fed < in.size() && pending + inRing + kChunk + kInFlight <= kComRingSize) {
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

// Chips with no FIFO, a 16550A's and a stream's whole buffer: bytes keep
// their order through loads that straddle the end of either ring.
class FifoDepthTest : public ComTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FifoDepthTest, LoadsAcrossTheRingWrapKeepOrderBothWays) {
  SetFifoDepth(GetParam());
  std::shared_ptr<FakeUart> uart = OpenPort1();
  // 8185 bytes first, so that the next load runs over the wrap.
  const std::string first = Pattern(kComRingSize - 7, 3), second = Pattern(40, 4);
  ASSERT_EQ(ComWrite(1, first), kComOk);
  ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.Sent().size() == first.size(); }));
  ASSERT_EQ(ComWrite(1, second), kComOk);
  ASSERT_TRUE(uart->WaitUntil(
      [&](const FakeUart& u) { return u.Sent().size() == first.size() + second.size(); }));
  EXPECT_EQ(uart->Sent(), first + second);
  int sent = -1, queued = -1;
  ASSERT_EQ(ComTxStatus(1, sent, queued), kComOk);
  EXPECT_EQ(sent, static_cast<int>(first.size() + second.size()));
  EXPECT_EQ(queued, 0);

  std::string got;
  const auto take = [&](std::size_t n) {
    uart->Receive(n == first.size() ? first : second);
    while (got.size() < n) {
      ASSERT_TRUE(WaitFor([] { return RxCount(1) > 0; }));
      got += ComRead(1, 1024);
    }
  };
  take(first.size());
  EXPECT_EQ(got, first);
  got.clear();
  take(second.size());
  EXPECT_EQ(got, second);
}

INSTANTIATE_TEST_SUITE_P(Depths, FifoDepthTest, ::testing::Values(1, 16, 4096));

// The modem drops CTS while the transmitter is being loaded: the load goes
// out as the chip's FIFO would send it, no further load starts, and CTS's
// return sends the rest in order.
TEST_F(TransferTest, CtsDroppedDuringALoadStopsTheNextLoad) {
  struct Case {
    std::size_t depth, dropAfter, sentBeforeHold;
  };
  const Case cases[] = {{1, 20, 20}, {16, 20, 32}, {16, 32, 32}, {16, 5, 16}, {4096, 20, 100}};
  const std::string text = Pattern(100, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", CTS drops after " << c.dropAfter);
    ComResetForTests();
    std::shared_ptr<FakeUart> uart = std::make_shared<FakeUart>(c.depth);
    ComSetUartFactory([uart](int, int) { return ShareUart(uart); });
    ASSERT_EQ(ComCtsFlowOn(1), kComOk);
    ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
    uart->DropCtsAfter(c.dropAfter);
    ASSERT_EQ(ComWrite(1, text), kComOk);
    ASSERT_TRUE(
        uart->WaitUntil([&](const FakeUart& u) { return u.Sent().size() >= c.sentBeforeHold; }));
    if (c.sentBeforeHold < text.size()) {
      // The retry ticks that follow all find CTS off.
      const long passes = uart->PassCount();
      ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.PassCount() >= passes + 3; }));
      EXPECT_EQ(uart->Sent(), text.substr(0, c.sentBeforeHold));
      EXPECT_EQ(Queued(1), static_cast<int>(text.size() - c.sentBeforeHold));
    }
    uart->SetCts(true);
    ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.Sent().size() >= text.size(); }));
    EXPECT_EQ(uart->Sent(), text);
  }
}

// A line that stalls with most of a full ring still queued: the door,
// waiting for room, is woken once half the ring is free, not only when the
// queue is empty (which here it never is until the line moves again).
TEST_F(TransferTest, HalfTheRingFreedWakesTheDoorWaitingForRoom) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  uart->LimitLine(1000);
  WaitForWakeSources(0);  // whatever the open left
  const std::string text = Pattern(kComRingSize, 7);
  ASSERT_EQ(ComWrite(1, text), kComOk);
  std::future<void> woken = std::async(std::launch::async, [] { WaitForWakeSources(600); });
  if (woken.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    WakeWaiter();
    woken.wait();
    FAIL() << "the door was not woken while the line stalled";
  }
  const int queued = Queued(1);
  EXPECT_LE(queued, kComRingSize / 2);
  EXPECT_GT(queued, 0);
  uart->LimitLine(static_cast<std::size_t>(-1));
  ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.Sent().size() == text.size(); }));
  EXPECT_EQ(uart->Sent(), text);
}

// A port opened with its service thread left for later, as the door opens
// the caller's line: whichever call starts the thread, the bytes queued
// before it go out in their order with those queued after, and the line is
// served from then on. Only the chip is watched after that call: a text too
// long to start inline goes out, and a key typed is taken from the chip,
// which only a running thread does.
TEST_F(TransferTest, AThreadLeftForLaterServesTheLineFromTheCallThatStartsIt) {
  const struct Case {
    const char* name;
    std::function<void()> start;
  } cases[] = {
      {"flush", [] { EXPECT_EQ(ComFlush(1), kComOk); }},
      {"status with bytes queued",
       [] {
         int sent = 0, queued = 0;
         EXPECT_EQ(ComTxStatus(1, sent, queued), kComOk);
       }},
      {"receive count", [] { EXPECT_EQ(RxCount(1), 0); }},
      {"suspend and resume",
       [] {
         EXPECT_EQ(ComSuspend(1), kComOk);
         EXPECT_EQ(ComResume(1), kComOk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComResetForTests();
    ComSetUartFactory([this](int, int base) { return ShareUart(Uart(base)); });
    const std::shared_ptr<FakeUart> uart = Uart(0x3F8);
    const std::size_t before = uart->Sent().size();
    ASSERT_EQ(ComOpenServiceLater(1, 9600, 0, 1, 8), kComOk);
    ASSERT_EQ(ComWrite(1, "\x1b[2J\x1b[H"), kComOk);  // longer than an echo
    c.start();
    ASSERT_EQ(ComWrite(1, "Welcome"), kComOk);
    ASSERT_EQ(ComWrite(1, "!"), kComOk);
    ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.Sent().size() == before + 15; }));
    EXPECT_EQ(uart->Sent().substr(before), "\x1b[2J\x1b[HWelcome!");
    uart->Receive("k");
    ASSERT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.ReceivePending() == 0; }));
    ASSERT_TRUE(WaitFor([] { return RxCount(1) == 1; }));
    EXPECT_EQ(ComRead(1, 10), "k");
  }
}

// Before its thread starts, the port still ends as every port does: a
// carrier lost meanwhile is seen once it starts, a close or the clean-up of
// a signal puts the chip back as it was, and the port opens again.
TEST_F(TransferTest, APortWhoseThreadHasNotStartedLosesCarrierClosesAndCleansUp) {
  std::shared_ptr<FakeUart> uart = Uart(0x3F8);
  uart->SetRegisters(0x0030, 0x1B, 0x01, 0x05);
  ASSERT_EQ(ComOpenServiceLater(1, 9600, 0, 1, 8), kComOk);
  uart->SetDcd(false);
  ASSERT_EQ(ComFlush(1), kComOk);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));

  for (const auto& end : {std::function<void()>([] { EXPECT_EQ(ComClose(1), kComOk); }),
                          std::function<void()>(ComCleanup)}) {
    ASSERT_EQ(ComOpenServiceLater(1, 9600, 0, 1, 8), kComOk);
    ASSERT_EQ(ComWrite(1, "queued"), kComOk);
    end();
    EXPECT_EQ(uart->DivisorLatch(), 0x0030);
    EXPECT_EQ(uart->Lcr(), 0x1B);
    EXPECT_EQ(uart->Mcr(), 0x01);
    EXPECT_EQ(uart->Ier(), 0x05);
  }
  uart->SetDcd(true);
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  ASSERT_EQ(ComWrite(1, "again"), kComOk);
  EXPECT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent().ends_with("again"); }));
}

}  // namespace
}  // namespace hunchly::test
