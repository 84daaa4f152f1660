// How the cost grows with nodes, and what an idle door costs. Starts one
// remote door (PORT= a pty whose master plays the caller) and times its key
// to echo at the guess prompt alone; then starts the other nodes, each with
// its caller on a pty of its own and no terminal (as a BBS starts them), and
// one door at the sysop's console (a pty, LOCAL), all at the menu. Over the
// idle window it counts every door's wake-ups (voluntary context switches,
// all threads) and CPU, sums the nodes' proportional set sizes (PSS, from
// smaps_rollup), and times the first node's echo again while the rest idle.
//
// The doors wake on the clock's whole minutes, all at once: a window of 60 s
// holds exactly one such minute, and its count per door is the wake-ups a
// minute. A shorter window may hold no whole minute (then it shows less).
//
//   nodes_bench path/to/hunchly [nodes=200] [idle seconds=60] [samples=1000]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door_bench_common.h"

namespace {

constexpr const char* kDropFile = "/work/shared/fixtures/synchronet/remote-john/DOOR.SYS";
constexpr const char* kConfig =
    "DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nBULL.TXT\r\n1\r\n100\r\n9999\r\n1\r\nN\r\nNOLOG\r\n"
    "\r\n9999\r\n";
constexpr const char* kMenu = "Use + and - keys to scroll";

struct Node {
  bench::Pty line;
  pid_t pid = -1;
  std::string seen;
  bool atMenu = false;
};

// The fixture's drop file with this node's number (its fourth line).
bool WriteNodeFolder(const std::string& dir, int number) {
  std::ifstream in(kDropFile, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::size_t at = 0;
  for (int line = 1; line < 4; ++line) at = text.find("\r\n", at) + 2;
  const std::size_t end = text.find("\r\n", at);
  text.replace(at, end - at, std::to_string(number));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/DOOR.SYS", std::ios::binary) << text;
  std::ofstream(dir + "/bench.cfg", std::ios::binary) << kConfig;
  return true;
}

// A node as a BBS starts it: no terminal, standard I/O on /dev/null, its
// caller on the pty named by PORT=.
pid_t StartNode(const std::string& door, const std::string& dir, const std::string& runtime,
                const std::string& port) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("LANG", "C.UTF-8", 1);
    const std::string portArg = "PORT=" + port;
    char* args[] = {const_cast<char*>(door.c_str()), const_cast<char*>("bench.cfg"),
                    const_cast<char*>(portArg.c_str()), nullptr};
    ::execv(args[0], args);
    ::_exit(127);
  }
  return pid;
}

// Reads the lines of nodes [from, to) until each shows the menu or `seconds`
// pass.
bool WaitForMenus(std::vector<Node>& nodes, std::size_t from, std::size_t to, double seconds) {
  const double end = bench::NowSeconds() + seconds;
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = from; i < to; ++i) {
      if (nodes[i].atMenu) continue;
      polls.push_back({nodes[i].line.master, POLLIN, 0});
      which.push_back(i);
    }
    if (polls.empty()) return true;
    const double left = end - bench::NowSeconds();
    if (left <= 0) return false;
    if (::poll(polls.data(), polls.size(), static_cast<int>(left * 1000) + 1) <= 0) continue;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Node& n = nodes[which[k]];
      if (bench::ReadInto(n.line.master, n.seen, 0) < 0) return false;
      if (n.seen.find(kMenu) != std::string::npos) {
        n.atMenu = true;
        n.seen.clear();
      } else if (n.seen.size() > 65536) {
        n.seen.erase(0, n.seen.size() - 4096);
      }
    }
  }
}

// Reads away whatever any line or the console shows for `seconds`; the
// bytes seen.
long ReadAwayFor(std::vector<Node>& nodes, int console, double seconds) {
  const double end = bench::NowSeconds() + seconds;
  long bytes = 0;
  std::vector<pollfd> polls;
  for (const Node& n : nodes) polls.push_back({n.line.master, POLLIN, 0});
  if (console >= 0) polls.push_back({console, POLLIN, 0});
  for (;;) {
    const double left = end - bench::NowSeconds();
    if (left <= 0) return bytes;
    if (::poll(polls.data(), polls.size(), static_cast<int>(left * 1000) + 1) <= 0) continue;
    for (pollfd& p : polls) {
      if (!p.revents) continue;
      char buf[65536];
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n > 0) bytes += n;
      if (n <= 0) p.fd = -1;  // gone: poll skips it from now on
    }
  }
}

long PssKib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return -1;
}

bool ToGuessPrompt(Node& n) {
  bench::DrainUntilQuiet(n.line.master, 0.3);
  if (::write(n.line.master, "\r", 1) != 1) return false;
  if (!bench::WaitForText(n.line.master, n.seen, "What is my random number", 30)) return false;
  bench::DrainUntilQuiet(n.line.master, 0.3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/hunchly [nodes] [idle seconds] [samples]\n", argv[0]);
    return 2;
  }
  char* doorPath = ::realpath(argv[1], nullptr);
  if (doorPath == nullptr) return std::perror(argv[1]), 2;
  const std::string door = doorPath;
  std::free(doorPath);
  const int count = argc > 2 ? std::atoi(argv[2]) : 200;
  const double idleSeconds = argc > 3 ? std::atof(argv[3]) : 60;
  const int samples = argc > 4 ? std::atoi(argv[4]) : 1000;
  if (count < 2 || idleSeconds <= 0 || samples < 1)
    return std::fprintf(stderr, "need 2 nodes or more, an idle time and samples\n"), 2;

  char dirTemplate[] = "/tmp/hunchly-nodes-bench-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string dir = dirTemplate;
  const std::string runtime = dir + "/run";
  ::mkdir(runtime.c_str(), 0700);

  std::vector<Node> nodes(static_cast<std::size_t>(count));
  auto start = [&](std::size_t i) {
    const std::string nodeDir = dir + "/node" + std::to_string(i + 1);
    if (!WriteNodeFolder(nodeDir, static_cast<int>(i + 1)))
      return std::fprintf(stderr, "%s: cannot read\n", kDropFile), false;
    if (!bench::OpenRawPty(nodes[i].line)) return std::perror("pty"), false;
    nodes[i].pid = StartNode(door, nodeDir, runtime, nodes[i].line.slavePath);
    return nodes[i].pid > 0;
  };
  int failed = 0;
  auto finish = [&] {
    for (Node& n : nodes) {
      if (n.pid > 0) {
        ::kill(n.pid, SIGTERM);
        int status;
        ::waitpid(n.pid, &status, 0);
      }
      if (n.line.master >= 0) ::close(n.line.master);
      if (n.line.slave >= 0) ::close(n.line.slave);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failed;
  };

  // The first node alone: its echo before the others come.
  if (!start(0) || !WaitForMenus(nodes, 0, 1, 30) || !ToGuessPrompt(nodes[0])) {
    std::fprintf(stderr, "the first node did not reach its guess prompt (%s)\n",
                 nodes[0].atMenu ? "it showed the menu" : "no menu");
    failed = 1;
    return finish();
  }
  const bench::EchoRun alone = bench::MeasureEchoes(nodes[0].line.master, samples);
  if (!alone.ok) return failed = 1, finish();

  const double started = bench::NowSeconds();
  for (std::size_t i = 1; i < nodes.size(); ++i)
    if (!start(i)) return failed = 1, finish();
  std::filesystem::create_directories(dir + "/console");
  std::ofstream(dir + "/console/bench.cfg", std::ios::binary) << kConfig;
  bench::PtyProcess console({door, "bench.cfg", "LOCAL"}, dir + "/console");
  bool ready = WaitForMenus(nodes, 1, nodes.size(), 120);
  const double allUp = bench::NowSeconds() - started;
  if (ready) {
    ready = console.WaitFor("name", 30);
    console.Type("BENCH USER\r");
    ready = ready && console.WaitFor("graphics", 30);
    console.Type("N\r");
    ready = ready && console.WaitFor("selection", 30);
  }
  if (!ready) {
    std::fprintf(stderr, "not every node reached its menu\n");
    failed = 1;
    return finish();
  }
  std::printf("%d nodes at their menus %.2f s after the first of them started\n", count - 1, allUp);
  ReadAwayFor(nodes, console.fd(), 1.0);

  std::vector<bench::ProcStats> before, after;
  for (const Node& n : nodes) before.push_back(bench::ReadProcStats(n.pid));
  const bench::ProcStats consoleBefore = bench::ReadProcStats(console.pid());
  const double t0 = bench::NowSeconds();
  const long shown = ReadAwayFor(nodes, console.fd(), idleSeconds);
  const double idleFor = bench::NowSeconds() - t0;
  for (const Node& n : nodes) after.push_back(bench::ReadProcStats(n.pid));
  const bench::ProcStats consoleAfter = bench::ReadProcStats(console.pid());

  double cpu = 0, pssMb = 0;
  long wakeups = 0, most = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    cpu += after[i].cpuSeconds - before[i].cpuSeconds;
    const long w = after[i].wakeups - before[i].wakeups;
    wakeups += w;
    most = std::max(most, w);
    pssMb += static_cast<double>(PssKib(nodes[i].pid)) / 1024.0;
  }
  const double perMinute = 60.0 / idleFor;
  const double nodeWakeups = static_cast<double>(wakeups) / count * perMinute;
  const double consoleWakeups =
      static_cast<double>(consoleAfter.wakeups - consoleBefore.wakeups) * perMinute;
  const double cpuPercent = 100.0 * cpu / idleFor;
  const double consoleCpu = 100.0 * (consoleAfter.cpuSeconds - consoleBefore.cpuSeconds) / idleFor;
  std::printf(
      "idle for %.1f s (%ld bytes shown meanwhile): the %d nodes used %.4f %% of one core in "
      "all, %.2f wake-ups a minute each (the most, %.2f); PSS %.1f MB in all\n",
      idleFor, shown, count, cpuPercent, nodeWakeups, static_cast<double>(most) * perMinute, pssMb);
  std::printf("the door at the sysop's console: %.4f %% of one core, %.2f wake-ups a minute\n",
              consoleCpu, consoleWakeups);
  bench::Figure("idle_console_wakeups_per_minute", consoleWakeups);
  bench::Figure("idle_console_cpu_percent", consoleCpu);
  bench::Figure("idle_line_wakeups_per_minute", nodeWakeups);
  bench::Figure("idle_line_most_wakeups_per_minute", static_cast<double>(most) * perMinute);
  bench::Figure("nodes_idle_cpu_percent", cpuPercent);
  bench::Figure("nodes_pss_mb", pssMb);
  bench::Figure("nodes_count", count);

  const bench::EchoRun busy = bench::MeasureEchoes(nodes[0].line.master, samples);
  if (!busy.ok) return failed = 1, finish();
  const double aloneMedian = bench::Percentile(alone.firstByteUs, 0.5);
  const double busyMedian = bench::Percentile(busy.firstByteUs, 0.5);
  std::printf(
      "node 1's key to echo, %d keys: alone median %.0f us (99th %.0f us), beside %d idle "
      "nodes median %.0f us (99th %.0f us)\n",
      samples, aloneMedian, bench::Percentile(alone.firstByteUs, 0.99), count - 1, busyMedian,
      bench::Percentile(busy.firstByteUs, 0.99));
  bench::Figure("nodes_echo_alone_median_us", aloneMedian);
  bench::Figure("nodes_echo_busy_median_us", busyMedian);
  return finish();
}
