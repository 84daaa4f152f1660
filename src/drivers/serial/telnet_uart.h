// A UART over a telnet connection that the BBS accepted and handed to the
// door as an inherited descriptor. It is a stream line (DCD while the
// client is connected) with the telnet protocol between the socket and the
// registers, so the driver sees exactly the bytes the caller typed and
// every byte it sends reaches the caller's screen as that byte.
//
// The socket is the BBS's: it is not closed with the device (the door's
// exit closes our copy), and its flags stay as the BBS set them, since
// sockets are read and written with MSG_DONTWAIT. Our offers go out once,
// when the port is first opened.
//
// PutBack, which the clean-up may run in a signal handler, escapes what is
// left through libtelnet's send path; with compression never switched on
// for sending, that only calls back into us and allocates nothing.
#pragma once

#include "drivers/serial/stream_uart.h"
#include "drivers/serial/telnet_line.h"

namespace hunchly {

class TelnetUart final : public StreamUart {
 public:
  explicit TelnetUart(int socketFd);
  // Sends what is left while the telnet layer is still there to escape
  // it; what a stuck line would not take is not sent unescaped later.
  ~TelnetUart() override;

 protected:
  void LineFormatChanged() override;
  std::size_t ProtocolReceive(std::span<const std::uint8_t> in, std::uint8_t* out,
                              LineBytes& toLine) override;
  void ProtocolSend(std::span<const std::uint8_t> in, LineBytes& toLine) override;

 private:
  TelnetLine telnet_;
  bool offered_ = false;
};

// Whether `fd` is an open stream socket a caller could be on (not a
// listening one, not a datagram socket, not some other kind of file).
bool IsCallerSocket(int fd);

}  // namespace hunchly
