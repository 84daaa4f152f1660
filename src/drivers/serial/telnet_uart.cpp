/*
 * Puts telnet between a caller's socket and the UART registers. Bytes received go through
 * telnet_.Receive to become keys, and the door's bytes leave through telnet_.Send. The option
 * offers go out on the first LCR write with the divisor latch closed, and not again for that
 * device.
 */
#include "drivers/serial/telnet_uart.h"

#include <sys/socket.h>
#include <sys/stat.h>

namespace hunchly {

TelnetUart::TelnetUart(int socketFd) : StreamUart(socketFd, socketFd, false) {
  UseProtocol(TelnetLine::kSendGrowth, TelnetLine::kAnswerSlack);
}

TelnetUart::~TelnetUart() {
  PutBack();
  DiscardOutput();
}

void TelnetUart::LineFormatChanged() {
  StreamUart::LineFormatChanged();
  if (offered_) return;
  offered_ = true;
  SendOwn([this](LineBytes& room) { telnet_.Offer(room); });
}

std::size_t TelnetUart::ProtocolReceive(std::span<const std::uint8_t> in, std::uint8_t* out,
                                        LineBytes& toLine) {
  const std::size_t keys = telnet_.Receive(in, out, toLine);
  // Keys decoded before the stream became unreadable are still returned.
  if (telnet_.Unreadable()) HangUp();
  return keys;
}

void TelnetUart::ProtocolSend(std::span<const std::uint8_t> in, LineBytes& toLine) {
  telnet_.Send(in, toLine);
}

bool IsCallerSocket(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  // getsockopt stored the result's length in size, so it is set again.
  size = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening)
    return false;
  return true;
}

}  // namespace hunchly
