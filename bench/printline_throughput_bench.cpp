// How fast coded text goes out through PrintLine to a caller on a pty, in
// process: a remote session set up as the door sets one up (system clock,
// the sysop's two windows, an ANSI caller at 115200 on port 1 reached through
// the pty slave's path), then lines of 78 visible characters carrying two
// "@X" colour codes, each ended by PrintLine's CR LF. A thread on the pty
// master reads everything as fast as it can and counts the bytes that reach
// the caller. The sysop's screen (video memory) is written by PrintLine as in
// the door; with "view" the terminal view also draws it at every wait, on a
// second drained pty, as the running door does.
//
// With text=N each PrintLine carries N bytes instead of one line: the same
// stream of 80-byte lines, codes and all, cut into texts of N bytes (the
// last two the CR LF PrintLine adds), as a door showing a whole screen at
// once does.
//
// For comparison: the same texts without their codes written with a bare
// write() loop to the same kind of pty (what the pty itself takes), the
// status line redraw PrintCoded starts with timed on its own, and PrintLine
// in a local session (no caller).
//
// With one-core everything (the door's threads, the caller's reader, the
// bare loop) runs on the first CPU the bench was given, as on a machine with
// a single core.
//
// With rounds=N the megabytes are sent in N rounds, each PrintLine's share
// followed at once by the bare loop's, and every figure is the median of the
// rounds': a machine whose speed drifts between the two halves of a run
// moves both sides of a round alike.
//
//   printline_throughput_bench [megabytes=64] [view] [text=80] [one-core] [rounds=1]
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/door_session.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/time_limits.h"
#include "door_bench_common.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/console/terminal_view.h"
#include "drivers/serial/com_driver.h"
#include "drivers/wait_point.h"

namespace {

using namespace hunchly;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds and voluntary context switches (each one a block and a
// wake-up) of every thread of this process but the ones named.
struct ThreadUse {
  double cpu = 0;
  long wakeups = 0;
};

// The CPU clock of another thread of this process, as the kernel numbers
// it (what pthread_getcpuclockid makes from a thread's id): to the
// nanosecond, where /proc counts clock ticks.
double ThreadCpuSecondsOf(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec ts;
  if (::clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

ThreadUse OtherThreadsUse(std::initializer_list<pid_t> except) {
  ThreadUse use;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return use;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
    if (std::find(except.begin(), except.end(), tid) != except.end()) continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    use.cpu += ThreadCpuSecondsOf(tid);
    std::ifstream status(task + "/status");
    std::string key;
    long value = 0;
    while (status >> key)
      if (key == "voluntary_ctxt_switches:" && status >> value) use.wakeups += value;
  }
  ::closedir(dir);
  return use;
}

// The calling thread's read and write system calls so far (syscr, syscw).
void ThreadSyscalls(long& reads, long& writes) {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  long value = 0;
  reads = writes = -1;
  while (io >> key >> value) {
    if (key == "syscr:") reads = value;
    if (key == "syscw:") writes = value;
  }
}

struct RawPty {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

bool OpenRawPty(RawPty& p) {
  if (::openpty(&p.master, &p.slave, nullptr, nullptr, nullptr) != 0) return false;
  termios t;
  if (::tcgetattr(p.slave, &t) != 0) return false;
  ::cfmakeraw(&t);
  if (::tcsetattr(p.slave, TCSANOW, &t) != 0) return false;
  const char* name = ::ttyname(p.slave);
  if (name == nullptr) return false;
  p.slavePath = name;
  return true;
}

// Reads the master until every slave descriptor has closed (EIO), counting
// bytes and noting when the last ones came.
class Drain {
 public:
  explicit Drain(int master)
      : thread_([this, master] {
          started_.set_value(::gettid());
          std::vector<char> buf(65536);
          const double cpuStart = ThreadCpuSeconds();
          for (;;) {
            const ssize_t n = ::read(master, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // The time first: whoever sees the count sees when it came.
            lastRead_.store(Now());
            bytes_.fetch_add(n);
            reads_.fetch_add(1);
          }
          cpu_ = ThreadCpuSeconds() - cpuStart;
        }) {
    tid_ = started_.get_future().get();
  }
  void Join() { thread_.join(); }
  long Bytes() const { return bytes_.load(); }
  long Reads() const { return reads_.load(); }
  double LastRead() const { return lastRead_.load(); }
  double Cpu() const { return cpu_; }
  pid_t Tid() const { return tid_; }
  // When `bytes` in all had come, waiting for them (false after `seconds`).
  bool WaitFor(long bytes, double seconds, double& when) const {
    const double give_up = Now() + seconds;
    while (bytes_.load() < bytes) {
      if (Now() > give_up) return false;
      ::usleep(200);
    }
    when = lastRead_.load();
    return true;
  }

 private:
  std::promise<pid_t> started_;
  pid_t tid_ = 0;
  std::atomic<long> bytes_{0};
  std::atomic<long> reads_{0};
  std::atomic<double> lastRead_{0};
  double cpu_ = 0;
  std::thread thread_;
};

void SetUpSession() {
  ResetSession();
  ConReset();
  SetClock(nullptr);
  DoorSession& s = Session();
  s.HighStatusBar = 1;
  ConDefineWindow(1, 0, 1, 1, 22, 80);
  ConDefineWindow(2, 0, 23, 1, 25, 80);
  ConAnsiOn(1);
  ConAnsiOn(2);
  s.ConsoleWindow = 1;
  SetKitDefaults(s);
  s.ForeColor = 7;
  s.UserName = "JOHN Q SMITH";
  s.FirstName = "JOHN";
  s.BoardName = "Bench BBS";
  s.DoorName = "Hunchly1";
  s.DoorVersion = "V3.01";
  s.NodeNumber = 1;
  StartSessionClock(60);
  s.LineSpeed = 115200;
  s.CommPort = 1;
  s.CommPortName = "COM1:";
  s.GraphicsMode = 1;
}

// Lines of 78 visible characters; the coded form changes colour at the
// start and in the middle. A few dozen different texts, made before the
// clock starts.
constexpr long kDistinctLines = 64;
constexpr char kFirstCode[] = "@X1E";
constexpr char kMiddleCode[] = "@X07";
constexpr std::size_t kSequenceBytes = 10;  // ESC [ b ; ff ; bb m, for either code

std::string Visible(long n) {
  std::string visible = "Line " + std::to_string(n) + " of the door's coded output, ";
  while (visible.size() < 78) visible += static_cast<char>('a' + visible.size() % 26);
  return visible.substr(0, 78);
}

// The stream of lines from line `first` on, cut to `textBytes` - 2 visible
// bytes (PrintLine ends each text with CR LF); with codes or without.
std::string StreamText(long first, std::size_t textBytes, bool coded) {
  std::string text;
  std::size_t visible = 0;
  const std::size_t want = textBytes - 2;
  for (long n = first; visible < want; ++n) {
    std::string line = Visible(n) + "\r\n";
    line.resize(std::min(line.size(), want - visible));
    visible += line.size();
    if (coded) {
      text += kFirstCode + line.substr(0, 39);
      if (line.size() > 39) text += kMiddleCode + line.substr(39);
    } else {
      text += line;
    }
  }
  if (!coded) text += "\r\n";
  return text;
}

std::vector<std::string> CodedTexts(std::size_t textBytes) {
  std::vector<std::string> texts;
  for (long n = 0; n < kDistinctLines; ++n) texts.push_back(StreamText(n, textBytes, true));
  return texts;
}

std::vector<std::string> PlainTexts(std::size_t textBytes) {
  std::vector<std::string> texts;
  for (long n = 0; n < kDistinctLines; ++n) texts.push_back(StreamText(n, textBytes, false));
  return texts;
}

// Bytes the caller gets for a coded text: each code becomes one sequence.
std::size_t WireBytes(const std::string& coded) {
  std::size_t codes = 0;
  for (std::size_t at = coded.find("@X"); at != std::string::npos; at = coded.find("@X", at + 1))
    ++codes;
  return coded.size() - 4 * codes + kSequenceBytes * codes + 2;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// PrintLine of `count` lines; the seconds it took (or -1 if the session ended).
double PrintLines(const std::vector<std::string>& lines, long count) {
  const double start = Now();
  try {
    for (long i = 0; i < count; ++i)
      PrintLine(lines[static_cast<std::size_t>(i % kDistinctLines)], 0, 1, KeepColor);
  } catch (const SessionEnded&) {
    return -1;
  }
  return Now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 64;
  bool withView = false;
  bool oneCore = false;
  long textBytes = 80;
  long rounds = 1;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "view") == 0)
      withView = true;
    else if (std::strcmp(argv[i], "one-core") == 0)
      oneCore = true;
    else if (std::strncmp(argv[i], "text=", 5) == 0)
      textBytes = std::atol(argv[i] + 5);
    else if (std::strncmp(argv[i], "rounds=", 7) == 0)
      rounds = std::atol(argv[i] + 7);
    else
      return std::fprintf(stderr,
                          "usage: %s [megabytes] [view] [text=bytes] [one-core] [rounds=N]\n",
                          argv[0]),
             2;
  }
  if (oneCore) {
    // Before any thread is made: they all inherit it.
    cpu_set_t given;
    if (::sched_getaffinity(0, sizeof given, &given) != 0) return std::perror("affinity"), 1;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &given)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return std::perror("affinity"), 1;
    std::printf("on CPU %d alone\n", first);
  }
  if (megabytes < 1) return std::fprintf(stderr, "megabytes must be at least 1\n"), 2;
  if (rounds < 1 || rounds > 100) return std::fprintf(stderr, "rounds must be 1 to 100\n"), 2;
  // A text must fit the transmit ring as one piece, as every text the door
  // prints does.
  if (textBytes < 3 || textBytes > 8000)
    return std::fprintf(stderr, "text must be 3 to 8000 bytes\n"), 2;
  const long lines = megabytes * 1000000L / textBytes;

  // The door waits only at the wait point; count how often it does.
  std::atomic<long> waits{0};
  RawPty screen;
  std::unique_ptr<Drain> screenDrain;
  if (withView) {
    if (!OpenRawPty(screen)) return std::perror("sysop pty"), 1;
    std::unique_ptr<TerminalView> view =
        TerminalView::Open(screen.slave, screen.slave, "xterm-color");
    if (!view) return std::fprintf(stderr, "no terminal view on the pty\n"), 1;
    screenDrain = std::make_unique<Drain>(screen.master);
    SetView(std::move(view));
    SetBeforeWaitHook([&waits] {
      ++waits;
      View().Present(Video());
    });
  } else {
    SetBeforeWaitHook([&waits] { ++waits; });
  }

  SetUpSession();
  RawPty caller;
  if (!OpenRawPty(caller)) return std::perror("caller pty"), 1;
  ComSetPortDevice(1, caller.slavePath);
  if (const int status = ComOpen(1, -1152, 0, 1, 8); status != kComOk)
    return std::fprintf(stderr, "ComOpen gave %d\n", status), 1;
  ComCtsFlowOn(1);
  // From here the driver holds the only slave descriptor: closing and
  // releasing the port ends the drain.
  ::close(caller.slave);
  Drain drain(caller.master);

  const std::vector<std::string> coded = CodedTexts(static_cast<std::size_t>(textBytes));
  const std::vector<std::string> plain = PlainTexts(static_cast<std::size_t>(textBytes));
  const std::string& sample = coded[0];
  std::printf("text: %zu coded bytes, %zu visible characters; PrintLine adds CR LF\n",
              sample.size(), StripCodes(sample).size());
  // A bare write() loop of the same texts, codes left out, to a drained raw
  // pty of its own.
  RawPty bare;
  if (!OpenRawPty(bare)) return std::perror("bare pty"), 1;
  Drain bareDrain(bare.master);

  const long perRound = std::max(1L, lines / rounds);
  long wirePerRound = 0, plainPerRound = 0;
  for (long i = 0; i < perRound; ++i) {
    wirePerRound +=
        static_cast<long>(WireBytes(coded[static_cast<std::size_t>(i % kDistinctLines)]));
    plainPerRound += static_cast<long>(plain[static_cast<std::size_t>(i % kDistinctLines)].size());
  }
  const pid_t self = ::gettid();
  const auto others = [&] {
    return OtherThreadsUse(
        {self, drain.Tid(), bareDrain.Tid(), screenDrain ? screenDrain->Tid() : 0});
  };
  std::vector<double> rates, cpus, bareRates, bareCpus;
  double printingAll = 0, mainCpuAll = 0, serviceCpuAll = 0, elapsedAll = 0;
  long serviceWakeups = 0, readsAll = 0, writesAll = 0;
  const double mib = 1 << 20;
  for (long round = 1; round <= rounds; ++round) {
    const ThreadUse serviceBefore = others();
    long readsBefore = 0, writesBefore = 0, readsAfter = 0, writesAfter = 0;
    ThreadSyscalls(readsBefore, writesBefore);
    const double mainCpuBefore = ThreadCpuSeconds();
    const double start = Now();
    const double printing = PrintLines(coded, perRound);
    if (printing < 0) return std::fprintf(stderr, "the session ended (carrier lost?)\n"), 1;
    DrainTransmitQueue(60);
    const double mainCpu = ThreadCpuSeconds() - mainCpuBefore;
    const ThreadUse serviceAfter = others();
    ThreadSyscalls(readsAfter, writesAfter);
    double last = 0;
    if (!drain.WaitFor(round * wirePerRound, 60, last))
      return std::fprintf(stderr, "round %ld: the caller got %ld bytes of %ld\n", round,
                          drain.Bytes(), round * wirePerRound),
             1;
    const double elapsed = last - start;
    const double doorCpu = mainCpu + (serviceAfter.cpu - serviceBefore.cpu);
    rates.push_back(static_cast<double>(wirePerRound) / elapsed / 1e6);
    cpus.push_back(1e3 * doorCpu / (static_cast<double>(wirePerRound) / mib));
    printingAll += printing;
    mainCpuAll += mainCpu;
    serviceCpuAll += serviceAfter.cpu - serviceBefore.cpu;
    elapsedAll += elapsed;
    serviceWakeups += serviceAfter.wakeups - serviceBefore.wakeups;
    readsAll += readsAfter - readsBefore;
    writesAll += writesAfter - writesBefore;

    const double bareStart = Now();
    const double bareCpuStart = ThreadCpuSeconds();
    for (long i = 0; i < perRound; ++i) {
      const std::string& line = plain[static_cast<std::size_t>(i % kDistinctLines)];
      if (::write(bare.slave, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return std::perror("write"), 1;
    }
    const double bareCpu = ThreadCpuSeconds() - bareCpuStart;
    if (!bareDrain.WaitFor(round * plainPerRound, 60, last))
      return std::fprintf(stderr, "round %ld: the bare pty got %ld bytes of %ld\n", round,
                          bareDrain.Bytes(), round * plainPerRound),
             1;
    bareRates.push_back(static_cast<double>(plainPerRound) / (last - bareStart) / 1e6);
    bareCpus.push_back(1e3 * bareCpu / (static_cast<double>(plainPerRound) / mib));
    if (rounds > 1)
      std::printf(
          "  round %ld: PrintLine %.1f MB/s, %.2f ms CPU per MiB; bare write() %.1f MB/s, %.2f "
          "ms\n",
          round, rates.back(), cpus.back(), bareRates.back(), bareCpus.back());
  }
  ComClose(1);
  ComRelease(1);  // deletes the device, and with it the last slave descriptor
  drain.Join();
  const long texts = perRound * rounds;
  const long received = drain.Bytes();
  const double rate = Median(rates), cpuPerMib = Median(cpus);
  std::printf(
      "PrintLine%s: %ld texts in %ld round%s, %ld bytes reached the caller (%.1f per text, %ld "
      "of those sent missing) in %.3f s: %.1f MB/s%s, %.0f texts/s\n",
      withView ? " with the terminal view" : "", texts, rounds, rounds > 1 ? "s" : "", received,
      static_cast<double>(received) / static_cast<double>(texts), rounds * wirePerRound - received,
      elapsedAll, rate, rounds > 1 ? " (the median round)" : "",
      static_cast<double>(texts) / elapsedAll);
  const std::string suffix = "_" + std::to_string(textBytes) + "_mbps";
  bench::Figure(("printline" + suffix).c_str(), rate);
  bench::Figure(("printline_missing_bytes_" + std::to_string(textBytes)).c_str(),
                static_cast<double>(rounds * wirePerRound - received));
  const double perLine = 1.0 / static_cast<double>(texts);
  // The door's CPU for its output, both threads (the caller's reader is the
  // caller's), per MiB that reached the caller.
  const std::string cpuSuffix = "_" + std::to_string(textBytes) + "_cpu_ms_per_mib";
  bench::Figure(("printline" + cpuSuffix).c_str(), cpuPerMib);
  std::printf(
      "  PrintLine returned after %.3f s in all; CPU: printing thread %.3f s (%.2f us per line), "
      "serial service thread %.3f s, caller's reader %.3f s; door waits %ld\n",
      printingAll, mainCpuAll, 1e6 * mainCpuAll * perLine, serviceCpuAll, drain.Cpu(),
      waits.load());
  std::printf(
      "  service thread wake-ups %ld (%.2f per line); caller's reader got %ld reads (%.1f bytes "
      "each)\n",
      serviceWakeups, static_cast<double>(serviceWakeups) * perLine, drain.Reads(),
      static_cast<double>(received) / static_cast<double>(std::max(1L, drain.Reads())));
  std::printf(
      "  printing thread system calls: %ld writes (%.2f per line: to the line, and eventfd "
      "kicks of the idle service thread), %ld reads (%.2f per line)\n",
      writesAll, static_cast<double>(writesAll) * perLine, readsAll,
      static_cast<double>(readsAll) * perLine);
  // The status line PrintCoded redraws before every text, on its own.
  const long redraws = std::min(texts, 200000L);
  const double statusStart = Now();
  for (long i = 0; i < redraws; ++i) DrawStatusLine();
  const double perRedraw = (Now() - statusStart) / static_cast<double>(redraws);
  std::printf(
      "  DrawStatusLine alone: %.2f us per call (%ld calls); once per line that is %.1f %% of "
      "the elapsed time, %.1f %% of the printing thread's CPU\n",
      perRedraw * 1e6, redraws, 100.0 * perRedraw * static_cast<double>(texts) / elapsedAll,
      100.0 * perRedraw * static_cast<double>(texts) / mainCpuAll);

  // The same lines with no caller: the sysop's screen and the status line.
  Session().LineSpeed = 1;
  const long localLines = std::min(texts, 200000L);
  const double local = PrintLines(coded, localLines);
  std::printf("  PrintLine in a local session: %.2f us per line (%ld lines)\n",
              1e6 * local / static_cast<double>(localLines), localLines);

  if (withView) {
    SetBeforeWaitHook(nullptr);
    SetView(nullptr);
    ::close(screen.slave);
    screenDrain->Join();
    std::printf("  terminal view sent %ld bytes to the sysop's pty; its reader used %.3f s CPU\n",
                screenDrain->Bytes(), screenDrain->Cpu());
  }
  ::close(caller.master);
  ::close(bare.slave);
  bareDrain.Join();
  std::printf("bare write() loop: %ld texts, %ld bytes: %.1f MB/s%s\n", texts, bareDrain.Bytes(),
              Median(bareRates), rounds > 1 ? " (the median round)" : "");
  bench::Figure(("bare_write" + suffix).c_str(), Median(bareRates));
  bench::Figure(("bare_write" + cpuSuffix).c_str(), Median(bareCpus));
  std::printf(
      "CPU per MiB: PrintLine %.2f ms (printing and service threads), bare write() %.2f ms%s\n",
      cpuPerMib, Median(bareCpus), rounds > 1 ? " (the median rounds)" : "");
  ::close(bare.master);
  return 0;
}
