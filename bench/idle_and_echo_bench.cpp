// Whole-process figures for the door waiting at a prompt at the sysop's
// console: CPU use and wake-ups over $IDLE_SECONDS (10 s) of waiting, and the
// time from a key typed on the console to its echo on the screen. The door
// wakes on the clock's whole minutes: a window shorter than a minute may miss
// the one it wakes at.
//
// Each console key comes once the screen has been quiet for 2 ms, with the
// door waiting for it. The floor is a bare pty whose slave side a thread
// echoes, typed the same way (each key 2 ms after the last echo) and back to
// back; the three are typed in turn, a block of keys each, so that the
// machine's drift over the run falls on all of them alike.
//
//   build/bench/idle_and_echo_bench build/hunchly [samples]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "door_bench_common.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/hunchly [samples]\n", argv[0]);
    return 2;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 2000;
  char dirTemplate[] = "/tmp/hunchly-bench-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string dir = dirTemplate;
  // The door's folder goes however the run ends, once the door has.
  struct RemovedAtExit {
    std::string dir;
    ~RemovedAtExit() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } removed{dir};
  std::ofstream(dir + "/bench.cfg") << "DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nBULL.TXT\r\n1\r\n"
                                       "100\r\n9999\r\n1\r\nN\r\nNOLOG\r\n\r\n9999\r\n";
  std::string door = argv[1];
  if (door[0] != '/') door = std::string(getenv("PWD")) + "/" + door;
  bench::PtyProcess p({door, "bench.cfg", "LOCAL"}, dir);

  if (!p.WaitFor("name", 10)) return std::fprintf(stderr, "no name prompt\n"), 1;
  p.Type("BENCH USER\r");
  if (!p.WaitFor("graphics", 10)) return std::fprintf(stderr, "no graphics prompt\n"), 1;
  p.Type("N\r");
  if (!p.WaitFor("selection", 20)) return std::fprintf(stderr, "no menu\n"), 1;
  // Settle, then measure the menu's wait ($IDLE_SECONDS, 0 for none).
  while (p.ReadSome(0.5) > 0) {
  }
  const double idleSeconds = getenv("IDLE_SECONDS") ? std::atof(getenv("IDLE_SECONDS")) : 10.0;
  if (idleSeconds > 0) {
    const bench::ProcStats before = bench::ReadProcStats(p.pid());
    const double t0 = bench::NowSeconds();
    while (bench::NowSeconds() - t0 < idleSeconds)
      p.ReadSome(idleSeconds - (bench::NowSeconds() - t0));
    const bench::ProcStats after = bench::ReadProcStats(p.pid());
    const double elapsed = bench::NowSeconds() - t0;
    const double cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
    const double wakeups = static_cast<double>(after.wakeups - before.wakeups) / elapsed * 60.0;
    std::printf(
        "idle at the menu prompt for %.1f s: CPU %.4f %% of one core, %.2f wake-ups a minute\n",
        elapsed, cpuPercent, wakeups);
    bench::Figure("idle_console_cpu_percent", cpuPercent);
    bench::Figure("idle_console_wakeups_per_minute", wakeups);
  }

  p.Type("1\r");
  if (!p.WaitFor("random number", 20)) return std::fprintf(stderr, "no guess prompt\n"), 1;
  while (p.ReadSome(0.3) > 0) {
  }
  // Key i on the console: typed, timed to the first bytes drawn, and the
  // screen read away until quiet for 2 ms.
  const auto consoleKey = [&p](int i, bench::EchoRun& run) {
    const std::string key = i % 2 == 0 ? "5" : "\b";
    const double start = bench::NowSeconds();
    p.Type(key);
    if (p.ReadSome(2.0) == 0) {
      std::fprintf(stderr, "no echo for console key %d\n", i);
      return run.ok = false;
    }
    run.firstByteUs.push_back((bench::NowSeconds() - start) * 1e6);
    while (p.ReadSome(0.002) > 0) {
    }
    return true;
  };
  bench::Pty bare;
  if (!bench::OpenRawPty(bare)) return std::perror("bare pty"), 1;
  std::thread echo(bench::EchoLoop, bare.slave);
  constexpr int kPauseMs = 2;
  const bench::ProcStats before = bench::ReadProcStats(p.pid());
  const std::vector<bench::EchoRun> runs =
      bench::MeasureInTurn(3, samples, [&](std::size_t side, int i, bench::EchoRun& run) {
        if (side == 0) return consoleKey(i, run);
        return bench::EchoOnce(bare.master, i, side == 1 ? kPauseMs : 0, run);
      });
  const bench::ProcStats after = bench::ReadProcStats(p.pid());
  ::close(bare.master);  // the echo thread's read() ends with EIO
  echo.join();
  ::close(bare.slave);
  for (const bench::EchoRun& run : runs)
    if (!run.ok) return 1;
  const std::vector<double>& latencies = runs[0].firstByteUs;
  const double median = bench::Percentile(latencies, 0.5);
  const double p99 = bench::Percentile(latencies, 0.99);
  std::printf("console key to echo, %d keys: median %.0f us, 99th percentile %.0f us\n", samples,
              median, p99);
  // The door's whole work per key, the screen drawn for each (all threads).
  std::printf("door while echoing: %.1f us CPU and %.2f wake-ups (all threads) per key\n",
              1e6 * (after.cpuSeconds - before.cpuSeconds) / samples,
              static_cast<double>(after.wakeups - before.wakeups) / samples);
  bench::Figure("echo_console_median_us", median);
  bench::Figure("echo_console_p99_us", p99);
  const std::vector<double>& paced = runs[1].firstByteUs;
  const std::vector<double>& backToBack = runs[2].firstByteUs;
  std::printf(
      "bare pty, thread echoing, %zu keys each 2 ms after the last echo: median %.0f us, 99th "
      "percentile %.0f us; back to back: median %.0f us, 99th percentile %.0f us\n",
      paced.size(), bench::Percentile(paced, 0.5), bench::Percentile(paced, 0.99),
      bench::Percentile(backToBack, 0.5), bench::Percentile(backToBack, 0.99));
  bench::Figure("echo_console_floor_paced_median_us", bench::Percentile(paced, 0.5));
  bench::Figure("echo_console_floor_paced_p99_us", bench::Percentile(paced, 0.99));
  bench::Figure("echo_console_floor_median_us", bench::Percentile(backToBack, 0.5));
  bench::Figure("echo_console_floor_p99_us", bench::Percentile(backToBack, 0.99));
  return 0;
}
