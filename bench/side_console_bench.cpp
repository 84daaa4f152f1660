// Whole-process figures for the side console. The real door runs a remote
// DOOR.SYS session with PORT=-: its standard streams are a pty whose master
// plays the caller (drained by a thread). The bench attaches to the node's
// socket as hunchly-sysop does and measures the door's CPU use and wake-ups
// over 10 s at a prompt, without and with a client attached, then the time
// from a key written to the socket ("5" and backspace in turn, at the guess
// prompt) until the door's next frame, the echo, is readable on it.
//
//   side_console_bench path/to/hunchly [samples=2000] [DOOR.SYS to copy]
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "door_bench_common.h"
#include "drivers/console/side_protocol.h"

namespace {

constexpr const char* kDefaultDropFile = "/work/shared/fixtures/synchronet/remote-john/DOOR.SYS";
constexpr int kNode = 2;  // line 4 of that DOOR.SYS

int Connect(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The side client's screen, kept up from the frames as they come.
struct Watcher {
  int fd;
  hunchly::SideFrameReader reader;
  hunchly::SideScreen screen;
  long frames = 0;

  // Reads what arrives within `seconds`; the byte count.
  size_t Read(double seconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max(0.0, seconds) * 1000)) <= 0) return 0;
    char buffer[16384];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return 0;
    reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    while (auto m = reader.Next()) {
      int first = 0, count = 0;
      hunchly::ApplyToScreen(screen, *m, first, count);
      ++frames;
    }
    return static_cast<size_t>(n);
  }
  bool Shows(const std::string& text) const {
    std::string chars;
    for (size_t i = 0; i < screen.cells.size(); i += 2) chars += static_cast<char>(screen.cells[i]);
    return chars.find(text) != std::string::npos;
  }
  bool WaitFor(const std::string& text, double seconds) {
    const double end = bench::NowSeconds() + seconds;
    while (!Shows(text) && bench::NowSeconds() < end) Read(end - bench::NowSeconds());
    return Shows(text);
  }
};

void PrintIdle(const char* what, pid_t pid) {
  const bench::ProcStats before = bench::ReadProcStats(pid);
  const double t0 = bench::NowSeconds();
  while (bench::NowSeconds() - t0 < 10.0) {
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  const bench::ProcStats after = bench::ReadProcStats(pid);
  const double elapsed = bench::NowSeconds() - t0;
  std::printf("idle %s for %.1f s: CPU %.4f %% of one core, %.2f wake-ups/s\n", what, elapsed,
              100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed,
              static_cast<double>(after.wakeups - before.wakeups) / elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/hunchly [samples] [DOOR.SYS]\n", argv[0]);
    return 2;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string dropFile = argc > 3 ? argv[3] : kDefaultDropFile;
  char dirTemplate[] = "/tmp/hunchly-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string runtime = dir + "/run";
  mkdir(runtime.c_str(), 0700);
  std::ofstream(dir + "/bench.cfg") << "DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nBULL.TXT\r\n1\r\n"
                                       "100\r\n9999\r\n1\r\nN\r\nNOLOG\r\n\r\n9999\r\n";
  std::filesystem::copy_file(dropFile, dir + "/DOOR.SYS");
  std::string door = argv[1];
  if (door[0] != '/') door = std::string(getenv("PWD")) + "/" + door;
  const std::string socketPath = runtime + "/hunchly/node" + std::to_string(kNode) + ".sock";

  bench::PtyProcess caller({door, "bench.cfg", "PORT=-"}, dir, {"XDG_RUNTIME_DIR=" + runtime});
  if (!caller.WaitFor("Use + and -", 20)) return std::fprintf(stderr, "no menu\n"), 1;
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done) caller.ReadSome(0.1);
  });
  struct stat st {};
  for (int i = 0; i < 100 && stat(socketPath.c_str(), &st) != 0; ++i) usleep(50000);
  timespec settle{1, 0};
  nanosleep(&settle, nullptr);
  PrintIdle("at the menu, no side client", caller.pid());

  Watcher w{Connect(socketPath), {}, {}};
  if (w.fd < 0) return std::fprintf(stderr, "cannot attach to %s\n", socketPath.c_str()), 1;
  if (!w.WaitFor("Timeleft", 10)) return std::fprintf(stderr, "no screen from the door\n"), 1;
  caller.Type("\r");
  if (!w.WaitFor("random number", 20)) return std::fprintf(stderr, "no guess prompt\n"), 1;
  while (w.Read(0.5) > 0) {
  }
  const long framesBefore = w.frames;
  std::thread idleReader([&] {
    const double end = bench::NowSeconds() + 10.5;
    while (bench::NowSeconds() < end) w.Read(end - bench::NowSeconds());
  });
  PrintIdle("at the guess prompt, side client attached", caller.pid());
  idleReader.join();
  std::printf("  frames the client got meanwhile: %ld\n", w.frames - framesBefore);

  std::vector<double> latencies;
  for (int i = 0; i < samples; ++i) {
    const char* key = i % 2 == 0 ? "5" : "\b";
    const double start = bench::NowSeconds();
    if (send(w.fd, key, 1, MSG_NOSIGNAL) != 1) return std::fprintf(stderr, "door gone\n"), 1;
    if (w.Read(2.0) == 0) return std::fprintf(stderr, "no echo for sample %d\n", i), 1;
    latencies.push_back((bench::NowSeconds() - start) * 1e6);
    while (w.Read(0.002) > 0) {
    }
  }
  std::printf("side console key to echo, %d keys: median %.0f us, 99th percentile %.0f us\n",
              samples, bench::Percentile(latencies, 0.5), bench::Percentile(latencies, 0.99));
  close(w.fd);
  done = true;
  drain.join();
  std::filesystem::remove_all(dir);
  return 0;
}
