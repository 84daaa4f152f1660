// The sysop's chat with the caller: a mode of InputLine, kept in a Chat that
// lives in the running InputLine, so the same key polling, echo, inactivity
// limit, time warnings and sysop keys stay in force while both sides type.
#pragma once

#include <string>

namespace hunchly {

// Colour of the sysop's greeting and keys; the caller's keys are in InputColor.
constexpr int kSysopChatColor = 10;

struct Chat {
  bool active = false;
  bool startedByCall = false;  // InputLine was asked for a chat (5 line ends)
  int startSecond = 0;
  std::string savedAnswer;
  int savedMaxLength = 0;
  std::string savedCharset;
};

// Greets the caller and turns InputLine's answer into the chat line buffer;
// `maxLength` is InputLine's, lifted for the chat and put back by EndChat.
void BeginChat(Chat& chat, int& maxLength);
// Says goodbye, gives the chat minutes back and restores the answer.
void EndChat(Chat& chat, int& maxLength);
// The cursor has reached the margin: the last word goes on to a new line.
void ChatWrap();

}  // namespace hunchly
