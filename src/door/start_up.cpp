#include "door/start_up.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "door/door_config_file.h"
#include "door/door_session.h"
#include "door/drop_file_fields.h"
#include "door/drop_files.h"
#include "door/line_words.h"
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

// The command tail less the line words, as typed; SetCommandTail sets it.
std::string& RawTail() {
  static std::string tail;
  return tail;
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

constexpr OptionWord kOptionWords[] = {
    {"IRQ=", true, [](OptionState& o, const std::string& w) { o.session.IrqOption = w; }},
    {"ADDR=&H", true, [](OptionState& o, const std::string& w) { o.session.AddressOption = w; }},
    {"PS2", false, [](OptionState&, const std::string&) { ComUsePs2Table(); }},
    {"LOCKED:", true,
     [](OptionState& o, const std::string& w) {
       o.session.LockedSpeed = Int32Field(NumericValue(w.substr(7)), "LOCKED: option");
     }},
    {"NETWORK", false, [](OptionState& o, const std::string&) { o.network = true; }},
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
    const DropFileKind* kind = FindDropFileKind(word);
    if (const OptionWord* option = FindOptionWord(word))
      option->take(state, word);
    else if (kind && kind->optionWord)
      state.kinds.push_back(word);
    else
      unknown.push_back(word);
  }
  // Several kind words: the one latest in the kinds' order wins, wherever
  // each stood on the command line.
  for (const DropFileKind& kind : DropFileKinds())
    if (kind.optionWord &&
        std::find(state.kinds.begin(), state.kinds.end(), kind.word) != state.kinds.end())
      s.BbsType = std::string(kind.word);
  if (ShareInstalled()) {
    s.NetworkMode = 1;
    SetShareRetry(5, 2);
  } else {
    s.NetworkMode = 0;
  }
  if (state.network) s.NetworkMode = 1;
  return unknown;
}

void UsageExample() {
  PrintStartupLine("Example: DOOR DOORCONF.CFG        (for local or remote use)", 14);
  PrintStartupLine("         DOOR DOORCONF.CFG LOCAL  (for local mode use)", 14);
}

}  // namespace

void SetCommandTail(std::string tail) {
  // PORT= names a device path, which must keep its case and must not be
  // searched for option words ("/dev/ttyLOCAL0" is no LOCAL); so do the other
  // words naming the line ("CONNECT=bbs.local:2323") and TIMEBACK= (a
  // lastus.bbs path). They are taken out of
  // the tail as typed before anything else looks at it.
  BeginStartupReport(tail);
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

void OpenDoor() {
  DoorSession& s = Session();
  ClearStartupTranscript();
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
  // Opened at once, not looked for first: the name is in capitals, and a
  // folder that holds it in small letters is read through for each look.
  // Only an open that fails asks whether the file is there at all.
  LineReader* opened = nullptr;
  try {
    opened = &OpenDoorConfigFile(name);
  } catch (const RuntimeError&) {
    if (!FileExists(name)) StartupFailure("Configuration file ( " + name + " ) not found!");
    throw;
  }
  LineReader& config = *opened;
  s.DropFilePath = config.ReadLine();
  s.BoardName = config.ReadLine();
  s.SysopFirstName = config.ReadLine();
  s.SysopLastName = config.ReadLine();

  s.BbsType = std::string(KindForPath(AsciiUpper(s.DropFilePath)));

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
    AddStartupNotice("Option ( " + word + " ) is not known and was ignored.");
  }
  // The kind is known (a kind word may have chosen it).
  OweStartingFigure();
  ChooseTimeBack();

  SetKitDefaults(s);

  if (const DropFileKind* kind = FindDropFileKind(s.BbsType))
    kind->read(s.IrqOption, s.AddressOption);
  s.AddedMinutes = 0;
  StartTimeBack();
}

}  // namespace hunchly
