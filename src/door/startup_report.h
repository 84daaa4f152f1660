// What start-up tells and keeps for the sysop: the lines it printed (for
// main to show again once the screen is handed back), the error file for
// problems no screen shows, the notices for the status row, and when the
// local screen starts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hunchly {

// Thrown when start-up has printed its message and the program is to end
// (exit code 0, nothing written back).
struct StartupFailed {};

// Starts the report afresh for the command line the BBS gave (as typed),
// which every error file line names.
void BeginStartupReport(std::string commandLine);

// What start-up printed before it gave up, and in which colour, for main to
// repeat on the sysop's terminal once the screen has been handed back.
const std::vector<std::string>& StartupTranscript();
const std::vector<int>& StartupTranscriptColours();

// Forgets what was printed so far (a new start-up on the same command line).
void ClearStartupTranscript();

// Prints a start-up line in `color` and keeps it for main.
void PrintStartupLine(std::string_view text, int color);

// A notice for the sysop's status row once the screen is up, and for the
// error file at once.
void AddStartupNotice(const std::string& notice);

// Whether the caller is, or may be, on the door's standard streams: as the
// local screen was started, or before that as the command line has it (no
// LOCAL and no line of the caller's own: the streams are not the sysop's).
bool CallerMayBeOnStandardStreams();

// Where start-up problems go when no sysop's screen shows them, and what
// the caller is told then.
inline constexpr std::string_view kStartupErrorFile = "Hunchly.err";
inline constexpr std::string_view kCouldNotStart =
    "The door could not start. Please tell the sysop.";

// Reports what stopped the door before the game began (the lines and their
// colours), once the terminal has been handed back. With a sysop's screen
// (`sysopScreen`) the lines are shown there in their colours. Without one
// they go to the error file with the time, the node and the command line,
// and to standard error unless that is the caller's stream, and a caller on
// the standard streams is told kCouldNotStart.
void ReportStartupProblem(const std::vector<std::string>& lines, const std::vector<int>& colours,
                          bool sysopScreen);

// Start-up is over (the game has read its option lines, cleared the
// caller's screen and armed its trap): what stops the door from now on is no
// start-up problem. Start-up's last write, put off until the caller has seen
// the door answer, is made here (WriteStartingFigure).
void EndStartup();
bool StartupEnded();

// Shows on the sysop's status row what start-up noticed without stopping
// (an option word it does not know); main calls it at the first wait.
void ShowStartupNotices();

// A line in the error file, as start-up writes its problems there.
void AppendStartupProblem(std::string_view text);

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
// The same for a message of several lines.
[[noreturn]] void StartupFailure(const std::vector<std::string>& lines);

}  // namespace hunchly
