/*
 * Checks how numbers become text and text becomes numbers. The printing checks pass floats,
 * doubles and 32-bit integers through the text functions and look at sign column, digits kept and
 * exponent form. The reading checks give NumericValue strings that are numbers only in part or not
 * at all.
 */
#include "drivers/dos/basic_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace hunchly {
namespace {

TEST(NumberText, RealsPrintLikeThePrintStatement) {
  // A float keeps seven digits: 9999999 still prints whole, while 10000000 needs eight and becomes
  // 1E+07.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {42.0f, " 42"},
      {-1.0f, "-1"},
      {7.5f, " 7.5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1500.0f, " 1500"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {1.0f / 3.0f, " .3333333"},
      {2.5e-3f, " .0025"},
      {123456.7f, " 123456.7"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

TEST(NumberText, DoublesKeepSixteenDigits) {
  EXPECT_EQ(NumberText(2700.0), " 2700");
  EXPECT_EQ(NumberText(123456789012.0), " 123456789012");
  EXPECT_EQ(NumberText(0.1), " .1");
  // A double marks its exponent with D, where a float uses E.
  EXPECT_EQ(NumberText(1e20), " 1D+20");
  EXPECT_EQ(NumberText(-3.0), "-3");
}

TEST(NumberText, IntegersAndItems) {
  EXPECT_EQ(NumberText(std::int32_t{2400}), " 2400");
  EXPECT_EQ(NumberText(std::int32_t{-7}), "-7");
  EXPECT_EQ(ItemNumberText(std::int32_t{2400}), " 2400 ");
  EXPECT_EQ(ItemNumberText(-1.0f), "-1 ");
  EXPECT_EQ(DigitsText(22.0), "22");
  EXPECT_EQ(DigitsText(-1.0), "-1");
}

TEST(NumericValue, ReadsTheLongestNumericPrefix) {
  // &HFFFF gives -1 because four hex digits are taken as a signed 16-bit value. Leading spaces are
  // skipped but a tab is not, so a tab before 5 gives 0. An exponent without digits is dropped:
  // 1E+ gives 1.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"42", 42},    {"   42", 42},  {"42abc", 42},    {"abc", 0},   {"", 0},        {" ", 0},
      {"-5", -5},    {"+5", 5},      {"7.0", 7},       {"7.5", 7.5}, {".5", 0.5},    {"1E3", 1000},
      {"1e3", 1000}, {"2D2", 200},   {"1E", 1},        {"1E+", 1},   {"5 6", 5},     {"&H7", 7},
      {"&h1F", 31},  {"&HFFFF", -1}, {"&H2E8", 744},   {"&HZ", 0},   {"  &H10", 16}, {"0100", 100},
      {"-", 0},      {"1,2,3", 1},   {"12-01-26", 12}, {"\t5", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
}

TEST(NumericValue, OverlongExponentReadsAsZeroNotInfinity) {
  EXPECT_EQ(NumericValue("1E999"), 0.0);
}

}  // namespace
}  // namespace hunchly
