#include "door/comm_open.h"

#include <cmath>
#include <cstdint>

#include "door/door_session.h"
#include "door/output.h"
#include "door/start_up.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/serial/com_driver.h"
#include "drivers/serial/port_table.h"

namespace hunchly {

namespace {

// The driver takes speeds past 16 bits as their hundreds, negated.
int ComSpeedCode(std::int32_t speed) {
  switch (speed) {
    case 38400:
      return -384;
    case 57600:
      return -576;
    case 115200:
      return -1152;
    default:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(speed));
  }
}

// The numeric value of an option's text after its keyword ("IRQ=", "ADDR=").
int OptionValue(const std::string& option, std::size_t keywordLength) {
  if (option.size() <= keywordLength) return 0;
  return static_cast<int>(NumericValue(std::string_view(option).substr(keywordLength)));
}

}  // namespace

void ChooseCallerLine(DoorSession& s, std::int32_t fileSpeed) {
  const bool streamLine = !s.LineOption.empty() || !s.DropFileLine.empty();
  std::string device = s.PortDevice;
  if (device.empty()) device = !s.LineOption.empty() ? s.LineOption : s.DropFileLine;
  if (streamLine) {
    if (s.IsLocal()) s.LineSpeed = fileSpeed > 1 ? fileSpeed : 38400;
    if (s.CommPort == 0) s.CommPort = 1;
    // "COM0:" would keep CloseDoor from draining and closing the line.
    if (s.CommPortName == "COM0:" || s.CommPortName == "COM :") s.CommPortName = "COM1:";
  }
  if (s.Utf8Line && !device.empty()) device = "utf8:" + device;
  s.PortDevice = device;
}

bool CallerOnStandardStreams(const DoorSession& s) {
  std::string_view device = s.PortDevice;
  if (device.starts_with("utf8:")) device.remove_prefix(5);
  return !s.IsLocal() && device == "-";
}

void OpenComm(const std::string& irqOption, const std::string& addressOption) {
  DoorSession& s = Session();
  const int port = static_cast<int>(std::lrint(s.CommPort));
  const int irq = OptionValue(irqOption, 4);
  const int address = OptionValue(addressOption, 5);
  if (irq != 0 && address != 0 && ComSetAddress(port, address, irq) != 0) {
    PrintStartupMessage("Not able to set new IRQ and Address");
    throw StartupFailed{};
  }
  // UTF8 on a port the table maps: the table's device, named with the prefix.
  int base = 0, tableIrq = 0;
  if (s.PortDevice.empty() && s.Utf8Line && ComGetAddress(port, base, tableIrq) == kComOk)
    s.PortDevice = "utf8:" + DevicePathFor(port, static_cast<std::uint16_t>(base));
  if (!s.PortDevice.empty()) ComSetPortDevice(port, s.PortDevice);
  if (s.LockedSpeed != 0) s.LineSpeed = s.LockedSpeed;
  const bool sevenBits = s.DataBits == 7;
  const int status =
      ComOpen(port, ComSpeedCode(s.LineSpeed), sevenBits ? 2 : 0, 1, sevenBits ? 7 : 8);
  ComCtsFlowOn(port);
  if (status != 0) StartupFailure("Error " + std::to_string(status) + " opening comm port");
}

}  // namespace hunchly
