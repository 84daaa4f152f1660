/*
 * Checks reading and writing DORINFOx.DEF and filling a DoorSession from it. ParseDorinfoSpeed is
 * tested alone on single lines; ParseDorinfo is tested on whole files, whose fields take up the
 * first twelve lines. FormatDorinfo gets the record together with the original bytes, so that
 * further lines can be carried over unchanged. ApplyDorinfo then turns the record into the
 * caller's name, port and speed, with speed 0 standing for a local caller.
 */
#include "door/drop_file_dorinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/drop_file_fields.h"
#include "door/drop_test_helpers.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::FixtureBytes;
using test::OwnFixture;
using test::WithLine;

// For a line that must fail, speed and dataBits are not looked at and are set to 0.
struct SpeedCase {
  std::string line;
  int error;  // 0: read
  std::int32_t speed;
  float dataBits;
};

class DorinfoSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(DorinfoSpeedTest, SpeedLine) {
  const SpeedCase& c = GetParam();
  if (c.error != 0) {
    try {
      ParseDorinfoSpeed(c.line, "line 5");
      // Reached only when nothing was thrown; without it a bad line that was accepted would pass
      // unnoticed.
      ADD_FAILURE() << "read a speed from \"" << c.line << '"';
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number, c.error) << c.line;
      // The caller's own description of the place has to come through in the error unchanged.
      EXPECT_EQ(e.where, "line 5");
    }
    return;
  }
  const DorinfoSpeed s = ParseDorinfoSpeed(c.line, "line 5");
  EXPECT_EQ(s.speed, c.speed) << c.line;
  EXPECT_EQ(s.dataBits, c.dataBits) << c.line;
}

// The number must come first, after blanks at most, so BAUD 2400 is refused. A speed of 0 is valid
// and differs from a line with no number. A bare 57600 gets 8 data bits, while E,7,1 gives 7.
INSTANTIATE_TEST_SUITE_P(Lines, DorinfoSpeedTest,
                         ::testing::Values(SpeedCase{"2400 BAUD,N,8,1", 0, 2400, 8},
                                           SpeedCase{"38400 BAUD,E,7,1", 0, 38400, 7},
                                           SpeedCase{"0 BAUD,N,8,1", 0, 0, 8},
                                           SpeedCase{"57600", 0, 57600, 8},
                                           SpeedCase{"57600 ", 0, 57600, 8},
                                           SpeedCase{" 9600 BAUD,N,8,1", 0, 9600, 8},
                                           SpeedCase{"", kIllegalFunctionCall, 0, 0},
                                           SpeedCase{"   ", kIllegalFunctionCall, 0, 0},
                                           SpeedCase{"LOCAL", kIllegalFunctionCall, 0, 0},
                                           SpeedCase{"BAUD 2400", kIllegalFunctionCall, 0, 0},
                                           SpeedCase{"99999999999 BAUD,N,8,1", kOverflow, 0, 0}));

TEST(DorinfoTest, ReadsTheFixtures) {
  struct Case {
    const char* path;
    std::int32_t speed;
    std::string first, last;
    float graphics;
    std::int32_t security;
    float minutes;
  };
  // The name lines differ by board: WWIV puts the full name on the first and leaves the last
  // empty, ENiGMA repeats the first name, and x/84 gives the full name twice. They are read as
  // they stand.
  for (const Case& c :
       {Case{"synchronet/remote-john/DORINFO2.DEF", 38400, "JOHN", "Q SMITH", 1, 20, 45},
        Case{"synchronet/remote-john-native/DORINFO2.DEF", 38400, "JOHN", "Q SMITH", 1, 20, 45},
        Case{"wwiv/remote-john/dorinfo1.def", 38400, "JOHN Q SMITH", "", 1, 20, 44},
        Case{"enigma/remote-john/DORINFO2.DEF", 57600, "JOHN", "JOHN", 2, 30, 546},
        Case{"x84/remote-john/DORINFO2.DEF", 57600, "JOHN Q SMITH", "JOHN Q SMITH", 1, 30, 256}}) {
    const DorinfoRecord r = ParseDorinfo(FixtureBytes(c.path));
    EXPECT_EQ(r.PortLine, "COM1") << c.path;
    EXPECT_EQ(r.Speed, c.speed) << c.path;
    EXPECT_EQ(r.DataBits, 8.0f) << c.path;
    EXPECT_EQ(r.FirstName, c.first) << c.path;
    EXPECT_EQ(r.LastName, c.last) << c.path;
    EXPECT_EQ(r.GraphicsMode, c.graphics) << c.path;
    EXPECT_EQ(r.SecurityLevel, c.security) << c.path;
    EXPECT_EQ(r.MinutesLeft, c.minutes) << c.path;
  }
}

TEST(DorinfoTest, WrittenBackFileKeepsItsLinesAndItsTail) {
  for (const char* path :
       {"synchronet/remote-john/DORINFO2.DEF", "synchronet/remote-john-native/DORINFO2.DEF",
        "wwiv/remote-john/dorinfo1.def", "enigma/remote-john/DORINFO2.DEF",
        "x84/remote-john/DORINFO2.DEF"}) {
    const std::string original = FixtureBytes(path);
    const DorinfoRecord read = ParseDorinfo(original);
    const std::string written = FormatDorinfo(read, original);
    EXPECT_EQ(ParseDorinfo(written), read) << path;
    const std::vector<std::string> in = SplitLines(original), out = SplitLines(written);
    ASSERT_EQ(out.size(), in.size()) << path;
    for (int line : {1, 2, 3, 4, 5, 7, 8})
      EXPECT_EQ(out[static_cast<std::size_t>(line - 1)], in[static_cast<std::size_t>(line - 1)])
          << path << " line " << line;
    for (std::size_t i = 12; i < in.size(); ++i) EXPECT_EQ(out[i], in[i]) << path;
    // Joining the split lines with CR LF must give the same bytes, which shows that no bare line
    // feed was written and that the last line is ended too.
    EXPECT_EQ(written, CrLfText(out)) << path;
  }
}

TEST(DorinfoTest, WritesTheRbbsForm) {
  const std::string original = FixtureBytes("enigma/remote-john/DORINFO2.DEF");
  DorinfoRecord r = ParseDorinfo(original);
  r.City = "Shelbyville";
  r.SecurityLevel = 31;
  r.MinutesLeft = 500;
  const std::vector<std::string> expected = {
      "ENiGMA Test BBS",          "Sam", "Sam",  "COM1",  "57600", " 0 ", "JOHN", "JOHN",
      "Shelbyville             ", " 2 ", " 31 ", " 500 ", "-1"};
  EXPECT_EQ(SplitLines(FormatDorinfo(r, original)), expected);
}

TEST(DorinfoTest, SpeedZeroIsLocal) {
  DoorSession s;
  ApplyDorinfo(ParseDorinfo(OwnFixture("dorinfo-local/DORINFO1.DEF")), s);
  // A local caller gets speed 1, not the 0 of the file, together with port 0.
  EXPECT_EQ(s.LineSpeed, 1);
  EXPECT_EQ(s.CommPort, 0.0f);
  EXPECT_EQ(s.UserName, "JANE DOE");
  EXPECT_EQ(s.FirstName, "JANE");
  EXPECT_EQ(s.LastName, "DOE");
  EXPECT_EQ(s.NodeNumber, 1.0f);
  EXPECT_EQ(s.DropMinutesLeft, 40.0f);
}

TEST(DorinfoTest, RemoteCallerGetsPortAndSpeedOfTheFile) {
  DoorSession s;
  ApplyDorinfo(ParseDorinfo(FixtureBytes("x84/remote-john/DORINFO2.DEF")), s);
  EXPECT_EQ(s.LineSpeed, 57600);
  EXPECT_EQ(s.DataBits, 8.0f);
  EXPECT_EQ(s.CommPort, 1.0f);
  // The user name is first name, a blank and last name, so the doubled name of this file shows up
  // doubled here too.
  EXPECT_EQ(s.UserName, "JOHN Q SMITH JOHN Q SMITH");
  EXPECT_EQ(s.City.str(), "Springfield, IL         ");
}

TEST(DorinfoTest, MalformedFilesAreRunTimeErrors) {
  const std::string good = OwnFixture("dorinfo-local/DORINFO1.DEF");
  const auto errorOf = [](const std::string& bytes) {
    try {
      ParseDorinfo(bytes);
    } catch (const RuntimeError& e) {
      return e.number;
    }
    return 0;
  };
  std::vector<std::string> lines = SplitLines(good);
  // The fixture has no line to spare, so dropping its last one runs past the end.
  lines.pop_back();
  EXPECT_EQ(errorOf(CrLfText(lines)), kInputPastEnd);
  EXPECT_EQ(errorOf(WithLine(good, 5, "FAST")), kIllegalFunctionCall);
  // 3000000000 is above 2147483647, the most the 32-bit security level can hold.
  EXPECT_EQ(errorOf(WithLine(good, 11, "3000000000")), kOverflow);
  EXPECT_EQ(errorOf(good), 0);
}

}  // namespace
}  // namespace hunchly
