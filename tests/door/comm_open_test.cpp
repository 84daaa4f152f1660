/*
 * Checks how OpenComm turns the session's port, speed, data bits and line settings into a
 * programmed serial chip or a failed start-up. A factory hands the driver one FakeUart per base
 * address, so a test can read the registers of the chip it expects and see that another was left
 * alone. Opens that work are judged by the divisor latch, the line control register and the
 * driver's port table. Opens that fail are judged by StartupFailed and by the message and colour
 * left on the sysop's screen or in the start-up transcript.
 */
#include "door/comm_open.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/door_fixture.h"
#include "door/output.h"
#include "door/start_up.h"
#include "drivers/serial/com_driver.h"
#include "drivers/serial/fake_uart.h"

namespace hunchly {
namespace {

class CommOpenTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ComResetForTests();
    // Chips are keyed by base address and the port number is ignored, so a test can prepare a chip
    // before OpenComm asks for it. The lambda holds this fixture, so the driver must not call it
    // once the fixture is gone.
    ComSetUartFactory([this](int, int base) { return ShareUart(Uart(base)); });
    DoorSession& s = Session();
    s.CommPort = 1;
    s.LineSpeed = 2400;
    s.DataBits = 8;
  }
  void TearDown() override {
    // The driver is reset while the fixture and its chips still exist.
    ComResetForTests();
    DoorFixture::TearDown();
  }

  std::shared_ptr<FakeUart> Uart(int base) {
    // The first request for an address creates its chip, whether the driver or the test asks;
    // later requests share it.
    std::shared_ptr<FakeUart>& uart = uarts_[base];
    if (!uart) uart = std::make_shared<FakeUart>();
    return uart;
  }
  // Whether the driver has programmed the chip at `base`.
  bool Programmed(int base) const {
    // An entry alone proves nothing, since Uart() makes one on demand, so a register write is
    // needed too.
    return uarts_.count(base) && uarts_.at(base)->WriteCount() > 0;
  }

  // Where `text` stands on the sysop's screen, as (row, column), 1-based.
  std::pair<int, int> Find(const std::string& text) const {
    for (int row = 1; row <= kScreenRows; ++row) {
      const auto column = ScreenRow(row).find(text);
      // find() counts from 0 and AttrAt from 1, hence the added 1. Row 0 is free to mean not
      // found.
      if (column != std::string::npos) return {row, static_cast<int>(column) + 1};
    }
    return {0, 0};
  }

  // OpenComm, expected to end start-up; gives the message's colour.
  int FailureColour(const std::string& irq, const std::string& address,
                    const std::string& message) {
    EXPECT_THROW(OpenComm(irq, address), StartupFailed);
    const auto [row, column] = Find(message);
    EXPECT_NE(row, 0) << message << " not on screen:\n" << Screen();
    // AttrAt(0, ...) would read above the screen, so a missing message gives -1, which matches no
    // colour.
    return row == 0 ? -1 : AttrAt(row, column);
  }

 private:
  std::map<int, std::shared_ptr<FakeUart>> uarts_;
};

struct SpeedCase {
  std::int32_t speed;
  int divisor;
};

class CommOpenSpeedTest : public CommOpenTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(CommOpenSpeedTest, OpensAtTheSpeedOfTheSession) {
  Session().LineSpeed = GetParam().speed;
  OpenComm("", "");
  // The divisor is 115200 / speed, so 2400 gives 48. SetUp chose port 1, whose table address is
  // 0x3F8.
  EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), GetParam().divisor);
  EXPECT_EQ(Uart(0x3F8)->Lcr(), 0x03);  // 8N1
}

// In the last row, 65536 + 2400 keeps 2400 in its low 16 bits and so gives 48. 65536 - 384 is
// 65152, which is -384 as a signed 16-bit number, and it opens with the divisor of 38400.
INSTANTIATE_TEST_SUITE_P(Speeds, CommOpenSpeedTest,
                         ::testing::Values(SpeedCase{300, 384}, SpeedCase{2400, 48},
                                           SpeedCase{9600, 12}, SpeedCase{14400, 8},
                                           SpeedCase{19200, 6}, SpeedCase{38400, 3},
                                           SpeedCase{57600, 2}, SpeedCase{115200, 1},
                                           // Only the low 16 bits reach the driver.
                                           SpeedCase{65536 + 2400, 48}, SpeedCase{65536 - 384, 3}));

TEST_F(CommOpenTest, SpeedTheDriverDoesNotKnowIsReported) {
  // 115200 / 28800 is a whole 4, so it is not a remainder that makes the driver refuse this speed.
  Session().LineSpeed = 28800;
  EXPECT_EQ(FailureColour("", "", "Error -2 opening comm port"), 0x0C);
  EXPECT_EQ(StartupTranscript().back(), "Error -2 opening comm port");
}

TEST_F(CommOpenTest, SevenDataBitsOpenSevenEvenOne) {
  Session().DataBits = 7;
  OpenComm("", "");
  // 0x1A is binary 11010: the low bits 10 mean seven data bits, the clear bit 2 one stop bit, and
  // bits 3 and 4 even parity.
  EXPECT_EQ(Uart(0x3F8)->Lcr(), 0x1A);
}

TEST_F(CommOpenTest, DataBitsOtherThanSevenOpenEightNoneOne) {
  Session().DataBits = 0;
  OpenComm("", "");
  EXPECT_EQ(Uart(0x3F8)->Lcr(), 0x03);
}

TEST_F(CommOpenTest, LockedSpeedReplacesTheCallersSpeed) {
  Session().LockedSpeed = 38400;
  OpenComm("", "");
  // The session's own LineSpeed is overwritten, from SetUp's 2400, so later readers see the locked
  // speed.
  EXPECT_EQ(Session().LineSpeed, 38400);
  EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), 3);
}

TEST_F(CommOpenTest, TransmitterWaitsForClearToSend) {
  OpenComm("", "");
  SendStartupOutput();  // the start-up's end, which starts the line's thread
  const std::shared_ptr<FakeUart> uart = Uart(0x3F8);
  uart->SetCts(false);
  // The count is taken before the write and must grow, so the empty Sent() is read after the
  // line's thread has run again, not before it had a turn.
  const long passes = uart->PassCount();
  ASSERT_EQ(ComWrite(1, "AB"), kComOk);
  ASSERT_TRUE(uart->WaitUntil([&](const FakeUart& u) { return u.PassCount() > passes; }));
  EXPECT_EQ(uart->Sent(), "");
  uart->SetCts(true);
  EXPECT_TRUE(uart->WaitUntil([](const FakeUart& u) { return u.Sent() == "AB"; }));
}

TEST_F(CommOpenTest, IrqAndAddressTogetherMoveThePort) {
  Session().CommPort = 2;
  OpenComm("IRQ=5", "ADDR=&H2E8");
  int base = 0, irq = 0;
  ASSERT_EQ(ComGetAddress(2, base, irq), kComOk);
  // &H marks a hexadecimal number, and 0x2E8 is 744. The table's address for port 2, 0x2F8, must
  // stay untouched.
  EXPECT_EQ(base, 744);
  EXPECT_EQ(irq, 5);
  EXPECT_FALSE(Programmed(0x2F8));
  EXPECT_EQ(Uart(0x2E8)->DivisorLatch(), 48);
}

// In the third pair both options are present but carry no number, which counts as no override.
TEST_F(CommOpenTest, OneOverrideAloneLeavesTheTable) {
  Session().CommPort = 2;
  for (const auto& [irqOption, addressOption] : {std::pair<std::string, std::string>{"IRQ=5", ""},
                                                 {"", "ADDR=&H2E8"},
                                                 {"IRQ=", "ADDR=&H"}}) {
    OpenComm(irqOption, addressOption);
    int base = 0, irq = 0;
    ASSERT_EQ(ComGetAddress(2, base, irq), kComOk);
    EXPECT_EQ(base, 0x2F8) << irqOption << addressOption;
    EXPECT_EQ(irq, 3) << irqOption << addressOption;
  }
  EXPECT_FALSE(Programmed(0x2E8));
  EXPECT_TRUE(Programmed(0x2F8));
}

TEST_F(CommOpenTest, Utf8OnATablePortNamesTheTablesDevice) {
  struct Case {
    int port;
    const char* irq;
    const char* address;
    const char* device;
    bool utf8;
    const char* expected;
  } cases[] = {
      {2, "", "", "", true, "utf8:/dev/ttyS1"},
      {2, "IRQ=5", "ADDR=&H3E8", "", true, "utf8:/dev/ttyS2"},  // the address picks it
      {2, "", "", "utf8:/dev/pts/4", true, "utf8:/dev/pts/4"},
      {2, "", "", "", false, ""},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh driver, so a port moved by the IRQ and address row cannot carry
    // over into the next.
    ComResetForTests();
    ComSetUartFactory([this](int, int base) { return ShareUart(Uart(base)); });
    DoorSession& s = Session();
    s.CommPort = static_cast<float>(c.port);
    s.Utf8Line = c.utf8;
    // An empty device text leaves the line unset, so OpenComm has to name the device itself.
    s.Line = *c.device ? ParseDeviceText(c.device) : std::nullopt;
    OpenComm(c.irq, c.address);
    EXPECT_EQ(s.Line ? DeviceText(*s.Line) : "", c.expected) << c.irq << c.address << c.device;
  }
}

TEST_F(CommOpenTest, RefusedOverrideEndsStartUpInTheCurrentColour) {
  // Colour 3 on black is attribute 0x03. This message takes the current colour, while the errors
  // from opening the port show in 0x0C whatever was set before.
  LocalColor(3, 0);
  EXPECT_EQ(FailureColour("IRQ=16", "ADDR=&H2E8", "Not able to set new IRQ and Address"), 0x03);
  EXPECT_FALSE(Programmed(0x2E8));
  EXPECT_FALSE(Programmed(0x3F8));
}

TEST_F(CommOpenTest, NoUartAtTheAddressIsReportedInLightRed) {
  Uart(0x3F8)->SetAbsent(true);
  LocalColor(3, 0);
  EXPECT_EQ(FailureColour("", "", "Error -9 opening comm port"), 0x0C);
}

TEST_F(CommOpenTest, ALineThatDoesNotOpenSaysWhy) {
  ComSetUartFactory(nullptr);  // the real devices
  int closed = -1;
  {
    // Opening and closing a socket pair yields a descriptor number that was just valid and is now
    // closed.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    closed = pair[0];
    ::close(pair[0]);
    ::close(pair[1]);
  }
  struct Case {
    std::string name;
    CallerLine line;
    std::string why;
  } cases[] = {
      {"PORT=/dev/ttyUSB9-hunchly", DeviceLine("/dev/ttyUSB9-hunchly"),
       "PORT=/dev/ttyUSB9-hunchly: No such file or directory"},
      {"SOCKET=" + std::to_string(closed), SocketLine(closed),
       "SOCKET=" + std::to_string(closed) + ": not an open socket"},
  };
  for (const Case& c : cases) {
    ConReset();
    Session().Line = c.line;
    Session().LineName = c.name;
    EXPECT_THROW(OpenComm("", ""), StartupFailed) << c.name;
    const std::vector<std::string>& said = StartupTranscript();
    ASSERT_GE(said.size(), 2u);
    // Only the last two lines are compared: the error number comes first and the reason after it,
    // in light red (12).
    EXPECT_EQ(std::vector<std::string>(said.end() - 2, said.end()),
              (std::vector<std::string>{"Error -9 opening comm port", c.why}));
    EXPECT_EQ(StartupTranscriptColours().back(), 12);
  }
}

TEST_F(CommOpenTest, BadPortIsReported) {
  Session().CommPort = 0;
  EXPECT_EQ(FailureColour("", "", "Error -1 opening comm port"), 0x0C);
}

}  // namespace
}  // namespace hunchly
