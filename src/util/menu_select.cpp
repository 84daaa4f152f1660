#include "util/menu_select.h"

#include <cstdint>
#include <optional>

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "drivers/console/console.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/wait_point.h"
#include "util/special_io.h"

namespace hunchly {

namespace {

struct Position {
  int row = 1, column = 1;
};

class Menu {
 public:
  Menu(const std::vector<std::string>& items, int itemColor, int count, int barFore, int barBack)
      : items_(items),
        itemColor_(itemColor),
        count_(count),
        barFore_(barFore),
        barBack_(barBack),
        positions_(static_cast<std::size_t>(count + 1)) {}

  void Place(int i, Position p) { positions_[static_cast<std::size_t>(i)] = p; }

  // Un-highlights the current item and highlights `next` (wrapping).
  void MoveTo(int next) {
    if (Session().GraphicsMode == 0) return;
    if (current_ >= 1 && current_ <= count_) {
      Position& p = positions_[static_cast<std::size_t>(current_)];
      GotoRowCol(p.row, p.column);
      PrintLine(items_[static_cast<std::size_t>(current_)], 0, 0, itemColor_);
    }
    current_ = next;
    if (current_ == 0) current_ = count_;
    if (current_ > count_) current_ = 1;
    Position& p = positions_[static_cast<std::size_t>(current_)];
    GotoRowCol(p.row, p.column);
    PrintCodedLine(AnsiColor(barFore_, barBack_) +
                       StripCodes(items_[static_cast<std::size_t>(current_)]) + "\x1b[0m",
                   1);
  }

  int current() const { return current_; }
  void SetCurrent(int c) { current_ = c; }

 private:
  const std::vector<std::string>& items_;
  int itemColor_, count_, barFore_, barBack_;
  std::vector<Position> positions_;
  int current_ = 1;
};

// What a key does in the highlight-bar menu.
enum class MenuAction : std::uint8_t { kNone, kEnter, kDigit, kBackspace, kNext, kPrevious };

// Reads keys for the bar. ANSI terminals send the cursor keys as ESC [ A /
// ESC [ B, or ESC O A / ESC O B in application mode, and many other keys as
// escape sequences too: a sequence is read to its final byte and, unless it
// is up or down, dropped whole, so the key typed after it is a key of its
// own. A byte that cannot belong to a sequence ends it unfinished and is
// then taken by itself (an ESC typed alone costs nothing but the ESC).
class MenuKeys {
 public:
  MenuAction Take(const std::string& key) {
    const DoorSession& s = Session();
    if (key.size() == 1) {
      const auto byte = static_cast<unsigned char>(key[0]);
      if (state_ != State::kKey) {
        const std::optional<MenuAction> action = InSequence(byte);
        if (action) return *action;
      }
      if (byte == 0x1B) {
        state_ = State::kEscape;
        return MenuAction::kNone;
      }
    } else {
      state_ = State::kKey;  // a local extended key is whole
    }
    if (key == "\r" || key == "\n") return MenuAction::kEnter;
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return MenuAction::kDigit;
    if (IsBackspace(key)) return MenuAction::kBackspace;
    // The sysop's own cursor keys come as extended keys.
    if (key == s.MenuUpKey || key == std::string("\0P", 2)) return MenuAction::kNext;
    if (key == s.MenuDownKey || key == std::string("\0H", 2)) return MenuAction::kPrevious;
    return MenuAction::kNone;
  }

 private:
  enum class State : std::uint8_t { kKey, kEscape, kControlSequence, kSingleShift };

  // The action of a byte inside a sequence, or nothing when the byte ended
  // the sequence unfinished and is a key of its own.
  std::optional<MenuAction> InSequence(unsigned char byte) {
    const bool final = byte >= 0x40 && byte <= 0x7E;
    switch (state_) {
      case State::kEscape:
        if (byte == '[' || byte == 'O') {
          state_ = byte == '[' ? State::kControlSequence : State::kSingleShift;
          plain_ = true;
          return MenuAction::kNone;
        }
        break;
      case State::kControlSequence:
      case State::kSingleShift:
        // Parameters and intermediates (some terminals send a modifier in
        // a single-shift key too: ESC O 2 P).
        if (byte >= 0x20 && byte <= 0x3F) {
          plain_ = false;
          return MenuAction::kNone;
        }
        if (final) return Finish(byte);
        break;
      case State::kKey:
        break;
    }
    state_ = State::kKey;
    return std::nullopt;
  }

  MenuAction Finish(unsigned char byte) {
    state_ = State::kKey;
    // Cursor keys with a modifier (ESC [ 1 ; 2 A) are not the bar's keys.
    if (plain_ && byte == 'A') return MenuAction::kPrevious;
    if (plain_ && byte == 'B') return MenuAction::kNext;
    return MenuAction::kNone;
  }

  State state_ = State::kKey;
  bool plain_ = true;  // no parameter bytes in the sequence so far
};

}  // namespace

int MenuSelect(const std::vector<std::string>& items, int centre, int itemColor, int count,
               int helpColor, int barFore, int barBack) {
  DoorSession& s = Session();
  const int inputColor = static_cast<int>(s.InputColor);
  ConShowCursor(false);
  Menu menu(items, itemColor, count, barFore, barBack);
  for (int i = 1; i <= count; ++i) {
    const std::string& item = items[static_cast<std::size_t>(i)];
    if (centre == 1) CenterNext(item);
    menu.Place(i, {LocalCursorRow(), s.CenterColumn > 0 ? static_cast<int>(s.CenterColumn) : 1});
    PrintLine(item, 0, 1, itemColor);
  }

  const std::string help = s.GraphicsMode == 1   ? s.MenuScrollHelp
                           : s.GraphicsMode == 0 ? s.MenuNumberHelp
                                                 : std::string();
  if (centre == 1) CenterNext(help);
  const int helpRow = LocalCursorRow();
  const int helpColumn = static_cast<int>(help.size()) + static_cast<int>(s.CenterColumn) + 2;
  PrintLine(help + " ", 0, 0, helpColor);

  std::string selection = "1";
  auto showSelection = [&](const std::string& text) {
    int row = helpRow, column = helpColumn;
    GotoRowCol(row, column);
    PrintLine(text, 0, 0, inputColor);
  };
  if (s.GraphicsMode == 1) {
    showSelection("1  ");
    menu.SetCurrent(0);
    menu.MoveTo(1);
  }

  int result = 0;
  if (s.GraphicsMode == 0) {
    while (result == 0) {
      InputLine("", 0, 2, inputColor);
      // Toward zero, as the conversion goes (two characters at most: always
      // in range).
      result = static_cast<int>(NumericValue(s.InputResult));
      if (result < 1 || result > count) result = 0;
    }
  } else {
    auto inRange = [&](double v) { return v >= 1 && v <= count; };
    // The same watch as a line input: the caller's time, the inactivity
    // limit and the status line's clock.
    KeyWait wait;
    MenuKeys keys;
    while (result == 0) {
      wait.CheckTime();
      wait.ShowClock();
      std::string key = PollLocalKey();
      if (RemoteKeyCount() > 0) key = RemoteReadKey();
      if (key.empty()) {
        WaitForActivity(wait.SecondsToNextCheck());
        continue;
      }
      const auto step = [&](int delta) {
        menu.MoveTo(menu.current() + delta);
        selection = std::to_string(menu.current());
        showSelection(selection + "  ");
        wait.KeyTaken();
      };
      switch (keys.Take(key)) {
        case MenuAction::kEnter:
          if (const double value = NumericValue(selection); inRange(value))
            result = static_cast<int>(value);
          break;
        case MenuAction::kDigit: {
          if (selection.size() < 2) selection += key;
          showSelection(selection + "  ");
          wait.KeyTaken();
          const double value = NumericValue(selection);
          if (inRange(value)) menu.MoveTo(static_cast<int>(value));
          break;
        }
        case MenuAction::kBackspace: {
          showSelection(selection);
          EraseLastChar(selection);
          const double value = NumericValue(selection);
          if (inRange(value)) menu.MoveTo(static_cast<int>(value));
          break;
        }
        case MenuAction::kNext:
          step(+1);
          break;
        case MenuAction::kPrevious:
          step(-1);
          break;
        case MenuAction::kNone:
          break;
      }
    }
    int row = helpRow, column = 1;
    GotoRowCol(row, column);
    NewLines(1);
  }
  ConShowCursor(true);
  return result;
}

}  // namespace hunchly
