/*
 * Gives the program its time of day, date and waits through one replaceable clock. The text and
 * seconds helpers derive from a single Now() call each, so their parts belong to the same instant.
 * The system clock reads local time and waits in real time; the test clock holds a count of
 * seconds that moves only when it is set, advanced or waited on.
 */
#include "drivers/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "drivers/calendar.h"
#include "drivers/rounding.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

std::shared_ptr<Clock>& Current() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

// Splits seconds since 1970-01-01 into date and time: 90061.5 gives day 1 and 3661 seconds over,
// so Friday 1970-01-02, 01:01:01 with fraction 0.5.
CivilTime CivilFromSeconds(double total) {
  using namespace std::chrono;
  const double whole = RoundDown(total);
  const long days = static_cast<long>(RoundDown(whole / 86400.0));
  const long secs = static_cast<long>(whole) - days * 86400;
  CivilTime t;
  t.fraction = total - whole;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  const sys_days day{std::chrono::days{days}};
  t.weekday = static_cast<int>(weekday{day}.c_encoding());
  const year_month_day date{day};
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  return t;
}

}  // namespace

double Clock::SecondsSinceMidnight() {
  const CivilTime t = Now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.fraction;
}

// Starts again at 0 at midnight, so a caller measuring a span must add 86400 when the start is the
// larger, as CreditChatTime does.
int Clock::WholeSeconds() {
  const CivilTime t = Now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

std::string Clock::DateText() {
  const CivilTime t = Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string Clock::TimeText() {
  const CivilTime t = Now();
  const int parts[3] = {t.hour % 100, t.minute % 100, t.second % 100};
  // Asked for by every status-line check: digits by hand, not snprintf.
  if (parts[0] >= 0 && parts[1] >= 0 && parts[2] >= 0) {
    char text[8];
    for (int i = 0; i < 3; ++i) {
      text[3 * i] = static_cast<char>('0' + parts[i] / 10);
      text[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
      if (i < 2) text[3 * i + 2] = ':';
    }
    // The length is passed because the eight characters have no terminating zero.
    return std::string(text, sizeof text);
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", parts[0], parts[1], parts[2]);
  return buf;
}

Clock& TheClock() {
  return *Current();
}

// Null puts a new system clock back. A reference from TheClock() must not be kept across this
// call: the old clock is destroyed once nothing else shares it.
void SetClock(std::shared_ptr<Clock> clock) {
  Current() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

CivilTime SystemClock::Now() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The door asks the time on every pass of its loops and every line it
  // prints; the calendar only changes with the second.
  thread_local time_t cachedSecond = -1;
  thread_local tm local;
  // Only the calendar fields are reused within a second; the fraction below comes from the fresh
  // reading each time.
  if (ts.tv_sec != cachedSecond) {
    ::localtime_r(&ts.tv_sec, &local);
    cachedSecond = ts.tv_sec;
  }
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second arrives as 60 and is held at 59, keeping WholeSeconds below 86400.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.fraction = static_cast<double>(ts.tv_nsec) / 1e9;
  t.weekday = local.tm_wday;
  return t;
}

void SystemClock::Wait(double seconds) {
  WaitForWakeSources(seconds);
}

TestClock::TestClock(CivilTime start) {
  Set(start);
}

void TestClock::Set(CivilTime t) {
  epochSeconds_ = static_cast<double>(DaysFromCivil(t.year, t.month, t.day)) * 86400.0 +
                  t.hour * 3600.0 + t.minute * 60.0 + t.second + t.fraction;
}

CivilTime TestClock::Now() {
  return CivilFromSeconds(epochSeconds_);
}

void TestClock::Advance(double seconds) {
  epochSeconds_ += seconds;
}

void TestClock::Wait(double seconds) {
  // A limit of 3 lets three waits pass and throws on the fourth, which ends a loop that would
  // otherwise wait forever; 0 means no limit.
  if (waitLimit_ > 0 && waits_ >= waitLimit_)
    throw std::runtime_error("the test clock waited more than its limit");
  ++waits_;
  if (longestWait_ > 0) seconds = std::min(seconds, longestWait_);
  if (seconds > 0) Advance(seconds);
  // Runs after the time has moved, so the callback sees the later time.
  if (onWait_) onWait_();
}

}  // namespace hunchly
