// The Com driver's device factory: a caller's line (caller_line.h), a
// device path or one of the line kinds Linux BBSes hand their doors, turned
// into the UART behind it.
#pragma once

#include <memory>
#include <string>

#include "drivers/serial/caller_line.h"
#include "drivers/serial/uart_device.h"

namespace hunchly {

// The device a line names:
// - Device: a serial port, told apart by answering the modem-status ioctl
//   (TIOCMGET), which ptys and other character devices refuse:
//   SerialTtyUart; any other terminal (a pty slave) or character device, or
//   a Unix socket path (connected): StreamUart;
// - StandardStreams: StreamUart over standard input and output, for a BBS
//   that hands the caller to the door on those (raw mode only where they
//   are a terminal);
// - Socket: the telnet connection the BBS accepted, inherited as that
//   descriptor: TelnetUart. Not an open stream socket: no UART;
// - Tcp: a TCP connection the door makes to a port the BBS listens on,
//   used as a raw line (StreamUart, no telnet). No connection within
//   kTcpConnectSeconds: no UART;
// - utf8: the door's code page 437 is translated both ways on the line;
// - anything that cannot be opened, or a plain file, folder or FIFO: no UART
//   (every register reads FFh, so naming the port gives -9), and `why`, when
//   given, says why in a few words ("No such file or directory",
//   "Connection refused", "not an open socket").
std::unique_ptr<UartDevice> OpenUartDevice(const CallerLine& line, std::string* why = nullptr);

constexpr int kTcpConnectSeconds = 5;

// A chip that is not there.
std::unique_ptr<UartDevice> MakeNoUart();

}  // namespace hunchly
