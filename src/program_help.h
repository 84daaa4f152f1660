// --help and --version of the two programs. A sysop tries these first; the
// door would otherwise take "--help" for the name of its configuration file.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef HUNCHLY_VERSION
// Used only when the build defines no version of its own. A definition from the build must be a
// quoted string, since it is printed with %s.
#define HUNCHLY_VERSION "unknown"
#endif

namespace hunchly {

// The adjacent literals join into one string, so each line needs its own \n. It is printed with
// fputs, not as a format, so a percent sign would need no doubling.
inline constexpr const char* kDoorUsage =
    "usage: hunchly CONFIG [LOCAL|PCB121|PCB122|DOORSYS|WILDCAT|RBBS|DOOR32]\n"
    "               [IRQ=n ADDR=&Hxxx] [PS2] [LOCKED:speed] [NETWORK]\n"
    "               [PORT=device | STDIO | SOCKET=n | CONNECT=host:port] [UTF8]\n"
    "               [TIMEBACK=DROPFILE|MODUSER|DOORSYS42|LASTUS=path|NONE]\n"
    "\n"
    "Hunchly, a number-guessing BBS door played for minutes of BBS time.\n"
    "Start it in the door's data folder (configuration, help files, score\n"
    "table, logs); CONFIG is the door configuration file there.\n"
    "\n"
    "Option words (any case, any order):\n"
    "  LOCAL              no BBS: the person at the console types a name\n"
    "  PCB121, PCB122     PCBoard 12's PCBOARD.SYS, caller on COM1 or COM2\n"
    "  DOORSYS, WILDCAT, RBBS, DOOR32\n"
    "                     the drop file's kind (DOOR.SYS, CALLINFO.BBS,\n"
    "                     DORINFOn.DEF, DOOR32.SYS); otherwise its name says\n"
    "  IRQ=n ADDR=&Hxxx   the serial port's interrupt and address\n"
    "  PS2                a PS/2's serial port\n"
    "  LOCKED:speed       open the port at this speed whatever the drop file says\n"
    "  NETWORK            show the node number on the status line\n"
    "  PORT=device        the caller's line: a serial port, a pty, - (standard\n"
    "                     I/O), socket:n, tcp:host:port, utf8:device\n"
    "  STDIO              the caller is on standard input and output\n"
    "  SOCKET=n           the caller's telnet socket, inherited as descriptor n\n"
    "  CONNECT=host:port  connect to the BBS's TCP port and use it as the line\n"
    "  UTF8               the caller's terminal speaks UTF-8\n"
    "  TIMEBACK=DROPFILE|MODUSER|DOORSYS42|LASTUS=path|NONE\n"
    "                     where the caller's time goes back to the BBS\n"
    "\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "The sysop watches a node without a terminal of its own with hunchly-sysop.\n"
    "See hunchly(6).\n";

// Printed on standard output when asked for, and on standard error with exit status 2 when the
// sysop's client is not given exactly one argument.
inline constexpr const char* kSysopUsage =
    "usage: hunchly-sysop NODE | SOCKET\n"
    "\n"
    "Watches the Hunchly door running for node NODE (or listening on the socket\n"
    "at the path SOCKET) and types as its sysop. Ctrl-] detaches; the session\n"
    "goes on. Only a door of your own user (or root's) is shown: the socket's\n"
    "folder must be yours, mode 0700 and no link.\n"
    "\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "See hunchly-sysop(1).\n";

// True (with the text printed on standard output) when the first argument
// asks for the usage or the version.
inline bool ShowHelpOrVersion(int argc, char** argv, const char* program, const char* usage) {
  // Without an argument there is no word to compare, and strcmp must not be given the null pointer
  // that ends argv.
  if (argc < 2) return false;
  // Only the first argument counts, and its case matters: "CONFIG --help" returns false and goes
  // on to the program as ordinary arguments.
  const char* word = argv[1];
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
    // fputs adds no line end, but the usage text brings its own, so the \n that starts the next
    // printf leaves one blank line before the version.
    std::fputs(usage, stdout);
    std::printf("\n%s %s\n", program, HUNCHLY_VERSION);
    return true;
  }
  if (std::strcmp(word, "--version") == 0) {
    std::printf("%s %s\n", program, HUNCHLY_VERSION);
    return true;
  }
  // False means nothing was printed and the arguments are untouched; the program goes on to read
  // them itself. On true both programs leave with status 0.
  return false;
}

}  // namespace hunchly
