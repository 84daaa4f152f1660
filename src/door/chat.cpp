#include "door/chat.h"

#include "door/door_session.h"
#include "door/output.h"
#include "door/time_limits.h"
#include "drivers/clock.h"

namespace hunchly {

namespace {

std::string HoursAndMinutes() {
  return TheClock().TimeText().substr(0, 5);
}

}  // namespace

void BeginChat(Chat& chat, int& maxLength) {
  DoorSession& s = Session();
  NewLines(3);
  PrintLine("Sysop started chat at " + HoursAndMinutes(), 0, 1, 15);
  NewLines(1);
  const std::string greeting = "Hello, " + s.UserName + ". This is " + s.SysopName + ". ";
  PrintLine(greeting, 0, 0, kSysopChatColor);

  chat.savedAnswer = s.InputResult;
  chat.savedMaxLength = maxLength;
  chat.savedCharset = s.InputCharset;
  s.InputResult = greeting;
  maxLength = 0;
  s.InputCharset = s.InputCharsetDefault;
  chat.active = true;
  chat.startSecond = TheClock().WholeSeconds();
}

void EndChat(Chat& chat, int& maxLength) {
  DoorSession& s = Session();
  chat.active = false;
  NewLines(3);
  PrintLine("Sysop ended chat at " + HoursAndMinutes(), 0, 1, 15);
  s.InputResult.clear();
  NewLines(2);
  s.InputCharset = chat.savedCharset;
  maxLength = chat.savedMaxLength;
  CreditChatTime(chat.startSecond);
  s.InputResult = chat.savedAnswer;
}

void ChatWrap() {
  DoorSession& s = Session();
  const auto blank = s.InputResult.rfind(' ');
  if (blank == std::string::npos) {
    s.InputResult.clear();
    NewLines(1);
    return;
  }
  // The line buffer starts at column 1, so the blank's place in it is its
  // column on the screen.
  EraseBackTo(static_cast<int>(blank) + 1);
  NewLines(1);
  s.InputResult = s.InputResult.substr(blank + 1);
  // Shown as typed: a word the caller typed is text, never a colour code or
  // a macro (it was echoed that way too).
  LocalPrint(s.InputResult, 0);
  RemoteSend(s.InputResult);
}

}  // namespace hunchly
