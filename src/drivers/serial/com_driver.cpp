#include "drivers/serial/com_driver.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "drivers/serial/port_slot.h"
#include "drivers/serial/port_table.h"
#include "drivers/serial/uart_for_path.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

constexpr int kMaxRead = 1024;
constexpr int kOpenDrainTicks = 18;
constexpr auto kTick = std::chrono::microseconds(54925);

struct Driver {
  Driver() {
    // The service threads wake the door through the wait point; made first,
    // it is destroyed after the driver, so no late wake finds it gone.
    RemoveWakeSource(-1);
  }
  PortTable table = InitialPortTable();
  std::array<PortSlot, 2> slots;
  std::array<std::optional<CallerLine>, kComPorts> lines;
  // Why the last device made for each port is not there ("" when it is).
  std::array<std::string, kComPorts> problems;
  UartFactory factory;
  std::atomic<bool> cleaning{false};
};

std::atomic<Driver*> gDriver{nullptr};

void CleanupAtExit() {
  ComCleanup();
}

// First use: the clean-up joins the exit processing. Registered after the
// driver is made, so it runs before the driver is destroyed.
Driver& D() {
  static Driver driver;
  static const bool registered = [] {
    gDriver.store(&driver);
    std::atexit(CleanupAtExit);
    return true;
  }();
  (void)registered;
  return driver;
}

// The eighteen codes and their divisors of the 1.8432 MHz clock: a rate for
// the positive ones, hundreds of the rate negated for the three above 32767.
constexpr std::array<std::pair<int, int>, 18> kBaudCodes{{
    {50, 2304},
    {75, 1536},
    {110, 1047},
    {134, 859},
    {150, 768},
    {300, 384},
    {600, 192},
    {1200, 96},
    {1800, 64},
    {2000, 57},
    {2400, 48},
    {4800, 24},
    {9600, 12},
    {14400, 8},
    {19200, 6},
    {-384, 3},
    {-576, 2},
    {-1152, 1},
}};

int DivisorFor(int baudCode) {
  for (const auto& [code, divisor] : kBaudCodes)
    if (code == baudCode) return divisor;
  return 0;
}

constexpr std::array<std::uint8_t, 5> kParityBits{0x00, 0x08, 0x18, 0x28, 0x38};

int CheckLine(int baudCode, int parity, int stopBits, int dataBits) {
  if (DivisorFor(baudCode) == 0) return kComBadBaud;
  if (parity < 0 || parity > 4) return kComBadParity;
  if (stopBits < 1 || stopBits > 2) return kComBadStopBits;
  if (dataBits < 5 || dataBits > 8) return kComBadDataBits;
  return kComOk;
}

std::uint8_t LineControl(int parity, int stopBits, int dataBits) {
  return static_cast<std::uint8_t>((dataBits - 5) | (stopBits - 1) << 2 | kParityBits[parity]);
}

// A device named outright is that device whatever address the port has:
// an IRQ=/ADDR= option next to it must not open the line a second time (a
// second connection to the BBS's port, for one).
std::string DeviceKey(Driver& d, int port) {
  const std::optional<CallerLine>& line = d.lines[port - 1];
  return line ? "|" + DeviceText(*line) : std::to_string(d.table[port - 1].baseAddress);
}

bool Absent(UartDevice& device) {
  return device.Read(kUartLsr) & kLsrNoUart;
}

std::unique_ptr<UartDevice> MakeDevice(Driver& d, int port) {
  const PortEntry entry = d.table[port - 1];
  std::unique_ptr<UartDevice> device;
  std::string& why = d.problems[port - 1];
  why.clear();
  if (d.factory)
    device = d.factory(port, entry.baseAddress);
  else
    device = OpenUartDevice(
        d.lines[port - 1] ? *d.lines[port - 1] : DeviceLine(DevicePathFor(port, entry.baseAddress)),
        &why);
  if (!device) device = MakeNoUart();
  if (Absent(*device) && why.empty()) why = "no UART there";
  return device;
}

PortSlot* SlotOf(Driver& d, int port) {
  for (PortSlot& s : d.slots)
    if (s.port == port) return &s;
  return nullptr;
}

int NamePort(Driver& d, int port, PortSlot*& slot) {
  if (port < 1 || port > kComPorts) return kComBadPort;
  if ((slot = SlotOf(d, port)) != nullptr) return kComOk;
  PortSlot* free = SlotOf(d, 0);
  if (free == nullptr) return kComNoSlot;
  std::unique_ptr<UartDevice> device = MakeDevice(d, port);
  if (Absent(*device)) return kComNoUart;
  free->device = std::move(device);  // a device left from a clean-up goes now
  free->deviceKey = DeviceKey(d, port);
  free->port = port;
  free->everOpened.store(false);
  free->open.store(false);
  free->suspended.store(false);
  free->ctsFlow.store(false);
  slot = free;
  return kComOk;
}

void CloseSlot(PortSlot& s);

// The service thread of a port opened without it, started now. One the
// system will not start is a port that did not open: it is closed, and
// ComOpenProblem says why.
int StartOwedService(Driver& d, PortSlot& s) {
  s.serviceOwed = false;
  std::string problem;
  try {
    StartService(s);
    // What was queued, held or asked for meanwhile kicked no thread.
    KickService(s);
    return kComOk;
  } catch (const std::system_error& error) {
    problem = error.code().message();
  } catch (const std::bad_alloc&) {
    problem = "out of memory";
  }
  d.problems[s.port - 1] = problem;
  CloseSlot(s);
  return kComNoUart;
}

// An open port. `startService`: the port's service thread, where its start
// was left for later, is started first (every call but ComWrite, which only
// queues, ComModemBits, which only reads, ComTxStatus, which starts it only
// for bytes queued, and ComFlush, which starts it after its pass).
int NameOpenPort(Driver& d, int port, PortSlot*& slot, bool startService = true) {
  const int status = NamePort(d, port, slot);
  if (status != kComOk) return status;
  if (!slot->open.load()) return kComNotOpen;
  return startService && slot->serviceOwed ? StartOwedService(d, *slot) : kComOk;
}

void ProgramLine(UartDevice& u, int divisor, std::uint8_t lcr) {
  u.Write(kUartLcr, u.Read(kUartLcr) | kLcrDivisorLatch);
  u.Write(kUartData, static_cast<std::uint8_t>(divisor & 0xFF));
  u.Write(kUartIer, static_cast<std::uint8_t>(divisor >> 8 & 0xFF));
  u.Write(kUartLcr, lcr);
}

// The registers as they were before the open, in the order a PC needs:
// divisor under the latch, then IER, LCR, and MCR last, so DTR and RTS go
// back to their old state without the line being dropped in between.
void RestoreUart(PortSlot& s) {
  UartDevice& u = *s.device;
  u.Write(kUartLcr, u.Read(kUartLcr) | kLcrDivisorLatch);
  u.Write(kUartData, s.savedDll);
  u.Write(kUartIer, s.savedDlm);
  u.Write(kUartLcr, u.Read(kUartLcr) & ~kLcrDivisorLatch);
  u.Write(kUartIer, s.savedIer);
  u.Write(kUartLcr, s.savedLcr);
  u.Write(kUartMcr, s.savedMcr);
}

void CloseSlot(PortSlot& s) {
  s.serviceOwed = false;
  StopService(s);
  {
    std::lock_guard lock(s.lock);
    RestoreUart(s);
    s.open.store(false);
  }
  s.device->PutBack();
}

int SetModemControl(int port, std::uint8_t bit, bool on) {
  Driver& d = D();
  PortSlot* s;
  const int status = NamePort(d, port, s);
  if (status != kComOk) return status;
  if (!s->everOpened.load()) return kComNeverOpened;
  std::lock_guard lock(s->lock);
  const std::uint8_t mcr = s->device->Read(kUartMcr);
  s->device->Write(kUartMcr, on ? mcr | bit : mcr & ~bit);
  return kComOk;
}

}  // namespace

int ComSetAddress(int port, int baseAddress, int irq) {
  Driver& d = D();
  if (port < 1 || port > kComPorts) return kComBadPort;
  PortSlot* s;
  (void)NamePort(d, port, s);
  if (irq < 0 || irq > 15) return kComBadIrq;
  d.table[port - 1] = {static_cast<std::uint16_t>(baseAddress & 0xFFFF),
                       static_cast<std::uint8_t>(irq)};
  return kComOk;
}

int ComGetAddress(int port, int& baseAddress, int& irq) {
  Driver& d = D();
  if (port < 1 || port > kComPorts) return kComBadPort;
  baseAddress = d.table[port - 1].baseAddress;
  irq = d.table[port - 1].irq;
  return kComOk;
}

void ComUsePs2Table() {
  UsePs2Addresses(D().table);
}

namespace {

int OpenPort(int port, int baudCode, int parity, int stopBits, int dataBits, bool serviceNow) {
  Driver& d = D();
  PortSlot* s;
  int status = NamePort(d, port, s);
  if (status != kComOk) return status;
  if ((status = CheckLine(baudCode, parity, stopBits, dataBits)) != kComOk) return status;

  // A changed address (ComSetAddress, the PS/2 table) or device path means
  // another chip: it must be there before the old one is let go.
  const std::string key = DeviceKey(d, port);
  std::unique_ptr<UartDevice> fresh;
  if (key != s->deviceKey) {
    fresh = MakeDevice(d, port);
    if (Absent(*fresh)) return kComNoUart;
  }
  // Opening an open port closes it first, so what is saved is still the
  // state from before the door, not the door's own settings.
  if (s->open.load()) CloseSlot(*s);
  if (fresh) {
    s->device = std::move(fresh);
    s->deviceKey = key;
  }

  {
    std::lock_guard lock(s->lock);
    UartDevice& u = *s->device;
    s->savedMcr = u.Read(kUartMcr);
    s->savedIer = u.Read(kUartIer);
    s->savedLcr = u.Read(kUartLcr);
    u.Write(kUartLcr, s->savedLcr | kLcrDivisorLatch);
    s->savedDll = u.Read(kUartData);
    s->savedDlm = u.Read(kUartIer);
    s->everOpened.store(true);

    const int divisor = DivisorFor(baudCode);
    u.Write(kUartData, static_cast<std::uint8_t>(divisor & 0xFF));
    u.Write(kUartIer, static_cast<std::uint8_t>(divisor >> 8 & 0xFF));
    u.Write(kUartLcr, LineControl(parity, stopBits, dataBits));
    u.Write(kUartIer, 0x0F);
    u.Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);

    // Take whatever the chip still signals from before, for at most about
    // a second of ticks; a line that keeps talking cannot hold the open.
    const auto start = std::chrono::steady_clock::now();
    s->tickCounter = 0;
    for (;;) {
      s->lastLsr.store(u.Read(kUartLsr));
      s->lastMsr.store(u.Read(kUartMsr));
      u.Read(kUartData);
      if (u.Read(kUartIir) & kIirNonePending) break;
      s->tickCounter =
          static_cast<std::uint16_t>((std::chrono::steady_clock::now() - start) / kTick);
      if (s->tickCounter > kOpenDrainTicks) break;
    }

    s->rxCount.store(0);
    s->txCount.store(0);
    s->rxRead = s->rxWrite = s->txRead = s->txWrite = 0;
    s->sentCount.store(0);
    s->rxDropped.store(0);
    s->retryCountdown.store(0);
    s->ticksSinceService = 0;
    s->suspended.store(false);
    s->waiterReads.store(false);
    s->writerSends.store(false);
    s->baudCode = baudCode;
    s->parity = parity;
    s->stopBits = stopBits;
    s->dataBits = dataBits;
    s->open.store(true);
  }
  if (serviceNow)
    StartService(*s);
  else
    s->serviceOwed = true;
  return kComOk;
}

// The driver answers with status codes only: a service thread the system
// will not start, or memory a device could not get, is a port that did not
// open, said so in ComOpenProblem.
int OpenWithStatus(int port, int baudCode, int parity, int stopBits, int dataBits,
                   bool serviceNow) {
  std::string problem;
  try {
    return OpenPort(port, baudCode, parity, stopBits, dataBits, serviceNow);
  } catch (const std::system_error& error) {
    problem = error.code().message();
  } catch (const std::bad_alloc&) {
    problem = "out of memory";
  }
  Driver& d = D();
  if (PortSlot* s = SlotOf(d, port); s != nullptr && s->open.load()) CloseSlot(*s);
  if (port >= 1 && port <= kComPorts) d.problems[port - 1] = problem;
  return kComNoUart;
}

}  // namespace

int ComOpen(int port, int baudCode, int parity, int stopBits, int dataBits) {
  return OpenWithStatus(port, baudCode, parity, stopBits, dataBits, true);
}

int ComOpenServiceLater(int port, int baudCode, int parity, int stopBits, int dataBits) {
  return OpenWithStatus(port, baudCode, parity, stopBits, dataBits, false);
}

const std::string& ComOpenProblem(int port) {
  static const std::string none;
  Driver& d = D();
  return port >= 1 && port <= kComPorts ? d.problems[port - 1] : none;
}

int ComSetLine(int port, int baudCode, int parity, int stopBits, int dataBits) {
  Driver& d = D();
  PortSlot* s;
  int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  if ((status = CheckLine(baudCode, parity, stopBits, dataBits)) != kComOk) return status;
  std::lock_guard lock(s->lock);
  ProgramLine(*s->device, DivisorFor(baudCode), LineControl(parity, stopBits, dataBits));
  s->baudCode = baudCode;
  s->parity = parity;
  s->stopBits = stopBits;
  s->dataBits = dataBits;
  return kComOk;
}

int ComGetLine(int port, int& baudCode, int& parity, int& stopBits, int& dataBits) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  baudCode = s->baudCode;
  parity = s->parity;
  stopBits = s->stopBits;
  dataBits = s->dataBits;
  return kComOk;
}

int ComCtsFlowOn(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NamePort(d, port, s);
  if (status == kComOk) s->ctsFlow.store(true);
  return status;
}

int ComCtsFlowOff(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NamePort(d, port, s);
  if (status == kComOk) s->ctsFlow.store(false);
  return status;
}

namespace {

// Texts up to this long (an echo: a key, or backspace-blank-backspace) start
// an idle line from the writer's thread. Longer ones go to the service
// thread, which batches them: started inline, every piece of a busy display
// would become a system call of its own.
constexpr std::size_t kInlineStartLimit = 4;

// A service pass run outside the service thread. The device is made
// non-blocking first, as the service thread does before it ever waits.
PassResult PassOutsideThread(PortSlot& s) {
  pollfd unused[8];
  s.device->WaitFds(unused, 8);
  return ServicePassOutsideThread(s);
}

}  // namespace

int ComWrite(int port, std::string_view text) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s, false);
  if (status != kComOk) return status;
  if (text.empty()) return kComOk;
  const std::size_t queued = s->txCount.load(std::memory_order_acquire);
  if (queued + text.size() > static_cast<std::size_t>(kComRingSize)) return kComTxFull;
  const std::size_t first =
      std::min(text.size(), static_cast<std::size_t>(kComRingSize - s->txWrite));
  std::memcpy(s->tx.data() + s->txWrite, text.data(), first);
  std::memcpy(s->tx.data(), text.data() + first, text.size() - first);
  s->txWrite = static_cast<std::uint16_t>((s->txWrite + text.size()) & kRingMask);
  const std::uint16_t before =
      s->txCount.fetch_add(static_cast<std::uint16_t>(text.size()), std::memory_order_acq_rel);
  const bool writerSends = s->writerSends.load();
  if (before == 0 || writerSends) {
    // An idle transmitter is started at once, in the writer's own thread, as
    // the PC's driver ran a pass with interrupts off: a caller's echo then
    // goes out without waiting for the service thread to be scheduled. When
    // the thread holds the slot, or bytes are left over, it gets the kick
    // that arms its tick, unless the writer sends its output itself (and
    // then every text goes out from here, whatever is queued).
    bool started = false;
    if (text.size() <= kInlineStartLimit || writerSends) {
      std::unique_lock lock(s->lock, std::try_to_lock);
      if (lock.owns_lock()) {
        const PassResult r = PassOutsideThread(*s);
        if (r.received > 0 || r.carrierChanged) WakeWaiter();
        started = s->txCount.load(std::memory_order_acquire) == 0;
        // A line that took only part of it (full, or the telnet layer's
        // bytes held): the thread must watch for its room.
        if (started) LeaveRestToService(*s);
      }
    }
    if (!started && !writerSends) KickService(*s);
  }
  return kComOk;
}

int ComFlush(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s, false);
  if (status != kComOk) return status;
  {
    std::lock_guard lock(s->lock);
    const PassResult r = PassOutsideThread(*s);
    if (r.received > 0 || r.carrierChanged) WakeWaiter();
    // What the line did not take waits in the ring, the thread kicked: it
    // takes it up once started.
    LeaveRestToService(*s);
  }
  return s->serviceOwed ? StartOwedService(d, *s) : kComOk;
}

int ComWriterSends(int port, bool on) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  std::lock_guard lock(s->lock);
  if (!on) {
    if (s->writerSends.exchange(false)) LeaveRestToService(*s);
    return kComOk;
  }
  if (s->suspended.load() || !s->watchedByWaiter || !s->device->RoomOnDescriptor())
    return kComNoRoomWatch;
  s->writerSends.store(true);
  return kComOk;
}

int ComTxStatus(int port, int& sentSinceLast, int& queued) {
  Driver& d = D();
  PortSlot* s;
  // Asked before each text is queued: the thread is needed only once bytes
  // wait for it (a drain waiting on them).
  int status = NameOpenPort(d, port, s, false);
  if (status == kComOk && s->serviceOwed && s->txCount.load() != 0)
    status = StartOwedService(d, *s);
  if (status != kComOk) return status;
  sentSinceLast = s->sentCount.exchange(0);
  queued = s->txCount.load();
  return kComOk;
}

int ComRxCount(int port, int& waiting) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  waiting = s->rxCount.load();
  return kComOk;
}

int ComRxDropped(int port, std::uint32_t& dropped) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  dropped = s->rxDropped.load(std::memory_order_relaxed);
  return kComOk;
}

std::string ComRead(int port, int maximum) {
  Driver& d = D();
  PortSlot* s;
  if (NameOpenPort(d, port, s) != kComOk) return {};
  unsigned limit = static_cast<unsigned>(maximum);
  if (limit > kMaxRead) limit = kMaxRead;
  if (limit == 0) limit = 1;
  const unsigned n = std::min<unsigned>(limit, s->rxCount.load(std::memory_order_acquire));
  std::string text(n, '\0');
  const unsigned first = std::min<unsigned>(n, kComRingSize - s->rxRead);
  std::memcpy(text.data(), s->rx.data() + s->rxRead, first);
  std::memcpy(text.data() + first, s->rx.data(), n - first);
  s->rxRead = static_cast<std::uint16_t>((s->rxRead + n) & kRingMask);
  s->rxCount.fetch_sub(static_cast<std::uint16_t>(n), std::memory_order_acq_rel);
  return text;
}

int ComModemBits(int port, ModemBits& bits) {
  Driver& d = D();
  PortSlot* s;
  // The status the last pass saw, or the open: no reason to start a thread.
  const int status = NameOpenPort(d, port, s, false);
  if (status != kComOk) return status;
  const std::uint8_t msr = s->lastMsr.load();
  bits.dcd = msr >> 7 & 1;
  bits.ri = msr >> 6 & 1;
  bits.dsr = msr >> 5 & 1;
  bits.cts = msr >> 4 & 1;
  bits.deltaDcd = msr >> 3 & 1;
  bits.trailingRi = msr >> 2 & 1;
  bits.deltaDsr = msr >> 1 & 1;
  bits.deltaCts = msr & 1;
  return kComOk;
}

int ComSuspend(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  s->suspended.store(true);
  KickService(*s);  // so the thread stops watching the device now
  return kComOk;
}

int ComResume(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  {
    std::lock_guard lock(s->lock);
    s->device->Resumed();
  }
  s->suspended.store(false);
  s->retryCountdown.store(1);
  KickService(*s);
  return kComOk;
}

int ComClose(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NameOpenPort(d, port, s);
  if (status != kComOk) return status;
  CloseSlot(*s);
  return kComOk;
}

int ComRelease(int port) {
  Driver& d = D();
  PortSlot* s;
  const int status = NamePort(d, port, s);
  if (status != kComOk) return status;
  if (s->open.load()) return kComStillOpen;
  s->device.reset();
  s->deviceKey.clear();
  s->everOpened.store(false);
  s->port = 0;
  return kComOk;
}

int ComRaiseDtr(int port) {
  return SetModemControl(port, kMcrDtr, true);
}
int ComDropDtr(int port) {
  return SetModemControl(port, kMcrDtr, false);
}
int ComRaiseRts(int port) {
  return SetModemControl(port, kMcrRts, true);
}
int ComDropRts(int port) {
  return SetModemControl(port, kMcrRts, false);
}

// Async-signal-safe as long as the devices' register writes and PutBack are
// (they are for the serial port and stream devices: arithmetic, tcsetattr,
// ioctl, fcntl, poll, write): it takes no lock, allocates nothing and joins
// no thread. Devices are not deleted here but when their slot is next given
// out (or at the end of the program). A clean-up that finds another one
// running (a signal during the exit's clean-up) leaves the work to it.
void ComCleanup() {
  Driver* d = gDriver.load();
  if (d == nullptr || d->cleaning.exchange(true)) return;
  for (PortSlot& s : d->slots) {
    if (s.port == 0) continue;
    s.serviceOwed = false;
    StopService(s);
    if (s.everOpened.load() && s.device) {
      RestoreUart(s);
      s.open.store(false);
      s.device->PutBack();
    }
    s.open.store(false);
    s.everOpened.store(false);
    s.port = 0;
  }
  d->cleaning.store(false);
}

void ComSetPortLine(int port, std::optional<CallerLine> line) {
  Driver& d = D();
  if (port >= 1 && port <= kComPorts) d.lines[port - 1] = std::move(line);
}

void ComSetPortDevice(int port, std::string path) {
  ComSetPortLine(port, path.empty() ? std::nullopt : std::optional(DeviceLine(std::move(path))));
}

void ComSetUartFactory(UartFactory factory) {
  D().factory = std::move(factory);
}

void ComResetForTests() {
  Driver& d = D();
  ComCleanup();
  for (PortSlot& s : d.slots) {
    s.device.reset();
    s.deviceKey.clear();
    s.ctsFlow.store(false);
    s.suspended.store(false);
  }
  d.table = InitialPortTable();
  for (std::optional<CallerLine>& line : d.lines) line.reset();
  for (std::string& problem : d.problems) problem.clear();
  d.factory = nullptr;
}

}  // namespace hunchly
