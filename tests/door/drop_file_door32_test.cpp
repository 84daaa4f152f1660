/*
 * Checks how the bytes of a DOOR32.SYS become a Door32Record, how that record fills a DoorSession,
 * and which line it names for a given kind of handle. Apart from the fixture test, the cases start
 * from kDoor32, usually with some numbered lines replaced by WithLine, and go through ParseDoor32.
 * The record is then compared directly, put into a session by ApplyDoor32, or turned into a line
 * by Door32Line. Malformed input surfaces as a RuntimeError, and the tests compare its number.
 */
#include "door/drop_file_door32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/drop_file_fields.h"
#include "door/drop_test_helpers.h"
#include "drivers/dos/runtime_error.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::FixtureBytes;
using test::WithLine;

// In order: comm type, handle, baud, board, user record number, real name, alias, security,
// minutes, emulation and node. WithLine counts from 1, so WithLine(kDoor32, 9, "+45") replaces the
// minutes; reordering these lines would break the tests that go by number.
const std::string kDoor32 =
    "2\r\n5\r\n38400\r\nTest BBS\r\n7\r\nJOHN Q SMITH\r\nJohnny\r\n20\r\n45\r\n1\r\n2\r\n";

// Gives 0 when the bytes parse, which no case in BadFiles expects. An exception of another type is
// not caught here and fails the calling test.
int ErrorNumberOf(const std::string& bytes) {
  try {
    ParseDoor32(bytes);
  } catch (const RuntimeError& e) {
    return e.number;
  }
  return 0;
}

TEST(Door32Test, ReadsTheFixtures) {
  struct Case {
    const char* path;
    Door32Comm comm;
    std::int32_t handle, baud;
    const char* board;
    const char* realName;
    std::int32_t security;
    float minutes;
  } cases[] = {
      {"synchronet/remote-john/DOOR32.SYS", Door32Comm::Telnet, 5, 38400,
       "Synchronet BBS for Linux  Version 3.22a", "JOHN Q SMITH", 20, 45},
      {"synchronet/remote-john-native/DOOR32.SYS", Door32Comm::Telnet, 5, 38400,
       "Synchronet BBS for Linux  Version 3.22a", "JOHN Q SMITH", 20, 45},
      {"enigma/remote-john/door32.sys", Door32Comm::Telnet, -1, 115200, "ENiGMA Test BBS",
       "JOHN Q SMITH", 30, 546},
      // WWIV's line 9 holds seconds; the file does not say so, so it is read
      // as written (the README sends WWIV sysops to DOOR.SYS).
      {"wwiv/remote-john/door32.sys", Door32Comm::Local, 0, 38400, "WWIV 5.9.0", "JOHN Q SMITH", 20,
       2640},
      // x/84's last line has a bare LF; its real name is the name twice.
      {"x84/remote-john/DOOR32.SYS", Door32Comm::Local, 0, 57600, "x/84 Test BBS",
       "JOHN Q SMITH JOHN Q SMITH", 30, 256},
  };
  for (const Case& c : cases) {
    const Door32Record r = ParseDoor32(FixtureBytes(c.path));
    EXPECT_EQ(r.CommType, c.comm) << c.path;
    EXPECT_EQ(r.CommHandle, c.handle) << c.path;
    EXPECT_EQ(r.Baud, c.baud) << c.path;
    EXPECT_EQ(r.BbsName, c.board) << c.path;
    // The record number, alias, emulation and node are compared with constants because the five
    // fixtures agree on them; a fixture with another caller would need them as columns of Case.
    EXPECT_EQ(r.UserRecordNumber, 7.0f) << c.path;
    EXPECT_EQ(r.RealName, c.realName) << c.path;
    EXPECT_EQ(r.Alias, "JOHN Q SMITH") << c.path;
    EXPECT_EQ(r.SecurityLevel, c.security) << c.path;
    EXPECT_EQ(r.MinutesLeft, c.minutes) << c.path;
    EXPECT_EQ(r.Emulation, 1.0f) << c.path;
    EXPECT_EQ(r.NodeNumber, 2.0f) << c.path;
  }
}

TEST(Door32Test, LineEndsDoNotMatter) {
  std::string lfOnly = kDoor32;
  std::erase(lfOnly, '\r');
  std::string noLastEnd = kDoor32;
  // Cuts the final CR LF, two bytes, so that the node line is ended by the end of the file.
  noLastEnd.resize(noLastEnd.size() - 2);
  EXPECT_EQ(ParseDoor32(lfOnly), ParseDoor32(kDoor32));
  EXPECT_EQ(ParseDoor32(noLastEnd), ParseDoor32(kDoor32));
  // Lines after the 11th are the BBS's own business.
  EXPECT_EQ(ParseDoor32(kDoor32 + "extra\r\n"), ParseDoor32(kDoor32));
}

TEST(Door32Test, BadFiles) {
  std::vector<std::string> lines = SplitLines(kDoor32);
  // Drops the node line; eleven lines are the fewest the parser accepts.
  lines.pop_back();
  const std::string tenLines = CrLfText(lines);
  // Three failures are told apart: too few lines, text that is no whole number or an unknown comm
  // type, and a number too large for its field. For the last, -2147483649 is one below the
  // smallest 32-bit value.
  struct Case {
    const char* what;
    std::string bytes;
    int error;
  } cases[] = {
      {"ten lines", tenLines, kInputPastEnd},
      {"empty", "", kInputPastEnd},
      {"comm type 3", WithLine(kDoor32, 1, "3"), kIllegalFunctionCall},
      {"comm type a word", WithLine(kDoor32, 1, "telnet"), kIllegalFunctionCall},
      {"blank handle", WithLine(kDoor32, 2, ""), kIllegalFunctionCall},
      {"minutes with a unit", WithLine(kDoor32, 9, "45 min"), kIllegalFunctionCall},
      {"minutes as a fraction", WithLine(kDoor32, 9, "45.5"), kIllegalFunctionCall},
      {"node as a sign", WithLine(kDoor32, 11, "-"), kIllegalFunctionCall},
      {"baud past 32 bits", WithLine(kDoor32, 3, "99999999999"), kOverflow},
      {"security past 32 bits", WithLine(kDoor32, 8, "-2147483649"), kOverflow},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorNumberOf(c.bytes), c.error) << c.what;
}

TEST(Door32Test, NumbersMayHaveBlanksAndSigns) {
  // The length 3 matters for the node: built from the bare literal, the string would stop at the
  // first NUL and the padding would never reach the parser.
  const Door32Record r = ParseDoor32(
      WithLine(WithLine(WithLine(kDoor32, 2, " -1 "), 9, "+45"), 11, std::string("2\0\0", 3)));
  EXPECT_EQ(r.CommHandle, -1);
  EXPECT_EQ(r.MinutesLeft, 45.0f);
  EXPECT_EQ(r.NodeNumber, 2.0f);
}

TEST(Door32Test, CallerIsKnownByTheRealNameOrElseTheAlias) {
  // A real name of blanks counts as none, so the alias is used, and outer blanks go before the
  // split. The split is at the first blank, which gives JOHN and Q SMITH; a single word leaves the
  // last name empty.
  struct Case {
    const char* realName;
    const char* alias;
    const char* userName;
    const char* firstName;
    const char* lastName;
  } cases[] = {
      {"JOHN Q SMITH", "", "JOHN Q SMITH", "JOHN", "Q SMITH"},
      {"  Cher  ", "Johnny", "Cher", "Cher", ""},
      {"", "Johnny B", "Johnny B", "Johnny", "B"},
      {"   ", "", "", "", ""},
  };
  for (const Case& c : cases) {
    DoorSession s;
    ApplyDoor32(ParseDoor32(WithLine(WithLine(kDoor32, 6, c.realName), 7, c.alias)), s);
    EXPECT_EQ(s.UserName, c.userName) << c.realName << "/" << c.alias;
    EXPECT_EQ(s.FirstName, c.firstName) << c.realName << "/" << c.alias;
    EXPECT_EQ(s.LastName, c.lastName) << c.realName << "/" << c.alias;
  }
}

TEST(Door32Test, EmulationGivesTheGraphicsMode) {
  // Emulations 0 to 2 carry over as they are, 3 falls back to 1, and the values tried outside that
  // range give 0.
  struct Case {
    const char* emulation;
    float graphics;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 1}, {"4", 0}, {"-1", 0}};
  for (const Case& c : cases) {
    DoorSession s;
    ApplyDoor32(ParseDoor32(WithLine(kDoor32, 10, c.emulation)), s);
    EXPECT_EQ(s.GraphicsMode, c.graphics) << c.emulation;
  }
}

TEST(Door32Test, SessionFromTheFile) {
  DoorSession s;
  s.BoardName = "From the configuration";
  ApplyDoor32(ParseDoor32(kDoor32), s);
  EXPECT_EQ(s.LineSpeed, 38400);
  EXPECT_EQ(s.CommPort, 1.0f);
  // The configuration names the board; line 4 only when it is blank.
  EXPECT_EQ(s.BoardName, "From the configuration");
  DoorSession unnamed;
  // Two blanks instead of an empty string, since a name of nothing but blanks must count as unset
  // too.
  unnamed.BoardName = "  ";
  ApplyDoor32(ParseDoor32(kDoor32), unnamed);
  EXPECT_EQ(unnamed.BoardName, "Test BBS");
  EXPECT_EQ(s.UserRecordNumber, 7.0f);
  EXPECT_EQ(s.SecurityLevel, 20);
  EXPECT_EQ(s.DropMinutesLeft, 45.0f);
  EXPECT_EQ(s.NodeNumber, 2.0f);
  EXPECT_EQ(s.GraphicsMode, 1.0f);

  DoorSession local;
  local.BoardName = "From the configuration";
  ApplyDoor32(ParseDoor32(WithLine(WithLine(kDoor32, 1, "0"), 4, " ")), local);
  EXPECT_TRUE(local.IsLocal());
  EXPECT_EQ(local.CommPort, 0.0f);
  EXPECT_EQ(local.BoardName, "From the configuration");
}

TEST(Door32Test, LineTheFileNames) {
  // Comm type 2 wants a socket and type 1 a device. With the wrong kind of handle, type 2 gives
  // "-" and type 1 an empty text. Number 0 is refused as a device but accepted as a socket.
  struct Case {
    const char* comm;
    Door32Handle handle;
    const char* line;
    const char* number = "5";
  } cases[] = {
      {"2", Door32Handle::Socket, "socket:5"},
      {"2", Door32Handle::Closed, "-"},
      {"2", Door32Handle::Device, "-"},
      {"1", Door32Handle::Device, "/dev/fd/5"},
      {"1", Door32Handle::Device, "-", "0"},
      {"1", Door32Handle::Device, "/dev/fd/3", "3"},
      {"2", Door32Handle::Socket, "socket:0", "0"},  // as inetd hands a socket over
      {"1", Door32Handle::Closed, ""},
      {"1", Door32Handle::Socket, ""},
      {"0", Door32Handle::Socket, ""},
      {"0", Door32Handle::Device, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test::LineText(Door32Line(
                  ParseDoor32(WithLine(WithLine(kDoor32, 1, c.comm), 2, c.number)), c.handle)),
              c.line)
        << c.comm << " " << static_cast<int>(c.handle) << " " << c.number;
}

}  // namespace
}  // namespace hunchly
