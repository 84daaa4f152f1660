#include "door/hangup.h"

#include <atomic>
#include <cstdint>

#include "drivers/wait_point.h"

namespace hunchly {

namespace {

std::atomic<bool> hangup{false};

// The word the handlers decide from. The low bits are the session's turn
// (set by the main thread) and the handlers' own marks; the holds of
// HoldTheEnd are counted above them.
constexpr std::uint32_t kCaller = 1u << 0;     // a caller is on the line
constexpr std::uint32_t kOwnLine = 1u << 1;    // ... on a line that is not our terminal
constexpr std::uint32_t kOwed = 1u << 2;       // the return path is still to be written
constexpr std::uint32_t kSignalled = 1u << 3;  // a signal has asked for the end
constexpr std::uint32_t kHurry = 1u << 4;      // the waits that are left are cut
constexpr std::uint32_t kEndHeld = 1u << 5;    // an end waits for the holds to go
constexpr std::uint32_t kHoldUnit = 1u << 8;

std::atomic<std::uint32_t> ending{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "the signal handlers may only use a lock-free word");

void (*heldEnd)() = nullptr;
void (*testHook)(SignalTestPoint) = nullptr;

std::uint32_t Holds(std::uint32_t word) {
  return word / kHoldUnit;
}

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
  ending.store(0);
}

SignalAction TakeEndSignal(bool hangUpSignal) {
  if (hangUpSignal && (ending.load() & kOwnLine) != 0) return SignalAction::kDropTerminal;
  const std::uint32_t before = ending.fetch_or(kSignalled);
  if ((before & kCaller) != 0) {
    if ((before & kSignalled) == 0) return SignalAction::kHangUp;
    ending.fetch_or(kHurry);
    return SignalAction::kHurry;
  }
  if ((before & kOwed) != 0) {
    ending.fetch_or(kHurry);
    return SignalAction::kHurry;
  }
  // One read-modify-write of the word: either the last hold's end sees the
  // mark and ends the door, or the mark finds no hold and the handler does.
  if (Holds(ending.fetch_or(kEndHeld)) > 0) return SignalAction::kDeferred;
  return SignalAction::kEndAtOnce;
}

void NoteCallerOnLine(bool lineOfItsOwn) {
  ending.fetch_or(kCaller | (lineOfItsOwn ? kOwnLine : 0));
}

void NoteCallerGone() {
  std::uint32_t word = ending.load();
  while (!ending.compare_exchange_weak(word, (word & ~kCaller) | kOwed)) {
  }
}

void NoteClosing() {
  ending.fetch_or(kOwed);
}

void NoteReturnPathWritten() {
  ending.fetch_and(~kOwed);
}

void NoteLineReleased() {
  ending.fetch_and(~(kCaller | kOwnLine | kOwed));
}

bool EndHurried() {
  return (ending.load() & kHurry) != 0;
}

HoldTheEnd::HoldTheEnd() {
  ending.fetch_add(kHoldUnit);
}

HoldTheEnd::~HoldTheEnd() {
  const std::uint32_t before = ending.fetch_sub(kHoldUnit);
  if (Holds(before) != 1 || (before & kEndHeld) == 0) return;
  ending.fetch_and(~kEndHeld);
  // A turn taken meanwhile may have made the end one that only hurries.
  if ((before & (kCaller | kOwed)) != 0) {
    ending.fetch_or(kHurry);
    return;
  }
  if (heldEnd != nullptr) heldEnd();
}

void SetHeldEnd(void (*end)()) {
  heldEnd = end;
}

void SetSignalTestHook(void (*hook)(SignalTestPoint)) {
  testHook = hook;
}

void ReachSignalTestPoint(SignalTestPoint point) {
  if (testHook != nullptr) testHook(point);
}

}  // namespace hunchly
