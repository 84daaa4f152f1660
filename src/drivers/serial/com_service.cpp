// The service thread: what the UART interrupt and the 55 ms timer tick did
// on a PC. It blocks in poll() on the device and on its kick eventfd, and
// runs a service pass when the device has something, when the door queued
// bytes on an idle line, or when a tick falls due. A line whose input the
// door's own wait reads is watched here only for its hang-up and its room.
// Ticks are armed only while bytes are queued or held back by CTS;
// otherwise the thread wakes once a second for the modem status (carrier),
// or never while the port is suspended.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "drivers/clock.h"
#include "drivers/serial/port_slot.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

using Clock = std::chrono::steady_clock;

// The PC timer: 65536 / 1193182 Hz.
constexpr auto kTick = std::chrono::microseconds(54925);
constexpr auto kIdleCheck = std::chrono::seconds(1);
constexpr int kMaxDeviceFds = 2;
constexpr long kStopBoundMs = 2000;
constexpr std::uint16_t kHalfRing = kComRingSize / 2;

int MsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
  return static_cast<int>((us + 999) / 1000);
}

void Drain(int fd) {
  std::uint64_t n;
  [[maybe_unused]] ssize_t r = ::read(fd, &n, sizeof n);
}

void Signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(fd, &one, sizeof one);
}

bool WatchesRoom(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i)
    if (fds[i].events & POLLOUT) return true;
  return false;
}

void ServiceLoop(PortSlot* s, unsigned generation, int done) {
  auto current = [&] { return s->generation.load(std::memory_order_acquire) == generation; };
  Clock::time_point lastService = Clock::now();
  Clock::time_point nextTick = lastService;
  bool armed = false;
  for (;;) {
    pollfd fds[1 + kMaxDeviceFds];
    int count = 1;
    int timeoutMs;
    {
      std::lock_guard lock(s->lock);
      if (!current()) break;
      fds[0] = {s->kickFd, POLLIN, 0};
      const bool suspended = s->suspended.load();
      if (!suspended)
        count += s->waiterReads.load() ? s->device->WaitFdsBesideWaiter(fds + 1, kMaxDeviceFds)
                                       : s->device->WaitFds(fds + 1, kMaxDeviceFds);
      // The door's thread sends its output itself and watches the room for
      // it; a hang-up still shows here, unasked.
      const bool writerSends = s->writerSends.load();
      if (writerSends)
        for (int i = 1; i < count; ++i)
          fds[i].events = static_cast<short>(fds[i].events & ~POLLOUT);
      const bool wantTick =
          !suspended && !writerSends && (s->txCount.load() != 0 || s->retryCountdown.load() != 0);
      const auto now = Clock::now();
      if (wantTick && !armed) nextTick = now + kTick;
      armed = wantTick;
      s->serviceSeesOutput.store(armed || WatchesRoom(fds + 1, count - 1));
      if (suspended || (!armed && !s->device->NeedsIdleCheck()))
        timeoutMs = -1;
      else if (armed)
        timeoutMs = MsUntil(nextTick, now);
      else
        timeoutMs = MsUntil(lastService + kIdleCheck, now);
    }

    ::poll(fds, static_cast<nfds_t>(count), timeoutMs);

    bool wake = false;
    {
      std::lock_guard lock(s->lock);
      if (!current()) break;
      bool run = false;
      if (fds[0].revents & POLLIN) {
        Drain(s->kickFd);
        run = true;
      }
      s->device->AfterWait(fds + 1, count - 1);
      for (int i = 1; i < count; ++i)
        if (fds[i].revents) run = true;

      const auto now = Clock::now();
      if (armed && now >= nextTick) {
        nextTick += kTick;
        if (nextTick <= now) nextTick = now + kTick;  // late: no burst of catch-up ticks
        ++s->ticksSinceService;
        ++s->tickCounter;
        const std::uint16_t retry = s->retryCountdown.load();
        if (retry != 0) {
          s->retryCountdown.store(static_cast<std::uint16_t>(retry - 1));
          if (retry == 1) run = true;
        } else if (s->ticksSinceService >= 2) {
          run = true;
        }
      } else if (!armed && now >= lastService + kIdleCheck) {
        run = true;
      }

      if (run) {
        const std::uint16_t queuedBefore = s->txCount.load();
        const PassResult r = ServicePass(*s);
        const std::uint16_t queuedAfter = s->txCount.load();
        lastService = now;
        // The door waits for a byte, a carrier change or room to send; room
        // only matters once enough is free for a line, so bulk output does
        // not wake it for every byte drained.
        wake = r.received > 0 || r.carrierChanged ||
               (r.sent > 0 &&
                (queuedAfter == 0 || (queuedBefore > kHalfRing && queuedAfter <= kHalfRing)));
      }
    }
    if (wake) WakeWaiter();
  }
  // Once the count drops, the slot may be reused or destroyed, and with it
  // its descriptors closed and their numbers given to other files: nothing
  // of it is touched after. The thread signals through its own copy of the
  // done eventfd, which no one else closes.
  s->serviceRunning.fetch_sub(1, std::memory_order_acq_rel);
  if (done >= 0) {
    Signal(done);
    ::close(done);
  }
}

}  // namespace

PortSlot::PortSlot() = default;

PortSlot::~PortSlot() {
  StopService(*this);
  if (kickFd >= 0) ::close(kickFd);
  if (doneFd >= 0) ::close(doneFd);
}

namespace {

// One load of the transmitter: as many queued bytes as its FIFO takes,
// split where the ring wraps. The bytes are out of the ring before its
// count drops, so the door cannot write over them meanwhile.
void SendLoad(PortSlot& s, UartDevice& u, PassResult& r) {
  const std::size_t queued = s.txCount.load(std::memory_order_acquire);
  const std::size_t load = std::min(queued, u.TransmitFifoDepth());
  const std::size_t first = std::min(load, static_cast<std::size_t>(kComRingSize - s.txRead));
  u.WriteFifo({s.tx.data() + s.txRead, first});
  if (load > first) u.WriteFifo({s.tx.data(), load - first});
  const auto n = static_cast<std::uint16_t>(load);
  s.txRead = (s.txRead + n) & kRingMask;
  s.txCount.fetch_sub(n, std::memory_order_acq_rel);
  s.sentCount.fetch_add(n, std::memory_order_relaxed);
  r.sent += n;
}

// The whole queue at once to a line that takes bytes past the THR, from
// the ring where they are: whether the line took all of it.
bool SendDirect(PortSlot& s, UartDevice& u, PassResult& r) {
  const std::size_t queued = s.txCount.load(std::memory_order_acquire);
  const std::size_t first = std::min(queued, static_cast<std::size_t>(kComRingSize - s.txRead));
  const std::size_t taken =
      u.SendDirect({s.tx.data() + s.txRead, first}, {s.tx.data(), queued - first});
  const auto n = static_cast<std::uint16_t>(std::min(taken, queued));
  s.txRead = (s.txRead + n) & kRingMask;
  s.txCount.fetch_sub(n, std::memory_order_acq_rel);
  s.sentCount.fetch_add(n, std::memory_order_relaxed);
  r.sent += n;
  return n == queued;
}

// Everything the receiver holds: into the ring while it has room, the rest
// read and dropped, as a full ring drops a byte.
void ReceiveAll(PortSlot& s, UartDevice& u, PassResult& r) {
  for (;;) {
    const std::size_t room = kComRingSize - s.rxCount.load(std::memory_order_acquire);
    if (room == 0) {
      std::array<std::uint8_t, 256> dropped;
      const std::size_t n = u.ReadFifo(dropped);
      s.rxDropped.fetch_add(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
      return;
    }
    const std::size_t span = std::min(room, static_cast<std::size_t>(kComRingSize - s.rxWrite));
    const std::size_t n = u.ReadFifo({s.rx.data() + s.rxWrite, span});
    if (n == 0) return;
    const auto count = static_cast<std::uint16_t>(n);
    s.rxWrite = (s.rxWrite + count) & kRingMask;
    s.rxCount.fetch_add(count, std::memory_order_acq_rel);
    r.received += count;
    if (n < span) return;
  }
}

}  // namespace

PassResult ServicePass(PortSlot& s) {
  PassResult r;
  s.ticksSinceService = 0;
  if (s.suspended.load() || !s.open.load()) return r;
  UartDevice& u = *s.device;
  const std::uint8_t dcdBefore = s.lastMsr.load() & kMsrDcd;
  std::uint8_t msr = 0;
  // A line that took only part of a direct send is full: no more is tried
  // in this pass.
  bool full = false;
  // The end of a pass can raise an interrupt of its own (the device sent
  // its batch and has room again, or found the far end gone): the chip
  // would interrupt again at once, so the pass runs again.
  do {
    for (;;) {
      msr = u.Read(kUartMsr);
      const std::uint8_t lsr = u.Read(kUartLsr);
      s.lastMsr.store(msr);
      s.lastLsr.store(lsr);
      if (msr & 0x08) r.carrierChanged = true;  // delta DCD

      // CTS is looked at before every load, so a load already begun is the
      // most that leaves after the modem drops it.
      if ((lsr & kLsrThrEmpty) && s.txCount.load(std::memory_order_acquire) != 0) {
        if (s.ctsFlow.load() && !(msr & kMsrCts))
          s.retryCountdown.store(1);
        else if (u.CanSendDirect())
          // What the door queues meanwhile goes in the same pass, as the
          // THR's next interrupt would ask for it: left for the tick, it
          // would wait for the next one.
          while (!full && s.txCount.load(std::memory_order_acquire) != 0 && u.CanSendDirect())
            full = !SendDirect(s, u, r);
        else
          SendLoad(s, u, r);
      }

      if (lsr & kLsrDataReady) ReceiveAll(s, u, r);

      if (u.Read(kUartIir) & kIirNonePending) break;
    }
    u.EndPass();
  } while (!(u.Read(kUartIir) & kIirNonePending));
  if ((msr & kMsrDcd) != dcdBefore) r.carrierChanged = true;
  return r;
}

PassResult ServicePassOutsideThread(PortSlot& s) {
  if (!s.device->WritesMayRaiseSigpipe()) return ServicePass(s);
  sigset_t pipe, previous;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const PassResult r = ServicePass(s);
  const timespec none{0, 0};
  while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return r;
}

namespace {

// The output part of the waiter's look, for a door that sends its output
// itself (it has tried what is queued before it waits): a line still full
// is watched for room, and the pass after the wait sends what it takes.
int PrepareOutput(PortSlot& s, pollfd* fds, int max) {
  return s.writerSends.load() ? s.device->OutputFds(fds, max) : 0;
}

// Whether the door's waiter may serve the line itself now; under the lock.
bool WaiterMayServe(const PortSlot& s) {
  return s.open.load() && !s.suspended.load() && s.serviceRunning.load() > 0 && s.device;
}

// The door's waiter polls the line's input beside its wake sources and runs
// the pass itself when a key comes: the key is in the ring when its wait
// ends, with no hand-off from this slot's service thread. From the first
// such wait on, the service thread no longer watches the input at all (it
// would wake for every key only to find it taken): the line's input is read
// where the door waits, and a key typed while the door computes waits in
// the kernel for its next wait. The thread still sees a hang-up, and the
// output it is given. The waiter takes the lock to look (a pass holds it
// only while it moves bytes): a look skipped would leave a key unwatched
// until the wait's end.
void LetWaiterWatch(PortSlot& slot) {
  if (slot.watchedByWaiter) return;
  slot.watchedByWaiter = true;
  PortSlot* s = &slot;
  AddDirectSource(
      [s](pollfd* fds, int max) {
        std::lock_guard lock(s->lock);
        if (!WaiterMayServe(*s)) return 0;
        const int n = s->device->InputFds(fds, max);
        if (n > 0 && !s->waiterReads.load()) s->waiterReads.store(true);
        return n + PrepareOutput(*s, fds + n, max - n);
      },
      [s](const pollfd* fds, int count) {
        std::lock_guard lock(s->lock);
        if (!WaiterMayServe(*s)) return;
        s->device->AfterWait(fds, count);
        ServicePassOutsideThread(*s);
        LeaveRestToService(*s);
      });
}

}  // namespace

void StartService(PortSlot& slot) {
  if (slot.kickFd < 0) slot.kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (slot.doneFd < 0) slot.doneFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  LetWaiterWatch(slot);
  const unsigned generation = slot.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  slot.serviceRunning.fetch_add(1, std::memory_order_acq_rel);
  // The thread takes no signals: they belong to the door's main thread, and
  // a SIGPIPE from a write to a closed pipe then stays with this thread
  // instead of ending the process.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  // Without a copy (no descriptor left) the thread ends unheard and a stop
  // waits out its bound.
  const int done = ::fcntl(slot.doneFd, F_DUPFD_CLOEXEC, 0);
  try {
    std::thread(ServiceLoop, &slot, generation, done).detach();
  } catch (...) {
    slot.serviceRunning.fetch_sub(1, std::memory_order_acq_rel);
    if (done >= 0) ::close(done);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void StopService(PortSlot& slot) {
  if (slot.serviceRunning.load(std::memory_order_acquire) == 0) return;
  slot.generation.fetch_add(1, std::memory_order_acq_rel);
  Signal(slot.kickFd);
  // Bounded: in a signal handler that interrupted the door while it held the
  // slot's lock, the thread cannot get to its check; it will not touch the
  // device when it does.
  const long deadline = MonotonicMs() + kStopBoundMs;
  while (slot.serviceRunning.load(std::memory_order_acquire) != 0) {
    const long left = deadline - MonotonicMs();
    if (left <= 0) break;
    pollfd p = {slot.doneFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) > 0) Drain(slot.doneFd);
  }
}

void KickService(PortSlot& slot) {
  if (slot.kickFd >= 0) Signal(slot.kickFd);  // none yet: no thread to wake
}

void LeaveRestToService(PortSlot& slot) {
  if (slot.writerSends.load() || slot.serviceSeesOutput.load() || slot.suspended.load()) return;
  bool rest = slot.txCount.load() != 0 || slot.retryCountdown.load() != 0;
  if (!rest) {
    pollfd fds[kMaxDeviceFds];
    rest = WatchesRoom(fds, slot.device->WaitFds(fds, kMaxDeviceFds));
  }
  if (rest) KickService(slot);
}

}  // namespace hunchly
