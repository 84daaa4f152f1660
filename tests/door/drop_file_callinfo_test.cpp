#include "door/drop_file_callinfo.h"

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
using test::Pad;
using test::WithLine;

std::vector<std::string> Slice(const std::vector<std::string>& lines, int first, int last) {
  // Both ends are included: Slice(lines, 29, 33) gives five lines, elements 28 to 32. The caller
  // must keep last within the size, as nothing checks it here.
  return {lines.begin() + (first - 1), lines.begin() + last};
}

struct FixtureCase {
  std::string path;
  float speedCode;
  std::string city;
  float minutesLeft;
  std::string password;
  std::int16_t line9;
  std::string line11;
  std::string conferences;
  // One board writes 4294967295 here, which is too large for a signed 32-bit number and which a
  // float could not hold exactly.
  double line14;
  std::string expert;
  std::string protocol;
  std::int16_t uploads;
  std::string line29;
  // Lets a failing case be named by its path instead of a dump of its bytes.
  friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.path; }
};

class CallinfoFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(CallinfoFixtureTest, ReadsEachFieldFromItsOwnLine) {
  const FixtureCase& c = GetParam();
  const CallinfoRecord r = ParseCallinfo(FixtureBytes(c.path));
  // Fields compared with a fixed value are the same in all the files; the others come from the
  // case.
  EXPECT_EQ(r.UserName, "JOHN Q SMITH");
  EXPECT_EQ(r.SpeedCode, c.speedCode);
  // The city has a fixed width and keeps its blanks, so the expected text is filled to 24 before
  // comparing.
  EXPECT_EQ(r.City.str(), Pad(c.city, 24));
  EXPECT_EQ(r.MinutesLeft, c.minutesLeft);
  EXPECT_EQ(r.GraphicsMode, 1.0f);
  EXPECT_EQ(r.Password.str(), Pad(c.password, 12));
  EXPECT_EQ(r.UserRecordNumber, 7.0f);
  EXPECT_EQ(r.CallinfoLine9, c.line9);
  EXPECT_EQ(r.Line11, c.line11);
  EXPECT_EQ(r.Conferences.str(), Pad(c.conferences, 50));
  EXPECT_EQ(r.CallinfoLine14, c.line14);
  EXPECT_EQ(r.ExpertFlag.str(), c.expert);
  EXPECT_EQ(r.DefaultProtocol.str(), Pad(c.protocol, 5));
  EXPECT_EQ(r.TimesOn, 12);
  EXPECT_EQ(r.PageLength, 25);
  EXPECT_EQ(r.TotalUploads, c.uploads);
  EXPECT_EQ(r.DataBits, 8.0f);
  EXPECT_FALSE(r.Local);
  EXPECT_EQ(r.Line29, c.line29);
}

// The speed code is kept as the file gives it, even 57600, which is a speed and not one of the
// codes; turning it into a speed is left to CallinfoSpeed.
INSTANTIATE_TEST_SUITE_P(
    Bbses, CallinfoFixtureTest,
    ::testing::Values(
        FixtureCase{"synchronet/remote-john/CALLINFO.BBS", 6, "Springfield, IL", 45, "SECRET", 2700,
                    "14:33 12/20/26", "", 4294967295.0, "N", "All", 3, "COM1"},
        FixtureCase{"synchronet/remote-john-native/CALLINFO.BBS", 6, "Springfield, IL", 45,
                    "SECRET", 2700, "14:33 12/20/26", "", 4294967295.0, "N", "All", 3, "COM1"},
        FixtureCase{"wwiv/remote-john/callinfo.bbs", 3, " ", 44, "X", 870, "0", "ABCD", 0, "Y", "N",
                    3, "1"},
        FixtureCase{"x84/remote-john/CALLINFO.BBS", 57600, "Springfield, IL", 256, "<encrypted>", 0,
                    "01:23 01/02/90", "ABCDEFGH", 99, "N", "X", 0, "COM1"}));

TEST(CallinfoTest, LineEndsDoNotChangeWhatIsRead) {
  const std::string mixed = FixtureBytes("wwiv/remote-john/callinfo.bbs");
  // The second argument is the same text with every line end rewritten as CR LF, so equal records
  // show that the kind of line end does not matter.
  EXPECT_EQ(ParseCallinfo(mixed), ParseCallinfo(CrLfText(SplitLines(mixed))));
  EXPECT_EQ(ParseCallinfo(FixtureBytes("synchronet/remote-john-native/CALLINFO.BBS")),
            ParseCallinfo(FixtureBytes("synchronet/remote-john/CALLINFO.BBS")));
}

TEST(CallinfoTest, WrittenBackFileReadsAsTheOriginalAndKeepsItsTail) {
  for (const char* path :
       {"synchronet/remote-john/CALLINFO.BBS", "synchronet/remote-john-native/CALLINFO.BBS",
        "wwiv/remote-john/callinfo.bbs", "x84/remote-john/CALLINFO.BBS"}) {
    const std::string original = FixtureBytes(path);
    const CallinfoRecord read = ParseCallinfo(original);
    const std::string written = FormatCallinfo(read, original);
    EXPECT_EQ(ParseCallinfo(written), read) << path;
    const std::vector<std::string> in = SplitLines(original), out = SplitLines(written);
    // Lines may be neither added nor lost, and those from 29 on must come back exactly as they
    // were.
    ASSERT_EQ(out.size(), in.size()) << path;
    EXPECT_EQ(Slice(out, 29, static_cast<int>(in.size())),
              Slice(in, 29, static_cast<int>(in.size())))
        << path;
    // Whatever line ends the original had, the file is written with CR LF throughout.
    EXPECT_EQ(written, CrLfText(out)) << path;
  }
}

TEST(CallinfoTest, FileCountsPast32767ComeBackAsTheyWere) {
  // Both counts are past 32767, the largest signed 16-bit number, and 70000 is past the unsigned
  // limit of 65535 as well. They must come back without an overflow error or a wrapped value.
  const std::string original = WithLine(
      WithLine(FixtureBytes("synchronet/remote-john/CALLINFO.BBS"), 25, "40000"), 26, "70000");
  const CallinfoRecord read = ParseCallinfo(original);
  EXPECT_EQ(read.TotalUploads, 40000);
  const std::vector<std::string> out = SplitLines(FormatCallinfo(read, original));
  EXPECT_EQ(out.at(24), " 40000 ");
  EXPECT_EQ(out.at(25), " 70000 ");
}

TEST(CallinfoTest, WritesTheWildcatForm) {
  const std::string original = FixtureBytes("wwiv/remote-john/callinfo.bbs");
  const std::vector<std::string> out =
      SplitLines(FormatCallinfo(ParseCallinfo(original), original));
  const std::vector<std::string> expected = {"JOHN Q SMITH",
                                             " 3 ",
                                             Pad(" ", 24),
                                             " 20 ",
                                             " 44 ",
                                             "COLOR",
                                             Pad("X", 12),
                                             " 7 ",
                                             " 870 ",
                                             "14:30",
                                             "0",
                                             Pad("ABCD", 50),
                                             " 0 ",
                                             " 0 ",
                                             " 0 ",
                                             " 0 ",
                                             "217-555-0142 ",
                                             "12/01/26 00:01      ",
                                             "EXPERT",
                                             "N    ",
                                             "12/01/26  ",
                                             " 12 ",
                                             " 25 ",
                                             " 1 ",
                                             " 3 ",
                                             " 5 ",
                                             " 8",
                                             "REMOTE",
                                             "1",
                                             "01/15/70",
                                             "38400"};
  EXPECT_EQ(out, expected);
}

TEST(CallinfoTest, ThirtyThreeLinesComeBackWithLine11And29To33Unchanged) {
  const std::string original = OwnFixture("callinfo-33/CALLINFO.BBS");
  CallinfoRecord r = ParseCallinfo(original);
  r.UserName = "SOMEONE ELSE";
  r.MinutesLeft = 12;
  const std::vector<std::string> in = SplitLines(original);
  const std::vector<std::string> out = SplitLines(FormatCallinfo(r, original));
  ASSERT_EQ(out.size(), 33u);
  EXPECT_EQ(out[0], "SOMEONE ELSE");
  EXPECT_EQ(out[4], " 12 ");
  EXPECT_EQ(out[10], in[10]);
  EXPECT_EQ(Slice(out, 29, 33), Slice(in, 29, 33));
  EXPECT_EQ(out[26], " 7");
}

TEST(CallinfoTest, FileLongerThanFortyLinesIsWrittenBackWhole) {
  std::vector<std::string> lines = SplitLines(OwnFixture("callinfo-33/CALLINFO.BBS"));
  // Twelve more lines after the 33 make 45, and the added ones must survive although the record
  // has no fields for them.
  for (int n = 34; n <= 45; ++n) lines.push_back("extra " + std::to_string(n));
  const std::string original = CrLfText(lines);
  const std::vector<std::string> out =
      SplitLines(FormatCallinfo(ParseCallinfo(original), original));
  ASSERT_EQ(out.size(), 45u);
  EXPECT_EQ(Slice(out, 29, 45), Slice(lines, 29, 45));
}

TEST(CallinfoTest, LocalSessionIsWrittenLocal) {
  DoorSession s;
  s.LineSpeed = 1;
  EXPECT_EQ(SplitLines(FormatCallinfo(CallinfoFromSession(s, 5), "")).at(27), "LOCAL");
  s.LineSpeed = 2400;
  EXPECT_EQ(SplitLines(FormatCallinfo(CallinfoFromSession(s, 5), "")).at(27), "REMOTE");
}

TEST(CallinfoTest, SpeedCodes) {
  // A code outside 0 to 5 gives 0, meaning no known speed. A fraction such as 0.5 is not rounded
  // to a neighbour, and a speed written in place of a code, such as 57600, is not taken as one.
  const std::vector<std::pair<float, std::int32_t>> codes = {
      {0, 2400},  {1, 300}, {2, 1200}, {3, 9600}, {4, 19200},
      {5, 38400}, {6, 0},   {-1, 0},   {0.5f, 0}, {57600, 0}};
  for (const auto& [code, speed] : codes) EXPECT_EQ(CallinfoSpeed(code), speed) << code;
}

TEST(CallinfoTest, SpeedCodeZeroIsRemoteOnlyLocalLineMakesItLocal) {
  const std::string original = OwnFixture("callinfo-33/CALLINFO.BBS");
  DoorSession remote;
  ApplyCallinfo(ParseCallinfo(original), remote);
  EXPECT_EQ(remote.LineSpeed, 2400);
  EXPECT_EQ(remote.CommPort, 2.0f);
  EXPECT_EQ(remote.DataBits, 7.0f);

  DoorSession local;
  ApplyCallinfo(ParseCallinfo(WithLine(original, 28, "LOCAL")), local);
  EXPECT_EQ(local.LineSpeed, 1);
  EXPECT_EQ(local.CommPort, 0.0f);
}

TEST(CallinfoTest, UnknownSpeedCodeLeavesTheSpeedAsItWas) {
  DoorSession s;
  // This file holds code 6, for which CallinfoSpeed gives 0, and that 0 must not replace the speed
  // already known. No code stands for 14400, so the value cannot have come from the file.
  s.LineSpeed = 14400;
  ApplyCallinfo(ParseCallinfo(FixtureBytes("synchronet/remote-john/CALLINFO.BBS")), s);
  EXPECT_EQ(s.LineSpeed, 14400);
}

TEST(CallinfoTest, ReadingFillsTheCaller) {
  DoorSession s;
  ApplyCallinfo(ParseCallinfo(OwnFixture("callinfo-33/CALLINFO.BBS")), s);
  EXPECT_EQ(s.UserName, "JANE DOE");
  // The blank between the names stays on both sides of the split: at the end of the first name and
  // at the start of the last.
  EXPECT_EQ(s.FirstName, "JANE ");
  EXPECT_EQ(s.LastName, " DOE");
  EXPECT_EQ(s.GraphicsMode, 0.0f);
  EXPECT_EQ(s.ExpertFlag.str(), "Y");
  EXPECT_EQ(s.NodeNumber, 1.0f);
  EXPECT_EQ(s.LocalSound, 0.0f);
  EXPECT_EQ(s.DropMinutesLeft, 40.0f);
  EXPECT_EQ(s.ByteLimit, 500000.0);
  EXPECT_EQ(s.TotalDownloads, 6);
}

TEST(CallinfoTest, CityMayHoldCommasTheNameMayNot) {
  const std::string original = WithLine(
      WithLine(OwnFixture("callinfo-33/CALLINFO.BBS"), 1, "DOE, JANE"), 3, "Portland, OR, USA");
  const CallinfoRecord r = ParseCallinfo(original);
  EXPECT_EQ(r.UserName, "DOE");
  EXPECT_EQ(r.City.str(), Pad("Portland, OR, USA", 24));
}

TEST(CallinfoTest, MalformedFilesAreRunTimeErrors) {
  const std::string good = OwnFixture("callinfo-33/CALLINFO.BBS");
  // Gives the run-time error's number, or 0 when the text parses. Any other exception passes
  // through and fails the test.
  const auto errorOf = [](const std::string& bytes) {
    try {
      ParseCallinfo(bytes);
    } catch (const RuntimeError& e) {
      return e.number;
    }
    return 0;
  };
  EXPECT_EQ(errorOf(CrLfText(Slice(SplitLines(good), 1, 28))), kInputPastEnd);
  EXPECT_EQ(errorOf(WithLine(good, 22, "99999")), kOverflow);
  EXPECT_EQ(errorOf(WithLine(good, 4, "3000000000")), kOverflow);
  // The unchanged file parses, so the errors above come from the edits alone.
  EXPECT_EQ(errorOf(good), 0);
}

}  // namespace
}  // namespace hunchly
