#include "util/menu_select.h"

#include <gmock/gmock.h>

#include "door/door_fixture.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/time_limits.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::HasSubstr;

class MenuTest : public DoorFixture {
 protected:
  const std::vector<std::string> items_{"", "1: Play", "2: Help", "3: Quit"};

  int Run(int graphics, const std::string& keys) {
    Session().GraphicsMode = static_cast<float>(graphics);
    keys_->Type(keys);
    return MenuSelect(items_, 1, 3, 3, 14, 0, 3);
  }
  // The row of item i: the three items start on row 1.
  static bool Highlighted(int item) {
    const std::string row = ScreenRow(item);
    const auto col = row.find(':') - 1;
    return AttrAt(item, static_cast<int>(col) + 1) == 0x30;
  }
  static std::string SelectionText() {
    const std::string row = ScreenRow(4);
    const std::string help = "Use + and - keys to scroll - Press ENTER to select";
    return row.substr(row.find(help) + help.size() + 2, 3);
  }
};

TEST_F(MenuTest, PlainTerminalTypesTheNumber) {
  EXPECT_EQ(Run(0, "4\r2\r"), 2);
  EXPECT_THAT(Screen(), HasSubstr("Type the number of your selection and press ENTER"));
  // The refused 4 stays on the help line; the 2 is asked for on the next line.
  EXPECT_THAT(ScreenRow(4), HasSubstr("ENTER 4"));
  EXPECT_EQ(ScreenRow(5).substr(0, 2), "2 ");
}

TEST_F(MenuTest, AnsiBarStartsOnTheFirstItem) {
  keys_->Type("\r");
  Session().GraphicsMode = 1;
  EXPECT_EQ(MenuSelect(items_, 1, 3, 3, 14, 0, 3), 1);
}

TEST_F(MenuTest, PlusAndMinusMoveTheBarAndWrap) {
  Session().GraphicsMode = 1;
  keys_->Type("+");
  int stage = 0;
  // The menu waits once its keys are used up: look at the screen then.
  clock_->SetOnWait([&] {
    if (stage == 0) {
      EXPECT_TRUE(Highlighted(2));
      EXPECT_FALSE(Highlighted(1));
      EXPECT_EQ(SelectionText(), "2  ");
      keys_->Type("--");  // back to 1, then round to 3
    } else if (stage == 1) {
      EXPECT_TRUE(Highlighted(3));
      EXPECT_FALSE(Highlighted(2));
      EXPECT_EQ(SelectionText(), "3  ");
      keys_->Type("\r");
    }
    ++stage;
  });
  EXPECT_EQ(MenuSelect(items_, 1, 3, 3, 14, 0, 3), 3);
  EXPECT_EQ(stage, 2);
}

TEST_F(MenuTest, DigitsAppendToTheSelectionText) {
  // "3" right away makes "13": no move, and Enter is ignored. Each backspace
  // takes one digit off, then "3" picks item 3.
  Session().GraphicsMode = 1;
  keys_->Type("3\r");
  int stage = 0;
  clock_->SetOnWait([&] {
    if (stage == 0) {
      EXPECT_EQ(SelectionText(), "13 ");
      EXPECT_TRUE(Highlighted(1));
      keys_->Type("\b");
    } else if (stage == 1) {
      EXPECT_EQ(SelectionText(), "1  ");
      keys_->Type("\b3");
    } else if (stage == 2) {
      EXPECT_EQ(SelectionText(), "3  ");
      EXPECT_TRUE(Highlighted(3));
      keys_->Type("\r");
    }
    ++stage;
  });
  EXPECT_EQ(MenuSelect(items_, 1, 3, 3, 14, 0, 3), 3);
  EXPECT_EQ(stage, 3);
}

TEST_F(MenuTest, TheSysopsCursorKeysMoveTheBar) {
  keys_->TypeKey(std::string("\0P", 2));  // down
  keys_->TypeKey(std::string("\0P", 2));
  keys_->TypeKey(std::string("\0H", 2));  // up
  EXPECT_EQ(Run(1, "\r"), 2);
}

TEST_F(MenuTest, IdleForTheInactivityLimitEndsTheDoor) {
  Session().GraphicsMode = 1;
  const int start = clock_->WholeSeconds();
  EXPECT_THROW(MenuSelect(items_, 1, 3, 3, 14, 0, 3), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Sorry, but your keyboard time has expired!"));
  // Three closing pauses of one second follow the time-out.
  EXPECT_EQ(clock_->WholeSeconds() - start, 300 + 3);
}

TEST_F(MenuTest, MovingTheBarRestartsTheInactivityClock) {
  Session().GraphicsMode = 1;
  clock_->SetLongestWait(1);  // the keys are typed at a chosen second
  const int start = clock_->WholeSeconds();
  bool typed = false;
  clock_->SetOnWait([&] {
    if (!typed && clock_->WholeSeconds() - start == 200) {
      keys_->Type("+");
      typed = true;
    }
  });
  EXPECT_THROW(MenuSelect(items_, 1, 3, 3, 14, 0, 3), SessionEnded);
  EXPECT_EQ(clock_->WholeSeconds() - start, 200 + 300 + 3);
}

TEST_F(MenuTest, ACallerOutOfTimeIsWarnedThenEnded) {
  Session().GraphicsMode = 1;
  StartSessionClock(2);
  const int start = clock_->WholeSeconds();
  // Keys now and then keep the inactivity limit away.
  clock_->SetOnWait([&] {
    if ((clock_->WholeSeconds() - start) % 50 == 0) keys_->Type("+");
  });
  EXPECT_THROW(MenuSelect(items_, 1, 3, 3, 14, 0, 3), SessionEnded);
  const std::string screen = Screen();
  EXPECT_THAT(screen, HasSubstr("You have 1 minute remaining."));
  EXPECT_THAT(screen, HasSubstr("Sorry, but your time is up!"));
  EXPECT_LE(clock_->WholeSeconds() - start, 2 * 60 + 5);
}

TEST_F(MenuTest, TheStatusLineKeepsItsClock) {
  Session().GraphicsMode = 1;
  clock_->SetLongestWait(1);  // the keys are typed at a chosen second
  const int start = clock_->WholeSeconds();
  std::string shownAtTwoMinutes;
  clock_->SetOnWait([&] {
    if (clock_->WholeSeconds() - start == 125 && shownAtTwoMinutes.empty()) {
      shownAtTwoMinutes = ScreenRow(23) + ScreenRow(24);
      keys_->Type("\r");
    }
  });
  EXPECT_EQ(MenuSelect(items_, 1, 3, 3, 14, 0, 3), 1);
  EXPECT_THAT(shownAtTwoMinutes, HasSubstr("12:02"));
  EXPECT_THAT(shownAtTwoMinutes, HasSubstr("Timeleft :  58"));
}

TEST_F(MenuTest, AvatarHasNoHelpTextButTheSameKeys) {
  EXPECT_EQ(Run(2, "+\r"), 2);
  EXPECT_THAT(Screen(), ::testing::Not(HasSubstr("Use + and -")));
}

}  // namespace
}  // namespace hunchly
