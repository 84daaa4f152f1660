// Input from both keyboards, the carrier watch and the one timed wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hunchly {

int CarrierPresent();
int RemoteKeyCount();
std::string RemoteReadKey();
std::string RemoteKey();
void PauseSeconds(int seconds);
void InputLine(std::string_view prompt, int lineEnds, int maxLength, int color);
// What every wait for a key does on each pass, so that no prompt (the line
// input, the highlight-bar menu) holds a node past the caller's time or the
// inactivity limit: construction starts the inactivity clock.
class KeyWait {
 public:
  KeyWait();
  // Time left into TimeLeft, the warnings under 7 minutes, the time-up and
  // inactivity endings (both end the door).
  void CheckTime();
  // The status line redrawn when the clock's minute or the time left changed.
  void ShowClock();
  // An accepted key restarts the inactivity clock.
  void KeyTaken();
  // For the sysop keys, which may restart it too.
  int& LastActivity() { return lastActivity_; }
  // How long an idle prompt may sleep: what it shows and decides changes
  // only at the clock's next minute or at the inactivity limit. No time at
  // all once the minute has turned since CheckTime: that minute's warning or
  // ending must not wait for the one after it.
  double SecondsToNextCheck() const;

 private:
  int lastActivity_;
  int checkedMinute_ = -1;  // the clock's minute of the day at CheckTime
  std::string shownClock_;
  float shownTimeLeft_ = -1e9f;
};

// Byte 8, or DEL (127), which Linux terminals and most telnet clients send
// for the Backspace key.
bool IsBackspace(const std::string& key);
void EchoKey(const std::string& key);
void EraseLastChar(std::string& text);
// One local key without waiting; `gotKey` is 1 when there was one.
std::string PollLocalKey(int& gotKey);
std::string PollLocalKey();

// The local keyboard's typeahead: keys typed while nobody reads wait here.
// DrainLocalKeyboard moves what the terminal holds into it (run before every
// wait, so the terminal does not report ready for ever); keys past the limit
// are taken off the terminal all the same, dropped and counted.
inline constexpr std::size_t kTypeAheadLimit = 4096;
void DrainLocalKeyboard();
void ClearTypeAhead();
bool TypeAheadWaiting();
std::size_t TypeAheadCount();
std::uint64_t TypeAheadDropped();

}  // namespace hunchly
