// The Com driver: ports 1-16 through a port table, two slots, 8192-byte
// receive and transmit rings per slot, CTS flow control, modem status, and
// clean-up on every way out. It programs a UartDevice (uart_device.h) with
// the 8250 register model, so the open, service pass and close run as on a
// PC whatever carries the line (a real serial port, a pty, a socket).
//
// Every operation returns 0 or a negative status; outputs only on success.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/serial/caller_line.h"

namespace hunchly {

class UartDevice;

enum ComStatus : int {
  kComOk = 0,
  kComBadPort = -1,
  kComBadBaud = -2,
  kComBadParity = -3,
  kComBadStopBits = -4,
  kComBadDataBits = -5,
  kComNotOpen = -7,
  kComTxFull = -8,
  kComNoUart = -9,
  kComNeverOpened = -13,
  kComBadIrq = -14,
  kComNoSlot = -26,
  kComStillOpen = -27,
  kComNoRoomWatch = -28,
};

constexpr int kComRingSize = 8192;

struct ModemBits {
  int dcd = 0, ri = 0, dsr = 0, cts = 0;
  int deltaDcd = 0, trailingRi = 0, deltaDsr = 0, deltaCts = 0;
};

int ComSetAddress(int port, int baseAddress, int irq);
int ComGetAddress(int port, int& baseAddress, int& irq);
void ComUsePs2Table();
int ComOpen(int port, int baudCode, int parity, int stopBits, int dataBits);
// ComOpen, with the port's service thread left to the first call on the
// open port but ComWrite, ComModemBits and a ComTxStatus that finds nothing
// queued (ComFlush starts it after its pass): a door's first bytes go out
// from its own thread before any thread is made. A thread the system will
// not start fails that call with kComNoUart, the port closed and
// ComOpenProblem saying why.
int ComOpenServiceLater(int port, int baudCode, int parity, int stopBits, int dataBits);
int ComSetLine(int port, int baudCode, int parity, int stopBits, int dataBits);
int ComGetLine(int port, int& baudCode, int& parity, int& stopBits, int& dataBits);
int ComCtsFlowOn(int port);
int ComCtsFlowOff(int port);
int ComWrite(int port, std::string_view text);
// While on, the calling thread sends what it queues itself, as a program
// writing its descriptor does: ComWrite hands the line what it takes at
// once, and while the line is full the thread's waits at the wait point
// watch it for room and send what it then takes; the service thread leaves
// the output alone meanwhile (it still sees a hang-up). A thread that turns
// it on waits for its output and tries what is queued (ComFlush) before
// each wait; off, what is left goes back to the service thread.
// kComNoRoomWatch: the line's room cannot be watched from a wait (not a
// stream line, or suspended), and nothing changed.
int ComWriterSends(int port, bool on);
// Sends what is queued from the calling thread now, as far as the line takes
// it; the rest is left as ComWrite leaves it.
int ComFlush(int port);
int ComTxStatus(int port, int& sentSinceLast, int& queued);
int ComRxCount(int port, int& waiting);
// Received bytes lost since the open because the receive ring was full.
int ComRxDropped(int port, std::uint32_t& dropped);
std::string ComRead(int port, int maximum);
int ComModemBits(int port, ModemBits& bits);
int ComSuspend(int port);
int ComResume(int port);
int ComClose(int port);
int ComRelease(int port);
int ComRaiseDtr(int port);
int ComDropDtr(int port);
int ComRaiseRts(int port);
int ComDropRts(int port);

// Puts every opened port's UART back as it was and frees both slots; safe to
// run twice. Registered with the exit processing at first use; main also
// calls it on signals.
//
// It may be called from a signal handler: it takes no lock, allocates
// nothing and joins no thread (service threads are told to stop through an
// eventfd and waited for with poll(), at most 2 s), and the serial-port and
// stream devices put their lines back with tcsetattr, ioctl and fcntl only.
// The service threads block every signal, so a handler always runs on
// another thread. A clean-up that finds one already running returns at once.
// Devices are deleted when their slot is next given out, or by
// ComResetForTests. FakeUart locks a mutex: tests call this normally.
void ComCleanup();

// The line a port number reaches: by default the port table's base address
// picks /dev/ttyS0-3 (3F8h, 2F8h, 3E8h, 2E8h), other addresses
// /dev/ttyS<port-1>. A line set here (PORT=, a line word, a drop file's
// line) wins, whatever address the port has; it is used from the next open.
// What a line becomes (a serial port, a pty or other stream, standard input
// and output, a socket) is told in uart_for_path.h. Nothing: the table's.
void ComSetPortLine(int port, std::optional<CallerLine> line);
// The same for a device path ("": the table's).
void ComSetPortDevice(int port, std::string path);

// Why the port's device was not there at the last open or naming that
// found none ("No such file or directory", "Connection refused", ...); ""
// when it was, or when nothing has been tried.
const std::string& ComOpenProblem(int port);

// Tests (and the stream carriers) replace how a port's device is made.
using UartFactory = std::function<std::unique_ptr<UartDevice>(int port, int baseAddress)>;
void ComSetUartFactory(UartFactory factory);  // empty: the default

// Everything back to program start (tests).
void ComResetForTests();

}  // namespace hunchly
