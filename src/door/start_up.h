// Start-up: the command line, the door configuration file, the kind of drop
// file, the kit settings and the one reader (or local log-on).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/dos/dos_file.h"

namespace hunchly {

// Thrown when start-up has printed its message and the program is to end
// (exit code 0, nothing written back).
struct StartupFailed {};

// The command tail as the BBS gave it (arguments joined by blanks).
void SetCommandTail(std::string tail);

void OpenDoor();

// The configuration file, still open after its first four lines, for the
// game's option lines; the game closes it.
LineReader& DoorConfigFile();
void CloseDoorConfigFile();

std::string CutText(std::string_view text, int first, int last);
std::string TrimText(std::string_view text);

// What start-up printed before it gave up, for main to repeat on the
// sysop's terminal once the screen has been handed back.
const std::vector<std::string>& StartupTranscript();

// Whether the command line puts the caller on standard I/O (STDIO, PORT=-).
bool CommandLineNamesStandardStreams();

// Start-up calls `start` once it knows whether the caller is on the door's
// standard input and output, before the caller or the sysop sees anything:
// main opens the sysop's terminal view there, and only when those streams
// are not the caller's. Until then the local screen lives in memory.
void SetLocalScreenStart(std::function<void(bool callerOnStandardStreams)> start);
void StartLocalScreen(bool callerOnStandardStreams);

// Prints a start-up message in the current colour and keeps it for main.
void PrintStartupMessage(std::string_view text);

// Prints a start-up failure in light red and ends the program.
[[noreturn]] void StartupFailure(std::string_view message);

}  // namespace hunchly
