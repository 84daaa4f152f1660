#include "drivers/serial/uart_for_path.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "drivers/serial/serial_tty_uart.h"
#include "drivers/serial/stream_uart.h"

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

}  // namespace

std::unique_ptr<UartDevice> MakeNoUart() {
  return std::make_unique<NoUart>();
}

std::unique_ptr<UartDevice> OpenUartDevice(const std::string& path) {
  if (path == "-") return std::make_unique<StreamUart>(STDIN_FILENO, STDOUT_FILENO, false);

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

}  // namespace hunchly
