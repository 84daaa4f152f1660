#include "door/input.h"

#include <cstdint>
#include <deque>

#include "door/chat.h"
#include "door/close_door.h"
#include "door/door_session.h"
#include "door/hangup.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/key_map.h"
#include "drivers/console/local_devices.h"
#include "drivers/serial/com_driver.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

int Port() {
  return static_cast<int>(Session().CommPort);
}

// Keys typed while nobody reads (during a pause, a display) wait here, as in
// the PC's keyboard buffer; taking them off the terminal at each wait keeps
// its descriptor from reporting ready for ever. Like that buffer it is
// bounded: a key held down, or a side console pasting megabytes, costs the
// keys past the limit (counted), never the door's memory.
struct TypeAheadBuffer {
  std::deque<std::string> keys;
  std::uint64_t dropped = 0;
};

// What input keeps from one read to the next; ClearTypeAhead starts it afresh.
struct InputState {
  TypeAheadBuffer typeAhead;
  // Set while the caller's last byte was a CR, whose LF or NUL is still to come.
  bool afterRemoteCr = false;
};

InputState& Input() {
  static InputState state;
  return state;
}

TypeAheadBuffer& TypeAhead() {
  return Input().typeAhead;
}

bool& AfterRemoteCr() {
  return Input().afterRemoteCr;
}

int SecondsSince(int start) {
  int elapsed = TheClock().WholeSeconds() - start;
  if (elapsed < 0) elapsed += 86400;
  return elapsed;
}

bool IsExtended(const std::string& key) {
  return key.size() == 2 && key[0] == '\0';
}

}  // namespace

void DrainLocalKeyboard() {
  TypeAheadBuffer& buffer = TypeAhead();
  for (std::string key = LocalKeyboard().Poll(); !key.empty(); key = LocalKeyboard().Poll()) {
    if (buffer.keys.size() < kTypeAheadLimit)
      buffer.keys.push_back(std::move(key));
    else
      ++buffer.dropped;
  }
}

void ClearTypeAhead() {
  Input() = InputState{};
}

bool TypeAheadWaiting() {
  return !TypeAhead().keys.empty();
}

std::size_t TypeAheadCount() {
  return TypeAhead().keys.size();
}

std::uint64_t TypeAheadDropped() {
  return TypeAhead().dropped;
}

std::string PollLocalKey(int& gotKey) {
  std::string key;
  std::deque<std::string>& waiting = TypeAhead().keys;
  if (!waiting.empty()) {
    key = std::move(waiting.front());
    waiting.pop_front();
  } else {
    key = LocalKeyboard().Poll();
  }
  gotKey = key.empty() ? 0 : 1;
  return key;
}

std::string PollLocalKey() {
  int got = 0;
  return PollLocalKey(got);
}

int CarrierPresent() {
  if (Session().IsLocal()) return 1;
  if (HangupSignalled()) return 0;
  ModemBits bits;
  if (ComModemBits(Port(), bits) != 0) return 0;
  return bits.dcd;
}

int RemoteKeyCount() {
  if (Session().IsLocal()) return 0;
  if (!CarrierPresent()) CarrierLossSequence();
  int waiting = 0;
  ComRxCount(Port(), waiting);
  return waiting;
}

std::string RemoteReadKey() {
  if (Session().IsLocal()) return {};
  if (!CarrierPresent()) CarrierLossSequence();
  for (;;) {
    int waiting = 0;
    ComRxCount(Port(), waiting);
    if (waiting < 1) return {};
    std::string key = ComRead(Port(), 1);
    if (key.empty()) return key;
    // Terminals on a raw line (no telnet layer to fold it) send Enter as
    // CR LF or CR NUL: the byte after the CR is part of the same key, or
    // the LF would be read as a typed character by the next prompt.
    bool& afterCr = AfterRemoteCr();
    const bool endOfEnter = afterCr && (key[0] == '\n' || key[0] == '\0');
    afterCr = key[0] == '\r';
    if (!endOfEnter) return key;
  }
}

std::string RemoteKey() {
  if (Session().IsLocal()) return {};
  if (RemoteKeyCount() > 0) return RemoteReadKey();
  return {};
}

void PauseSeconds(int seconds) {
  Clock& clock = TheClock();
  int target = clock.WholeSeconds() + seconds;
  if (target >= 86400) target -= 86400;
  // A pause that crosses midnight ends when the clock wraps to 0.
  const bool crossesMidnight = target < clock.WholeSeconds();
  for (;;) {
    const int now = clock.WholeSeconds();
    if (crossesMidnight ? !(target < now) : !(now < target)) break;
    if (!CarrierPresent()) CarrierLossSequence();
    if (EndHurried()) break;
    WaitForActivity(SecondsToNextWholeSecond(), false);
  }
}

KeyWait::KeyWait() : lastActivity_(TheClock().WholeSeconds()) {}

namespace {

int MinuteOfDay(const CivilTime& t) {
  return t.hour * 60 + t.minute;
}

}  // namespace

void KeyWait::CheckTime() {
  checkedMinute_ = MinuteOfDay(TheClock().Now());
  DoorSession& s = Session();
  const int left = MinutesLeft();
  s.TimeLeft = static_cast<float>(left);
  if (left < 7) TimeWarnings(left);

  if (SecondsSince(lastActivity_) >= static_cast<int>(s.InputTimeout)) {
    PrintLine("Sorry, but your keyboard time has expired!", 1, 1, 12);
    CloseDoor();
  }
}

void KeyWait::ShowClock() {
  DoorSession& s = Session();
  const std::string clockText = TheClock().TimeText().substr(0, 5);
  if (clockText != shownClock_ || s.TimeLeft != shownTimeLeft_) {
    shownClock_ = clockText;
    shownTimeLeft_ = s.TimeLeft;
    DrawStatusLine();
  }
}

void KeyWait::KeyTaken() {
  lastActivity_ = TheClock().WholeSeconds();
}

double KeyWait::SecondsToNextCheck() const {
  if (MinuteOfDay(TheClock().Now()) != checkedMinute_) return 0;
  return SecondsToPromptCheck(lastActivity_, static_cast<int>(Session().InputTimeout));
}

bool IsBackspace(const std::string& key) {
  return key == "\b" || key == "\x7f";
}

namespace {

// The caller's echo goes out first and the sysop's screen, drawn at the next
// wait in any case, takes it after: the caller does not wait for the console
// driver. With the carrier gone the sysop's screen shows it first, before
// RemoteSend tells of the loss, as it always has.
void EchoOnBothSides(std::string_view echo) {
  if (!Session().IsLocal() && CarrierPresent()) {
    RemoteSend(echo);
    LocalPrint(echo, 0);
    return;
  }
  LocalPrint(echo, 0);
  RemoteSend(echo);
}

}  // namespace

void EchoKey(const std::string& key) {
  EchoOnBothSides(key);
}

void EraseLastChar(std::string& text) {
  if (text.empty()) return;
  text.pop_back();
  EchoOnBothSides("\b \b");
}

void InputLine(std::string_view prompt, int lineEnds, int maxLength, int color) {
  DoorSession& s = Session();
  KeyWait wait;
  Chat chat;

  auto showPrompt = [&] {
    PrintLine(prompt, 0, 0, color);
    if (lineEnds > 0) NewLines(lineEnds);
    PrintLine(s.InputResult, 0, 0, static_cast<int>(s.InputColor));
    const std::string sequence =
        ColorSequence(static_cast<int>(s.InputColor), static_cast<int>(s.BackColor));
    LocalColor(static_cast<int>(s.InputColor), static_cast<int>(s.BackColor));
    RemoteSend(sequence);
  };
  auto finish = [&] {
    if (s.SuppressLineEnd == 0)
      NewLines(1);
    else
      s.SuppressLineEnd = 0;
  };

  if (lineEnds == 5) {
    chat.startedByCall = true;
    BeginChat(chat, maxLength);
  } else {
    s.InputResult.clear();
    showPrompt();
  }

  for (;;) {
    wait.CheckTime();

    if (chat.active && LocalCursorColumn() == 79) {
      ChatWrap();
      continue;
    }

    wait.ShowClock();

    int gotLocal = 0;
    std::string key = PollLocalKey(gotLocal);
    const bool fromCaller = !gotLocal;
    if (gotLocal) {
      if (key == ExtendedKeyText(kF10ScanCode) && !chat.active) {
        BeginChat(chat, maxLength);
        continue;
      }
      if (IsExtended(key)) {
        SysopKey(key, wait.LastActivity());
        continue;
      }
      if (chat.active && key == "\x1b") {
        EndChat(chat, maxLength);
        if (chat.startedByCall) return;
        showPrompt();
        continue;
      }
    } else {
      key = RemoteKey();
    }

    if (key.empty()) {
      WaitForActivity(wait.SecondsToNextCheck());
      continue;
    }
    if (key[0] == '\r') {
      if (chat.active) {
        s.InputResult.clear();
        NewLines(1);
        continue;
      }
      finish();
      return;
    }
    if (IsBackspace(key)) {
      EraseLastChar(s.InputResult);
      continue;
    }
    if (s.InputCharset.find(key[0]) == std::string::npos) continue;
    if (maxLength == -1) {
      s.InputResult = key;
      EchoKey(key);
      finish();
      return;
    }
    if (maxLength > 0 && static_cast<int>(s.InputResult.size()) >= maxLength) continue;
    if (chat.active) {
      const int fore = fromCaller ? static_cast<int>(s.InputColor) : kSysopChatColor;
      RemoteSend(ColorSequence(fore, static_cast<int>(s.BackColor)));
    }
    s.InputResult += key;
    wait.KeyTaken();
    EchoKey(key);
  }
}

}  // namespace hunchly
