// Turning a device path into the UART behind it, the way the default port
// table mapping and the PORT= option reach the line.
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
//   caller to the door on those;
// - anything that cannot be opened, or a plain file, folder or FIFO: no UART
//   (every register reads FFh, so naming the port gives -9).
std::unique_ptr<UartDevice> OpenUartDevice(const std::string& path);

// A chip that is not there.
std::unique_ptr<UartDevice> MakeNoUart();

}  // namespace hunchly
