#include "drivers/console/terminal_restore.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "drivers/console/terminal_view.h"

namespace hunchly {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler tests it");

// Written only while disarmed; read by the handler only while armed.
struct SavedTerminal {
  std::array<int, 2> fds{-1, -1};
  std::array<termios, 2> modes{};
  std::array<bool, 2> saved{};
  std::array<char, 512> reset{};
  std::size_t resetLength = 0;
};

SavedTerminal gSaved;
std::atomic<bool> gArmed{false};

}  // namespace

void SaveTerminalModes(int inFd, int outFd) {
  gArmed.store(false);
  gSaved.fds = {outFd, inFd};
  for (std::size_t i = 0; i < gSaved.fds.size(); ++i)
    gSaved.saved[i] = ::tcgetattr(gSaved.fds[i], &gSaved.modes[i]) == 0;
  if (inFd == outFd) gSaved.saved[1] = false;
}

namespace {

bool SetModes(int fd, const termios& modes) {
  while (::tcsetattr(fd, TCSADRAIN, &modes) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

bool TakeDoorModes() {
  bool taken = false;
  for (std::size_t i = 0; i < gSaved.fds.size(); ++i) {
    if (!gSaved.saved[i]) continue;
    termios door = gSaved.modes[i];
    door.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    door.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
    // The frames move the cursor themselves; a line feed that also went
    // to the first column would put every scrolled row's cursor wrong.
    door.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    // A read takes what is waiting and never waits itself: the door's one
    // wait point does the waiting.
    door.c_cc[VMIN] = 0;
    door.c_cc[VTIME] = 0;
    if (!SetModes(gSaved.fds[i], door)) return false;
    taken = true;
  }
  return taken;
}

void PutSavedModesBack() {
  for (std::size_t i = 0; i < gSaved.fds.size(); ++i)
    if (gSaved.saved[i]) SetModes(gSaved.fds[i], gSaved.modes[i]);
}

void ArmEmergencyRestore(std::string_view resetBytes) {
  gArmed.store(false);
  gSaved.resetLength = std::min(resetBytes.size(), gSaved.reset.size());
  std::copy_n(resetBytes.begin(), gSaved.resetLength, gSaved.reset.begin());
  gArmed.store(true);
}

void DisarmEmergencyRestore() {
  gArmed.store(false);
}

// Only tcsetattr and write, both async-signal-safe; errno is kept for the
// code the signal interrupted.
void EmergencyRestoreTerminal() {
  if (!gArmed.exchange(false)) return;
  const int savedErrno = errno;
  for (std::size_t i = 0; i < gSaved.fds.size(); ++i)
    if (gSaved.saved[i]) ::tcsetattr(gSaved.fds[i], TCSANOW, &gSaved.modes[i]);
  const char* data = gSaved.reset.data();
  std::size_t left = gSaved.resetLength;
  while (left > 0) {
    const ssize_t n = ::write(gSaved.fds[0], data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  errno = savedErrno;
}

}  // namespace hunchly
