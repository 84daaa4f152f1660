#include "door/startup_report.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "door/door_session.h"
#include "door/line_words.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "door/time_back.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

namespace {

// What start-up has said and knows about where it stands, from the
// command line on; BeginStartupReport starts it afresh.
struct StartupRecord {
  std::string commandLine;  // as the BBS gave it, for the error file
  std::vector<std::string> transcript;
  std::vector<int> colours;              // each transcript line's colour
  bool screenStarted = false;            // the local screen has been started,
  bool callerOnStandardStreams = false;  // with the caller on stdin/stdout
  bool ended = false;                    // the game has taken over
  std::vector<std::string> notices;      // for the sysop once the screen is up
};

StartupRecord& Record() {
  static StartupRecord record;
  return record;
}

std::function<void(bool)>& LocalScreenStart() {
  static std::function<void(bool)> start;
  return start;
}

void Keep(std::string_view text, int colour) {
  Record().transcript.emplace_back(text);
  Record().colours.push_back(colour);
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

}  // namespace

void BeginStartupReport(std::string commandLine) {
  Record() = StartupRecord{};
  Record().commandLine = std::move(commandLine);
}

void ClearStartupTranscript() {
  Record().transcript.clear();
  Record().colours.clear();
}

void PrintStartupLine(std::string_view text, int color) {
  LocalColor(color, 0);
  LocalPrint(text, 1);
  Keep(text, color);
}

void AddStartupNotice(const std::string& notice) {
  AppendToErrorFile(notice);
  Record().notices.push_back(notice);
}

const std::vector<std::string>& StartupTranscript() {
  return Record().transcript;
}

const std::vector<int>& StartupTranscriptColours() {
  return Record().colours;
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
  WriteStartingFigure();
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

void StartupFailure(std::string_view message) {
  PrintStartupLine(message, 12);
  throw StartupFailed{};
}

void StartupFailure(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) PrintStartupLine(line, 12);
  throw StartupFailed{};
}

}  // namespace hunchly
