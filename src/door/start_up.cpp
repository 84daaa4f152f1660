#include "door/start_up.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "door/door_session.h"
#include "door/drop_file_fields.h"
#include "door/drop_files.h"
#include "door/local_logon.h"
#include "door/output.h"
#include "door/time_back.h"
#include "drivers/console/console.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_helpers.h"
#include "drivers/serial/com_driver.h"

namespace hunchly {

namespace {

std::string& RawTail() {
  static std::string tail;
  return tail;
}

std::string& PortWord() {
  static std::string port;
  return port;
}

// The words of the command line that name the caller's line, as typed.
struct LineWords {
  std::vector<std::string> named;  // PORT=, STDIO, SOCKET=, CONNECT= words
  std::string option;              // the device STDIO, SOCKET= or CONNECT= gives
  bool utf8 = false;
  std::string bad;  // a line word that names no line, for OpenDoor to report
};

LineWords& TypedLineWords() {
  static LineWords words;
  return words;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// HOST:PORT, the port 1-65535; the host as typed (a name, an IPv4 address,
// or an IPv6 one in brackets).
bool HostAndPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view port = text.substr(colon + 1);
  if (!AllDigits(port) || port.size() > 5) return false;
  const long number = std::stol(std::string(port));
  return number >= 1 && number <= 65535;
}

// Takes one word of the command line if it names the caller's line; false
// for any other word.
bool TakeLineWord(const std::string& word, LineWords& words) {
  const std::string upper = Upper(word);
  if (upper.rfind("PORT=", 0) == 0) {
    PortWord() = word.substr(5);
  } else if (upper == "STDIO") {
    words.option = "-";
  } else if (upper.rfind("SOCKET=", 0) == 0) {
    const std::string number = word.substr(7);
    if (!AllDigits(number) || number.size() > 9) words.bad = word;
    words.option = "socket:" + number;
  } else if (upper.rfind("CONNECT=", 0) == 0) {
    const std::string target = word.substr(8);
    if (!HostAndPort(target)) words.bad = word;
    words.option = "tcp:" + target;
  } else if (upper == "UTF8") {
    words.utf8 = true;
    return true;
  } else {
    return false;
  }
  words.named.push_back(word);
  return true;
}

std::optional<LineReader>& ConfigFile() {
  static std::optional<LineReader> file;
  return file;
}

std::function<void(bool)>& LocalScreenStart() {
  static std::function<void(bool)> start;
  return start;
}

std::vector<std::string>& Transcript() {
  static std::vector<std::string> lines;
  return lines;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Takes the word that starts at `p` (up to the next blank) out of `options`,
// together with that blank, and returns it.
std::string TakeWord(std::string& options, std::size_t p) {
  std::size_t end = options.find(' ', p);
  std::string word = options.substr(p, end == std::string::npos ? std::string::npos : end - p);
  options.erase(p, end == std::string::npos ? std::string::npos : end - p + 1);
  return word;
}

void PrintStartupLine(std::string_view text, int color) {
  LocalColor(color, 0);
  LocalPrint(text, 1);
  Transcript().emplace_back(text);
}

void UsageExample() {
  PrintStartupLine("Example: DOOR DOORCONF.CFG        (for local or remote use)", 14);
  PrintStartupLine("         DOOR DOORCONF.CFG LOCAL  (for local mode use)", 14);
}

}  // namespace

const std::vector<std::string>& StartupTranscript() {
  return Transcript();
}

bool CommandLineNamesStandardStreams() {
  return PortWord() == "-" || TypedLineWords().option == "-";
}

void SetLocalScreenStart(std::function<void(bool)> start) {
  LocalScreenStart() = std::move(start);
}

void StartLocalScreen(bool callerOnStandardStreams) {
  if (LocalScreenStart()) LocalScreenStart()(callerOnStandardStreams);
}

void PrintStartupMessage(std::string_view text) {
  LocalPrint(text, 1);
  Transcript().emplace_back(text);
}

void SetCommandTail(std::string tail) {
  // PORT= names a device path, which must keep its case and must not be
  // searched for option words ("/dev/ttyLOCAL0" is no LOCAL); so do the other
  // words naming the line ("CONNECT=bbs.local:2323") and TIMEBACK= (a
  // lastus.bbs path). They are taken out of the tail as typed before
  // anything else looks at it.
  PortWord().clear();
  ClearTimeBackWord();
  LineWords& words = TypedLineWords();
  words = LineWords{};
  std::string rest;
  std::size_t pos = 0;
  bool first = true;
  while (pos < tail.size()) {
    const std::size_t start = tail.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    std::size_t end = tail.find(' ', start);
    if (end == std::string::npos) end = tail.size();
    const std::string word = tail.substr(start, end - start);
    if (first || !(TakeLineWord(word, words) || TakeTimeBackWord(word))) {
      if (!rest.empty()) rest += ' ';
      rest += word;
    }
    first = false;
    pos = end;
  }
  RawTail() = rest;
}

std::string CutText(std::string_view text, int first, int last) {
  std::string result;
  if (first > 1) result = std::string(text.substr(0, static_cast<std::size_t>(first - 1)));
  if (last < static_cast<int>(text.size()) && last >= 0)
    result += text.substr(static_cast<std::size_t>(last));
  return result;
}

std::string TrimText(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

void StartupFailure(std::string_view message) {
  PrintStartupLine(message, 12);
  throw StartupFailed{};
}

LineReader& DoorConfigFile() {
  return *ConfigFile();
}

void CloseDoorConfigFile() {
  ConfigFile().reset();
}

void OpenDoor() {
  DoorSession& s = Session();
  Transcript().clear();
  s.VideoSegment = 0xB800;
  const bool high = s.HighStatusBar != 0;
  ConDefineWindow(1, 0, 1, 1, high ? 22 : 23, 80);
  ConDefineWindow(2, 0, high ? 23 : 24, 1, 25, 80);
  ConAnsiOn(1);
  ConAnsiOn(2);
  s.ConsoleWindow = 1;
  s.BbsType = "PCB14";
  s.PortDevice = PortWord();

  std::string tail = RawTail();
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size()
                                                                 : tail.find_first_not_of(' '));
  tail = Upper(tail);
  const std::size_t blank = tail.find(' ');
  const std::string name = tail.substr(0, blank);
  std::string options = blank == std::string::npos ? std::string() : tail.substr(blank + 1);

  if (name.empty()) {
    PrintStartupLine("No configuration file given!", 12);
    UsageExample();
    throw StartupFailed{};
  }
  if (name == "LOCAL") {
    PrintStartupLine("Must still include a configuration file for local mode use!", 12);
    UsageExample();
    throw StartupFailed{};
  }
  if (!FileExists(name)) StartupFailure("Configuration file ( " + name + " ) not found!");

  ConfigFile().emplace(name);
  LineReader& config = *ConfigFile();
  s.DropFilePath = config.ReadLine();
  s.BoardName = config.ReadLine();
  s.SysopFirstName = config.ReadLine();
  s.SysopLastName = config.ReadLine();

  // Names compared in capitals: BBSes on Linux write door.sys and door32.sys.
  const std::string path = Upper(s.DropFilePath);
  if (EndsWith(path, "PCBOARD.SYS")) s.BbsType = "PCB14";
  if (EndsWith(path, "DOOR.SYS")) s.BbsType = "DOORSYS";
  if (EndsWith(path, "CALLINFO.BBS")) s.BbsType = "WILDCAT";
  if (path.find("DORINFO") != std::string::npos) s.BbsType = "RBBS";
  if (EndsWith(path, "DOOR32.SYS")) s.BbsType = "DOOR32";

  const LineWords& words = TypedLineWords();
  if (!words.bad.empty()) StartupFailure("Option ( " + words.bad + " ) names no line!");
  if (words.named.size() > 1) {
    std::string named;
    for (const std::string& word : words.named) named += (named.empty() ? "" : " ") + word;
    StartupFailure("Only one line may be named ( " + named + " )!");
  }
  s.LineOption = words.option;
  s.Utf8Line = words.utf8;

  if (const auto p = options.find("IRQ="); p != std::string::npos)
    s.IrqOption = TakeWord(options, p);
  if (const auto p = options.find("ADDR=&H"); p != std::string::npos)
    s.AddressOption = TakeWord(options, p);
  if (const auto p = options.find("PS2"); p != std::string::npos) {
    ComUsePs2Table();
    options.erase(p, 3);
  }
  s.LockedSpeed = 0;
  if (const auto p = options.find("LOCKED:"); p != std::string::npos) {
    const std::string word = TakeWord(options, p);
    s.LockedSpeed = Int32Field(NumericValue(word.substr(7)), "LOCKED: option");
  }
  for (const char* kind : {"LOCAL", "PCB121", "PCB122", "DOORSYS", "RBBS", "WILDCAT", "DOOR32"}) {
    const auto p = options.find(kind);
    if (p == std::string::npos) continue;
    s.BbsType = kind;
    options.erase(p, std::string_view(kind).size());
  }
  ChooseTimeBack();
  if (ShareInstalled()) {
    s.NetworkMode = 1;
    SetShareRetry(5, 2);
  } else {
    s.NetworkMode = 0;
  }
  if (const auto p = options.find("NETWORK"); p != std::string::npos) {
    s.NetworkMode = 1;
    options.erase(p, 7);
  }

  SetKitDefaults(s);

  const std::string& kind = s.BbsType;
  if (kind == "LOCAL") {
    StartLocalScreen(false);
    LocalLogon();
  } else if (kind.rfind("PCB12", 0) == 0)
    ReadPcb12(s.IrqOption, s.AddressOption);
  else if (kind == "PCB14")
    ReadPcb14(s.IrqOption, s.AddressOption);
  else if (kind == "DOORSYS")
    ReadDoorSys(s.IrqOption, s.AddressOption);
  else if (kind == "RBBS")
    ReadDorinfo(s.IrqOption, s.AddressOption);
  else if (kind == "WILDCAT")
    ReadCallinfo(s.IrqOption, s.AddressOption);
  else if (kind == "DOOR32")
    ReadDoor32(s.IrqOption, s.AddressOption);
  s.AddedMinutes = 0;
  StartTimeBack();
}

}  // namespace hunchly
