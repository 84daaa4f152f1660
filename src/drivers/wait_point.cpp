#include "drivers/wait_point.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "drivers/clock.h"

namespace hunchly {

namespace {

struct DirectSource {
  std::function<int(pollfd*, int)> prepare;
  std::function<void(const pollfd*, int)> ready;
};
constexpr int kMaxDirectSources = 4;
constexpr int kDirectFdsEach = 2;

struct WakeSource {
  int fd;
  void (*ready)();  // may be null
};

struct WaitState {
  std::mutex mutex;
  // Written before `directCount` covers them and never again, so a waiter
  // reads them without the lock.
  std::array<DirectSource, kMaxDirectSources> direct;
  std::atomic<int> directCount{0};
  std::vector<WakeSource> sources;
  std::function<void()> beforeWait;
  std::function<bool()> pendingKeys;
  int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Whether the last wait ended for a line the waiter polls (a caller's
  // key), and since when the before-wait hook has been put off for one.
  std::atomic<bool> lineWoke{false};
  long hookDueSinceMs = -1;
};

// After a caller's key the sysop's screen is drawn once the line has been
// quiet this long: the caller's next key, already on its way, is served
// first (drawing takes longer than reading and echoing a key), and the
// sysop sees the key that much later, far below what an eye can tell.
constexpr double kLineQuietSeconds = 0.001;
// A caller who never stops (a paste) still has the screen drawn this often.
constexpr long kMostHookDelayMs = 20;

WaitState& Waits() {
  static WaitState state;
  return state;
}

}  // namespace

void WaitForActivity(double seconds, bool keysWanted) {
  std::function<void()> hook;
  std::function<bool()> pending;
  {
    std::lock_guard lock(Waits().mutex);
    hook = Waits().beforeWait;
    pending = Waits().pendingKeys;
  }
  const bool keysWaiting = pending && pending();
  if (hook && !keysWaiting && Waits().lineWoke.load()) {
    const long now = MonotonicMs();
    long& since = Waits().hookDueSinceMs;
    if (since < 0) since = now;
    if (now - since < kMostHookDelayMs && WaitForWakeSources(std::min(seconds, kLineQuietSeconds)))
      return;
  }
  Waits().hookDueSinceMs = -1;
  if (hook) hook();
  if (keysWanted && keysWaiting) return;
  TheClock().Wait(seconds);
}

void SetPendingKeysCheck(std::function<bool()> drainAndCheck) {
  std::lock_guard lock(Waits().mutex);
  Waits().pendingKeys = std::move(drainAndCheck);
}

double SecondsToNextWholeSecond() {
  const double now = TheClock().SecondsSinceMidnight();
  const double next = std::floor(now) + 1.0;
  return std::max(0.0, next - now);
}

double SecondsToNextWholeMinute() {
  const CivilTime t = TheClock().Now();
  const double intoMinute = t.second + t.fraction;
  return std::max(0.0, 60.0 - intoMinute);
}

double SecondsUntilElapsed(int startSecond, int limitSeconds) {
  constexpr int kDay = 86400;
  // Whole seconds elapsed run from 0 to a day less one.
  if (limitSeconds >= kDay) return kDay;
  double elapsed = TheClock().SecondsSinceMidnight() - static_cast<double>(startSecond);
  if (elapsed < 0) elapsed += kDay;
  return std::max(0.0, static_cast<double>(limitSeconds) - elapsed);
}

double SecondsToPromptCheck(int lastActivitySecond, int inactivityLimitSeconds) {
  return std::min(SecondsToNextWholeMinute(),
                  SecondsUntilElapsed(lastActivitySecond, inactivityLimitSeconds));
}

void AddWakeSource(int fd) {
  std::lock_guard lock(Waits().mutex);
  auto& sources = Waits().sources;
  if (std::none_of(sources.begin(), sources.end(),
                   [fd](const WakeSource& w) { return w.fd == fd; }))
    sources.push_back({fd, {}});
}

void AddWakeSource(int fd, void (*ready)()) {
  std::lock_guard lock(Waits().mutex);
  auto& sources = Waits().sources;
  const auto at = std::find_if(sources.begin(), sources.end(),
                               [fd](const WakeSource& w) { return w.fd == fd; });
  if (at != sources.end())
    at->ready = ready;
  else
    sources.push_back({fd, ready});
}

void RemoveWakeSource(int fd) {
  std::lock_guard lock(Waits().mutex);
  auto& sources = Waits().sources;
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [fd](const WakeSource& w) { return w.fd == fd; }),
                sources.end());
}

void StartWaitPoint() {
  (void)Waits();
}

void WakeWaiter() {
  // Signal handlers call it: the code they interrupt keeps its errno.
  const int saved = errno;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(Waits().wakeFd, &one, sizeof one);
  errno = saved;
}

void AddDirectSource(std::function<int(pollfd* fds, int max)> prepare,
                     std::function<void(const pollfd* fds, int count)> ready) {
  std::lock_guard lock(Waits().mutex);
  const int n = Waits().directCount.load(std::memory_order_relaxed);
  if (n == kMaxDirectSources) return;  // the line is still served, a hand-off later
  Waits().direct[static_cast<std::size_t>(n)] = {std::move(prepare), std::move(ready)};
  Waits().directCount.store(n + 1, std::memory_order_release);
}

void RunBeforeWaitHook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(Waits().mutex);
    hook = Waits().beforeWait;
  }
  if (hook) hook();
}

void SetBeforeWaitHook(std::function<void()> hook) {
  std::lock_guard lock(Waits().mutex);
  Waits().beforeWait = std::move(hook);
}

bool WaitForWakeSources(double seconds) {
  // Kept from wait to wait: a wait allocates nothing once the first has run.
  thread_local std::vector<pollfd> polls;
  thread_local std::vector<void (*)()> readyOf;  // beside each wake source
  polls.clear();
  readyOf.clear();
  {
    std::lock_guard lock(Waits().mutex);
    polls.push_back({Waits().wakeFd, POLLIN, 0});
    readyOf.push_back(nullptr);
    for (const WakeSource& w : Waits().sources) {
      polls.push_back({w.fd, POLLIN, 0});
      readyOf.push_back(w.ready);
    }
  }
  const std::size_t sources = polls.size();
  // Each direct source's descriptors follow the wake sources, in order.
  std::array<int, kMaxDirectSources> directFds{};
  const int directs = Waits().directCount.load(std::memory_order_acquire);
  for (int i = 0; i < directs; ++i) {
    pollfd fds[kDirectFdsEach];
    const int n = Waits().direct[static_cast<std::size_t>(i)].prepare(fds, kDirectFdsEach);
    directFds[static_cast<std::size_t>(i)] = n;
    polls.insert(polls.end(), fds, fds + n);
  }
  // Round up so that a wait "to the next second" does not wake just before it.
  int timeoutMs = seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000.0));
  // A signal (EINTR) simply ends the wait: the loop looks at what it changed.
  const int n = ::poll(polls.data(), polls.size(), timeoutMs);
  Waits().lineWoke.store(false);
  if (n <= 0) return n < 0;
  if (polls[0].revents & POLLIN) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t r = ::read(Waits().wakeFd, &count, sizeof count);
  }
  // A source that has hung up would report itself ready for ever; drop it so
  // that waiting never turns into spinning. (A direct source's line takes
  // its hang-up in its own ready.)
  for (std::size_t i = 1; i < sources; ++i) {
    if (polls[i].revents == 0) continue;
    if (readyOf[i] != nullptr) readyOf[i]();
    if (polls[i].revents & (POLLHUP | POLLERR | POLLNVAL)) RemoveWakeSource(polls[i].fd);
  }
  std::size_t at = sources;
  for (int i = 0; i < directs; ++i) {
    const auto watched = static_cast<std::size_t>(directFds[static_cast<std::size_t>(i)]);
    bool any = false;
    for (std::size_t k = at; k < at + watched; ++k) any = any || polls[k].revents != 0;
    if (any) {
      Waits().direct[static_cast<std::size_t>(i)].ready(&polls[at], static_cast<int>(watched));
      Waits().lineWoke.store(true);
    }
    at += watched;
  }
  return true;
}

}  // namespace hunchly
