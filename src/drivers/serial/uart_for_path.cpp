#include "drivers/serial/uart_for_path.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "drivers/serial/serial_tty_uart.h"
#include "drivers/serial/stream_uart.h"
#include "drivers/serial/telnet_uart.h"

namespace hunchly {

namespace {

class NoUart final : public UartDevice {
 public:
  std::uint8_t Read(int) override { return 0xFF; }
  void Write(int, std::uint8_t) override {}
  int WaitFds(pollfd*, int) override { return 0; }
  void AfterWait(const pollfd*, int) override {}
  void EndPass() override {}
  void PutBack() override {}
};

int ConnectUnixSocket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A whole decimal number in [low, high], nothing before or after it.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Connects without letting an address that never answers hold the door.
int ConnectWithin(const addrinfo& a, int timeoutMs) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    int error = errno;
    if (error == EINPROGRESS) {
      pollfd p = {fd, POLLOUT, 0};
      int ready;
      do ready = ::poll(&p, 1, timeoutMs);
      while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      if (ready != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = -1;
    }
    if (error != 0) {
      ::close(fd);
      return -1;
    }
  }
  // Keys and short answers go out as they are written, not held for more.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// "HOST:PORT" or "[ADDRESS]:PORT".
int ConnectTcp(std::string_view where) {
  const std::size_t colon = where.rfind(':');
  if (colon == std::string_view::npos) return -1;
  std::string_view host = where.substr(0, colon);
  const std::string_view portText = where.substr(colon + 1);
  int port = 0;
  if (!ParseNumber(portText, 1, 65535, port)) return -1;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) return -1;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string hostName(host), service(portText);
  if (::getaddrinfo(hostName.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
    fd = ConnectWithin(*a, kTcpConnectSeconds * 1000);
  ::freeaddrinfo(found);
  return fd;
}

std::unique_ptr<UartDevice> OpenLine(std::string_view line) {
  if (line == "-") return std::make_unique<StreamUart>(STDIN_FILENO, STDOUT_FILENO, false);
  if (line.starts_with("socket:")) {
    int fd = -1;
    if (!ParseNumber(line.substr(7), 0, INT_MAX, fd) || !IsCallerSocket(fd)) return MakeNoUart();
    return std::make_unique<TelnetUart>(fd);
  }
  if (line.starts_with("tcp:")) {
    const int fd = ConnectTcp(line.substr(4));
    if (fd < 0) return MakeNoUart();
    return std::make_unique<StreamUart>(fd, fd, true);
  }

  const std::string path(line);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return MakeNoUart();
  if (S_ISSOCK(st.st_mode)) {
    const int fd = ConnectUnixSocket(path);
    if (fd < 0) return MakeNoUart();
    return std::make_unique<StreamUart>(fd, fd, true);
  }
  // A FIFO would hand back what the door itself sent; only a character
  // device or a socket can be a line.
  if (!S_ISCHR(st.st_mode)) return MakeNoUart();

  // O_NONBLOCK also keeps the open from waiting for carrier on a port
  // without CLOCAL.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return MakeNoUart();
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) == 0) return std::make_unique<SerialTtyUart>(fd);
  return std::make_unique<StreamUart>(fd, fd, true);
}

}  // namespace

std::unique_ptr<UartDevice> MakeNoUart() {
  return std::make_unique<NoUart>();
}

std::unique_ptr<UartDevice> OpenUartDevice(const std::string& line) {
  constexpr std::string_view kUtf8 = "utf8:";
  const bool utf8 = std::string_view(line).starts_with(kUtf8);
  std::unique_ptr<UartDevice> device =
      OpenLine(std::string_view(line).substr(utf8 ? kUtf8.size() : 0));
  if (utf8)
    if (auto* stream = dynamic_cast<FdUart*>(device.get())) stream->TranslateUtf8();
  return device;
}

}  // namespace hunchly
