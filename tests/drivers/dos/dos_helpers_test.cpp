/*
 * Checks the DOS-style helpers for finding files, numbering weekdays, changing string bytes in
 * place and file sharing. The lookups use names relative to a temporary folder, and the weekday
 * check swaps the global clock for a fixed one.
 */
#include "drivers/dos/dos_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "drivers/clock.h"
#include "drivers/dos/dos_file.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

TEST(DosHelpers, FindFirstTellsFileFromFolderMissing) {
  test::TempDir dir;
  dir.Write("HUNCHLY", "help");
  EXPECT_EQ(FindFirst("HUNCHLY", 63), 0);
  EXPECT_EQ(FindFirst("hunchly", 63), 0);  // found whatever the case
  EXPECT_EQ(FindFirst("NOTHERE.TXT", 63), 2);
  // 3 means the folder itself is missing; 2 means only the file is.
  EXPECT_EQ(FindFirst("NOFOLDER\\NOTHERE.TXT", 63), 3);
  EXPECT_TRUE(FileExists("HUNCHLY."));  // a trailing dot: no extension
  EXPECT_FALSE(FileExists("NOTHERE.TXT"));
}

TEST(DosHelpers, DayOfWeekCountsFromSunday) {
  SetClock(std::make_shared<TestClock>(CivilTime{2026, 12, 19, 10, 0, 0}));  // a Saturday
  EXPECT_EQ(DayOfWeek(), 7);
  SetClock(std::make_shared<TestClock>(CivilTime{2026, 12, 20, 10, 0, 0}));
  EXPECT_EQ(DayOfWeek(), 1);
  // The clock outlives this test, so the fixed one must be taken out for the tests that follow.
  SetClock(nullptr);
}

TEST(DosHelpers, ByteTransformations) {
  std::string ab = "AB";
  // 0x41 ^ 0xFF is 0xBE and 0x42 ^ 0xFF is 0xBD; a second pass flips both back.
  StrXorByte(ab, 255);
  EXPECT_EQ(ab, "\xBE\xBD");
  StrXorByte(ab, 0x1FF);  // only the low byte counts
  EXPECT_EQ(ab, "AB");

  std::string text = "The quick brown fox";
  StrXorKey(text, "");
  EXPECT_EQ(text, "The quick brown fox");
  StrXorKey(text, "Y");
  EXPECT_NE(text, "The quick brown fox");
  StrXorKey(text, "Y");
  EXPECT_EQ(text, "The quick brown fox");

  // The binding is by value because the list's elements are constant and StrReverse changes its
  // argument.
  for (auto [in, out] : {std::pair<std::string, std::string>{"abc", "cba"},
                         {"abcd", "dcba"},
                         {"a", "a"},
                         {"", ""}}) {
    StrReverse(in);
    EXPECT_EQ(in, out);
  }
}

TEST(DosHelpers, NoShareOnLinux) {
  EXPECT_EQ(ShareInstalled(), 0);
  SetShareRetry(5, 2);  // accepted and without effect
}

}  // namespace
}  // namespace hunchly
