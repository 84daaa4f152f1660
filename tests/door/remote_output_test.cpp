// The print and input paths with a caller on the line: a FakeUart under the
// real Com driver stands in for the modem.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "door/input.h"
#include "door/output.h"
#include "door/remote_fixture.h"
#include "door/session_end.h"
#include "drivers/console/key_map.h"
#include "drivers/serial/com_driver.h"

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

TEST_F(RemoteTest, HangupSignalCountsAsCarrierLoss) {
  SignalHangup();
  EXPECT_EQ(CarrierPresent(), 0);
  EXPECT_THROW(InputLine("", 0, 0, 7), SessionEnded);
  ClearHangupForTests();
}

}  // namespace
}  // namespace hunchly
