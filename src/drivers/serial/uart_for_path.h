// Turning a device path, or one of the line kinds Linux BBSes hand their
// doors, into the UART behind it: the way the default port table mapping
// and the PORT= option reach the line.
#pragma once

#include <memory>
#include <string>

#include "drivers/serial/uart_device.h"

namespace hunchly {

// The device a path names:
// - a serial port, told apart by answering the modem-status ioctl
//   (TIOCMGET), which ptys and other character devices refuse: SerialTtyUart;
// - any other terminal (a pty slave) or character device, or a Unix socket
//   path (connected): StreamUart;
// - "-": StreamUart over standard input and output, for a BBS that hands the
//   caller to the door on those (raw mode only where they are a terminal);
// - "socket:N": the telnet connection the BBS accepted, inherited as
//   descriptor N (decimal): TelnetUart. Not an open stream socket: no UART;
// - "tcp:HOST:PORT": a TCP connection the door makes to a port the BBS
//   listens on, used as a raw line (StreamUart, no telnet). HOST is a name
//   or an address, an IPv6 address in brackets ("tcp:[::1]:2323"). No
//   connection within kTcpConnectSeconds: no UART;
// - "utf8:" before any of these: the caller's terminal speaks UTF-8, the
//   door's code page 437 is translated both ways on the line;
// - anything that cannot be opened, or a plain file, folder or FIFO: no UART
//   (every register reads FFh, so naming the port gives -9).
std::unique_ptr<UartDevice> OpenUartDevice(const std::string& path);

constexpr int kTcpConnectSeconds = 5;

// A chip that is not there.
std::unique_ptr<UartDevice> MakeNoUart();

}  // namespace hunchly
