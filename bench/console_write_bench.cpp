// Figures for the sysop's screen: how fast ConWrite stores coloured ANSI
// lines that scroll window 1, and what TerminalView::Present costs per frame
// on a pty, in time and in bytes sent, for a frame after one scrolled line
// (the common case at a wait), for a key echoed at a prompt and for a full
// repaint after a clear.
//
//   console_write_bench [megabytes=16] [frames=2000]
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "drivers/console/console.h"
#include "drivers/console/terminal_view.h"

namespace {

using namespace hunchly;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Line(int n) {
  std::string line = "\x1b[" + std::to_string(31 + n % 7) + ";44mLine " + std::to_string(n) +
                     " \x1b[1mof the door's output, in colour\x1b[0m ";
  line.resize(78, '.');
  return line + "\r\n";
}

void SetUpWindows() {
  ConReset();
  ConDefineWindow(1, 0, 1, 1, 23, 80);
  ConDefineWindow(2, 0, 24, 1, 25, 80);
  ConAnsiOn(1);
  ConAnsiOn(2);
  ConWrite(2, "\x1b[1;37;44m Status line");
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 16.0;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 2000;

  SetUpWindows();
  const std::size_t target = static_cast<std::size_t>(megabytes * 1024 * 1024);
  std::size_t written = 0;
  const double t0 = Now();
  for (int n = 0; written < target; ++n) {
    const std::string line = Line(n);
    ConWrite(1, line);
    written += line.size();
  }
  const double seconds = Now() - t0;
  std::printf("ConWrite: %.1f MB of ANSI lines in %.3f s: %.1f MB/s, %.0f ns per byte\n",
              static_cast<double>(written) / 1048576.0, seconds,
              static_cast<double>(written) / 1048576.0 / seconds,
              seconds * 1e9 / static_cast<double>(written));

  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return std::perror("openpty"), 1;
  std::atomic<long> received{0};
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buffer[65536];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) received += n;
    }
  });
  auto view = TerminalView::Open(slave, slave, "xterm");
  if (!view) return std::fprintf(stderr, "no terminal view on the pty\n"), 1;
  SetUpWindows();
  view->Present(Video());

  auto measure = [&](const char* what, auto change) {
    ::usleep(200000);
    const long before = received;
    double presenting = 0;
    for (int f = 0; f < frames; ++f) {
      change(f);
      const double start = Now();
      view->Present(Video());
      presenting += Now() - start;
    }
    ::usleep(200000);
    std::printf("Present, %s: %.1f us and %.0f bytes per frame (%d frames, xterm)\n", what,
                presenting * 1e6 / frames, static_cast<double>(received - before) / frames, frames);
  };
  measure("one scrolled line", [](int f) { ConWrite(1, Line(f)); });
  // A key echoed at a prompt: one cell drawn, or erased again.
  measure("one echoed key", [](int f) { ConWrite(1, f % 2 ? "\b \b" : "5"); });
  measure("full repaint", [](int f) {
    ConWrite(1, "\x0c");
    for (int n = 0; n < 22; ++n) ConWrite(1, f % 2 ? Line(n) : std::string(78, '#') + "\r\n");
  });
  view.reset();
  done = true;
  drain.join();
  ::close(master);
  ::close(slave);
  return 0;
}
