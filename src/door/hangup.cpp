#include "door/hangup.h"

#include <atomic>

#include "drivers/wait_point.h"

namespace hunchly {

namespace {

std::atomic<bool> hangup{false};

}  // namespace

void SignalHangup() {
  hangup.store(true);
  WakeWaiter();
}

bool HangupSignalled() {
  return hangup.load();
}

void ClearHangupForTests() {
  hangup.store(false);
}

}  // namespace hunchly
