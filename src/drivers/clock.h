// The door's one clock: seconds since midnight, today's date and the time of
// day. Everything that depends on time asks it, and every wait goes through
// Clock::Wait, so tests can set the time, move it on and cross midnight
// without waiting.
#pragma once

#include <time.h>

#include <functional>
#include <memory>
#include <string>

namespace hunchly {

struct CivilTime {
  int year = 2026, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  double fraction = 0;  // of the current second
  int weekday = 0;      // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilTime Now() = 0;
  // Blocks for at most `seconds` or until one of the wake sources of
  // wait_point.h is ready, whichever is first.
  virtual void Wait(double seconds) = 0;

  // Seconds since midnight, with the fraction: 0 to 86399.999...
  double SecondsSinceMidnight();
  // Whole seconds since midnight, 0 to 86399.
  int WholeSeconds();
  // "mm-dd-yyyy"
  std::string DateText();
  // "hh:mm:ss"
  std::string TimeText();
};

Clock& TheClock();
// Replaces the clock (tests); nullptr puts the system clock back.
void SetClock(std::shared_ptr<Clock> clock);

// The local time of the machine; Wait blocks in poll() on the wake sources.
class SystemClock final : public Clock {
 public:
  CivilTime Now() override;
  void Wait(double seconds) override;
};

// A clock tests set and move. Wait advances it by the time asked for (so a
// wait "until the next second" lands exactly there) and then runs the hook,
// through which a test can type keys or drop the carrier at a given time.
class TestClock final : public Clock {
 public:
  explicit TestClock(CivilTime start);
  CivilTime Now() override;
  void Wait(double seconds) override;

  void Set(CivilTime t);
  void Advance(double seconds);
  void SetOnWait(std::function<void()> hook) { onWait_ = std::move(hook); }
  long WaitCount() const { return waits_; }
  // A test that would wait for ever fails instead: past `limit` waits, Wait
  // throws std::runtime_error.
  void SetWaitLimit(long limit) { waitLimit_ = limit; }
  // On a real line a key or a byte ends a wait at once; here time only moves
  // by what each wait asks. A test whose keys come at given times (from the
  // hook, or from the serial service thread) caps each wait at this many
  // seconds, so that no wait carries the clock far past the key. 0: no cap.
  void SetLongestWait(double seconds) { longestWait_ = seconds; }

 private:
  double epochSeconds_;  // seconds since 0001-01-01 in this clock's calendar
  std::function<void()> onWait_;
  long waits_ = 0;
  long waitLimit_ = 0;
  double longestWait_ = 0;
};

// Milliseconds of the monotonic clock, for timeouts the wall clock (and
// the test clock) must not move. Async-signal-safe.
inline long MonotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace hunchly
