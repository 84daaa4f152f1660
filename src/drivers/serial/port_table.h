// Port numbers 1-16 to I/O base addresses and IRQ lines, and from a base
// address to the Linux device that carries that port.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hunchly {

constexpr int kComPorts = 16;

struct PortEntry {
  std::uint16_t baseAddress;
  std::uint8_t irq;
  bool operator==(const PortEntry&) const = default;
};

using PortTable = std::array<PortEntry, kComPorts>;  // index: port number - 1

// The table as a PC has it before anyone changes it.
PortTable InitialPortTable();
// PS/2 machines: ports 3-8 at 3220h-5228h, IRQ 3 for ports 2-16.
void UsePs2Addresses(PortTable& table);

// 3F8h, 2F8h, 3E8h, 2E8h are /dev/ttyS0-3, the assignment Linux makes for
// the four standard ports; any other address is /dev/ttyS<port-1>.
std::string DevicePathFor(int port, std::uint16_t baseAddress);

}  // namespace hunchly
