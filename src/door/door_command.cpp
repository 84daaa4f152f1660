#include "door/door_command.h"

#include "door/door_session.h"
#include "door/text_file.h"

namespace hunchly {

std::string ProperCase(std::string_view name) {
  const auto first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::string out(name.substr(first, name.find_last_not_of(' ') - first + 1));
  auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (isLower(out[0])) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  for (std::size_t i = 1; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '.' || c == '\'' || c == ' ') {
      // The character after a separator is the one skipped: "j.k. brown"
      // gives "J.K. brown", the blank being what follows the second ".".
      if (i + 1 < out.size()) {
        if (isLower(out[i + 1])) out[i + 1] = static_cast<char>(out[i + 1] - 'a' + 'A');
        ++i;
      }
    } else if (isUpper(c)) {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

void DoorCommand() {
  DoorSession& s = Session();
  for (char& c : s.CommandWord)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (s.CommandWord.substr(0, 4) == "NAME") {
    // An empty name leaves the last answer as it was.
    if (s.CommandArg.find_first_not_of(' ') == std::string::npos) return;
    s.CommandResult = ProperCase(s.CommandArg);
  } else if (s.CommandWord.substr(0, 4) == "MORE") {
    MorePrompt();
  } else if (s.CommandWord.substr(0, 4) == "PRES") {
    PressAnyKeyPrompt();
  }
}

}  // namespace hunchly
