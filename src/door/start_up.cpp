#include "door/start_up.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "door/door_session.h"
#include "door/drop_file_fields.h"
#include "door/drop_files.h"
#include "door/local_logon.h"
#include "door/output.h"
#include "door/screen_layout.h"
#include "door/sysop_keys.h"
#include "door/time_back.h"
#include "drivers/ascii_text.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_helpers.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/serial/com_driver.h"

namespace hunchly {

namespace {

// The words of the command line that name the caller's line, as typed.
struct LineWords {
  std::vector<std::string> named;  // PORT=, STDIO, SOCKET=, CONNECT= words
  std::optional<CallerLine> line;  // the line the first of them names
  bool utf8 = false;
  bool local = false;  // LOCAL among the option words
  std::string bad;     // a line word that names no line, for OpenDoor to report
};

std::string Upper(std::string_view text) {
  return AsciiUpper(text);
}

// Takes one word of the command line if it names the caller's line; false
// for any other word.
bool TakeLineWord(const std::string& word, LineWords& words) {
  const std::string upper = AsciiUpper(word);
  std::optional<CallerLine> line;
  if (upper.rfind("PORT=", 0) == 0) {
    line = ParseDeviceText(word.substr(5));
  } else if (upper == "STDIO") {
    line = StandardStreamsLine();
  } else if (upper.rfind("SOCKET=", 0) == 0) {
    line = SocketLineFrom(word.substr(7));
  } else if (upper.rfind("CONNECT=", 0) == 0) {
    line = TcpLine(word.substr(8));
  } else if (upper == "UTF8") {
    words.utf8 = true;
    return true;
  } else {
    return false;
  }
  if (!line) words.bad = word;
  if (words.named.empty()) words.line = line;
  words.named.push_back(word);
  return true;
}

std::function<void(bool)>& LocalScreenStart() {
  static std::function<void(bool)> start;
  return start;
}

// What start-up has said and knows about where it stands, from the
// command line on; SetCommandTail starts it afresh.
struct StartupRecord {
  std::string commandLine;  // as the BBS gave it, for the error file
  std::vector<std::string> transcript;
  std::vector<int> colours;              // each transcript line's colour
  bool screenStarted = false;            // the local screen has been started,
  bool callerOnStandardStreams = false;  // with the caller on stdin/stdout
  bool ended = false;                    // the game has taken over
  std::vector<std::string> notices;      // for the sysop once the screen is up
};

// Everything start-up keeps, from the command line to the session's end.
// SetCommandTail starts it afresh; the configuration file stays open for
// the game's option lines until CloseDoorConfigFile.
struct StartUpState {
  std::string rawTail;  // the command tail less the line words, as typed
  LineWords lineWords;
  std::optional<LineReader> configFile;
  StartupRecord record;
};

StartUpState& StartUp() {
  static StartUpState state;
  return state;
}

std::string& RawTail() {
  return StartUp().rawTail;
}

LineWords& TypedLineWords() {
  return StartUp().lineWords;
}

std::optional<LineReader>& ConfigFile() {
  return StartUp().configFile;
}

StartupRecord& Record() {
  return StartUp().record;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void Keep(std::string_view text, int colour) {
  Record().transcript.emplace_back(text);
  Record().colours.push_back(colour);
}

void PrintStartupLine(std::string_view text, int color) {
  LocalColor(color, 0);
  LocalPrint(text, 1);
  Keep(text, color);
}

// The option words after the configuration file's name. Each is a whole
// word: "/dev/ttyLOCAL0" or "NOLOCAL" holds no LOCAL. A word is either
// exactly `text`, or `text` followed by its value when `value` is set.
struct OptionState {
  DoorSession& session;
  std::vector<std::string> kinds;  // kind words found, in any order
  bool network = false;
};

struct OptionWord {
  std::string_view text;
  bool value;
  void (*take)(OptionState& state, const std::string& word);
};

constexpr std::string_view kKindWords[] = {"LOCAL", "PCB121",  "PCB122", "DOORSYS",
                                           "RBBS",  "WILDCAT", "DOOR32"};

void TakeKind(OptionState& state, const std::string& word) {
  state.kinds.push_back(word);
}

constexpr OptionWord kOptionWords[] = {
    {"IRQ=", true, [](OptionState& o, const std::string& w) { o.session.IrqOption = w; }},
    {"ADDR=&H", true, [](OptionState& o, const std::string& w) { o.session.AddressOption = w; }},
    {"PS2", false, [](OptionState&, const std::string&) { ComUsePs2Table(); }},
    {"LOCKED:", true,
     [](OptionState& o, const std::string& w) {
       o.session.LockedSpeed = Int32Field(NumericValue(w.substr(7)), "LOCKED: option");
     }},
    {"NETWORK", false, [](OptionState& o, const std::string&) { o.network = true; }},
    {"LOCAL", false, TakeKind},
    {"PCB121", false, TakeKind},
    {"PCB122", false, TakeKind},
    {"DOORSYS", false, TakeKind},
    {"RBBS", false, TakeKind},
    {"WILDCAT", false, TakeKind},
    {"DOOR32", false, TakeKind},
};

const OptionWord* FindOptionWord(std::string_view word) {
  for (const OptionWord& option : kOptionWords)
    if (option.value ? word.starts_with(option.text) : word == option.text) return &option;
  return nullptr;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    words.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// Applies the option words of `options` (in capitals); returns those that
// are no option, to be reported and otherwise ignored.
std::vector<std::string> TakeOptionWords(const std::string& options, DoorSession& s) {
  OptionState state{s, {}, false};
  s.LockedSpeed = 0;
  std::vector<std::string> unknown;
  for (const std::string& word : Words(options)) {
    if (const OptionWord* option = FindOptionWord(word))
      option->take(state, word);
    else
      unknown.push_back(word);
  }
  // Several kind words: the last in the documented order wins, wherever
  // each stood on the command line.
  for (std::string_view kind : kKindWords)
    if (std::find(state.kinds.begin(), state.kinds.end(), kind) != state.kinds.end())
      s.BbsType = std::string(kind);
  if (ShareInstalled()) {
    s.NetworkMode = 1;
    SetShareRetry(5, 2);
  } else {
    s.NetworkMode = 0;
  }
  if (state.network) s.NetworkMode = 1;
  return unknown;
}

// A line of the error file for a start-up problem: when, which node (once
// the drop file has said), and how the door was started.
std::string ErrorFileLine(std::string_view text) {
  const DoorSession& s = Session();
  const std::string node = s.NodeNumber >= 1 && s.NodeNumber < 1e6f
                               ? "node " + std::to_string(static_cast<int>(s.NodeNumber))
                               : std::string("node not known");
  return "Start-up on " + TheClock().DateText() + " at " + TheClock().TimeText() + ", " + node +
         ", command line \"" + Record().commandLine + "\": " + std::string(text);
}

void AppendToErrorFile(std::string_view text) {
  // The error file is the sysop's; a folder that takes no file must not
  // turn a problem report into another problem.
  try {
    AppendLine(kStartupErrorFile, ErrorFileLine(text));
  } catch (const RuntimeError&) {
  }
}

bool SameFile(int a, int b) {
  struct stat first, second;
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The ANSI colour of a PC colour 0-15, as a terminal shows it.
std::string ColourSequence(int colour) {
  constexpr int kAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  return std::string("\x1b[") + (colour > 7 ? "1;" : "0;") +
         std::to_string(30 + kAnsi[colour & 7]) + "m";
}

void UsageExample() {
  PrintStartupLine("Example: DOOR DOORCONF.CFG        (for local or remote use)", 14);
  PrintStartupLine("         DOOR DOORCONF.CFG LOCAL  (for local mode use)", 14);
}

}  // namespace

const std::vector<std::string>& StartupTranscript() {
  return Record().transcript;
}

const std::vector<int>& StartupTranscriptColours() {
  return Record().colours;
}

bool CommandLineNamesStandardStreams() {
  const std::optional<CallerLine>& line = TypedLineWords().line;
  return line && line->kind == LineKind::StandardStreams;
}

bool CallerMayBeOnStandardStreams() {
  const StartupRecord& record = Record();
  if (record.screenStarted) return record.callerOnStandardStreams;
  // No BBS starts a door without its configuration: a bare "hunchly" is
  // the sysop trying it at a shell, who is shown how to start it.
  if (record.commandLine.find_first_not_of(' ') == std::string::npos) return false;
  // Nothing has said where the caller is: the door's standard streams are
  // the sysop's only when the sysop started it by hand (LOCAL) or the caller
  // was named on a line of its own.
  const LineWords& words = TypedLineWords();
  if (words.line) return words.line->kind == LineKind::StandardStreams;
  return !words.local;
}

void EndStartup() {
  Record().ended = true;
}

bool StartupEnded() {
  return Record().ended;
}

void ShowStartupNotices() {
  for (const std::string& notice : Record().notices) SysopNotice(notice);
  Record().notices.clear();
}

void AppendStartupProblem(std::string_view text) {
  AppendToErrorFile(text);
}

void SetLocalScreenStart(std::function<void(bool)> start) {
  LocalScreenStart() = std::move(start);
}

void StartLocalScreen(bool callerOnStandardStreams) {
  Record().screenStarted = true;
  Record().callerOnStandardStreams = callerOnStandardStreams;
  if (LocalScreenStart()) LocalScreenStart()(callerOnStandardStreams);
}

void PrintStartupMessage(std::string_view text) {
  LocalPrint(text, 1);
  Keep(text, ConGetAttr(1) & 0x0F);
}

void ReportStartupProblem(const std::vector<std::string>& lines, const std::vector<int>& colours,
                          bool sysopScreen) {
  if (lines.empty()) return;
  const auto colourOf = [&](std::size_t i) { return i < colours.size() ? colours[i] : 7; };
  if (sysopScreen) {
    // The screen has been handed back by now: the lines stay on the
    // terminal, in the colours the door gave them.
    const bool coloured = ::isatty(STDOUT_FILENO) == 1;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
      out += (coloured ? ColourSequence(colourOf(i)) : "") + lines[i] +
             (coloured ? "\x1b[0m" : "") + "\n";
    WriteAll(STDOUT_FILENO, out);
    return;
  }
  // After start-up the game's trap has written the error file and told the
  // caller already.
  const bool startup = !StartupEnded();
  if (startup)
    for (const std::string& line : lines) AppendToErrorFile(line);
  const bool caller = CallerMayBeOnStandardStreams();
  // Standard error may be the caller's stream too (a BBS that gives the
  // door one socket or pty for all three); the report is for the sysop.
  if (!caller || !SameFile(STDOUT_FILENO, STDERR_FILENO)) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    WriteAll(STDERR_FILENO, out);
  }
  if (caller && startup) {
    // A terminal that still turns LF into CR LF (the door never got to set
    // it raw) gets LF alone, so the caller sees one line end either way.
    termios mode{};
    const bool cooked = ::tcgetattr(STDOUT_FILENO, &mode) == 0 && (mode.c_oflag & OPOST) != 0 &&
                        (mode.c_oflag & ONLCR) != 0;
    WriteAll(STDOUT_FILENO, std::string(kCouldNotStart) + (cooked ? "\n" : "\r\n"));
  }
}

void SetCommandTail(std::string tail) {
  // PORT= names a device path, which must keep its case and must not be
  // searched for option words ("/dev/ttyLOCAL0" is no LOCAL); so do the other
  // words naming the line ("CONNECT=bbs.local:2323") and TIMEBACK= (a
  // lastus.bbs path). They are taken out of
  // the tail as typed before anything else looks at it.
  StartUp() = StartUpState{};
  ClearTimeBackWord();
  Record().commandLine = tail;
  LineWords& words = TypedLineWords();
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
    if (AsciiUpper(word) == "LOCAL") words.local = true;  // the first word too: a bare LOCAL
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

void StartupFailure(std::string_view message) {
  PrintStartupLine(message, 12);
  throw StartupFailed{};
}

void StartupFailure(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) PrintStartupLine(line, 12);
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
  Record().transcript.clear();
  Record().colours.clear();
  s.VideoSegment = 0xB800;
  DefineKitWindows(s.HighStatusBar != 0);
  s.ConsoleWindow = kCallerWindow;
  s.BbsType = "PCB14";

  std::string tail = RawTail();
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size()
                                                                 : tail.find_first_not_of(' '));
  tail = AsciiUpper(tail);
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
  s.NamedLine = words.line;
  s.NamedLineWord = words.named.empty() ? std::string() : words.named.front();
  s.Utf8Line = words.utf8;

  for (const std::string& word : TakeOptionWords(options, s)) {
    const std::string notice = "Option ( " + word + " ) is not known and was ignored.";
    AppendToErrorFile(notice);
    Record().notices.push_back(notice);
  }
  ChooseTimeBack();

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
