// Whole-process figures for the door waiting at a prompt at the sysop's
// console: CPU use and wake-ups over $IDLE_SECONDS (10 s) of waiting, and the
// time from a key typed on the console to its echo on the screen. The door
// wakes on the clock's whole minutes: a window shorter than a minute may miss
// the one it wakes at.
//
//   build/bench/idle_and_echo_bench build/hunchly [samples]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
  std::vector<double> latencies;
  const bench::ProcStats before = bench::ReadProcStats(p.pid());
  for (int i = 0; i < samples; ++i) {
    const std::string key = i % 2 == 0 ? "5" : "\b";
    const double start = bench::NowSeconds();
    p.Type(key);
    if (p.ReadSome(2.0) == 0) return std::fprintf(stderr, "no echo for sample %d\n", i), 1;
    latencies.push_back((bench::NowSeconds() - start) * 1e6);
    while (p.ReadSome(0.002) > 0) {
    }
  }
  const bench::ProcStats after = bench::ReadProcStats(p.pid());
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
  return 0;
}
