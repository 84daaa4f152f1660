/*
 * Turns a caller's line into the device that carries it. OpenUartDevice asks OpenLine, which picks
 * by the line's kind: the process's own streams, an inherited socket, a TCP connection, or a path
 * that stat sorts into socket, character device or neither. A step that fails returns null or -1
 * and leaves its reason in `why`. OpenUartDevice passes that on and substitutes a NoUart, so its
 * caller gets a device either way.
 */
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
#include <cstring>
#include <string_view>

#include "drivers/serial/serial_tty_uart.h"
#include "drivers/serial/stream_uart.h"
#include "drivers/serial/telnet_uart.h"
#include "drivers/unique_fd.h"

namespace hunchly {

namespace {

class NoUart final : public UartDevice {
 public:
  // FFh has kLsrNoUart set, the mark of an empty bus. It has the data-ready bit set too, so the
  // inherited ReadFifo fills the whole of its buffer with FFh.
  std::uint8_t Read(int) override { return 0xFF; }
  void Write(int, std::uint8_t) override {}
  int WaitFds(pollfd*, int) override { return 0; }
  void AfterWait(const pollfd*, int) override {}
  void EndPass() override {}
  void PutBack() override {}
};

// What went wrong, for the sysop: the system's words for errno.
std::string Because(int error) {
  return std::strerror(error);
}

int ConnectUnixSocket(const std::string& path, std::string& why) {
  sockaddr_un addr{};
  // One byte of sun_path is kept for the closing NUL, which the copy below includes: of Linux's
  // 108 bytes a path may use 107.
  if (path.size() >= sizeof addr.sun_path) {
    why = "socket path too long";
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    why = Because(errno);
    return -1;
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    why = Because(errno);
    return -1;
  }
  return fd.release();
}

// Connects without letting an address that never answers hold the door.
int ConnectWithin(const addrinfo& a, int timeoutMs, std::string& why) {
  UniqueFd fd(::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol));
  if (!fd.valid()) {
    why = Because(errno);
    return -1;
  }
  if (::connect(fd.get(), a.ai_addr, a.ai_addrlen) != 0) {
    int error = errno;
    // A non-blocking connect that is still under way reports EINPROGRESS. Writability then says
    // only that the attempt has ended; SO_ERROR says how, replacing EINPROGRESS in `error` with 0
    // for a connection or with the failure, such as ECONNREFUSED.
    if (error == EINPROGRESS) {
      pollfd p = {fd.get(), POLLOUT, 0};
      int ready;
      do ready = ::poll(&p, 1, timeoutMs);
      while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      if (ready == 0)
        error = ETIMEDOUT;
      else if (ready != 1 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    }
    if (error != 0) {
      why = Because(error);
      return -1;
    }
  }
  // Keys and short answers go out as they are written, not held for more.
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd.release();
}

int ConnectTcp(const CallerLine& line, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(line.port);
  if (const int error = ::getaddrinfo(line.host.c_str(), service.c_str(), &hints, &found);
      error != 0) {
    // EAI_SYSTEM means the cause is in errno; the other codes have their own texts.
    why = error == EAI_SYSTEM ? Because(errno) : ::gai_strerror(error);
    return -1;
  }
  int fd = -1;
  // Addresses are tried in the resolver's order until one connects. The time limit is for each
  // address: two that never answer take 10 seconds. When all fail, `why` holds the last one's
  // reason.
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
    fd = ConnectWithin(*a, kTcpConnectSeconds * 1000, why);
  ::freeaddrinfo(found);
  return fd;
}

std::unique_ptr<UartDevice> OpenLine(const CallerLine& line, std::string& why) {
  switch (line.kind) {
    case LineKind::StandardStreams:
      return std::make_unique<StreamUart>(STDIN_FILENO, STDOUT_FILENO, false);
    case LineKind::Socket:
      if (!IsCallerSocket(line.descriptor)) {
        why = "not an open socket";
        return nullptr;
      }
      return std::make_unique<TelnetUart>(line.descriptor);
    case LineKind::Tcp: {
      const int fd = ConnectTcp(line, why);
      if (fd < 0) return nullptr;
      return std::make_unique<StreamUart>(fd, fd, true);
    }
    case LineKind::Device:
      break;
  }

  const std::string& path = line.path;
  struct stat st;
  // stat follows symbolic links, so a link to a device counts as the device.
  if (::stat(path.c_str(), &st) != 0) {
    why = Because(errno);
    return nullptr;
  }
  if (S_ISSOCK(st.st_mode)) {
    const int fd = ConnectUnixSocket(path, why);
    if (fd < 0) return nullptr;
    return std::make_unique<StreamUart>(fd, fd, true);
  }
  // A FIFO would hand back what the door itself sent; only a character
  // device or a socket can be a line.
  if (!S_ISCHR(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "a folder, not a line" : "not a device or socket";
    return nullptr;
  }

  // O_NONBLOCK also keeps the open from waiting for carrier on a port
  // without CLOCAL.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = Because(errno);
    return nullptr;
  }
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) == 0) return std::make_unique<SerialTtyUart>(fd);
  return std::make_unique<StreamUart>(fd, fd, true);
}

}  // namespace

std::unique_ptr<UartDevice> MakeNoUart() {
  return std::make_unique<NoUart>();
}

std::unique_ptr<UartDevice> OpenUartDevice(const CallerLine& line, std::string* why) {
  std::string reason;
  std::unique_ptr<UartDevice> device = OpenLine(line, reason);
  // A reason may be left over from a TCP address that failed before another connected, so `why` is
  // written only when there is no device.
  if (!device) {
    if (why) *why = reason.empty() ? "cannot be opened" : reason;
    return MakeNoUart();
  }
  if (line.utf8)
    if (auto* stream = dynamic_cast<FdUart*>(device.get())) stream->TranslateUtf8();
  return device;
}

}  // namespace hunchly
