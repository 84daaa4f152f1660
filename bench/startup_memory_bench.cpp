// Whole-process figures for a remote session as a BBS starts it: a DOOR.SYS
// drop file and the caller on a pty, either through PORT= naming the pty's
// slave (the sysop's screen another pty, drawn by the terminal view) or with
// PORT=- and the pty as the door's standard input and output (no sysop
// terminal, as most Linux BBSes run their doors).
//
// Start-up: the time from execve() (read in the child just before it) to the
// first byte readable on the caller's side, over many starts; each door is
// killed once its first byte has come.
//
// Peak memory: one short session per set-up (menu, a round on the range 1-2
// played to the win, the goodbye). Its VmHWM is read from /proc at the menu
// (drawn on both screens, the door a tenth of a second quiet) and at the
// exit, where the door runs traced and stops with its memory still mapped;
// the kernel's own peak (ru_maxrss of wait4) is printed beside it. At both,
// the resident pages are listed by mapping.
//
// With $FLOOR_DOOR naming a bare C door (bench/floor_door.c), its start-up
// is measured in turn with the door's and its peak at its prompt beside.
//
//   startup_memory_bench path/to/hunchly [starts=40] [DOOR.SYS to copy]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door_bench_common.h"

namespace {

constexpr const char* kDefaultDropFile = "/work/shared/fixtures/synchronet/remote-john/DOOR.SYS";

// Range 1-2, two turns, charge 1: a round that is always won within two
// guesses, so a session is short and still writes the score table and the
// bulletin.
constexpr const char* kConfig =
    "DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nBULL.TXT\r\n1\r\n2\r\n2\r\n1\r\nN\r\nNOLOG\r\n\r\n"
    "9999\r\n";

enum class Setup { kPortPty, kStdio };

const char* SetupName(Setup setup) {
  return setup == Setup::kPortPty ? "PORT= pty, sysop's screen on a pty"
                                  : "PORT=-, caller on standard input and output";
}
const char* SetupKey(Setup setup) {
  return setup == Setup::kPortPty ? "port_pty" : "stdio";
}

double Monotonic() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string MakeFolder(const std::string& dropFile) {
  char dirTemplate[] = "/tmp/hunchly-session-bench-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return {};
  const std::string dir = dirTemplate;
  std::ofstream(dir + "/bench.cfg") << kConfig;
  std::error_code error;
  std::filesystem::copy_file(dropFile, dir + "/DOOR.SYS", error);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", dropFile.c_str(), error.message().c_str());
    return {};
  }
  return dir;
}

struct Door {
  pid_t pid = -1;
  int line = -1;     // the caller's side
  int console = -1;  // the sysop's side, when there is one
  int callerSlave = -1;
  double execAt = 0;
};

void SetRaw(int fd) {
  termios t;
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

// Starts the door in `dir`. The child notes the monotonic clock just before
// execve() and hands it over on a pipe that closes with the exec. `traced`
// makes the child stop at its exec for ptrace.
bool StartDoor(Door& door, Setup setup, const std::string& path, const std::string& dir,
               bool traced) {
  int timing[2];
  if (::pipe2(timing, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv = {path, "bench.cfg"};
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  if (setup == Setup::kPortPty) {
    int slave = -1;
    if (::openpty(&door.line, &slave, nullptr, nullptr, nullptr) != 0) return false;
    SetRaw(slave);
    ::fcntl(door.line, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    door.callerSlave = slave;
    argv.push_back(std::string("PORT=") + ::ttyname(slave));
  } else {
    argv.push_back("PORT=-");
  }
  door.pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (door.pid < 0) return false;
  if (door.pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    if (traced) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const double at = Monotonic();
    if (::write(timing[1], &at, sizeof at) != sizeof at) ::_exit(127);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(timing[1]);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  if (setup == Setup::kPortPty)
    door.console = master;
  else
    door.line = master;
  const bool got = ::read(timing[0], &door.execAt, sizeof door.execAt) == sizeof door.execAt;
  ::close(timing[0]);
  return got;
}

void CloseDoorFds(Door& door) {
  for (int* fd : {&door.line, &door.console, &door.callerSlave})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

// Time from exec to the first byte on the line, in microseconds; -1 when
// none came within 5 s.
double OneStart(Setup setup, const std::string& path, const std::string& dir) {
  Door door;
  if (!StartDoor(door, setup, path, dir, false)) return -1;
  pollfd p{door.line, POLLIN, 0};
  double result = -1;
  if (::poll(&p, 1, 5000) == 1 && (p.revents & POLLIN) != 0) result = (Monotonic() - door.execAt);
  ::kill(door.pid, SIGKILL);
  int status = 0;
  ::waitpid(door.pid, &status, 0);
  CloseDoorFds(door);
  return result < 0 ? -1 : result * 1e6;
}

// Reads what `fd` has within `ms` into `seen`; false once the far end is gone.
bool Pump(int fd, std::string& seen, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  seen.append(buf, static_cast<std::size_t>(n));
  return true;
}

long VmHwmKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Where the resident pages lie: Rss of /proc/PID/smaps summed by what is
// mapped (a file's code, its read-only data, its writable data and the
// anonymous pages right after it, which are its BSS), the heap, the stacks
// and the other anonymous mappings (thread stacks, ncurses' and the rings'
// larger blocks).
std::vector<std::pair<std::string, long>> ResidentParts(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<std::pair<std::string, long>> parts;
  std::string name, lastFile;
  const auto add = [&](const std::string& part, long kib) {
    for (auto& [n, k] : parts)
      if (n == part) return void(k += kib);
    parts.emplace_back(part, kib);
  };
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("Rss:", 0) == 0) {
      add(name, std::atol(line.c_str() + 4));
      continue;
    }
    // A mapping's heading: "start-end perms offset dev inode [path]".
    char perms[5] = {};
    unsigned long inode = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%*x-%*x %4s %*x %*x:%*x %lu %n", perms, &inode, &pathAt) < 2)
      continue;
    std::string path = line.substr(static_cast<std::size_t>(pathAt));
    if (inode != 0) {
      const std::string file = path.substr(path.rfind('/') + 1);
      name = file + (perms[2] == 'x' ? " code" : perms[1] == 'w' ? " data" : " read-only");
      lastFile = perms[1] == 'w' ? file : "";
    } else if (!path.empty()) {
      name = path;
      lastFile.clear();
    } else {
      name = lastFile.empty() ? "other anonymous" : lastFile + " bss";
      lastFile.clear();
    }
  }
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return parts;
}

using Parts = std::vector<std::pair<std::string, long>>;

struct Peak {
  long menuHwmKb = -1;  // at the menu, once the door has been quiet 0.1 s
  Parts menuParts;
  long vmHwmKb = -1;  // at the exit stop
  Parts parts;
  long maxRssKb = -1;
  bool played = false;
  int exitCode = -1;
};

// One session, run wholly on the calling thread: ptrace answers only the
// thread that started the tracee.
Peak TracedSession(Setup setup, const std::string& path, const std::string& dropFile) {
  Peak peak;
  const std::string dir = MakeFolder(dropFile);
  if (dir.empty()) return peak;
  Door door;
  if (!StartDoor(door, setup, path, dir, true)) return peak;
  int status = 0;
  // The exec stop; from here on the door stops once more, at its exit.
  if (::waitpid(door.pid, &status, 0) != door.pid || !WIFSTOPPED(status)) return peak;
  const bool tracing = ::ptrace(PTRACE_SETOPTIONS, door.pid, nullptr,
                                reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;
  if (!tracing) std::perror("ptrace (peak memory from ru_maxrss only)");
  ::ptrace(PTRACE_CONT, door.pid, nullptr, nullptr);

  // The caller: pick the first item, guess 1, then 2 if that was low.
  std::string seen;
  int step = 0;
  const double end = Monotonic() + 60;
  rusage usage{};
  bool ended = false;
  double quietSince = Monotonic();
  while (!ended && Monotonic() < end) {
    const std::size_t before = seen.size();
    std::string screen;
    if (door.console >= 0) Pump(door.console, screen, 0);
    Pump(door.line, seen, 20);
    if (seen.size() != before || !screen.empty()) quietSince = Monotonic();
    const auto answer = [&](const char* needle, const char* keys) {
      const std::size_t at = seen.find(needle);
      if (at == std::string::npos) return false;
      seen.erase(0, at + std::strlen(needle));
      if (::write(door.line, keys, std::strlen(keys)) < 0) std::perror("write");
      ++step;
      return true;
    };
    // At the menu, drawn on both screens and waiting for the caller's key.
    constexpr const char* kMenu = "Use + and - keys to scroll";
    if (step == 0 && seen.find(kMenu) != std::string::npos && Monotonic() - quietSince >= 0.1) {
      peak.menuHwmKb = VmHwmKb(door.pid);
      peak.menuParts = ResidentParts(door.pid);
      answer(kMenu, "\r");
    }
    if (step == 1) answer("What is my random number", "1\r");
    if (step == 2 && seen.find("you got it") != std::string::npos) step = 4;
    if (step == 2) answer("My number is higher", "");
    if (step == 3) answer("What is my random number", "2\r");
    if (step == 4 && seen.find("you got it") != std::string::npos) peak.played = true;

    const pid_t got = ::wait4(door.pid, &status, WNOHANG | __WALL, &usage);
    if (got != door.pid) continue;
    if (WIFSTOPPED(status)) {
      if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        peak.vmHwmKb = VmHwmKb(door.pid);
        peak.parts = ResidentParts(door.pid);
        ::ptrace(PTRACE_CONT, door.pid, nullptr, nullptr);
      } else {
        // A signal on its way to the door: hand it on.
        ::ptrace(PTRACE_CONT, door.pid, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
      }
      continue;
    }
    ended = true;
    peak.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(status)) peak.exitCode = WEXITSTATUS(status);
  }
  if (!ended) {
    std::fprintf(stderr, "%s: the session did not end\n", SetupName(setup));
    ::kill(door.pid, SIGKILL);
    ::waitpid(door.pid, &status, 0);
  }
  CloseDoorFds(door);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/hunchly [starts=40] [DOOR.SYS]\n", argv[0]);
    return 2;
  }
  char* resolved = ::realpath(argv[1], nullptr);
  if (resolved == nullptr) return std::perror(argv[1]), 2;
  const std::string door = resolved;
  std::free(resolved);
  const int starts = argc > 2 ? std::atoi(argv[2]) : 40;
  const std::string dropFile = argc > 3 ? argv[3] : kDefaultDropFile;
  if (starts < 1) return std::fprintf(stderr, "starts must be at least 1\n"), 2;

  // Both sessions at once: they take their pauses' time, not CPU, and peak
  // memory does not depend on what else runs.
  Peak peaks[2];
  std::thread sessions[2];
  for (int i = 0; i < 2; ++i)
    sessions[i] = std::thread([&, i] {
      peaks[i] = TracedSession(i == 0 ? Setup::kPortPty : Setup::kStdio, door, dropFile);
    });
  for (std::thread& t : sessions) t.join();

  // $FLOOR_DOOR, a bare C door, starts in turn with the door, in the same
  // set-ups, so that both see the same load.
  char* floorPath =
      std::getenv("FLOOR_DOOR") ? ::realpath(std::getenv("FLOOR_DOOR"), nullptr) : nullptr;
  const std::string floor = floorPath ? floorPath : "";
  std::free(floorPath);
  bool ok = true;
  for (Setup setup : {Setup::kPortPty, Setup::kStdio}) {
    const std::string dir = MakeFolder(dropFile);
    if (dir.empty()) return 1;
    OneStart(setup, door, dir);  // the binary and its libraries into the page cache
    if (!floor.empty()) OneStart(setup, floor, dir);
    std::vector<double> times, floorTimes;
    for (int i = 0; i < starts; ++i) {
      const double us = OneStart(setup, door, dir);
      if (us < 0) {
        std::fprintf(stderr, "%s: no byte on the line within 5 s\n", SetupName(setup));
        ok = false;
        break;
      }
      times.push_back(us);
      if (floor.empty()) continue;
      const double floorUs = OneStart(setup, floor, dir);
      if (floorUs >= 0) floorTimes.push_back(floorUs);
    }
    if (!floor.empty()) {
      // The floor's peak, read while it waits at its prompt.
      Door bare;
      if (StartDoor(bare, setup, floor, dir, false)) {
        pollfd p{bare.line, POLLIN, 0};
        if (::poll(&p, 1, 5000) == 1) {
          const long kib = VmHwmKb(bare.pid);
          std::printf("peak memory of the bare C door at its prompt, %s: VmHWM %ld KiB\n",
                      SetupName(setup), kib);
          bench::Figure((std::string("floor_peak_rss_") + SetupKey(setup) + "_kib").c_str(),
                        static_cast<double>(kib));
        }
        ::kill(bare.pid, SIGKILL);
        int status = 0;
        ::waitpid(bare.pid, &status, 0);
        CloseDoorFds(bare);
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (times.empty()) continue;
    const double median = bench::Percentile(times, 0.5);
    std::printf(
        "start-up, %s: exec to first byte on the line over %zu starts: median %.0f us, "
        "fastest %.0f us, 90th percentile %.0f us\n",
        SetupName(setup), times.size(), median, bench::Percentile(times, 0.0),
        bench::Percentile(times, 0.9));
    bench::Figure((std::string("startup_") + SetupKey(setup) + "_median_us").c_str(), median);
    if (floorTimes.empty()) continue;
    const double floorMedian = bench::Percentile(floorTimes, 0.5);
    std::printf("start-up of the bare C door, %s: median %.0f us over %zu starts\n",
                SetupName(setup), floorMedian, floorTimes.size());
    bench::Figure((std::string("floor_startup_") + SetupKey(setup) + "_median_us").c_str(),
                  floorMedian);
  }

  for (int i = 0; i < 2; ++i) {
    const Setup setup = i == 0 ? Setup::kPortPty : Setup::kStdio;
    const Peak& p = peaks[i];
    // Where the pages lie: Rss by mapping, at the menu and at the exit.
    for (const auto& [when, parts] :
         {std::pair{"at the menu", &p.menuParts}, std::pair{"at the exit", &p.parts}}) {
      long resident = 0;
      std::string shown;
      for (const auto& [name, kib] : *parts) {
        resident += kib;
        if (kib > 0) shown += "  " + name + " " + std::to_string(kib) + "\n";
      }
      std::printf("resident %s, %s: %ld KiB, by mapping (KiB):\n%s", when, SetupName(setup),
                  resident, shown.c_str());
    }
    std::printf("peak memory at the menu, %s: VmHWM %ld KiB\n", SetupName(setup), p.menuHwmKb);
    std::printf(
        "peak memory of the session, %s: VmHWM at exit %ld KiB, ru_maxrss %ld KiB (round %s, "
        "exit %d)\n",
        SetupName(setup), p.vmHwmKb, p.maxRssKb, p.played ? "played" : "NOT played", p.exitCode);
    if (p.vmHwmKb < 0 || p.menuHwmKb < 0 || !p.played) ok = false;
    if (p.menuHwmKb >= 0)
      bench::Figure((std::string("peak_rss_menu_") + SetupKey(setup) + "_kib").c_str(),
                    static_cast<double>(p.menuHwmKb));
    if (p.vmHwmKb >= 0)
      bench::Figure((std::string("peak_rss_") + SetupKey(setup) + "_kib").c_str(),
                    static_cast<double>(p.vmHwmKb));
  }
  return ok ? 0 : 1;
}
