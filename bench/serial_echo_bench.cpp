// Whole-process key-to-echo latency on the caller's line. The real door runs
// a remote DOOR.SYS session with PORT= naming the slave of a pty whose master
// plays the caller; the sysop's console is another pty, drained by a thread.
// At the guess prompt the caller types "5" and backspace in turn and times
// each key from its write() until the first echo bytes ("5", "\b \b") are
// readable on the caller's master: back to back, then (half as many) each
// 2 ms after the last echo, when the door is waiting for it. The floors get
// the same keys: the bare C door ($FLOOR_DOOR) on a pty line of its own, and
// a raw pty pair whose slave side a thread echoes at once. All of them are
// typed in turn, a block of keys each, so that the machine's drift over the
// run falls on the door and its floors alike.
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
using bench::EchoOnce;
using bench::EchoRun;
using bench::MeasureInTurn;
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

// A side typed in turn with the door: its line's master, and what its
// figures are called.
struct Side {
  int master = -1;
  const char* what = "";
  const char* figure = "";  // the stem of its figures' names
};

void ReportSide(const Side& side, const EchoRun& run, const EchoRun& paced) {
  Report(side.what, run);
  Report((std::string(side.what) + ", keys apart").c_str(), paced);
  const std::string stem = side.figure;
  bench::Figure((stem + "_median_us").c_str(), bench::Percentile(run.firstByteUs, 0.5));
  bench::Figure((stem + "_p99_us").c_str(), bench::Percentile(run.firstByteUs, 0.99));
  bench::Figure((stem + "_paced_median_us").c_str(), bench::Percentile(paced.firstByteUs, 0.5));
  bench::Figure((stem + "_paced_p99_us").c_str(), bench::Percentile(paced.firstByteUs, 0.99));
}

// Types the door at the guess prompt on `doorMaster` and its floors in turn,
// back to back and then keys apart, and reports them all: the bare C door
// ($FLOOR_DOOR, when set) started here on a pty line of its own, the same
// harness round it, a process as the door is; and a bare pty echoed by a
// thread.
bool MeasureWithFloors(pid_t doorPid, int doorMaster, int samples) {
  std::vector<Side> sides{{doorMaster, "door over PORT= pty", "echo_line"}};
  Pty floorLine;
  pid_t floorPid = -1;
  int floorConsole = -1;
  const auto stopFloor = [&] {
    if (floorPid <= 0) return;
    if (::write(floorLine.master, "q", 1) != 1) ::kill(floorPid, SIGTERM);
    ::waitpid(floorPid, nullptr, 0);
    ::close(floorConsole);
    ::close(floorLine.master);
    ::close(floorLine.slave);
  };
  if (const char* floorDoor = std::getenv("FLOOR_DOOR"); floorDoor != nullptr) {
    if (!OpenRawPty(floorLine)) return std::perror("floor pty"), false;
    floorPid =
        StartOnConsole({floorDoor, "bench.cfg", "PORT=" + floorLine.slavePath}, "/", floorConsole);
    if (floorPid < 0) return std::perror("forkpty"), false;
    std::string greeting;
    if (!WaitForText(floorLine.master, greeting, "Press q to quit.", 10)) {
      std::fprintf(stderr, "no greeting from %s\n", floorDoor);
      ::kill(floorPid, SIGTERM);
      stopFloor();
      return false;
    }
    sides.push_back({floorLine.master, "bare C door over PORT= pty", "echo_floor_door"});
  }
  Pty bare;
  if (!OpenRawPty(bare)) {
    std::perror("bare pty");
    stopFloor();
    return false;
  }
  std::thread echo(bench::EchoLoop, bare.slave);
  sides.push_back({bare.master, "bare pty, thread echoing", "echo_bare_pty"});

  const bench::ProcStats before = bench::ReadProcStats(doorPid);
  const auto typed = [&sides](int pauseMs) {
    return [&sides, pauseMs](std::size_t k, int i, EchoRun& run) {
      return EchoOnce(sides[k].master, i, pauseMs, run);
    };
  };
  const std::vector<EchoRun> runs = MeasureInTurn(sides.size(), samples, typed(0));
  const bench::ProcStats after = bench::ReadProcStats(doorPid);
  bool ok = std::all_of(runs.begin(), runs.end(), [](const EchoRun& r) { return r.ok; });
  std::vector<EchoRun> paced;
  if (ok) {
    paced = MeasureInTurn(sides.size(), std::max(1, samples / 2), typed(kPauseMs));
    ok = std::all_of(paced.begin(), paced.end(), [](const EchoRun& r) { return r.ok; });
  }
  if (ok) {
    for (std::size_t k = 0; k < sides.size(); ++k) ReportSide(sides[k], runs[k], paced[k]);
    const double keys = static_cast<double>(runs[0].firstByteUs.size());
    std::printf(
        "door while echoing back to back: %.1f us CPU and %.2f wake-ups (all threads) "
        "per key\n",
        1e6 * (after.cpuSeconds - before.cpuSeconds) / keys,
        static_cast<double>(after.wakeups - before.wakeups) / keys);
  }

  stopFloor();
  ::close(bare.master);  // the echo thread's read() ends with EIO
  echo.join();
  ::close(bare.slave);
  return ok;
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

    ready = MeasureWithFloors(pid, caller.master, samples);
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
  return ready ? 0 : 1;
}
