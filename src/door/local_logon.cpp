/*
 * Fills the session by asking at the local console, where no drop file supplies a caller.
 * LocalLogon sets fixed values and clears the screen, then asks for the name and the graphics
 * choice. Each answer is read key by key, split at its commas and asked for again if it holds more
 * than one item. The session clock starts only after both answers, so typing them costs no session
 * time.
 */
#include "door/local_logon.h"

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "door/start_up.h"
#include "door/time_limits.h"
#include "drivers/ascii_text.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

// The run time's plain console INPUT: echo on the local screen, backspace,
// Enter ends. No time limit and no caller's line: nobody else is on.
std::string ReadConsoleLine() {
  std::string line;
  for (;;) {
    const std::string key = PollLocalKey();
    if (key.empty()) {
      WaitForActivity(60);
      continue;
    }
    // Extended keys arrive as two characters, a zero first, and have no place in the text.
    if (key.size() != 1) continue;
    const char c = key[0];
    if (c == '\r' || c == '\n') {
      LocalPrint("", 1);
      return line;
    }
    if (c == '\b') {
      if (!line.empty()) {
        line.pop_back();
        LocalPrint("\b \b", 0);
      }
      continue;
    }
    // Without the cast, bytes from 128 up could count as negative where char is signed, and be
    // dropped as control characters.
    if (static_cast<unsigned char>(c) < 32) continue;
    line += c;
    LocalPrint(key, 0);
  }
}

// Asks until the reply is a single item, as INPUT does.
std::string AskOneItem(std::string_view prompt, int color) {
  for (;;) {
    LocalColor(color, 0);
    LocalPrint(std::string(prompt) + "? ", 0);
    const std::vector<std::string> items = ReplyItems(ReadConsoleLine());
    // Enter alone gives one empty item, so an empty answer is accepted and not asked again.
    if (items.size() <= 1) return items.empty() ? std::string() : items[0];
    LocalPrint("Redo from start", 1);
  }
}

}  // namespace

std::vector<std::string> ReplyItems(std::string_view reply) {
  std::vector<std::string> items;
  std::size_t i = 0;
  for (;;) {
    while (i < reply.size() && reply[i] == ' ') ++i;
    std::string item;
    if (i < reply.size() && reply[i] == '"') {
      const std::size_t close = reply.find('"', i + 1);
      // Commas inside quotes belong to the item, and text between the closing quote and the next
      // comma is skipped: "Roe, Ann" x, 5 gives Roe, Ann and 5. An unclosed quote runs to the end.
      item = std::string(reply.substr(
          i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
      i = close == std::string_view::npos ? reply.size() : close + 1;
      while (i < reply.size() && reply[i] != ',') ++i;
    } else {
      const std::size_t comma = reply.find(',', i);
      item = std::string(
          reply.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
      while (!item.empty() && item.back() == ' ') item.pop_back();
      i = comma == std::string_view::npos ? reply.size() : comma;
    }
    items.push_back(item);
    // A comma at the very end still yields a last empty item: "a," gives two.
    if (i >= reply.size()) break;
    ++i;  // the comma
  }
  return items;
}

void LocalLogon() {
  DoorSession& s = Session();
  // Without a terminal nobody could ever answer the questions below.
  if (!HasLocalKeyboard()) StartupFailure("Local mode needs the sysop's terminal to type on!");
  s.DataBits = 8;
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
  s.LineSpeed = 1;
  s.ByteLimit = 999;
  ConClear(1);
  ConClear(2);
  LocalLocate(1, 1);

  s.UserName = AsciiUpper(AskOneItem("Please enter your full complete name", 14));
  const auto p = s.UserName.find(' ');
  if (p != std::string::npos) {
    s.FirstName = s.UserName.substr(0, p);
    s.LastName = s.UserName.substr(p + 1);
  } else {
    s.FirstName = s.UserName;
  }
  const std::string graphics = AskOneItem("Do you want ANSI graphics (Y/N)", 10);
  s.GraphicsMode = !graphics.empty() && (graphics[0] == 'Y' || graphics[0] == 'y') ? 1 : 0;

  s.DropMinutesLeft = 500;
  s.CommPort = 0;
  StartSessionClock(500);
  s.LocalSound = -1;
  s.CallerAlarm = -1;
  s.DisplayFlag = 0;
  s.PrinterFlag = 0;
  s.NodeNumber = 1;
  s.RemoteOnly = 0;
  s.ForeColor = 7;
}

}  // namespace hunchly
