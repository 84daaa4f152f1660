// How fast the Com driver moves plain text to a caller on a pty, and what an
// idle open port costs. A sender queues 80-byte lines (78 characters and CR
// LF, no colour codes) with ComWrite and, when the ring is full, blocks in
// the door's wait point until the service thread reports room, as the print
// path does; a thread on the pty master drains everything. Afterwards the
// port sits idle for a few seconds while the service thread's wake-ups and
// the process's CPU time are counted.
//
//   serial_throughput_bench [megabytes=64] [idle-seconds=5]
#include <dirent.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "drivers/serial/com_driver.h"
#include "drivers/serial/stream_uart.h"
#include "drivers/wait_point.h"

namespace {

using namespace hunchly;
using Clock = std::chrono::steady_clock;

// Voluntary context switches of every thread but the calling one: each is a
// service-thread wake-up from poll() (or a wait on the slot's lock).
long OtherThreadsSwitches() {
  long total = 0;
  const std::string self = std::to_string(::gettid());
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    const std::string tid = e->d_name;
    if (tid == "." || tid == ".." || tid == self) continue;
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string key;
    long value;
    while (status >> key)
      if (key == "voluntary_ctxt_switches:" && status >> value) total += value;
  }
  ::closedir(dir);
  return total;
}

double CpuSeconds() {
  rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 64;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 5;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  ComSetUartFactory([slave](int, int) { return std::make_unique<StreamUart>(slave, slave, true); });
  if (int status = ComOpen(1, -1152, 0, 1, 8); status != kComOk) {
    std::fprintf(stderr, "ComOpen gave %d\n", status);
    return 1;
  }
  ComCtsFlowOn(1);

  std::string line;
  for (int i = 0; i < 78; ++i) line += static_cast<char>('!' + i);
  line += "\r\n";
  const long lines = megabytes * 1000000L / static_cast<long>(line.size());
  const long total = lines * static_cast<long>(line.size());

  long received = 0;
  std::thread drain([&] {
    static char buf[65536];
    while (received < total) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      received += n;
    }
  });

  long waits = 0;
  const auto start = Clock::now();
  for (long i = 0; i < lines; ++i) {
    while (ComWrite(1, line) == kComTxFull) {
      WaitForWakeSources(1.0);
      ++waits;
    }
  }
  drain.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("sent %ld bytes in %ld lines of %zu bytes in %.3f s: %.1f MB/s\n", received, lines,
              line.size(), seconds, static_cast<double>(received) / seconds / 1e6);
  std::printf("sender waits for room: %ld (%.1f per MB)\n", waits,
              static_cast<double>(waits) / (static_cast<double>(received) / 1e6));

  const long switchesBefore = OtherThreadsSwitches();
  const double cpuBefore = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const long switches = OtherThreadsSwitches() - switchesBefore;
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("idle open port for %d s: %ld service-thread wake-ups (%.2f/s), CPU %.4f s\n",
              idleSeconds, switches, static_cast<double>(switches) / idleSeconds, cpu);

  ComClose(1);
  ::close(master);
  return 0;
}
