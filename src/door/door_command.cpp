#include "door/door_command.h"

#include "door/door_session.h"
#include "door/text_file.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_helpers.h"

namespace hunchly {

std::string ProperCase(std::string_view name) {
  std::string out = TrimBlanks(name);
  if (out.empty()) return out;
  out[0] = AsciiUpper(out[0]);
  for (std::size_t i = 1; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '.' || c == '\'' || c == ' ') {
      // The character after a separator is the one skipped: "j.k. brown"
      // gives "J.K. brown", the blank being what follows the second ".".
      if (i + 1 < out.size()) {
        out[i + 1] = AsciiUpper(out[i + 1]);
        ++i;
      }
    } else {
      out[i] = AsciiLower(c);
    }
  }
  return out;
}

void DoorCommand() {
  DoorSession& s = Session();
  s.CommandWord = AsciiUpper(s.CommandWord);
  const std::string& word = s.CommandWord;
  const std::string head = word.substr(0, 4);
  const std::string& arg = s.CommandArg;

  if (head == "LTRI") {
    const auto first = arg.find_first_not_of(' ');
    s.CommandResult = first == std::string::npos ? std::string() : arg.substr(first);
  } else if (head == "RTRI") {
    const auto last = arg.find_last_not_of(' ');
    s.CommandResult = last == std::string::npos ? std::string() : arg.substr(0, last + 1);
  } else if (head == "UPPE") {
    s.CommandResult = AsciiUpper(arg);
  } else if (head == "LOWE") {
    s.CommandResult = AsciiLower(arg);
  } else if (head == "DAYO") {
    s.CommandResult = NumberText(static_cast<std::int32_t>(DayOfWeek()));
  } else if (head == "MORE") {
    MorePrompt();
  } else if (head == "PRES") {
    PressAnyKeyPrompt();
  } else if (head == "EXIS") {
    // Any failed search means there is no such file: a name in a folder
    // that does not exist (DOS error 3) is not a file that exists.
    s.CommandResult = FindFirst(arg, 63) == 0 ? "Y" : "N";
  } else if (head == "NAME") {
    // An empty name leaves the last answer as it was.
    if (arg.find_first_not_of(' ') == std::string::npos) return;
    s.CommandResult = ProperCase(arg);
  } else if (head == "CODE") {
    std::string text = arg;
    StrXorKey(text, s.TimeCheck);
    s.CommandResult = text;
  } else if (word.substr(0, 11) == "REVERSECHAR") {
    std::string text = arg;
    StrReverse(text);
    s.CommandResult = text;
  } else if (word.substr(0, 10) == "REVERSEBIT") {
    std::string text = arg;
    StrXorByte(text, 255);
    s.CommandResult = text;
  }
}

}  // namespace hunchly
