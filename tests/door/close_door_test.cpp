#include "door/close_door.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/session_end.h"
#include "door_fixture.h"
#include "drivers/wait_point.h"
#include "support/queued_keyboard.h"

namespace hunchly::test {
namespace {

struct GoodbyeCase {
  bool pauses;
  double seconds;
};

class CloseDoorTest : public DoorFixture, public ::testing::WithParamInterface<GoodbyeCase> {
 protected:
  void TearDown() override {
    SetClosingPauses(true);
    DoorFixture::TearDown();
  }
};

TEST_P(CloseDoorTest, GoodbyePausesASecondBeforeEachDotUnlessTurnedOff) {
  Session().BbsType = "LOCAL";
  SetClosingPauses(GetParam().pauses);
  const double before = TheClock().SecondsSinceMidnight();
  EXPECT_THROW(CloseDoor(), SessionEnded);
  EXPECT_NEAR(TheClock().SecondsSinceMidnight() - before, GetParam().seconds, 0.5);
  EXPECT_NE(Screen().find("Closing Door . . . Click!"), std::string::npos) << Screen();
}

// The sysop's screen opens at the door's first wait (the before-wait hook
// does it). A caller gone before that wait, with no keyboard of the sysop's
// to pause for, still has that hook run before the goodbye, which then
// shows on the screen it opened and pauses for the sysop.
TEST_F(CloseDoorTest, ACallerGoneBeforeTheFirstWaitStillOpensTheSysopsScreen) {
  Session().BbsType = "LOCAL";
  Session().CarrierLost = 1;
  SetKeyboard(nullptr);
  std::vector<bool> goodbyeShown;
  SetBeforeWaitHook([&goodbyeShown] {
    goodbyeShown.push_back(Screen().find("Closing Door") != std::string::npos);
    SetKeyboard(std::make_unique<QueuedKeyboard>());  // the view, opened
  });
  const double before = TheClock().SecondsSinceMidnight();
  EXPECT_THROW(CloseDoor(), SessionEnded);
  ASSERT_FALSE(goodbyeShown.empty());
  EXPECT_FALSE(goodbyeShown.front());
  EXPECT_NEAR(TheClock().SecondsSinceMidnight() - before, 3, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Goodbye, CloseDoorTest,
                         ::testing::Values(GoodbyeCase{true, 3}, GoodbyeCase{false, 0}),
                         [](const ::testing::TestParamInfo<GoodbyeCase>& c) {
                           return c.param.pauses ? "Pauses" : "NoPauses";
                         });

}  // namespace
}  // namespace hunchly::test
