#include "door/close_door.h"

#include <gtest/gtest.h>

#include "door/session_end.h"
#include "door_fixture.h"

namespace hunchly::test {
namespace {

class CloseDoorTest : public DoorFixture {
 protected:
  void TearDown() override {
    SetClosingPauses(true);
    DoorFixture::TearDown();
  }
};

TEST_F(CloseDoorTest, GoodbyePausesASecondBeforeEachDotUnlessTurnedOff) {
  struct Case {
    bool pauses;
    double seconds;
  };
  for (const Case c : {Case{true, 3}, Case{false, 0}}) {
    SCOPED_TRACE(c.pauses ? "pauses" : "no pauses");
    SetUp();
    Session().BbsType = "LOCAL";
    SetClosingPauses(c.pauses);
    const double before = TheClock().SecondsSinceMidnight();
    EXPECT_THROW(CloseDoor(), SessionEnded);
    EXPECT_NEAR(TheClock().SecondsSinceMidnight() - before, c.seconds, 0.5);
    EXPECT_NE(Screen().find("Closing Door . . . Click!"), std::string::npos) << Screen();
  }
}

}  // namespace
}  // namespace hunchly::test
