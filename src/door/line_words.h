// The words of the command line that name the caller's line (PORT=, STDIO,
// SOCKET=, CONNECT=, UTF8). They are taken out of the command tail as typed,
// before anything else reads it: a device path keeps its case, and
// "/dev/ttyLOCAL0" holds no LOCAL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drivers/serial/caller_line.h"

namespace hunchly {

// The words of the command line that name the caller's line, as typed.
struct LineWords {
  std::vector<std::string> named;  // PORT=, STDIO, SOCKET=, CONNECT= words
  std::optional<CallerLine> line;  // the line the first of them names
  bool utf8 = false;
  bool local = false;  // LOCAL among the option words
  std::string bad;     // a line word that names no line, for OpenDoor to report
};

// The words SetCommandTail took from the command line (it starts them
// afresh).
LineWords& TypedLineWords();

// Takes one word of the command line if it names the caller's line; false
// for any other word.
bool TakeLineWord(const std::string& word, LineWords& words);

// Whether the command line puts the caller on standard I/O (STDIO, PORT=-).
bool CommandLineNamesStandardStreams();

}  // namespace hunchly
