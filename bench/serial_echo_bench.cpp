// Whole-process key-to-echo latency on the caller's line. The real door runs
// a remote DOOR.SYS session with PORT= naming the slave of a pty whose master
// plays the caller; the sysop's console is another pty, drained by a thread.
// At the guess prompt the caller types "5" and backspace in turn and times
// each key from its write() until the first echo bytes ("5", "\b \b") are
// readable on the caller's master: back to back, then (half as many) each
// 2 ms after the last echo, when the door is waiting for it. For the floor, the same keys go
// through a second raw pty pair whose slave side a thread echoes at once.
//
//   serial_echo_bench path/to/hunchly [samples=2000] [DOOR.SYS to copy]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door_bench_common.h"

namespace {

using bench::DrainUntilQuiet;
using bench::EchoRun;
using bench::MeasureEchoes;
using bench::OpenRawPty;
using bench::Pty;
using bench::ReadInto;
using bench::WaitForText;

// The pause between keys of the paced runs: longer than the door's work
// after an echo, far shorter than a typist's gap.
constexpr int kPauseMs = 2;
constexpr const char* kDefaultDropFile = "/work/shared/fixtures/synchronet/remote-john/DOOR.SYS";

void Report(const char* what, const EchoRun& run) {
  std::printf("%s, %zu keys: first echo bytes median %.0f us, 99th percentile %.0f us", what,
              run.firstByteUs.size(), bench::Percentile(run.firstByteUs, 0.5),
              bench::Percentile(run.firstByteUs, 0.99));
  std::printf("; whole echo median %.0f us, 99th %.0f us; split echoes %ld, extra bytes %ld\n",
              bench::Percentile(run.wholeUs, 0.5), bench::Percentile(run.wholeUs, 0.99),
              run.splitEchoes, run.extraBytes);
}

// Starts `argv` in `dir` on a new pty (80 x 25) as the sysop's console.
pid_t StartOnConsole(const std::vector<std::string>& argv, const std::string& dir, int& master) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) ::fcntl(master, F_SETFD, FD_CLOEXEC);
  return pid;
}

// The echo side of the bare pty: every "\b" goes back as "\b \b", anything
// else as it is, until the master closes.
void EchoLoop(int slave) {
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(slave, buf, sizeof buf);
    if (n <= 0) return;
    std::string out;
    for (ssize_t i = 0; i < n; ++i)
      out += buf[i] == '\b' ? std::string("\b \b") : std::string(1, buf[i]);
    if (::write(slave, out.data(), out.size()) < 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/hunchly [samples] [DOOR.SYS]\n", argv[0]);
    return 2;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string dropFile = argc > 3 ? argv[3] : kDefaultDropFile;
  char* doorPath = ::realpath(argv[1], nullptr);
  if (doorPath == nullptr) return std::perror(argv[1]), 2;
  const std::string door = doorPath;
  std::free(doorPath);
  if (samples < 1) return std::fprintf(stderr, "samples must be at least 1\n"), 2;

  char dirTemplate[] = "/tmp/hunchly-echo-bench-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string dir = dirTemplate;
  std::ofstream(dir + "/bench.cfg") << "DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nBULL.TXT\r\n1\r\n"
                                       "100\r\n9999\r\n1\r\nN\r\nNOLOG\r\n\r\n9999\r\n";
  std::error_code copyError;
  std::filesystem::copy_file(dropFile, dir + "/DOOR.SYS", copyError);
  if (copyError) {
    std::fprintf(stderr, "%s: %s\n", dropFile.c_str(), copyError.message().c_str());
    return 1;
  }

  Pty caller;
  if (!OpenRawPty(caller)) return std::perror("caller pty"), 1;
  int console = -1;
  const pid_t pid = StartOnConsole({door, "bench.cfg", "PORT=" + caller.slavePath}, dir, console);
  if (pid < 0) return std::perror("forkpty"), 1;
  // The sysop's screen is drawn at every wait; it is read away as fast as it
  // comes so that the door never blocks on it.
  std::thread consoleDrain([console] {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(console, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
    }
  });

  int status = 0;
  std::string seen;
  const double started = bench::NowSeconds();
  bool ready = WaitForText(caller.master, seen, "Use + and - keys to scroll", 30);
  if (!ready) std::fprintf(stderr, "no menu on the caller's line\n");
  if (ready) {
    std::printf("menu on the caller's line after %.2f s\n", bench::NowSeconds() - started);
    if (::write(caller.master, "\r", 1) != 1) std::perror("write");
    ready = WaitForText(caller.master, seen, "What is my random number", 30);
    if (!ready) std::fprintf(stderr, "no guess prompt on the caller's line\n");
  }
  if (ready) {
    // The caller thinks for $IDLE_SECONDS (10 s, 0 for not at all) at the
    // guess prompt: what does the door cost meanwhile, service thread
    // included?
    DrainUntilQuiet(caller.master, 0.5);
    const char* idleText = std::getenv("IDLE_SECONDS");
    const double idleSeconds = idleText ? std::atof(idleText) : 10.0;
    if (idleSeconds > 0) {
      const bench::ProcStats idleBefore = bench::ReadProcStats(pid);
      const double idleStart = bench::NowSeconds();
      DrainUntilQuiet(caller.master, idleSeconds);
      const double idleFor = bench::NowSeconds() - idleStart;
      const bench::ProcStats idleAfter = bench::ReadProcStats(pid);
      const double idleCpu = 100.0 * (idleAfter.cpuSeconds - idleBefore.cpuSeconds) / idleFor;
      const double idleWakeups =
          static_cast<double>(idleAfter.wakeups - idleBefore.wakeups) / idleFor * 60.0;
      std::printf(
          "idle at the guess prompt for %.1f s: CPU %.4f %% of one core, %.2f wake-ups a minute "
          "(all threads)\n",
          idleFor, idleCpu, idleWakeups);
      bench::Figure("idle_line_cpu_percent", idleCpu);
      bench::Figure("idle_line_wakeups_per_minute", idleWakeups);
    }

    const bench::ProcStats before = bench::ReadProcStats(pid);
    const double t0 = bench::NowSeconds();
    const EchoRun doorRun = MeasureEchoes(caller.master, samples);
    const double elapsed = bench::NowSeconds() - t0;
    const bench::ProcStats after = bench::ReadProcStats(pid);
    if (doorRun.ok) {
      Report("door over PORT= pty", doorRun);
      bench::Figure("echo_line_median_us", bench::Percentile(doorRun.firstByteUs, 0.5));
      bench::Figure("echo_line_p99_us", bench::Percentile(doorRun.firstByteUs, 0.99));
      const double keys = static_cast<double>(doorRun.firstByteUs.size());
      std::printf(
          "door while echoing: %.1f us CPU and %.2f wake-ups (all threads) per key over %.2f s\n",
          1e6 * (after.cpuSeconds - before.cpuSeconds) / keys,
          static_cast<double>(after.wakeups - before.wakeups) / keys, elapsed);
    }
    ready = doorRun.ok;
    if (ready) {
      // The same keys typed as a person types, the door waiting for each.
      const EchoRun paced = MeasureEchoes(caller.master, std::max(1, samples / 2), kPauseMs);
      if (paced.ok) {
        Report("door over PORT= pty, keys apart", paced);
        bench::Figure("echo_line_paced_median_us", bench::Percentile(paced.firstByteUs, 0.5));
        bench::Figure("echo_line_paced_p99_us", bench::Percentile(paced.firstByteUs, 0.99));
      }
      ready = paced.ok;
    }
  }

  ::kill(pid, SIGTERM);
  ::waitpid(pid, &status, 0);
  consoleDrain.join();
  ::close(console);
  ::close(caller.master);
  ::close(caller.slave);
  if (WIFEXITED(status))
    std::printf("door ended by SIGTERM with exit status %d\n", WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    std::printf("door killed by signal %d\n", WTERMSIG(status));
  std::filesystem::remove_all(dir, copyError);
  if (!ready) return 1;

  // The floor: the bare C door ($FLOOR_DOOR) on a line of its own, the
  // same harness round it, a process as the door is.
  if (const char* floorDoor = std::getenv("FLOOR_DOOR"); floorDoor != nullptr) {
    Pty line;
    if (!OpenRawPty(line)) return std::perror("floor pty"), 1;
    int floorConsole = -1;
    const pid_t floorPid =
        StartOnConsole({floorDoor, "bench.cfg", "PORT=" + line.slavePath}, "/", floorConsole);
    if (floorPid < 0) return std::perror("forkpty"), 1;
    std::string greeting;
    bool floorOk = WaitForText(line.master, greeting, "Press q to quit.", 10);
    if (floorOk) {
      const EchoRun run = MeasureEchoes(line.master, samples);
      const EchoRun paced = MeasureEchoes(line.master, std::max(1, samples / 2), kPauseMs);
      floorOk = run.ok && paced.ok;
      if (floorOk) {
        Report("bare C door over PORT= pty", run);
        Report("bare C door over PORT= pty, keys apart", paced);
        bench::Figure("echo_floor_door_median_us", bench::Percentile(run.firstByteUs, 0.5));
        bench::Figure("echo_floor_door_p99_us", bench::Percentile(run.firstByteUs, 0.99));
        bench::Figure("echo_floor_door_paced_median_us", bench::Percentile(paced.firstByteUs, 0.5));
        bench::Figure("echo_floor_door_paced_p99_us", bench::Percentile(paced.firstByteUs, 0.99));
      }
    } else {
      std::fprintf(stderr, "no greeting from %s\n", floorDoor);
    }
    if (::write(line.master, "q", 1) != 1) ::kill(floorPid, SIGTERM);
    ::waitpid(floorPid, &status, 0);
    ::close(floorConsole);
    ::close(line.master);
    ::close(line.slave);
    if (!floorOk) return 1;
  }

  Pty bare;
  if (!OpenRawPty(bare)) return std::perror("bare pty"), 1;
  std::thread echo(EchoLoop, bare.slave);
  const EchoRun bareRun = MeasureEchoes(bare.master, samples);
  const EchoRun barePaced = MeasureEchoes(bare.master, std::max(1, samples / 2), kPauseMs);
  ::close(bare.master);  // the echo thread's read() ends with EIO
  echo.join();
  ::close(bare.slave);
  if (!bareRun.ok) return 1;
  Report("bare pty, thread echoing", bareRun);
  bench::Figure("echo_bare_pty_median_us", bench::Percentile(bareRun.firstByteUs, 0.5));
  bench::Figure("echo_bare_pty_p99_us", bench::Percentile(bareRun.firstByteUs, 0.99));
  if (!barePaced.ok) return 1;
  Report("bare pty, keys apart", barePaced);
  bench::Figure("echo_bare_pty_paced_median_us", bench::Percentile(barePaced.firstByteUs, 0.5));
  bench::Figure("echo_bare_pty_paced_p99_us", bench::Percentile(barePaced.firstByteUs, 0.99));
  return 0;
}
