// The print and input paths with a caller on the line: a FakeUart under the
// real Com driver stands in for the modem.
#include <gmock/gmock.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "door/close_door.h"
#include "door/input.h"
#include "door/output.h"
#include "door/remote_fixture.h"
#include "door/session_end.h"
#include "drivers/console/key_map.h"
#include "drivers/serial/com_driver.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::RemoteTest;
using ::testing::HasSubstr;

TEST_F(RemoteTest, ColourCodedLineForAnAnsiCaller) {
  PrintLine("@X1EHello", 0, 1, 7);
  EXPECT_EQ(Received(), "\x1b[0;37;40m\x1b[1;33;44mHello\r\n");
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
}

TEST_F(RemoteTest, NoEscapesForACallerWithoutGraphicsAndTheSameForAvatar) {
  Session().GraphicsMode = 0;
  PrintLine("@X1EHello@Xb!", 0, 1, 7);
  EXPECT_EQ(Received(), "Hello!\r\n");
  EXPECT_EQ(AttrAt(1, 1), 0x1E);

  Session().GraphicsMode = 2;
  PrintLine("@X1Ex", 0, 0, 7);
  EXPECT_THAT(Received(), HasSubstr("\x1b[0;37;44m\x1b[1;33;44mx"));
}

TEST_F(RemoteTest, ClearEraseAndBell) {
  // ANSI callers get erase-display and home; plain and Avatar callers the
  // form feed their terminals clear on.
  ClearScreen();
  EXPECT_EQ(Received(), "\x1b[2J\x1b[H");
  Session().GraphicsMode = 0;
  ClearScreen();
  EXPECT_EQ(Received(), "\x1b[2J\x1b[H\f");
  Session().GraphicsMode = 2;
  ClearScreen();
  PrintLine("ab", 0, 0, KeepColor);
  EraseLine();
  Session().LocalSound = 0;
  Beep();
  EXPECT_THAT(Received(), ::testing::EndsWith("\fab\b \b\b \b\a"));
}

TEST_F(RemoteTest, ALongDisplayReachesTheCallerWhole) {
  // Far more than the 8192-byte ring, in lines and in one text: plain
  // characters wait for room rather than being dropped.
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(70, '.');
    PrintLine(line, 0, 1, KeepColor);
    expected += line + "\r\n";
  }
  const std::string big(20000, 'x');
  PrintCoded(big);
  expected += big;
  EXPECT_EQ(Received(), expected);
}

TEST_F(RemoteTest, WaitingForRoomBlocksEvenWithAKeyInTheTypeahead) {
  // CTS off holds everything queued; a full ring makes the next text wait.
  ComCtsFlowOn(1);
  uart_->SetCts(false);
  ASSERT_EQ(ComWrite(1, std::string(kComRingSize, 'a')), 0);
  keys_->Type("x");
  SetPendingKeysCheck([] {
    DrainLocalKeyboard();
    return TypeAheadWaiting();
  });
  // Each real wait of the door lets the test clock run; after a few the
  // modem raises CTS again and the ring drains.
  int waits = 0;
  clock_->SetOnWait([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++waits == 3) uart_->SetCts(true);
  });
  RemoteSend("b");
  EXPECT_GE(waits, 3);
  EXPECT_TRUE(TypeAheadWaiting());  // the key is still there for the next input
  SetPendingKeysCheck(nullptr);
}

TEST_F(RemoteTest, CallerTypesAnAnswer) {
  CallerSends(
      std::string("4\0"
                  "2\r",
                  4));
  InputLine("Guess: ", 0, 3, 14);
  EXPECT_EQ(Session().InputResult, "42");
  // The empty answer is printed in the input colour, then the input colour is
  // switched on for the typing; the NUL is refused, not echoed.
  EXPECT_EQ(Received(), "\x1b[1;33;40mGuess: \x1b[1;36;40m\x1b[1;36;40m42\r\n");
}

// The sysop starts a chat, the caller types "a" and Esc, the sysop "b" and
// ends it with Esc: the caller's Esc is chat text, and each echoed key comes
// after the colour of the side that typed it (for a caller with graphics).
TEST_F(RemoteTest, ChatKeysFromBothSides) {
  for (int graphics : {1, 0}) {
    Session().GraphicsMode = static_cast<float>(graphics);
    Session().SysopName = "Sam";
    const std::size_t before = Received().size();
    keys_->TypeKey(ExtendedKeyText(kF10ScanCode));
    uart_->Receive("a\x1b");
    bool sysopTyped = false;
    // The caller's keys wake the door as they arrive, within the minute.
    clock_->SetLongestWait(1);
    clock_->SetOnWait([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::string& line = Session().InputResult;
      if (!sysopTyped && line.size() >= 2 && line.substr(line.size() - 2) == "a\x1b") {
        keys_->Type("b");
        keys_->TypeKey("\x1b");
        sysopTyped = true;
      }
    });
    InputLine("", 5, 0, 7);
    const std::string sent = Received().substr(before);
    EXPECT_THAT(sent, HasSubstr("Hello, JOHN SMITH. This is Sam. "));
    if (graphics == 1)
      EXPECT_THAT(sent, HasSubstr("\x1b[1;36;40ma\x1b[1;36;40m\x1b\x1b[1;32;40mb"));
    else
      EXPECT_THAT(sent, HasSubstr("Sam. a\x1b"
                                  "b\r\n"));
    EXPECT_THAT(sent, HasSubstr("Sysop ended chat at 12:00"));
  }
}

TEST_F(RemoteTest, CarrierLossEndsTheDoorAndNothingMoreIsSent) {
  PrintLine("before", 0, 1, KeepColor);
  const std::string before = Received();
  uart_->SetDcd(false);
  WaitForCarrier(0);
  EXPECT_THROW(PrintLine("after", 0, 1, KeepColor), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Carrier Dropped..."));
  EXPECT_EQ(Session().LineSpeed, 1);
  EXPECT_EQ(Received(), before);
}

TEST_F(RemoteTest, CarrierLossDuringAPause) {
  uart_->SetDcd(false);
  WaitForCarrier(0);
  EXPECT_THROW(PauseSeconds(5), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Carrier Dropped..."));
}

// A caller on a pty, as a BBS runs the door for a telnet caller: a stream
// line, which the door writes a screenful to itself. The door waits on the
// system clock, as it does when it runs.
class PtyCallerTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    SetClock(nullptr);
    StartSessionClock(60);
    SetClosingPauses(false);  // real seconds on this clock
    ComResetForTests();
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    termios t;
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    ComSetPortDevice(1, ::ttyname(slave));
    ASSERT_EQ(ComOpen(1, -1152, 0, 1, 8), kComOk);
    ASSERT_EQ(ComCtsFlowOn(1), kComOk);
    ::close(slave);  // the driver's own is the line's only one from here
    DoorSession& s = Session();
    s.LineSpeed = 115200;
    s.CommPort = 1;
    s.CommPortName = "COM1:";
    s.GraphicsMode = 1;
  }
  void TearDown() override {
    ComResetForTests();
    if (master_ >= 0) ::close(master_);
    SetClosingPauses(true);
    DoorFixture::TearDown();
  }

  // Reads the caller's side until `n` bytes came or 10 s passed without any.
  std::string Read(std::size_t n) const { return test::ReadBytes(master_, n); }
  // Until the door has bytes queued that the full line would not take.
  static bool LineFull() {
    for (int i = 0; i < 20000; ++i) {
      int sent = 0, queued = 0;
      if (ComTxStatus(1, sent, queued) == kComOk && queued > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  int master_ = -1;
};

// Lines with a colour change at the start and in the middle, as coded text
// and as the caller must get them.
void ColouredLines(int count, std::string& coded, std::string& wire) {
  for (int i = 0; i < count; ++i) {
    const std::string head = "line " + std::to_string(i) + std::string(60, '.');
    coded += "@X1E" + head + "@X07tail\r\n";
    wire += "\x1b[1;33;44m" + head + "\x1b[0;37;40mtail\r\n";
  }
}

// A screenful (far more than the ring) to a caller who stops reading in the
// middle of it: when the caller reads again, every byte arrives, in order,
// and the sysop's screen shows the text's end.
TEST_F(PtyCallerTest, AScreenfulOutlastsACallerWhoStopsReadingMidText) {
  std::string coded, wire;
  ColouredLines(2000, coded, wire);
  wire += "\r\n";
  std::string got;
  bool stalled = false;
  std::thread caller([&] {
    got = Read(3000);
    stalled = LineFull();
    got += Read(wire.size() - got.size());
  });
  PrintLine(coded, 0, 1, KeepColor);
  caller.join();
  EXPECT_TRUE(stalled);
  EXPECT_EQ(got.size(), wire.size());
  EXPECT_TRUE(got == wire);
  EXPECT_THAT(Screen(), HasSubstr("line 1999"));
}

// The caller hangs up while the door waits for room in the middle of a
// screenful: the door ends as it does on any carrier loss.
TEST_F(PtyCallerTest, AHangUpMidTextEndsTheDoor) {
  std::string coded, wire;
  ColouredLines(20000, coded, wire);
  std::thread caller([this] {
    if (LineFull()) {
      ::close(master_);
      master_ = -1;
    }
  });
  EXPECT_THROW(PrintLine(coded, 0, 1, KeepColor), SessionEnded);
  caller.join();
  EXPECT_EQ(master_, -1) << "the line never filled";
  EXPECT_THAT(Screen(), HasSubstr("Carrier Dropped..."));
  EXPECT_EQ(Session().LineSpeed, 1);
}

TEST_F(RemoteTest, HangupSignalCountsAsCarrierLoss) {
  SignalHangup();
  EXPECT_EQ(CarrierPresent(), 0);
  EXPECT_THROW(InputLine("", 0, 0, 7), SessionEnded);
  ClearHangupForTests();
}

}  // namespace
}  // namespace hunchly
