#include "door/close_door.h"

#include <gtest/gtest.h>

#include "door/session_end.h"
#include "door_fixture.h"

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

INSTANTIATE_TEST_SUITE_P(Goodbye, CloseDoorTest,
                         ::testing::Values(GoodbyeCase{true, 3}, GoodbyeCase{false, 0}),
                         [](const ::testing::TestParamInfo<GoodbyeCase>& c) {
                           return c.param.pauses ? "Pauses" : "NoPauses";
                         });

}  // namespace
}  // namespace hunchly::test
