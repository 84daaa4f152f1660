// A local session on a test clock with a queued keyboard and the sysop's
// screen in video memory: what most tests of the kit start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/door_session.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/screen_layout.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/wait_point.h"
#include "support/queued_keyboard.h"

namespace hunchly::test {

// The session, console, type-ahead and time limits are reached through free functions and outlast
// a test, so SetUp resets them before it builds its own. A derived fixture must call this SetUp
// first.
class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSession();
    ConReset();
    ClearTypeAhead();
    ResetTimeLimits();
    ClearHangupForTests();
    clock_ = std::make_shared<TestClock>(CivilTime{2026, 12, 20, 12, 0, 0});
    clock_->SetWaitLimit(1000000);
    SetClock(clock_);
    auto keyboard = std::make_unique<QueuedKeyboard>();
    // The pointer is taken before ownership moves to SetKeyboard. It is borrowed, so keys_ must
    // not be used after another SetKeyboard call or after TearDown.
    keys_ = keyboard.get();
    SetKeyboard(std::move(keyboard));
    SetPendingKeysCheck(nullptr);
    SetBeforeWaitHook(nullptr);

    DoorSession& s = Session();
    s.HighStatusBar = 1;
    DefineKitWindows(true);
    s.ConsoleWindow = kCallerWindow;
    SetKitDefaults(s);
    // These follow SetKitDefaults so that the test's values stand. A speed of 1 marks a local
    // session.
    s.LineSpeed = 1;
    s.ForeColor = 7;
    s.UserName = "JOHN SMITH";
    s.FirstName = "JOHN";
    s.BoardName = "Test BBS";
    s.DoorName = "Hunchly1";
    s.DoorVersion = "V3.01";
    s.NodeNumber = 1;
    // The test clock is already in place, so the 60 minutes count from its noon.
    StartSessionClock(60);
  }

  void TearDown() override {
    SetKeyboard(nullptr);
    SetClock(nullptr);
  }

  // Row `row` (1-based) of the sysop's screen as text.
  static std::string ScreenRow(int row) {
    std::string text;
    // Video memory counts from 0. Each row comes back at full width, blanks included.
    for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(Video().Char(row - 1, c));
    return text;
  }
  static int AttrAt(int row, int column) { return Video().Attr(row - 1, column - 1); }
  static std::string Screen() {
    std::string all;
    // The newline after each row means that text wrapped over two rows is not found in one piece.
    for (int r = 1; r <= kScreenRows; ++r) all += ScreenRow(r) + "\n";
    return all;
  }

  std::shared_ptr<TestClock> clock_;
  QueuedKeyboard* keys_ = nullptr;
};

}  // namespace hunchly::test
