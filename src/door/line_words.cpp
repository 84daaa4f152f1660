/*
 * Matches words against the forms that name a caller's line and records them in a LineWords, whose
 * one shared instance later tells whether the caller is on standard I/O.
 */
#include "door/line_words.h"

#include "drivers/ascii_text.h"

namespace hunchly {

LineWords& TypedLineWords() {
  static LineWords words;
  return words;
}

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
  // Tested before the push, so the first word decides even if it named no line: a good second word
  // then leaves `line` empty.
  if (words.named.empty()) words.line = line;
  words.named.push_back(word);
  return true;
}

bool CommandLineNamesStandardStreams() {
  const std::optional<CallerLine>& line = TypedLineWords().line;
  return line && line->kind == LineKind::StandardStreams;
}

}  // namespace hunchly
