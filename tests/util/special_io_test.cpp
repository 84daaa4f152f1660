/*
 * Checks the coloured text, centring, input field and random number helpers by reading back the
 * emulated screen and session state that the fixture provides. Text is printed first, then
 * attributes, cursor row or columns are compared, so row numbers depend on the earlier prints
 * within the same test.
 */
#include "util/special_io.h"

#include <gmock/gmock.h>

#include "door/door_fixture.h"
#include "door/output.h"
#include "util/random.h"

namespace hunchly {
namespace {

using test::DoorFixture;

class SpecialIoTest : public DoorFixture {};

TEST_F(SpecialIoTest, RainbowCycle) {
  // Colours 9 to 14 form one loop, 9, 11, 10, 14, 12, 13 and back to 9; the rest map to
  // themselves.
  const int expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 14, 10, 13, 9, 12, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(RainbowNext(c), expected[c]) << c;
}

TEST_F(SpecialIoTest, RainbowTextColoursEachCharacter) {
  RainbowText("abc", 0, 1, 12);
  // The colour advances before each character, so starting from 12 the first letter shows 13.
  EXPECT_EQ(AttrAt(1, 1), 13);
  EXPECT_EQ(AttrAt(1, 2), 9);
  EXPECT_EQ(AttrAt(1, 3), 11);
  EXPECT_EQ(LocalCursorRow(), 2);
  RainbowText("xy", 0, 0, 7);
  EXPECT_EQ(AttrAt(2, 1), 7);
  EXPECT_EQ(AttrAt(2, 2), 7);
  // Empty text still ends its two lines, moving the cursor from row 2 to 4.
  RainbowText("", 0, 2, 12);
  EXPECT_EQ(LocalCursorRow(), 4);
}

TEST_F(SpecialIoTest, CentredRainbowIsCentredAsAWhole) {
  CenterNext(std::string(20, 'r'));
  RainbowText(std::string(20, 'r'), 0, 1, 12);
  EXPECT_EQ(ScreenRow(1).find('r'), 29u);
  EXPECT_EQ(ScreenRow(1).rfind('r'), 48u);
}

TEST_F(SpecialIoTest, PrintCodedLineHonoursAPendingCentre) {
  Session().CenterColumn = 30;
  std::string text = "@X0Ehi";
  PrintCodedLine(text, 1);
  // Column 30 becomes 29 leading spaces, written into the caller's string too.
  EXPECT_EQ(text, std::string(29, ' ') + "@X0Ehi");
  EXPECT_EQ(ScreenRow(1).substr(29, 2), "hi");
  EXPECT_EQ(Session().CenterColumn, 0);
}

TEST_F(SpecialIoTest, InputFieldTemplateStandsOverTheAnswer) {
  keys_->Type("42\r");
  InputField("Guess: ", 3, 0, 14);
  EXPECT_EQ(ScreenRow(1).substr(0, 11), "      (---)");
  EXPECT_EQ(ScreenRow(2).substr(0, 9), "Guess: 42");
  EXPECT_EQ(Session().InputResult, "42");
}

TEST_F(SpecialIoTest, RandomBetweenStaysInRangeAndCoversIt) {
  bool seen[11] = {};
  for (int i = 0; i < 2000; ++i) {
    // Draws repeat while the clock stands still, so it must move between them.
    clock_->Advance(0.37);
    const float n = RandomBetween(1, 10);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 10);
    ASSERT_EQ(n, static_cast<int>(n));
    seen[static_cast<int>(n)] = true;
  }
  for (int n = 1; n <= 10; ++n) EXPECT_TRUE(seen[n]) << n;
  EXPECT_EQ(RandomBetween(5, 5), 5);
  EXPECT_EQ(RandomBetween(1, 1000), RandomBetween(1, 1000));  // same clock tick
}

}  // namespace
}  // namespace hunchly
