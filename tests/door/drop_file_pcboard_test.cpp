/*
 * Takes PCBOARD.SYS records through parsing, applying to a session and formatting back over the
 * original bytes, with tests for each step. Stored fixtures are used as they are or Patched at a
 * fixed offset, to reach one rule at a time. The rewrite tests compare old and new bytes through
 * ChangedOffsets, so a write outside its own fields shows up. Short records and numbers out of
 * range must throw RuntimeError.
 */
#include "door/drop_file_pcboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "door/drop_test_helpers.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::FixtureBytes;
using test::OwnFixture;

// Overwrites as many bytes as `with` holds, so later offsets stay where they were; a short value
// must bring its own padding, as "9600 " does for a five-byte field.
std::string Patched(std::string bytes, std::size_t offset, std::string_view with) {
  bytes.replace(offset, with.size(), with);
  return bytes;
}

// An offset that exists in just one of the two counts as changed, so a record that grew or shrank
// is reported too.
std::vector<std::size_t> ChangedOffsets(std::string_view before, std::string_view after) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i)
    if (i >= before.size() || i >= after.size() || before[i] != after[i]) changed.push_back(i);
  return changed;
}

float SingleAt(std::string_view bytes, std::size_t offset) {
  float value;
  std::memcpy(&value, bytes.data() + offset, 4);  // the test host is little-endian
  return value;
}

std::int16_t Int16At(std::string_view bytes, std::size_t offset) {
  // Low byte first. The casts to unsigned keep a byte of 0x80 or more from spreading its sign over
  // the other half; the bytes 2D 00 give 45.
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                   static_cast<std::uint8_t>(bytes[offset + 1]) << 8);
}

TEST(PcboardTest, ReadsThe144ByteLayoutOfSynchronetAndWwiv) {
  const Pcb14Record sync = ParsePcb14(FixtureBytes("synchronet/remote-john/PCBOARD.SYS"));
  const Pcb14Record wwiv = ParsePcb14(FixtureBytes("wwiv/remote-john/pcboard.sys"));
  for (const Pcb14Record* r : {&sync, &wwiv}) {
    EXPECT_EQ(r->Flags, (PcbFlags{-1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r->GraphicsByte, 'Y');
    EXPECT_EQ(r->PortSpeed, 38400);
    EXPECT_FALSE(r->LocalConnect);
    EXPECT_EQ(r->UserRecordNumber, 7);
    EXPECT_EQ(r->ByteLimit, 1024);
    EXPECT_EQ(r->CurrentConference, 0);
    EXPECT_EQ(r->CreditMinutes, 0);
    EXPECT_EQ(r->UserName, "JOHN Q SMITH");
    EXPECT_EQ(r->NodeNumber, 2);
    EXPECT_EQ(r->PortDigit, '1');
  }
  EXPECT_EQ(sync.ConnectSpeed, 38400);
  EXPECT_EQ(sync.Password, "SECRET");
  EXPECT_EQ(sync.MinutesLeft, 45);
  // WWIV: "3840" and a NUL for the connect speed, NUL padding, seconds at 109.
  EXPECT_EQ(wwiv.ConnectSpeed, 3840);
  EXPECT_EQ(wwiv.Password, "XXX");
  // 2700 seconds are 45 minutes, but the parser hands the number on undivided.
  EXPECT_EQ(wwiv.MinutesLeft, 2700);
}

TEST(PcboardTest, CallerFromSynchronet) {
  DoorSession s;
  s.DataBits = 8;
  ApplyPcb14(ParsePcb14(FixtureBytes("synchronet/remote-john/PCBOARD.SYS")), s);
  EXPECT_EQ(s.LineSpeed, 38400);
  EXPECT_EQ(s.CommPortName, "COM1:");
  EXPECT_EQ(s.CommPort, 1.0f);
  EXPECT_EQ(s.GraphicsMode, 1.0f);
  EXPECT_EQ(s.DataBits, 8.0f);
  EXPECT_EQ(s.UserName, "JOHN Q SMITH");
  EXPECT_EQ(s.FirstName, "JOHN");
  // The name splits at its first space, so a middle initial goes with the last name.
  EXPECT_EQ(s.LastName, "Q SMITH");
  EXPECT_EQ(s.Password.str(), "SECRET      ");
  EXPECT_EQ(s.DropMinutesLeft, 45.0f);
  EXPECT_EQ(s.NodeNumber, 2.0f);
  EXPECT_EQ(s.ByteLimit, 1024.0);
  EXPECT_EQ(s.DisplayFlag, -1.0f);
}

TEST(PcboardTest, NulPaddedNameLosesItsNuls) {
  DoorSession s;
  ApplyPcb14(ParsePcb14(FixtureBytes("wwiv/remote-john/pcboard.sys")), s);
  EXPECT_EQ(s.UserName, "JOHN Q SMITH");
  EXPECT_EQ(s.LastName, "Q SMITH");
  EXPECT_EQ(s.Password.str(), "XXX         ");
}

struct Pcb14Case {
  const char* what;
  // Offset and replacement text, applied in order to the local fixture; an empty list tests it as
  // it stands.
  std::vector<std::pair<std::size_t, std::string>> patches;
  std::int32_t lineSpeed;
  float graphics;
  float dataBits;
  friend void PrintTo(const Pcb14Case& c, std::ostream* os) { *os << c.what; }
};

class Pcb14LineTest : public ::testing::TestWithParam<Pcb14Case> {};

TEST_P(Pcb14LineTest, DecidesTheLine) {
  std::string bytes = OwnFixture("pcb14-local/PCBOARD.SYS");
  for (const auto& [offset, with] : GetParam().patches) bytes = Patched(bytes, offset, with);
  DoorSession s;
  s.DataBits = 8;
  ApplyPcb14(ParsePcb14(bytes), s);
  EXPECT_EQ(s.LineSpeed, GetParam().lineSpeed);
  EXPECT_EQ(s.GraphicsMode, GetParam().graphics);
  EXPECT_EQ(s.DataBits, GetParam().dataBits);
}

// The patches touch the graphics byte at 11, the port speed at 13, the connect speed or "Local" at
// 18 and the port digit at 125. "Local", or a port of 0 or blank, gives speed 1 even with 38400 at
// 18. Otherwise a port speed above zero decides, and the connect speed steps in when it is 0 or
// blank. The last two rows leave 13 alone, so the fixture's own 19200 beats their 2400.
INSTANTIATE_TEST_SUITE_P(
    Records, Pcb14LineTest,
    ::testing::Values(Pcb14Case{"Local at 18, port 1", {}, 1, 1, 8},
                      Pcb14Case{"speed at 18, port 0", {{18, "38400"}, {125, "0"}}, 1, 1, 8},
                      Pcb14Case{"speed at 18, no port", {{18, "38400"}, {125, " "}}, 1, 1, 8},
                      Pcb14Case{"port speed wins", {{13, "19200"}, {18, "9600 "}}, 19200, 1, 8},
                      Pcb14Case{"port speed 0", {{13, "    0"}, {18, "9600 "}}, 9600, 1, 8},
                      Pcb14Case{"no port speed", {{13, "     "}, {18, "14400"}}, 14400, 1, 8},
                      Pcb14Case{"7 data bits", {{11, "7"}, {18, "2400 "}}, 19200, 0, 7},
                      Pcb14Case{"no graphics", {{11, "N"}, {18, "2400 "}}, 19200, 0, 8}));

TEST(PcboardTest, SysopFlagsAtOffset8) {
  const std::string bytes = OwnFixture("pcb14-local/PCBOARD.SYS");
  EXPECT_EQ(ParsePcb14(Patched(bytes, 8, "N")).Flags, (PcbFlags{-1, 0, 0, 0, -1, 0}));
  EXPECT_EQ(ParsePcb14(Patched(bytes, 8, "X")).Flags, (PcbFlags{-1, 0, 0, 0, 0, -1}));
  EXPECT_EQ(ParsePcb14(bytes).Flags, (PcbFlags{-1, 0, 0, 0, 0, 0}));
}

TEST(PcboardTest, Pcb14RewriteChangesOnlyFlagsAndCreditMinutes) {
  const std::string original = FixtureBytes("synchronet/remote-john/PCBOARD.SYS");
  Pcb14Record r = ParsePcb14(original);
  r.Flags.PrinterFlag = -1;
  r.Flags.SysopNextFlag = -1;
  r.CreditMinutes = 7;
  const std::string written = FormatPcb14(r, original);
  ASSERT_EQ(written.size(), 144u);
  // Four flags of two characters each, then one letter: -1, -1, 0, 0 and N for SysopNextFlag.
  EXPECT_EQ(written.substr(0, 9), "-1-10 0 N");
  // The high byte of 7, at 79, is 0 as before, so of this field just the byte at 78 differs below.
  EXPECT_EQ(Int16At(written, 78), 7);
  EXPECT_EQ(Int16At(written, 109), 45);
  // " 0" was written as "0 " at 4 and 6.
  EXPECT_EQ(ChangedOffsets(original, written), (std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 8, 78}));
}

TEST(PcboardTest, WwivRecordKeepsEveryByteButTheOnesWritten) {
  const std::string original = FixtureBytes("wwiv/remote-john/pcboard.sys");
  // Nothing in the record is altered here, so the differences come from the form of the flags
  // alone: digits moved to the left, and a space at 8 for no letter.
  const std::string written = FormatPcb14(ParsePcb14(original), original);
  EXPECT_EQ(written[8], ' ');
  EXPECT_EQ(ChangedOffsets(original, written), (std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 8}));
}

TEST(PcboardTest, ReadsPcboard12) {
  const Pcb12Record r = ParsePcb12(OwnFixture("pcb12/PCBOARD.SYS"));
  EXPECT_EQ(r.Flags, (PcbFlags{-1, 0, -1, 0, -1, 0}));
  EXPECT_FALSE(r.LocalSpeed);
  EXPECT_EQ(r.Speed, 2400);
  EXPECT_EQ(r.UserName, "JANE DOE");
  EXPECT_EQ(r.GraphicsMode, 1.0f);
  EXPECT_EQ(r.UserRecordNumber, 42);
  EXPECT_EQ(r.SecondsLeft, 3000.0f);
}

TEST(PcboardTest, Pcboard12PortComesFromTheKind) {
  const Pcb12Record r = ParsePcb12(OwnFixture("pcb12/PCBOARD.SYS"));
  DoorSession one, two;
  // The record names no port; the last digit of the kind word gives it, so one parsed record can
  // serve both sessions.
  ApplyPcb12(r, "PCB121", one);
  ApplyPcb12(r, "PCB122", two);
  EXPECT_EQ(one.CommPortName, "COM1:");
  EXPECT_EQ(one.CommPort, 1.0f);
  EXPECT_EQ(two.CommPortName, "COM2:");
  EXPECT_EQ(two.CommPort, 2.0f);
  EXPECT_EQ(two.LineSpeed, 2400);
  EXPECT_EQ(two.SysopNextFlag, -1.0f);
  EXPECT_EQ(two.DropMinutesLeft, 50.0f);
  EXPECT_EQ(two.NodeNumber, 0.0f);
  EXPECT_EQ(two.FirstName, "JANE");
  EXPECT_EQ(two.LastName, "DOE");
}

TEST(PcboardTest, Pcboard12LocalAndPartMinutes) {
  const std::string bytes = OwnFixture("pcb12/PCBOARD.SYS");
  std::string seconds(4, '\0');
  // 3059.5 seconds are 50 minutes and 59.5 seconds; the part minute is dropped, not rounded up to
  // 51.
  const float value = 3059.5f;
  std::memcpy(seconds.data(), &value, 4);
  DoorSession s;
  ApplyPcb12(ParsePcb12(Patched(Patched(bytes, 10, "Loca"), 76, seconds)), "PCB121", s);
  EXPECT_EQ(s.LineSpeed, 1);
  EXPECT_EQ(s.DropMinutesLeft, 50.0f);
}

TEST(PcboardTest, Pcb12RewriteWritesFlagsAndSeconds) {
  const std::string original = OwnFixture("pcb12/PCBOARD.SYS");
  Pcb12Record r = ParsePcb12(original);
  r.Flags = PcbFlags{0, -1, 0, -1, -1, 0};
  r.SecondsLeft = 1500;
  const std::string written = FormatPcb12(r, original);
  EXPECT_EQ(written.substr(0, 10), "0 -10 -1N ");
  EXPECT_EQ(SingleAt(written, 76), 1500.0f);
  for (std::size_t offset : ChangedOffsets(original, written))
    EXPECT_TRUE(offset < 10 || (offset >= 76 && offset < 80)) << offset;

  // With both sysop flags set, X is written and N gives way.
  r.Flags = PcbFlags{0, 0, 0, 0, -1, -1};
  EXPECT_EQ(FormatPcb12(r, original).substr(0, 10), "0 0 0 0 X ");
  r.Flags = PcbFlags{};
  EXPECT_EQ(FormatPcb12(r, original).substr(0, 10), "0 0 0 0   ");
  // Each number has to fit two characters: 1 gets a space behind it and 0.9 loses its leading
  // zero. Parsing the text must give the same flags again.
  r.Flags = PcbFlags{1, 0.9f, -9, 12, 0, 0};
  const std::string odd = FormatPcb12(r, original);
  EXPECT_EQ(odd.substr(0, 8), "1 .9-912");
  EXPECT_EQ(ParsePcb12(odd).Flags, r.Flags);
}

TEST(PcboardTest, ShortFileIsInputPastEnd) {
  const std::string record = OwnFixture("pcb14-local/PCBOARD.SYS");
  // The formatters need the old record as well, since they write over it, and must fail on a short
  // one just as the parsers do.
  for (const std::string& bytes : {record.substr(0, 127), std::string()}) {
    for (const auto& attempt :
         std::vector<std::function<void()>>{[&] { ParsePcb12(bytes); }, [&] { ParsePcb14(bytes); },
                                            [&] { FormatPcb12(Pcb12Record{}, bytes); },
                                            [&] { FormatPcb14(Pcb14Record{}, bytes); }}) {
      try {
        attempt();
        ADD_FAILURE() << "read a record of " << bytes.size() << " bytes";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number, kInputPastEnd);
      }
    }
  }
  EXPECT_NO_THROW(ParsePcb14(record));
}

TEST(PcboardTest, GarbageNumbersAreErrors) {
  const std::string bytes = OwnFixture("pcb12/PCBOARD.SYS");
  // The bytes 00 00 C0 7F are a NaN as a little-endian float. The length is given because the
  // literal starts with a NUL and would otherwise make an empty string.
  EXPECT_THROW(ParsePcb12(Patched(bytes, 76, std::string("\0\0\xC0\x7F", 4))), RuntimeError);
  EXPECT_THROW(ParsePcb12(Patched(bytes, 10, "9E99")), RuntimeError);
  // 1E+30 fills the five-byte field exactly and is a proper number, but far past what a 32-bit
  // speed can hold.
  EXPECT_THROW(ParsePcb14(Patched(OwnFixture("pcb14-local/PCBOARD.SYS"), 13, "1E+30")),
               RuntimeError);
}

}  // namespace
}  // namespace hunchly
