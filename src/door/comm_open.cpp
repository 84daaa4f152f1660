#include "door/comm_open.h"

#include <cstdint>

#include "door/door_session.h"
#include "door/output.h"
#include "door/start_up.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/rounding.h"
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
  // A word of the command line wins over the drop file. A drop file that
  // calls the session local but names no line of its own leaves the caller
  // on the door's standard streams: on Linux a BBS-started door's terminal
  // is the BBS's pty for the caller (x/84 and WWIV write comm type 0 for
  // remote callers), never the sysop's console, and a terminal taken as the
  // sysop's would hand the caller the sysop's keys (the shell among them).
  std::optional<CallerLine> line = s.NamedLine ? s.NamedLine : s.DropFileLine;
  s.LineName = s.NamedLine ? s.NamedLineWord : line ? DeviceText(*line) : std::string();
  if (!line && s.IsLocal()) {
    line = StandardStreamsLine();
    s.LineName = "standard input and output";
  }
  if (line) {
    // A line named any way has a caller on it, so the session is remote
    // even when the file called it local, at the file's speed or 38400.
    if (s.IsLocal()) s.LineSpeed = fileSpeed > 1 ? fileSpeed : 38400;
    if (s.CommPort == 0) s.CommPort = 1;
    // "COM0:" would keep CloseDoor from draining and closing the line.
    if (s.CommPortName == "COM0:" || s.CommPortName == "COM :") s.CommPortName = "COM1:";
    if (s.Utf8Line) line->utf8 = true;
  }
  s.Line = line;
}

namespace {

// The port the session's line is opened as.
int SessionPort() {
  return static_cast<int>(RoundToEven(Session().CommPort));
}

}  // namespace

bool CallerOnStandardStreams(const DoorSession& s) {
  return !s.IsLocal() && s.Line && s.Line->kind == LineKind::StandardStreams;
}

void OpenComm(const std::string& irqOption, const std::string& addressOption) {
  DoorSession& s = Session();
  const int port = SessionPort();
  const int irq = OptionValue(irqOption, 4);
  const int address = OptionValue(addressOption, 5);
  // A line named outright is set first: an address override then changes
  // the table alone and never opens the table's device (another node's
  // port on a board with many).
  if (s.Line) ComSetPortLine(port, s.Line);
  if (irq != 0 && address != 0 && ComSetAddress(port, address, irq) != 0) {
    PrintStartupMessage("Not able to set new IRQ and Address");
    throw StartupFailed{};
  }
  int base = 0, tableIrq = 0;
  if (!s.Line && ComGetAddress(port, base, tableIrq) == kComOk) {
    s.LineName = DevicePathFor(port, static_cast<std::uint16_t>(base));
    // UTF8 on a port the table maps: the table's device, translated.
    if (s.Utf8Line) {
      s.Line = DeviceLine(s.LineName);
      s.Line->utf8 = true;
      ComSetPortLine(port, s.Line);
    }
  }
  if (s.LockedSpeed != 0) s.LineSpeed = s.LockedSpeed;
  const bool sevenBits = s.DataBits == 7;
  // The line's service thread starts once the start-up's first output is on
  // the line (SendStartupOutput): made now, it would hold up that first byte
  // by as long again as the rest of the start-up.
  const int status =
      ComOpenServiceLater(port, ComSpeedCode(s.LineSpeed), sevenBits ? 2 : 0, 1, sevenBits ? 7 : 8);
  ComCtsFlowOn(port);
  if (status != 0) CommOpenFailed(status);
}

void SendStartupOutput() {
  if (Session().IsLocal()) return;
  if (const int status = ComFlush(SessionPort()); status != kComOk) CommOpenFailed(status);
}

void CommOpenFailed(int status) {
  const DoorSession& s = Session();
  const std::string& problem = ComOpenProblem(SessionPort());
  if (problem.empty()) StartupFailure("Error " + std::to_string(status) + " opening comm port");
  StartupFailure({"Error " + std::to_string(status) + " opening comm port",
                  (s.LineName.empty() ? std::string() : s.LineName + ": ") + problem});
}

}  // namespace hunchly
