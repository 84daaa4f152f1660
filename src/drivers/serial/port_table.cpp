/*
 * Builds the table of base addresses and IRQ lines, rewrites it for PS/2 machines, and turns an
 * address into a Linux device path.
 */
#include "drivers/serial/port_table.h"

namespace hunchly {

PortTable InitialPortTable() {
  PortTable t;
  // Ports 9 to 16 keep this entry.
  t.fill({0x3F8, 4});
  t[1] = {0x2F8, 3};
  t[2] = {0x3E8, 4};
  t[3] = {0x2E8, 3};
  t[4] = {0x3F8, 4};
  t[5] = {0x2F8, 4};
  t[6] = {0x3E8, 4};
  t[7] = {0x2E8, 4};
  return t;
}

void UsePs2Addresses(PortTable& table) {
  constexpr std::array<std::uint16_t, 6> kPs2{0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
  // Index 2 is port 3, so the six addresses end at port 8.
  for (int i = 0; i < 6; ++i) table[2 + i].baseAddress = kPs2[i];
  for (int port = 2; port <= kComPorts; ++port) table[port - 1].irq = 3;
}

std::string DevicePathFor(int port, std::uint16_t baseAddress) {
  switch (baseAddress) {
    case 0x3F8:
      return "/dev/ttyS0";
    case 0x2F8:
      return "/dev/ttyS1";
    case 0x3E8:
      return "/dev/ttyS2";
    case 0x2E8:
      return "/dev/ttyS3";
    default:
      return "/dev/ttyS" + std::to_string(port - 1);
  }
}

}  // namespace hunchly
