#include "door/text_file.h"

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "drivers/console/console.h"
#include "drivers/dos/dos_file.h"

namespace hunchly {

namespace {

void SingleKeyPrompt(std::string_view prompt) {
  DoorSession& s = Session();
  s.SuppressLineEnd = 1;
  PrintLine(prompt, 0, 0, 14);
  InputLine("", 0, -1, 14);
}

bool StopsDisplay(const std::string& key) {
  return key == " " || key == "\x0b" || key == "\x18";
}

}  // namespace

void MorePrompt() {
  DoorSession& s = Session();
  SingleKeyPrompt("More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ");
  std::string answer = s.InputResult;
  for (char& c : answer)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (answer != "Y" && answer != "N" && answer != "C") answer = "Y";
  s.InputResult = answer;
  s.CommandResult = answer;
  EraseLine();
}

void PressAnyKeyPrompt() {
  SingleKeyPrompt("                         Press [@X0CANY KEY@X0E] to continue:");
  EraseLine();
}

void ShowTextFile(std::string_view name, int graphics, int page, int wait) {
  DoorSession& s = Session();
  const std::string plain(name);
  const std::string ansi = plain + "G.";
  const std::string& file = graphics == 1 && s.GraphicsMode == 1 && FileExists(ansi) ? ansi : plain;
  if (!FileExists(file)) {
    PrintLine(s.FileNotFoundText, 1, 1, 12);
  } else {
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(file));
    ConShowCursor(true);
    int counter = 0;
    for (const std::string& line : lines) {
      PrintCoded(line);
      NewLines(1);
      bool stop = false;
      if (RemoteKeyCount() > 0) stop = StopsDisplay(RemoteReadKey());
      int gotLocal = 0;
      const std::string local = PollLocalKey(gotLocal);
      if (gotLocal && StopsDisplay(local)) stop = true;
      if (stop) break;
      if (++counter == 24) {
        if (page == 0) {
          counter = 25;
        } else {
          MorePrompt();
          if (s.CommandResult == "N") break;
          counter = s.CommandResult == "C" ? 25 : 0;
        }
      }
    }
  }
  if (wait == 1) PressAnyKeyPrompt();
}

}  // namespace hunchly
