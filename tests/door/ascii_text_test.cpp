#include "drivers/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hunchly {
namespace {

// Bytes above 127 are code page 437 letters in names and must pass through
// untouched; <cctype> under some locale would change them.
TEST(AsciiText, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper("john o'brien-2 \x82\x9a"), "JOHN O'BRIEN-2 \x82\x9a");
  EXPECT_EQ(AsciiLower("JOHN [Z] @\x90"), "john [z] @\x90");
  EXPECT_EQ(AsciiUpper('`'), '`');
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower('['), '[');
}

TEST(AsciiText, AllDigits) {
  EXPECT_TRUE(AllDigits("0"));
  EXPECT_TRUE(AllDigits("0123456789"));
  EXPECT_FALSE(AllDigits(""));
  EXPECT_FALSE(AllDigits(" 1"));
  EXPECT_FALSE(AllDigits("1a"));
  EXPECT_FALSE(AllDigits("-1"));
  EXPECT_FALSE(AllDigits("\xb2"));  // a superscript two in Latin-1
}

TEST(AsciiText, TrimBlanksTakesSpacesOnly) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimBlanks(std::string("x\0 ", 3)), std::string("x\0", 2));
}

}  // namespace
}  // namespace hunchly
