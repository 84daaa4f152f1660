/*
 * Checks how the serial driver validates, opens, reprograms and closes ports by reading back the
 * registers of fake chips. The fixture's factory hands the driver the same FakeUart that a test
 * gets from Uart(base), so a test can preset registers or mark a chip absent before the open and
 * inspect it afterwards. A port number takes one of two slots when it is opened or first named by
 * a call such as ComCtsFlowOn, and ComRelease gives the slot back. The address table is separate
 * and needs no slot.
 */
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "drivers/serial/com_fixture.h"
#include "drivers/serial/port_table.h"
#include "drivers/serial/uart_device.h"

namespace hunchly::test {
namespace {

using OpenTest = ComTest;

// A positive code is the baud rate itself; a negative one is the rate divided by 100, so that
// rates above 32767 fit in 16 bits: -384 means 38400.
struct DivisorCase {
  int baudCode;
  std::uint16_t divisor;
};

TEST_F(OpenTest, EveryBaudCodeProgramsItsDivisor) {
  // The divisor is 115200 / rate, rounded down: 115200 / 134 is 859.7 and gives 859, 115200 / 2000
  // is 57.6 and gives 57.
  const std::vector<DivisorCase> cases = {
      {9600, 12}, {2400, 48}, {14400, 8}, {19200, 6},  {-384, 3},  {-576, 2},
      {-1152, 1}, {134, 859}, {50, 2304}, {110, 1047}, {2000, 57}, {300, 384},
  };
  for (const DivisorCase& c : cases) {
    ASSERT_EQ(ComOpen(1, c.baudCode, 0, 1, 8), kComOk) << c.baudCode;
    EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), c.divisor) << c.baudCode;
    int baud = 0, parity = -1, stop = 0, data = 0;
    // ComGetLine must give back the code as it was passed, -1152 and not 115200.
    ASSERT_EQ(ComGetLine(1, baud, parity, stop, data), kComOk);
    EXPECT_EQ(baud, c.baudCode);
    // Closing makes the next case a first open again and not a reopen of an open port.
    ASSERT_EQ(ComClose(1), kComOk);
  }
}

struct FormatCase {
  int parity, stopBits, dataBits;
  // Bits 0-1 hold data bits minus 5, bit 2 the second stop bit, bit 3 parity on, bit 4 even, bit 5
  // stick parity. 7E1 is 2 + 8 + 10h = 1Ah. Bit 7, the divisor latch, is clear in each value: left
  // set, it would send data bytes to the divisor.
  std::uint8_t lcr;
};

TEST_F(OpenTest, LineFormatGoesToLcrWithTheLatchClosed) {
  const std::vector<FormatCase> cases = {
      {0, 1, 8, 0x03},  // 8N1
      {2, 1, 7, 0x1A},  // 7E1
      {1, 2, 5, 0x0C},  // odd, two stop bits, five data bits
      {3, 1, 8, 0x2B},  // mark
      {4, 2, 6, 0x3D},  // space
  };
  for (const FormatCase& c : cases) {
    ASSERT_EQ(ComOpen(1, 9600, c.parity, c.stopBits, c.dataBits), kComOk);
    EXPECT_EQ(Uart(0x3F8)->Lcr(), c.lcr) << c.parity << c.stopBits << c.dataBits;
    ASSERT_EQ(ComClose(1), kComOk);
  }
}

TEST_F(OpenTest, OpenEnablesAllInterruptsAndRaisesDtrRtsOut2) {
  // The arguments are divisor, LCR, MCR and IER. The last two start at zero, so the bits found
  // below can only come from the open.
  Uart(0x3F8)->SetRegisters(12, 0x03, 0x00, 0x00);
  std::shared_ptr<FakeUart> uart = OpenPort1();
  // 0Fh is all four interrupt enables: received data, transmitter empty, line status and modem
  // status.
  EXPECT_EQ(uart->Ier(), 0x0F);
  // DTR (1) + RTS (2) + OUT2 (8) = 0Bh. On a PC, OUT2 gates the chip's interrupt line, so without
  // it the enables above would have no effect.
  EXPECT_EQ(uart->Mcr(), 0x0B);
}

struct RefusedCase {
  int baudCode, parity, stopBits, dataBits;
  int status;
};

TEST_F(OpenTest, RefusedOpenTouchesNothingAndChecksInOrder) {
  // Rows with several bad values fix the order baud, parity, stop bits, data bits: {0, 9, 9, 9} is
  // wrong throughout and reports the baud. 384 is refused although -384 is a valid code.
  const std::vector<RefusedCase> cases = {
      {57600, 0, 1, 8, kComBadBaud},
      {static_cast<std::int16_t>(57600), 0, 1, 8, kComBadBaud},  // its low 16 bits
      {9601, 0, 1, 8, kComBadBaud},
      {384, 0, 1, 8, kComBadBaud},
      {0, 9, 9, 9, kComBadBaud},
      {9600, 5, 3, 9, kComBadParity},  // parity before stop and data bits
      {9600, -1, 1, 8, kComBadParity},
      {9600, 4, 0, 4, kComBadStopBits},
      {9600, 0, 3, 8, kComBadStopBits},
      {9600, 0, 1, 4, kComBadDataBits},
      {9600, 0, 2, 9, kComBadDataBits},
  };
  std::shared_ptr<FakeUart> uart = Uart(0x3F8);
  // Values that no open would program, so that a stray write also shows in the registers and not
  // only in the write count.
  uart->SetRegisters(0x0030, 0x1B, 0x01, 0x05);
  for (const RefusedCase& c : cases) {
    EXPECT_EQ(ComOpen(1, c.baudCode, c.parity, c.stopBits, c.dataBits), c.status)
        << c.baudCode << " " << c.parity << " " << c.stopBits << " " << c.dataBits;
  }
  EXPECT_EQ(uart->WriteCount(), 0);
  EXPECT_EQ(uart->DivisorLatch(), 0x0030);
  EXPECT_EQ(uart->Lcr(), 0x1B);
  EXPECT_EQ(uart->Mcr(), 0x01);
  EXPECT_EQ(uart->Ier(), 0x05);
  int waiting = 0;
  // A refused open must not leave the port open either.
  EXPECT_EQ(ComRxCount(1, waiting), kComNotOpen);
}

TEST_F(OpenTest, PortNumbersOutsideOneToSixteenAreRefused) {
  int base = 0, irq = 0;
  for (int port : {0, -1, 17, 1000}) {
    EXPECT_EQ(ComOpen(port, 9600, 0, 1, 8), kComBadPort) << port;
    EXPECT_EQ(ComWrite(port, "x"), kComBadPort) << port;
    EXPECT_EQ(ComGetAddress(port, base, irq), kComBadPort) << port;
    EXPECT_EQ(ComSetAddress(port, 0x3F8, 4), kComBadPort) << port;
    // ComRead has no status to return, so an error looks the same as nothing waiting.
    EXPECT_EQ(ComRead(port, 10), "") << port;
  }
}

TEST_F(OpenTest, OperationsOnANamedButClosedPortGiveNotOpen) {
  ASSERT_EQ(ComCtsFlowOn(1), kComOk);  // names the port
  int a = 0, b = 0, c = 0, d = 0;
  ModemBits bits;
  EXPECT_EQ(ComWrite(1, "x"), kComNotOpen);
  EXPECT_EQ(ComTxStatus(1, a, b), kComNotOpen);
  EXPECT_EQ(ComModemBits(1, bits), kComNotOpen);
  EXPECT_EQ(ComSuspend(1), kComNotOpen);
  EXPECT_EQ(ComResume(1), kComNotOpen);
  EXPECT_EQ(ComClose(1), kComNotOpen);
  EXPECT_EQ(ComSetLine(1, 9600, 0, 1, 8), kComNotOpen);
  EXPECT_EQ(ComGetLine(1, a, b, c, d), kComNotOpen);
  EXPECT_EQ(ComRead(1, 10), "");
  // An empty write still checks the port first; it does not succeed early for having nothing to
  // send.
  EXPECT_EQ(ComWrite(1, ""), kComNotOpen);
}

TEST_F(OpenTest, AThirdPortNumberFindsNoSlotWhateverTheOperation) {
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  // Turning CTS flow off names port 2 without opening it, and that is enough to fill the second
  // slot.
  ASSERT_EQ(ComCtsFlowOff(2), kComOk);
  int a = 0, b = 0, c = 0, d = 0;
  ModemBits bits;
  const std::vector<std::function<int()>> operations = {
      [] { return ComOpen(3, 9600, 0, 1, 8); },
      [] { return ComWrite(3, "x"); },
      [&] { return ComTxStatus(3, a, b); },
      [&] { return ComRxCount(3, a); },
      [&] { return ComModemBits(3, bits); },
      [] { return ComCtsFlowOn(3); },
      [] { return ComSuspend(3); },
      [] { return ComClose(3); },
      [] { return ComRelease(3); },
      [] { return ComRaiseDtr(3); },
      [] { return ComSetLine(3, 9600, 0, 1, 8); },
      [&] { return ComGetLine(3, a, b, c, d); },
  };
  // The slot check comes before the checks on the port's state: ComClose gives kComNoSlot here and
  // not kComNotOpen, ComRaiseDtr not kComNeverOpened.
  for (std::size_t i = 0; i < operations.size(); ++i)
    EXPECT_EQ(operations[i](), kComNoSlot) << "operation " << i;
  EXPECT_EQ(ComRead(3, 1), "");
  // The address table needs no slot.
  EXPECT_EQ(ComGetAddress(3, a, b), kComOk);

  // Releasing a port that was named but never opened succeeds and makes room for port 3.
  ASSERT_EQ(ComRelease(2), kComOk);
  EXPECT_EQ(ComOpen(3, 9600, 0, 1, 8), kComOk);
}

TEST_F(OpenTest, NoChipAtTheAddressGivesMinusNineAndTakesNoSlot) {
  // 3E8h is port 3's address in the starting table. The chip must be marked before the open, which
  // looks for it there.
  Uart(0x3E8)->SetAbsent(true);
  EXPECT_EQ(ComOpen(3, 9600, 0, 1, 8), kComNoUart);
  EXPECT_EQ(ComCtsFlowOn(3), kComNoUart);
  // Both slots are still free.
  EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  // This is the open that would fail with kComNoSlot had port 3 kept a slot.
  EXPECT_EQ(ComOpen(2, 9600, 0, 1, 8), kComOk);
}

TEST_F(OpenTest, ADevicePathThatCannotBeOpenedReadsAsNoUartAndSaysWhy) {
  // With no factory set, the driver opens the port's device path itself.
  ComSetUartFactory(nullptr);
  ComSetPortDevice(1, "/nonexistent/hunchly-line");
  EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComNoUart);
  EXPECT_EQ(ComOpenProblem(1), "No such file or directory");
  ComSetPortDevice(1, "/etc/hostname");  // a plain file is no line either
  // This case needs the file to exist, since a missing one would give the first message again.
  EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComNoUart);
  EXPECT_EQ(ComOpenProblem(1), "not a device or socket");
}

TEST_F(OpenTest, AnOpenThatWouldThrowGivesAStatus) {
  struct Case {
    std::function<void()> fail;
    std::string why;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       std::make_error_code(std::errc::resource_unavailable_try_again).message()},
  };
  // A throw from the factory must not leave ComOpen: it becomes kComNoUart, and ComOpenProblem
  // keeps the reason as text.
  for (const Case& c : cases) {
    ComResetForTests();
    // The factory holds a reference to the case, so it must be replaced before the cases go out of
    // scope, as happens after the loop.
    ComSetUartFactory([&c](int, int) -> std::unique_ptr<UartDevice> {
      c.fail();
      return nullptr;
    });
    EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComNoUart);
    EXPECT_EQ(ComOpenProblem(1), c.why);
  }
  // The slot is free again for a port that does open.
  ComSetUartFactory([this](int, int base) { return ShareUart(Uart(base)); });
  // No reset comes between the last throw and these opens, so they run on whatever state the
  // failure left.
  EXPECT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  EXPECT_EQ(ComOpen(2, 9600, 0, 1, 8), kComOk);
}

TEST_F(OpenTest, PortTableStartsAsOnAPcAndSwitchesToPs2) {
  struct Entry {
    int base, irq;
  };
  // Row n is port n + 1. Ports 2 and 6 share 2F8h but differ in IRQ, 3 against 4, so both fields
  // need checking.
  const std::vector<Entry> initial = {
      {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0x3F8, 4}, {0x2F8, 4},
      {0x3E8, 4}, {0x2E8, 4}, {0x3F8, 4}, {0x3F8, 4}, {0x3F8, 4}, {0x3F8, 4},
      {0x3F8, 4}, {0x3F8, 4}, {0x3F8, 4}, {0x3F8, 4},
  };
  const std::vector<Entry> ps2 = {
      {0x3F8, 4},  {0x2F8, 3},  {0x3220, 3}, {0x3228, 3}, {0x4220, 3}, {0x4228, 3},
      {0x5220, 3}, {0x5228, 3}, {0x3F8, 3},  {0x3F8, 3},  {0x3F8, 3},  {0x3F8, 3},
      {0x3F8, 3},  {0x3F8, 3},  {0x3F8, 3},  {0x3F8, 3},
  };
  for (const auto* table : {&initial, &ps2}) {
    for (int port = 1; port <= 16; ++port) {
      int base = 0, irq = 0;
      ASSERT_EQ(ComGetAddress(port, base, irq), kComOk);
      EXPECT_EQ(base, (*table)[port - 1].base) << "port " << port;
      EXPECT_EQ(irq, (*table)[port - 1].irq) << "port " << port;
    }
    // The first pass checks the starting table and then switches, so the second sees the PS/2 one;
    // the switch after that changes nothing tested.
    ComUsePs2Table();
  }
}

TEST_F(OpenTest, PortsReachTheLinuxPortOfTheirAddress) {
  struct Case {
    int port;
    std::uint16_t base;
    const char* path;
  };
  // The four standard PC addresses pick ttyS0 to ttyS3 whatever the port number, so port 5 at 3F8h
  // is ttyS0. At another address the number decides, less one: port 12 at 1234h is ttyS11.
  for (const Case& c : std::vector<Case>{{1, 0x3F8, "/dev/ttyS0"},
                                         {2, 0x2F8, "/dev/ttyS1"},
                                         {3, 0x3E8, "/dev/ttyS2"},
                                         {4, 0x2E8, "/dev/ttyS3"},
                                         {5, 0x3F8, "/dev/ttyS0"},
                                         {2, 0x2E8, "/dev/ttyS3"},
                                         {3, 0x3220, "/dev/ttyS2"},
                                         {12, 0x1234, "/dev/ttyS11"}})
    EXPECT_EQ(DevicePathFor(c.port, c.base), c.path) << c.port << " " << c.base;
}

TEST_F(OpenTest, SetAddressMovesTheNextOpenToAnotherChip) {
  // 16 and -1 lie just outside the PC's IRQ range of 0 to 15.
  EXPECT_EQ(ComSetAddress(2, 0x2E8, 16), kComBadIrq);
  EXPECT_EQ(ComSetAddress(2, 0x2E8, -1), kComBadIrq);
  ASSERT_EQ(ComSetAddress(2, 0x2E8, 5), kComOk);
  int base = 0, irq = 0;
  ASSERT_EQ(ComGetAddress(2, base, irq), kComOk);
  EXPECT_EQ(base, 0x2E8);
  EXPECT_EQ(irq, 5);

  ASSERT_EQ(ComOpen(2, 2400, 0, 1, 8), kComOk);
  EXPECT_EQ(Uart(0x2E8)->DivisorLatch(), 48);
  // The chip at port 2's former address, 2F8h, must see no write.
  EXPECT_EQ(Uart(0x2F8)->WriteCount(), 0);
}

TEST_F(OpenTest, SetAddressGoesOnWhenThePortCannotBeNamed) {
  ASSERT_EQ(ComCtsFlowOn(1), kComOk);
  ASSERT_EQ(ComCtsFlowOn(2), kComOk);
  // Ports 1 and 2 hold both slots, yet the new address is stored, because the table has an entry
  // for each port number whether or not it has a slot.
  EXPECT_EQ(ComSetAddress(3, 0x3228, 7), kComOk);
  int base = 0, irq = 0;
  ASSERT_EQ(ComGetAddress(3, base, irq), kComOk);
  EXPECT_EQ(base, 0x3228);
  EXPECT_EQ(irq, 7);
}

TEST_F(OpenTest, OpenToAnAddressWithNoChipLeavesTheOldChipAlone) {
  ASSERT_EQ(ComCtsFlowOn(2), kComOk);  // named at 2F8h
  Uart(0x2E8)->SetAbsent(true);
  ASSERT_EQ(ComSetAddress(2, 0x2E8, 3), kComOk);
  // The open must look at the new address, not at the chip found when the port was named; falling
  // back to that one would succeed and write to it.
  EXPECT_EQ(ComOpen(2, 9600, 0, 1, 8), kComNoUart);
  EXPECT_EQ(Uart(0x2F8)->WriteCount(), 0);
}

TEST_F(OpenTest, ReopeningAnOpenPortKeepsTheStateFromBeforeTheDoor) {
  std::shared_ptr<FakeUart> uart = Uart(0x3F8);
  uart->SetRegisters(0x0180, 0x07, 0x00, 0x00);
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  // The second open programs the chip but must not save its registers again: they now hold the
  // driver's own 9600 8N1, and the close would then restore divisor 12 and LCR 03h in place of
  // 0180h and 07h.
  ASSERT_EQ(ComOpen(1, 2400, 2, 1, 7), kComOk);
  EXPECT_EQ(uart->DivisorLatch(), 48);
  EXPECT_EQ(uart->Lcr(), 0x1A);
  ASSERT_EQ(ComClose(1), kComOk);
  EXPECT_EQ(uart->DivisorLatch(), 0x0180);
  EXPECT_EQ(uart->Lcr(), 0x07);
  EXPECT_EQ(uart->Mcr(), 0x00);
  EXPECT_EQ(uart->Ier(), 0x00);
}

TEST_F(OpenTest, SetLineReprogramsAnOpenPort) {
  std::shared_ptr<FakeUart> uart = OpenPort1();
  // The baud code is good and only the data bits are bad, so a divisor still at 12 shows that the
  // whole line is checked before anything is written.
  EXPECT_EQ(ComSetLine(1, 19200, 0, 1, 9), kComBadDataBits);
  EXPECT_EQ(uart->DivisorLatch(), 12);
  ASSERT_EQ(ComSetLine(1, -1152, 2, 1, 7), kComOk);
  EXPECT_EQ(uart->DivisorLatch(), 1);
  EXPECT_EQ(uart->Lcr(), 0x1A);
  int baud = 0, parity = 0, stop = 0, data = 0;
  ASSERT_EQ(ComGetLine(1, baud, parity, stop, data), kComOk);
  EXPECT_EQ(baud, -1152);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(data, 7);
}

TEST_F(OpenTest, DtrAndRtsNeedAPortThatWasOpenedOnce) {
  EXPECT_EQ(ComRaiseDtr(1), kComNeverOpened);
  EXPECT_EQ(ComDropRts(1), kComNeverOpened);
  std::shared_ptr<FakeUart> uart = OpenPort1();
  ASSERT_EQ(ComDropDtr(1), kComOk);
  // Each drop clears its own bit: 0Bh less DTR (1) is 0Ah, less RTS (2) is 08h. OUT2 stays, so
  // interrupts go on.
  EXPECT_EQ(uart->Mcr(), 0x0A);
  ASSERT_EQ(ComDropRts(1), kComOk);
  EXPECT_EQ(uart->Mcr(), 0x08);
  ASSERT_EQ(ComClose(1), kComOk);
  // Still the port's chip after the close.
  ASSERT_EQ(ComRaiseRts(1), kComOk);
  // Only the RTS bit is compared, as the close has put back the other MCR bits from before the
  // open.
  EXPECT_EQ(uart->Mcr() & kMcrRts, kMcrRts);
  ASSERT_EQ(ComRelease(1), kComOk);
  // The release forgets the chip as well as the slot, so the port counts as never opened again.
  EXPECT_EQ(ComRaiseDtr(1), kComNeverOpened);
}

}  // namespace
}  // namespace hunchly::test
