// Shared pieces of the whole-process benchmarks: start the real door on a
// pseudo-terminal, read what it draws, and read its CPU use and wake-ups
// from /proc.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct ProcStats {
  double cpuSeconds = 0;
  long wakeups = 0;  // voluntary context switches: each is one block-and-wake
};

inline ProcStats ReadProcStats(pid_t pid) {
  ProcStats stats;
  // Per thread: schedstat's first field is the time on a CPU in
  // nanoseconds (the tick counts of /proc/PID/stat only resolve 10 ms), and
  // every voluntary context switch is one block-and-wake.
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(taskDir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string task = taskDir + "/" + e->d_name;
      std::ifstream sched(task + "/schedstat");
      double ns = 0;
      if (sched >> ns) stats.cpuSeconds += ns / 1e9;
      std::ifstream status(task + "/status");
      for (std::string l; std::getline(status, l);)
        if (l.rfind("voluntary_ctxt_switches:", 0) == 0) stats.wakeups += std::stol(l.substr(24));
    }
    closedir(d);
  }
  return stats;
}

class PtyProcess {
 public:
  // Starts `argv` in `dir` with the pty as its terminal (80 x 25).
  PtyProcess(const std::vector<std::string>& argv, const std::string& dir,
             const std::vector<std::string>& env = {}) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      setenv("LANG", "C.UTF-8", 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~PtyProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
  }
  pid_t pid() const { return pid_; }
  int fd() const { return master_; }

  // Reads output for up to `seconds`; true once `needle` has been seen.
  bool WaitFor(const std::string& needle, double seconds) {
    const double end = NowSeconds() + seconds;
    while (NowSeconds() < end) {
      if (seen_.find(needle) != std::string::npos) {
        seen_.erase(0, seen_.find(needle) + needle.size());
        return true;
      }
      ReadSome(end - NowSeconds());
    }
    return false;
  }
  // Reads whatever arrives within `seconds`; returns the byte count.
  size_t ReadSome(double seconds) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max(0.0, seconds) * 1000)) <= 0) return 0;
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return 0;
    seen_.append(buf, static_cast<size_t>(n));
    if (seen_.size() > (1 << 20)) seen_.erase(0, seen_.size() - (1 << 16));
    return static_cast<size_t>(n);
  }
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) < 0) perror("write");
  }
  void Forget() { seen_.clear(); }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string seen_;
};

// One figure for scripts/figures, on a line of its own beside the prose:
// "figure NAME VALUE".
inline void Figure(const char* name, double value) {
  std::printf("figure %s %.6g\n", name, value);
}

inline double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

struct Pty {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// A pty pair with the slave in raw mode; neither end is inherited by a child.
inline bool OpenRawPty(Pty& p) {
  if (::openpty(&p.master, &p.slave, nullptr, nullptr, nullptr) != 0) return false;
  termios t;
  if (::tcgetattr(p.slave, &t) != 0) return false;
  ::cfmakeraw(&t);
  if (::tcsetattr(p.slave, TCSANOW, &t) != 0) return false;
  ::fcntl(p.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(p.slave, F_SETFD, FD_CLOEXEC);
  const char* name = ::ttyname(p.slave);
  if (name == nullptr) return false;
  p.slavePath = name;
  return true;
}

// Reads what is readable on `fd` within `seconds` and appends it; the byte
// count, 0 on a timeout, -1 when the far end has gone.
inline long ReadInto(int fd, std::string& into, double seconds) {
  pollfd p{fd, POLLIN, 0};
  const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000) + 1;
  const int ready = ::poll(&p, 1, ms);
  if (ready <= 0) return 0;
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return -1;
  into.append(buf, static_cast<std::size_t>(n));
  return n;
}

inline bool WaitForText(int fd, std::string& seen, const std::string& needle, double seconds) {
  const double end = NowSeconds() + seconds;
  for (;;) {
    const std::size_t at = seen.find(needle);
    if (at != std::string::npos) {
      seen.erase(0, at + needle.size());
      return true;
    }
    const double left = end - NowSeconds();
    if (left <= 0) return false;
    if (ReadInto(fd, seen, left) < 0) return false;
  }
}

// Reads until nothing more arrives for `quietSeconds`.
inline void DrainUntilQuiet(int fd, double quietSeconds) {
  std::string scratch;
  while (ReadInto(fd, scratch, quietSeconds) > 0) scratch.clear();
}

struct EchoRun {
  std::vector<double> firstByteUs;  // key written to first echo bytes readable
  std::vector<double> wholeUs;      // key written to the whole echo read
  long splitEchoes = 0;             // echoes that came in more than one read
  long extraBytes = 0;              // bytes beyond the echo, read with it or just after
  bool ok = true;
};

// Types key `i` of a run, "5" for an even `i` and backspace for an odd one,
// on `fd` and times its echo there into `run`; false (and run.ok false) when
// the echo does not come or is not the one expected. With `pauseMs` the next
// key may come only that long after this echo, as a typist's do.
inline bool EchoOnce(int fd, int i, int pauseMs, EchoRun& run) {
  const bool digit = i % 2 == 0;
  const char key = digit ? '5' : '\b';
  const std::string echo = digit ? "5" : "\b \b";
  std::string got;
  const double start = NowSeconds();
  if (::write(fd, &key, 1) != 1) {
    std::perror("write");
    return run.ok = false;
  }
  if (ReadInto(fd, got, 2.0) <= 0) {
    std::fprintf(stderr, "no echo for sample %d\n", i);
    return run.ok = false;
  }
  const double first = NowSeconds();
  int reads = 1;
  while (got.size() < echo.size()) {
    if (ReadInto(fd, got, 2.0) <= 0) break;
    ++reads;
  }
  const double whole = NowSeconds();
  if (got.compare(0, echo.size(), echo) != 0) {
    std::fprintf(stderr, "sample %d: unexpected echo of %zu bytes\n", i, got.size());
    return run.ok = false;
  }
  // Anything else already on its way belongs to this key, not the next.
  while (ReadInto(fd, got, 0) > 0) {
  }
  if (pauseMs > 0) {
    const double resume = NowSeconds() + pauseMs / 1000.0;
    for (double left = pauseMs / 1000.0; left > 0; left = resume - NowSeconds())
      if (ReadInto(fd, got, left) < 0) break;
  }
  run.extraBytes += static_cast<long>(got.size() - echo.size());
  if (reads > 1) ++run.splitEchoes;
  run.firstByteUs.push_back((first - start) * 1e6);
  run.wholeUs.push_back((whole - start) * 1e6);
  return true;
}

// Types `samples` keys, "5" and backspace in turn, on `fd` and times each
// echo there.
// Keys go back to back by default: each as soon as the last one's echo is
// in, so the door's work after an echo (the sysop's screen drawn) is still
// under way when the next key comes. With `pauseMs`, each key comes that
// long after the last echo, as a typist's do: the door is waiting for it.
inline EchoRun MeasureEchoes(int fd, int samples, int pauseMs = 0) {
  EchoRun run;
  run.firstByteUs.reserve(static_cast<std::size_t>(samples));
  run.wholeUs.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples && EchoOnce(fd, i, pauseMs, run); ++i) {
  }
  return run;
}

// Keys on several sides in turn, a block of them on each before the next:
// a machine whose speed drifts over a run (this one's does, by tens of
// per cent) moves every side alike, where sides measured one after the
// other each get a different machine. Side k is typed `samples` keys in
// all, key i through `typeKey(k, i, run)` (EchoOnce on side k's descriptor,
// say), which times it into `run`. Between blocks the machine rests
// `restMs`, so that what a door does once the keys stop (the sysop's screen
// drawn a moment later) is over before the next side's keys; each block
// then starts with a key that is not counted, as the first key after the
// rest finds every side asleep, not typed to back to back.
template <typename TypeKey>
std::vector<EchoRun> MeasureInTurn(std::size_t sides, int samples, TypeKey typeKey, int block = 100,
                                   int restMs = 30) {
  std::vector<EchoRun> runs(sides);
  std::vector<int> typed(sides, 0);
  for (int from = 0; from < samples; from += block) {
    for (std::size_t k = 0; k < sides; ++k) {
      EchoRun warmUp;
      if (!typeKey(k, typed[k]++, warmUp)) return runs[k].ok = false, runs;
      for (int i = from; i < std::min(samples, from + block); ++i)
        if (!typeKey(k, typed[k]++, runs[k])) return runs;
      const timespec rest{0, restMs * 1000000L};
      ::nanosleep(&rest, nullptr);
    }
  }
  return runs;
}

// The echo side of a bare pty, run by a thread: every "\b" goes back as
// "\b \b", anything else as it is, until the master closes.
inline void EchoLoop(int slave) {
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

}  // namespace bench
