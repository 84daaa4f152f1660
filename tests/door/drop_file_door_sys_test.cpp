/*
 * Checks reading DOOR.SYS into a DoorSysRecord, moving that record into a DoorSession and back,
 * and writing the file out again. ParseDoorSys reads the first 31 lines as fields; FormatDoorSys
 * writes those from the record and takes the lines after them from the original text, which is why
 * it is given both. Files from several boards serve as parameters for the reading test and are run
 * through the round trip as well. The smaller tests alter single lines of a 31-line file to reach
 * the edge cases.
 */
#include "door/drop_file_door_sys.h"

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

// Gives 0 when the file parses, so the same helper also shows that the unaltered file is good.
int ErrorNumberOf(const std::string& bytes) {
  try {
    ParseDoorSys(bytes);
  } catch (const RuntimeError& e) {
    return e.number;
  }
  return 0;
}

// One board's file and what must be read from it. Texts are given without padding; the test pads
// them to the width of the field. Values on which the files agree, such as node 2 or page length
// 25, stand in the test itself.
struct FixtureCase {
  std::string path;
  std::string port;
  std::int32_t speed;
  std::string userName;
  std::string password;
  std::int32_t security;
  float minutesLeft;
  std::string conferences;
  std::int16_t currentConference;
  std::string expirationDate;
  std::string protocol;
  std::int16_t uploads, downloads;
  double byteLimit;
  // GoogleTest finds this by argument lookup and names a failing case by its path instead of
  // dumping the bytes of the struct.
  friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.path; }
};

class DoorSysFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Every field is taken from its own line: the 26 blanks of Synchronet's line
// 23 and the "1,2,3" of WWIV's do not move the fields after them.
TEST_P(DoorSysFixtureTest, ReadsEachFieldFromItsOwnLine) {
  const FixtureCase& c = GetParam();
  const DoorSysRecord r = ParseDoorSys(FixtureBytes(c.path));
  EXPECT_EQ(r.PortText, c.port);
  EXPECT_EQ(r.Speed, c.speed);
  EXPECT_EQ(r.DataBits, 8.0f);
  EXPECT_EQ(r.NodeNumber, 2.0f);
  EXPECT_EQ(r.UserName, c.userName);
  // Fixed-length fields come back filled with blanks to their full width, so the expected text has
  // to be padded to the same width: 24 for the city, 12 for the password.
  EXPECT_EQ(r.City.str(), Pad("Springfield, IL", 24));
  EXPECT_EQ(r.Password.str(), Pad(c.password, 12));
  EXPECT_EQ(r.SecurityLevel, c.security);
  EXPECT_EQ(r.TimesOn, 12);
  EXPECT_EQ(r.MinutesLeft, c.minutesLeft);
  EXPECT_EQ(r.GraphicsMode, 1.0f);
  EXPECT_EQ(r.PageLength, 25);
  EXPECT_EQ(r.ExpertFlag.str(), "N");
  // The empty text of the Synchronet rows becomes 50 blanks here, whatever the number of blanks on
  // the line in the file.
  EXPECT_EQ(r.Conferences.str(), Pad(c.conferences, 50));
  EXPECT_EQ(r.CurrentConference, c.currentConference);
  EXPECT_EQ(r.ExpirationDate.str(), Pad(c.expirationDate, 10));
  EXPECT_EQ(r.UserRecordNumber, 7.0f);
  EXPECT_EQ(r.DefaultProtocol.str(), Pad(c.protocol, 5));
  EXPECT_EQ(r.TotalUploads, c.uploads);
  EXPECT_EQ(r.TotalDownloads, c.downloads);
  EXPECT_EQ(r.ByteLimit, c.byteLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Bbses, DoorSysFixtureTest,
    ::testing::Values(FixtureCase{"synchronet/remote-john/DOOR.SYS", "COM1:", 38400, "JOHN Q SMITH",
                                  "SECRET", 20, 45, "", 0, "12/31/69", "Z", 3, 5, 1024},
                      FixtureCase{"synchronet/remote-john-native/DOOR.SYS", "COM1:", 38400,
                                  "JOHN Q SMITH", "SECRET", 20, 45, "", 0, "12/31/69", "Z", 3, 5,
                                  1024},
                      FixtureCase{"wwiv/remote-john/door.sys", "COM1", 38400, "JOHN Q SMITH", "X",
                                  20, 44, "1", 0, "12/31/99", "Y", 3, 5, 0},
                      FixtureCase{"enigma/remote-john/DOOR.SYS", "COM1:", 57600, "JOHN Q SMITH",
                                  "NOPE", 30, 256, "1", 1, "01/01/99", "Z", 0, 0, 999999},
                      FixtureCase{"x84/remote-john/DOOR.SYS", "COM1:", 57600,
                                  "JOHN Q SMITH JOHN Q SMITH", "<encrypted>", 30, 256, "1", 1,
                                  "01/01/99", "X", 0, 0, 9999999}));

TEST(DoorSysTest, LfOnlyFileReadsAsTheCrLfOne) {
  EXPECT_EQ(ParseDoorSys(FixtureBytes("synchronet/remote-john-native/DOOR.SYS")),
            ParseDoorSys(FixtureBytes("synchronet/remote-john/DOOR.SYS")));
}

TEST(DoorSysTest, WrittenBackFileReadsAsTheOriginal) {
  for (const char* path :
       {"synchronet/remote-john/DOOR.SYS", "synchronet/remote-john-native/DOOR.SYS",
        "wwiv/remote-john/door.sys", "enigma/remote-john/DOOR.SYS", "x84/remote-john/DOOR.SYS"}) {
    const std::string original = FixtureBytes(path);
    const DoorSysRecord read = ParseDoorSys(original);
    const std::string written = FormatDoorSys(read, original);
    EXPECT_EQ(ParseDoorSys(written), read) << path;
    // Writing must settle after one pass: the first write may change the form of the numbers, but
    // formatting the written file again has to give the same bytes.
    EXPECT_EQ(FormatDoorSys(ParseDoorSys(written), written), written) << path;
    const std::vector<std::string> in = SplitLines(original), out = SplitLines(written);
    // An assertion that stops the test, because the iterators at begin() + 31 below need that many
    // lines.
    ASSERT_EQ(out.size(), 52u) << path;
    EXPECT_EQ(std::vector<std::string>(out.begin() + 31, out.end()),
              std::vector<std::string>(in.begin() + 31, in.end()))
        << path;
  }
}

TEST(DoorSysTest, WritesTheDosFormWithLinesAfterThe31stAsTheyStood) {
  const std::string original = FixtureBytes("synchronet/remote-john-native/DOOR.SYS");
  // The input here is the copy with bare line feeds. Its first 31 lines are compared with the form
  // built by the test helper, the rest with the original text.
  const std::vector<std::string> written =
      SplitLines(FormatDoorSys(ParseDoorSys(original), original));
  const std::vector<std::string> lines = SplitLines(original);
  ASSERT_EQ(written.size(), 52u);
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 31),
            test::DoorSysWrittenBack(lines));
  EXPECT_EQ(std::vector<std::string>(written.begin() + 31, written.end()),
            std::vector<std::string>(lines.begin() + 31, lines.end()));
}

TEST(DoorSysTest, WritesCrLfAfterEveryLine) {
  const std::string original = FixtureBytes("wwiv/remote-john/door.sys");
  const std::string written = FormatDoorSys(ParseDoorSys(original), original);
  std::size_t lineFeeds = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\n') continue;
    ++lineFeeds;
    // The test on i keeps written[i - 1] from reaching before the string when the first byte is a
    // line feed.
    EXPECT_TRUE(i > 0 && written[i - 1] == '\r') << "bare LF at byte " << i;
  }
  EXPECT_EQ(lineFeeds, 52u);
  EXPECT_TRUE(written.ends_with("\r\n"));
}

TEST(DoorSysTest, ClassicFileComesBackInTheNumberForm) {
  const std::string original = OwnFixture("door-sys-31/DOOR.SYS");
  const std::string written = FormatDoorSys(ParseDoorSys(original), original);
  const std::vector<std::string> lines = SplitLines(written);
  // A file of 31 lines stays at 31; nothing is added to fill it up to 52.
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[1], " 2400 ");
  EXPECT_EQ(lines[2], " 8 ");
  EXPECT_EQ(lines[4], "N");
  EXPECT_EQ(lines[19], "NG");
  EXPECT_EQ(lines[29], " 123456 ");
  EXPECT_EQ(lines[30], " 500000 ");
}

TEST(DoorSysTest, QuotedPortComesBackUnquoted) {
  const std::string original = WithLine(OwnFixture("door-sys-31/DOOR.SYS"), 1, "\"COM2:\"");
  const DoorSysRecord r = ParseDoorSys(original);
  EXPECT_EQ(r.PortText, "COM2:");
  EXPECT_EQ(SplitLines(FormatDoorSys(r, original)).front(), "COM2:");
}

TEST(DoorSysTest, FieldWithACommaKeepsWhatComesBeforeIt) {
  const std::string original =
      WithLine(WithLine(OwnFixture("door-sys-31/DOOR.SYS"), 10, "SMITH, JOHN"), 24, "5,6");
  const DoorSysRecord r = ParseDoorSys(original);
  EXPECT_EQ(r.UserName, "SMITH");
  EXPECT_EQ(r.CurrentConference, 5);
  EXPECT_EQ(r.ExpirationDate.str(), "12/31/27  ");
}

TEST(DoorSysTest, GraphicsWordFollowsDataBits) {
  DoorSysRecord r;
  const auto word = [&](float graphics, float dataBits) {
    r.GraphicsMode = graphics;
    r.DataBits = dataBits;
    return SplitLines(FormatDoorSys(r, "")).at(19);
  };
  // Graphics is looked at first, so 7 data bits show up as 7E only when graphics is 0. Data bits
  // of 0 count as not 7 and give NG.
  EXPECT_EQ(word(1, 8), "GR");
  EXPECT_EQ(word(1, 7), "GR");
  EXPECT_EQ(word(0, 7), "7E");
  EXPECT_EQ(word(0, 8), "NG");
  EXPECT_EQ(word(0, 0), "NG");
}

TEST(DoorSysTest, MalformedFilesAreRunTimeErrors) {
  const std::string good = OwnFixture("door-sys-31/DOOR.SYS");
  std::vector<std::string> lines = SplitLines(good);
  // The file has exactly the 31 lines needed, so one line less already runs past the end.
  lines.pop_back();
  EXPECT_EQ(ErrorNumberOf(CrLfText(lines)), kInputPastEnd);
  EXPECT_EQ(ErrorNumberOf(""), kInputPastEnd);
  // Each value breaks a different width: 99999 a 16-bit field, 99999999999 a 32-bit one, and 1E39
  // a single, which ends near 3.4E38.
  EXPECT_EQ(ErrorNumberOf(WithLine(good, 16, "99999")), kOverflow);
  EXPECT_EQ(ErrorNumberOf(WithLine(good, 2, "99999999999")), kOverflow);
  EXPECT_EQ(ErrorNumberOf(WithLine(good, 19, "1E39")), kOverflow);
  EXPECT_EQ(ErrorNumberOf(good), 0);
}

// Synchronet writes the caller's file counts as its record holds them, far
// past a 16-bit field on a long-lived board.
TEST(DoorSysTest, FileCountsPast32767ComeBackAsTheyWere) {
  // 40000 is past 32767, and 4294967295 is the largest unsigned 32-bit number. Both have to
  // survive the whole path from file to record, session, new record and file.
  const std::string original = WithLine(
      WithLine(FixtureBytes("synchronet/remote-john/DOOR.SYS"), 28, "40000"), 29, "4294967295");
  const DoorSysRecord read = ParseDoorSys(original);
  EXPECT_EQ(read.TotalUploads, 40000);
  EXPECT_EQ(read.TotalDownloads, 4294967295.0);
  DoorSession session;
  ApplyDoorSys(read, session);
  const std::vector<std::string> out =
      SplitLines(FormatDoorSys(DoorSysFromSession(session, 45), original));
  EXPECT_EQ(out.at(27), " 40000 ");
  EXPECT_EQ(out.at(28), " 4294967295 ");
}

// The three texts and numbers a file gives about its line, then the speed and port the session
// must end up with.
struct LineCase {
  std::string port;
  std::int32_t speed;
  std::string line5;
  std::int32_t lineSpeed;
  float commPort;
};

class DoorSysLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DoorSysLineTest, DecidesTheLine) {
  const LineCase& c = GetParam();
  DoorSysRecord r;
  r.PortText = c.port;
  r.Speed = c.speed;
  r.Line5 = c.line5;
  DoorSession s;
  ApplyDoorSys(r, s);
  EXPECT_EQ(s.LineSpeed, c.lineSpeed);
  EXPECT_EQ(s.CommPort, c.commPort);
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorSysLineTest,
                         ::testing::Values(LineCase{"COM0:", 2400, "N", 1, 0},
                                           LineCase{"COM0:", 2400, "Y", 1, 0},
                                           LineCase{"COM2:", 2400, "N", 2400, 2},
                                           LineCase{"COM2:", 2400, "Y", 19200, 2},
                                           LineCase{"COM2:", 2400, " Y", 19200, 2},
                                           LineCase{"COM1", 38400, "38400", 38400, 1},
                                           LineCase{"COM", 2400, "N", 2400, 0}));

TEST(DoorSysTest, ReadingFillsTheCallerAndSplitsTheNameListStyle) {
  DoorSession s;
  ApplyDoorSys(ParseDoorSys(OwnFixture("door-sys-31/DOOR.SYS")), s);
  EXPECT_EQ(s.UserName, "JANE DOE");
  // The blank between the names is kept on both halves, unlike the split used for DOOR32.SYS.
  EXPECT_EQ(s.FirstName, "JANE ");
  EXPECT_EQ(s.LastName, " DOE");
  // Flags are held as -1 for yes and 0 for no, the way BASIC does it.
  EXPECT_EQ(s.DisplayFlag, -1.0f);
  EXPECT_EQ(s.PrinterFlag, 0.0f);
  EXPECT_EQ(s.LocalSound, -1.0f);
  EXPECT_EQ(s.CallerAlarm, -1.0f);
  EXPECT_EQ(s.DataPhone.str(), "503-555-0199 ");
  EXPECT_EQ(s.DropMinutesLeft, 30.0f);
  EXPECT_EQ(s.GraphicsMode, 0.0f);
  EXPECT_EQ(s.ExpertFlag.str(), "Y");
  EXPECT_EQ(s.DownloadBytes, 123456.0);
  EXPECT_EQ(s.ByteLimit, 500000.0);
}

TEST(DoorSysTest, SessionGoesBackIntoTheRecordItCameFrom) {
  const DoorSysRecord read = ParseDoorSys(OwnFixture("door-sys-31/DOOR.SYS"));
  DoorSession s;
  ApplyDoorSys(read, s);
  // The minutes are handed in separately, and 30 has to match the fixture for the records to be
  // equal.
  DoorSysRecord back = DoorSysFromSession(s, 30);
  // The session holds only the port and speed worked out from these three fields, not their text,
  // so they are copied over before the comparison. The other fields must come back by themselves.
  back.PortText = read.PortText;
  back.Speed = read.Speed;
  back.Line5 = read.Line5;
  EXPECT_EQ(back, read);
}

}  // namespace
}  // namespace hunchly
