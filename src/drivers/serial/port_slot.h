// One of the driver's two slots: the rings between the door and the service
// thread, the UART state saved at open, and the service thread's own state.
//
// Who touches what:
// - the door's thread alone: naming, open/close fields, the receive read
//   index and the transmit write index;
// - the service pass alone: the receive write index, the transmit read
//   index, the tick counters;
// - both: the counts, flags and last status bytes, all atomic. A ring byte
//   is written before its count goes up (release) and read after the count
//   is seen (acquire), so the rings need no lock.
// Device registers are only touched under `lock`, the driver's "interrupts
// disabled".
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "drivers/serial/com_driver.h"
#include "drivers/serial/uart_device.h"

namespace hunchly {

struct PortSlot {
  PortSlot();
  ~PortSlot();
  PortSlot(const PortSlot&) = delete;
  PortSlot& operator=(const PortSlot&) = delete;

  // The door's side.
  int port = 0;  // 0: free
  std::unique_ptr<UartDevice> device;
  std::string deviceKey;  // the address or path the device was made for
  std::uint8_t savedDll = 0, savedDlm = 0, savedIer = 0, savedLcr = 0, savedMcr = 0;
  int baudCode = 0, parity = 0, stopBits = 0, dataBits = 0;
  std::uint16_t rxRead = 0, txWrite = 0;
  // Set once the saved UART state is complete, so that a clean-up arriving
  // by signal in the middle of an open never writes half-saved values.
  std::atomic<bool> everOpened{false};

  // Shared.
  std::mutex lock;
  std::atomic<bool> open{false}, suspended{false}, ctsFlow{false};
  std::atomic<std::uint8_t> lastLsr{0}, lastMsr{0};
  std::atomic<std::uint16_t> rxCount{0}, txCount{0}, sentCount{0};
  // Received bytes a full ring had no room for, since the open.
  std::atomic<std::uint32_t> rxDropped{0};
  std::atomic<std::uint16_t> retryCountdown{0};
  // No initialiser: the driver's slots are static, zero from the start, and
  // a ring byte is only read after it was written. Cleared here, the rings'
  // 32 KiB would become fresh pages at every start-up before a byte moved.
  std::array<std::uint8_t, kComRingSize> rx, tx;

  // The service pass's side.
  std::uint16_t rxWrite = 0, txRead = 0;
  std::uint16_t ticksSinceService = 0, tickCounter = 0;

  // The service thread: woken through kickFd, says it has ended through
  // doneFd (eventfds made as the slot's first thread starts, and kept, so
  // stopping needs no allocation; a kick before then reaches no one, and the
  // start of a thread left for later kicks it once).
  int kickFd = -1, doneFd = -1;
  // Opened with the thread left for later (ComOpenServiceLater): the first
  // call on the open port but ComWrite starts it (the door's thread alone
  // sets it).
  bool serviceOwed = false;
  // A thread serves the slot while its generation is current; stopping
  // moves the generation on. serviceRunning counts threads not yet ended.
  std::atomic<unsigned> generation{0};
  std::atomic<int> serviceRunning{0};
  // The door's waiter watches the line's input itself from the first start
  // of a service on (the door's thread alone sets it).
  bool watchedByWaiter = false;
  // Set (under `lock`) once a waiter has polled this open line's input: from
  // then on the door's thread reads the line and the service thread leaves
  // its input alone (UartDevice::WaitFdsBesideWaiter).
  std::atomic<bool> waiterReads{false};
  // What the service thread blocks on (under `lock`): whether that covers
  // output still to go (a tick armed or the line's room watched). A pass run
  // elsewhere that leaves output the thread does not know of kicks it.
  std::atomic<bool> serviceSeesOutput{false};
  // Set (under `lock`) while the door's thread sends what it queues itself
  // (ComWriterSends): its ComWrite runs the pass, its waits watch the line's
  // room, and the service thread neither ticks nor watches room for output.
  std::atomic<bool> writerSends{false};
};

constexpr std::uint16_t kRingMask = kComRingSize - 1;
static_assert((kComRingSize & kRingMask) == 0, "ring indices wrap by mask");

struct PassResult {
  int received = 0;
  int sent = 0;
  bool carrierChanged = false;
};

// One service pass; the caller holds slot.lock.
PassResult ServicePass(PortSlot& slot);
// The same pass run outside the slot's service thread (by the door's own
// thread). A pipe whose reader has gone raises SIGPIPE in the thread that
// writes: where the device can, the signal is held back and taken, so the
// pass sees EPIPE (a hang-up) whatever the program does with SIGPIPE.
PassResult ServicePassOutsideThread(PortSlot& slot);

// Starts the slot's service thread (the port is open).
void StartService(PortSlot& slot);
// Ends it and waits (bounded) until it has let go of the slot. Uses only
// atomics, write(), poll() and read(): safe in a signal handler.
void StopService(PortSlot& slot);
// Wakes the service thread for a pass (bytes queued on an idle line, resume).
void KickService(PortSlot& slot);
// After a pass run outside the service thread (the caller holds slot.lock):
// kicks the thread when output is left that what it blocks on does not cover.
void LeaveRestToService(PortSlot& slot);

}  // namespace hunchly
