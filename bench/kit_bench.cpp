// kit_bench exists only for measuring the door kit on its own, without the
// game: it is run as a Linux BBS runs a door, with the caller's pty as its
// terminal, standard input and output (the kit's PORT=- line), and does what
// every door does through the kit's own calls:
//
//   kit_bench DROPFILE
//
// reads the drop file (DOOR.SYS or DOOR32.SYS), prints 20 coloured lines with PrintLine;
// with BENCH_BULK=bytes in the environment it then prints that many bytes of
// text with PrintLine in texts of BENCH_CHUNK bytes (default 80): lines of
// the letters A to Z repeated, each 80 bytes with its CR LF, followed by
// CR LF "@@BULKEND@@" CR LF; then it asks "Enter a line: " with InputLine
// (echoed, at most BENCH_MAXLEN characters, default 78), shows CR LF
// "You typed: ", the line and CR LF, and ends through CloseDoor without the
// goodbye's pauses (the drop file is written back as by the door).
#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/close_door.h"
#include "door/door_session.h"
#include "door/drop_files.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/start_up.h"
#include "drivers/console/console.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/serial/com_driver.h"
#include "drivers/wait_point.h"

namespace {

using namespace hunchly;

constexpr long kLineBytes = 80;

void OnHangup(int) {
  SignalHangup();
}

// A whole number from the environment, `fallback` when unset; false when set
// to anything but a number from `low` to `high`.
bool EnvNumber(const char* name, long fallback, long low, long high, long& value) {
  const char* text = std::getenv(name);
  value = fallback;
  if (text == nullptr) return true;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "kit_bench: %s must be a whole number from %ld to %ld, not \"%s\"\n", name,
                 low, high, text);
    return false;
  }
  return true;
}

// Byte `i` of the bulk stream: lines of 78 letters A to Z (again from A on
// each line) and CR LF.
char BulkByte(long i) {
  const long column = i % kLineBytes;
  if (column == kLineBytes - 2) return '\r';
  if (column == kLineBytes - 1) return '\n';
  return static_cast<char>('A' + column % 26);
}

void OpenSession(const std::string& dropFile, bool door32) {
  DoorSession& s = Session();
  s.HighStatusBar = 1;
  ConDefineWindow(1, 0, 1, 1, 22, 80);
  ConDefineWindow(2, 0, 23, 1, 25, 80);
  ConAnsiOn(1);
  ConAnsiOn(2);
  s.ConsoleWindow = 1;
  s.DropFilePath = dropFile;
  s.BoardName = "Kit bench";
  s.BbsType = door32 ? "DOOR32" : "DOORSYS";
  s.NamedLine = StandardStreamsLine();
  SetKitDefaults(s);
  if (door32)
    ReadDoor32("", "");
  else
    ReadDoorSys("", "");
  s.DoorName = "kit_bench";
  s.DoorVersion = "1";
}

void Run(long bulk, long chunk, long maxLength) {
  for (int i = 1; i <= 20; ++i) {
    // Foregrounds 1 to 15 and round again; white on blue in the middle.
    const int fore = (i - 1) % 15 + 1;
    PrintLine("Line " + std::to_string(i) + " of 20: @X1F coloured text @X07 through PrintLine", 0,
              1, fore);
  }
  if (bulk >= 0) {
    std::string text;
    for (long sent = 0; sent < bulk; sent += static_cast<long>(text.size())) {
      text.clear();
      for (long i = sent; i < bulk && i < sent + chunk; ++i) text += BulkByte(i);
      PrintLine(text, 0, 0, KeepColor);
    }
    // PrintLine would take "@@" as nothing: the end mark goes out as it is.
    NewLines(1);
    RemoteSend("@@BULKEND@@");
    LocalPrint("@@BULKEND@@", 0);
    NewLines(1);
  }
  InputLine("Enter a line: ", 0, static_cast<int>(maxLength), 14);
  const std::string typed = Session().InputResult;
  NewLines(1);
  PrintLine("You typed: ", 0, 0, 15);
  // What the caller typed is shown as typed, not read for colour codes or
  // macros.
  RemoteSend(typed);
  LocalPrint(typed, 0);
  NewLines(1);
  CloseDoor();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DROPFILE (DOOR.SYS or DOOR32.SYS)\n", argv[0]);
    return 2;
  }
  std::string base = argv[1];
  base = base.substr(base.find_last_of('/') + 1);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const bool door32 = base == "DOOR32.SYS";
  if (base != "DOOR.SYS" && !door32) {
    std::fprintf(stderr, "kit_bench: %s is not a DOOR.SYS or DOOR32.SYS drop file\n", argv[1]);
    return 2;
  }
  long bulk = -1, chunk = 0, maxLength = 0;
  if (!EnvNumber("BENCH_BULK", -1, 0, LONG_MAX / 2, bulk) ||
      !EnvNumber("BENCH_CHUNK", kLineBytes, 1, 32767, chunk) ||
      !EnvNumber("BENCH_MAXLEN", 78, 1, 32767, maxLength))
    return 2;

  WakeWaiter();  // the waker exists before the handler can use it
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction hangup {};
  hangup.sa_handler = OnHangup;
  ::sigemptyset(&hangup.sa_mask);
  ::sigaction(SIGHUP, &hangup, nullptr);
  SetClosingPauses(false);

  int code = 0;
  try {
    OpenSession(argv[1], door32);
    Run(bulk, chunk, maxLength);
  } catch (const SessionEnded&) {
  } catch (const StartupFailed&) {
    for (const std::string& line : StartupTranscript())
      std::fprintf(stderr, "kit_bench: %s\n", line.c_str());
    code = 1;
  } catch (const RuntimeError& error) {
    std::fprintf(stderr, "kit_bench: run-time error %d: %s %s\n", error.number,
                 RuntimeErrorText(error.number).c_str(), error.where.c_str());
    code = 1;
  }
  ComCleanup();
  return code;
}
