// What the layers of a BBS's line cost: the door's text to a caller over a
// unix socket as a plain stream, with UTF-8 translation, as a telnet line,
// and as a telnet line with UTF-8. The text is 80-byte lines with a colour
// sequence, box drawing and a byte 255 in each, so every layer has work. A
// sender queues them with ComWrite and waits in the door's wait point when
// the ring is full; a thread drains the far end. Then the telnet line sits
// idle for a few seconds while wake-ups and CPU time are counted.
//
//   line_kinds_bench [megabytes=32] [idle-seconds=3]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "drivers/serial/com_driver.h"
#include "drivers/serial/stream_uart.h"
#include "drivers/serial/telnet_uart.h"
#include "drivers/wait_point.h"

namespace {

using namespace hunchly;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Kind {
  const char* name;
  std::function<std::unique_ptr<FdUart>(int fd)> make;
};

std::string Line() {
  std::string line = "\x1b[1;33m\xc9\xcd\xcd\xbb ";
  while (line.size() < 72) line += static_cast<char>('a' + line.size() % 26);
  line += "\xb0\xb1\xb2\xdb\xff\xba\r\n";
  return line;
}

// Sends `megabytes` of lines through a fresh port 1 and prints what it took.
void Run(const Kind& kind, long megabytes, int idleSeconds) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    std::perror("socketpair");
    std::exit(1);
  }
  ComResetForTests();
  ComSetUartFactory([&kind, fd = sv[0]](int, int) { return kind.make(fd); });
  if (int status = ComOpen(1, -1152, 0, 1, 8); status != kComOk) {
    std::fprintf(stderr, "ComOpen gave %d\n", status);
    std::exit(1);
  }
  ComCtsFlowOn(1);

  const std::string line = Line();
  const long lines = megabytes * 1000000L / static_cast<long>(line.size());
  long received = 0;
  std::thread drain([&] {
    static char buf[65536];
    for (;;) {
      const ssize_t n = ::read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      received += n;
    }
  });

  long waits = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  for (long i = 0; i < lines; ++i) {
    while (ComWrite(1, line) == kComTxFull) {
      WaitForWakeSources(1.0);
      ++waits;
    }
  }
  int sent = 0, queued = 1;
  while (ComTxStatus(1, sent, queued) == kComOk && queued > 0) WaitForWakeSources(1.0);
  const double cpu = CpuSeconds() - cpuStart;

  const double cpuIdleStart = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double cpuIdle = CpuSeconds() - cpuIdleStart;

  ComResetForTests();  // the device puts out what it still holds
  ::shutdown(sv[0], SHUT_RDWR);
  drain.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() -
                         static_cast<double>(idleSeconds);
  const double doorBytes = static_cast<double>(lines) * static_cast<double>(line.size());
  std::printf(
      "%-12s door %.1f MB in %.3f s: %6.1f MB/s of text, %.2f line bytes per byte, CPU %.3f s "
      "(%.1f ns/byte), %ld waits; idle %d s: CPU %.4f s\n",
      kind.name, doorBytes / 1e6, seconds, doorBytes / seconds / 1e6,
      static_cast<double>(received) / doorBytes, cpu, cpu / doorBytes * 1e9, waits, idleSeconds,
      cpuIdle);
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 32;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 3;
  const Kind kinds[] = {
      {"stream", [](int fd) { return std::make_unique<StreamUart>(fd, fd, false); }},
      {"utf8 stream",
       [](int fd) {
         auto u = std::make_unique<StreamUart>(fd, fd, false);
         u->TranslateUtf8();
         return u;
       }},
      {"telnet", [](int fd) { return std::make_unique<TelnetUart>(fd); }},
      {"utf8 telnet",
       [](int fd) {
         auto u = std::make_unique<TelnetUart>(fd);
         u->TranslateUtf8();
         return u;
       }},
  };
  for (const Kind& kind : kinds) Run(kind, megabytes, idleSeconds);
  return 0;
}
