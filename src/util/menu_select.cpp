#include "util/menu_select.h"

#include <cmath>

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
      result = static_cast<int>(std::trunc(NumericValue(s.InputResult)));
      if (result < 1 || result > count) result = 0;
    }
  } else {
    auto inRange = [&](double v) { return v >= 1 && v <= count; };
    std::string pending, second;
    bool paired = false;
    while (result == 0) {
      std::string key = PollLocalKey();
      if (RemoteKeyCount() > 0) key = RemoteReadKey();
      if (key.empty()) {
        // Nothing here changes with the time: the minute bounds the sleep.
        WaitForActivity(SecondsToNextWholeMinute());
        continue;
      }
      if (!paired) {
        pending = key;
        second.clear();
        paired = true;
      } else {
        second = key;
        paired = false;
      }
      if (pending == "\r" || pending == "\n") {
        const double value = NumericValue(selection);
        if (inRange(value))
          result = static_cast<int>(value);
        else
          paired = false;
      }
      const double digit = NumericValue(pending);
      if (pending == "0" || (digit > 0 && digit < 10)) {
        if (selection.size() < 2) selection += pending;
        showSelection(selection + "  ");
        paired = false;
        const double value = NumericValue(selection);
        if (inRange(value)) menu.MoveTo(static_cast<int>(value));
      }
      if (pending == "\b") {
        showSelection(selection);
        EraseLastChar(selection);
        // Taken like a digit, so the key after it is a key of its own: left
        // paired, the backspace would be acted on again in place of the
        // digit typed next ("3", backspace, "3" must pick item 3).
        paired = false;
        const double value = NumericValue(selection);
        if (inRange(value)) menu.MoveTo(static_cast<int>(value));
      }
      const auto step = [&](int delta) {
        menu.MoveTo(menu.current() + delta);
        paired = false;
        selection = std::to_string(menu.current());
        showSelection(selection + "  ");
      };
      if (pending + second == s.MenuUpKey || pending == s.MenuUpKey) step(+1);
      if (pending + second == s.MenuDownKey || pending == s.MenuDownKey) step(-1);
    }
    int row = helpRow, column = 1;
    GotoRowCol(row, column);
    NewLines(1);
  }
  ConShowCursor(true);
  return result;
}

}  // namespace hunchly
