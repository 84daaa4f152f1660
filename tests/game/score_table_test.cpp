/*
 * Checks the score table, a file of fixed-size binary records, and the winners' bulletin, the text
 * listing made from it. Most tests go through Win, which sets the caller's name and records a
 * prize, and then read both files back from a temporary folder. RecordAt and Records look at the
 * table, Entries at the bulletin below its heading. The clock is held still because each record
 * carries the date of the win.
 */
#include "game/score_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "door/door_fixture.h"
#include "door/door_session.h"
#include "drivers/ascii_text.h"
#include "drivers/clock.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "game/game_state.h"
#include "game/winners_bulletin.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

// Code-page-437 characters by their numbers, as the bulletin's heading is
// described.
std::string Cp(int code, int count = 1) {
  return std::string(static_cast<std::size_t>(count), static_cast<char>(code));
}

std::string Blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

// Spelled out here so the bulletin is compared with a text that does not come from
// BulletinHeading. It has seven lines: a blank one, the board's line, four of the framed box with
// its shadow, and another blank one.
std::string ExpectedHeading(const std::string& board) {
  return "\r\n"
         "@X0F @X0BHunchly1 is brought to you by " +
         board + "@X0F\r\n" + "@X7F" + Cp(218) + Cp(196, 18) + Cp(194) + Cp(196, 42) + Cp(191) +
         "@X08" + Cp(220) + "@X0F\r\n" + "@X7F" + Cp(179) + "@X78HUNCHLY1 SCORES ! @X7F" + Cp(179) +
         "@X78 NAME OF USER            TIME WON IN MIN'S" + Cp(179) + "@X08" + Cp(219) +
         "@X0F\r\n" + "@X7F" + Cp(192) + "@X78" + Cp(196, 18) + "@X7F" + Cp(193) + "@X78" +
         Cp(196, 42) + Cp(217) + "@X08" + Cp(219) + "@X0F\r\n" + "@X0F @X08" + Cp(223, 63) +
         "@X0F\r\n" + "@X0F\r\n";
}

// Drops "@X" and the two characters after it without checking that they are digits, which is
// enough for a heading whose board name has no "@".
std::string WithoutCodes(const std::string& line) {
  std::string visible;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "@X") == 0) {
      // Three here and one from the loop step over the four characters of a code.
      i += 3;
      continue;
    }
    visible += line[i];
  }
  return visible;
}

std::string Record(const std::string& name, double minutes, const std::string& date) {
  return EncodeScoreRecord({name, minutes, date});
}

class ScoreTableTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetGame();
    clock_->Set(CivilTime{1992, 12, 20, 21, 4, 33});
    StartSessionClock(60);
    Session().UserName = "ANN RIVERS";
    Session().BoardName = "The Board";
    Config().bulletinPath = "BULLET7";
  }

  void Win(const std::string& name, float prize) {
    Session().UserName = name;
    WriteWinnersBulletin(prize);
  }
  std::vector<std::string> Entries() const {
    const auto lines = SplitLines(dir_.Read("BULLET7"));
    // Skips the seven heading lines. The bulletin must already be written: with fewer lines the
    // range would start past the end.
    return {lines.begin() + 7, lines.end()};
  }
  std::size_t Records() const { return dir_.Read("Hunchly.sco").size() / kScoreRecordSize; }
  // The index must be below Records(). The slice runs on to the end of the file, and its first
  // record is the one decoded.
  ScoreRecord RecordAt(std::size_t i) const {
    return DecodeScoreRecord(dir_.Read("Hunchly.sco").substr(i * kScoreRecordSize));
  }

  test::TempDir dir_;
};

TEST_F(ScoreTableTest, FirstWinCreatesOneRecordAndTheBulletinWithOneEntry) {
  Session().BoardName = "  The Board  ";
  WriteWinnersBulletin(42);

  const std::string table = dir_.Read("Hunchly.sco");
  // A record is 25 characters of name, the prize as an 8-byte little-endian double and 10
  // characters of date, 43 bytes in all. 42.0 is 0x4045000000000000, so its bytes end in 45 40;
  // the length 8 is given because the zeros would otherwise end the string.
  const std::string expectedRecord =
      "ANN RIVERS" + Blanks(15) + std::string("\x00\x00\x00\x00\x00\x00\x45\x40", 8) + "12-20-1992";
  EXPECT_EQ(table, expectedRecord);
  EXPECT_EQ(dir_.Read("BULLET7"), ExpectedHeading("The Board") + Blanks(21) + "ANN RIVERS" +
                                      Blanks(15) + Blanks(5) + " 42\r\n");
}

TEST_F(ScoreTableTest, FramedHeadingLinesAreEachSixtyFourCharactersWide) {
  const auto lines = SplitLines(BulletinHeading("Any Board"));
  ASSERT_EQ(lines.size(), 7u);
  // The top line, for example, is 1 + 18 + 1 + 42 + 1 frame characters and 1 of shadow, 64; the
  // lowest is a blank and 63 of shadow.
  for (std::size_t i = 2; i <= 5; ++i) EXPECT_EQ(WithoutCodes(lines[i]).size(), 64u) << i;
  EXPECT_EQ(WithoutCodes(lines[3]).substr(1, 18), "HUNCHLY1 SCORES ! ");
  EXPECT_EQ(WithoutCodes(lines[3]).substr(20, 42), " NAME OF USER            TIME WON IN MIN'S");
}

TEST_F(ScoreTableTest, ReturningWinnerKeepsOneRecordWithTheLatestPrizeAndDate) {
  Win("ANN RIVERS", 10);
  // One day in seconds, which moves the date to 12-21. The smaller second prize shows that the
  // latest win counts, not the best.
  clock_->Advance(86400);
  Win("ANN RIVERS", 3);

  ASSERT_EQ(Records(), 1u);
  EXPECT_EQ(RecordAt(0).minutes, 3.0);
  EXPECT_EQ(RecordAt(0).date, "12-21-1992");
  ASSERT_EQ(Entries().size(), 1u);
  // Offset 51 is 21 blanks, 25 of name and 5 blanks; the number follows with its own leading
  // blank.
  EXPECT_EQ(Entries()[0].substr(51), " 3");
}

TEST_F(ScoreTableTest, NamesDifferingOnlyInCaseAreTwoWinners) {
  Win("ann rivers", 5);
  Win("ANN RIVERS", 7);
  ASSERT_EQ(Records(), 2u);
  EXPECT_EQ(TrimBlanks(RecordAt(0).name), "ann rivers");
  EXPECT_EQ(TrimBlanks(RecordAt(1).name), "ANN RIVERS");
}

TEST_F(ScoreTableTest, LongNameIsStoredCutAndFoundAgain) {
  const std::string name = "BARTHOLOMEW FITZWILLIAM-SMYTHE";  // 30 characters
  Win(name, 8);
  // The stored name has only 25 of the 30 characters, so the search must compare the cut name;
  // comparing the full one would add a second record.
  Win(name, 9);
  ASSERT_EQ(Records(), 1u);
  EXPECT_EQ(RecordAt(0).name, name.substr(0, 25));
  EXPECT_EQ(RecordAt(0).minutes, 9.0);
}

TEST_F(ScoreTableTest, ControlCharactersInANameCannotBreakBulletinLines) {
  // Each control character becomes one blank, so the name keeps its length and the entry stays on
  // one line.
  Win("ANN\r\nRIVERS\x01", 4);
  EXPECT_EQ(RecordAt(0).name, "ANN  RIVERS" + Blanks(14));
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0], Blanks(21) + "ANN  RIVERS" + Blanks(14) + Blanks(5) + " 4");
}

// Reads a bulletin line as a BBS reads its colour codes ("@X" and two
// hexadecimal digits): the text it shows, and the codes it meets.
struct ShownLine {
  std::string visible;
  std::vector<std::string> codes;
};
ShownLine AsShown(const std::string& line) {
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  ShownLine shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Unlike WithoutCodes this demands two hexadecimal digits, and the bound makes sure both exist
    // before they are read. An "@X" without them is shown as plain text.
    if (line.compare(i, 2, "@X") == 0 && i + 3 < line.size() && isHex(line[i + 2]) &&
        isHex(line[i + 3])) {
      shown.codes.push_back(line.substr(i, 4));
      i += 3;
      continue;
    }
    shown.visible += line[i];
  }
  return shown;
}

// A caller's "@" in the bulletin must not start a code when the BBS shows
// it: an entry shows the name as typed, and its only codes restate the
// entries' white on black. The board's name in the heading the same, in the
// colour of its own line.
TEST_F(ScoreTableTest, AnAtSignOfANameStartsNoColourCode) {
  // The names put "@" at the start, in the middle, at the end, doubled, and before an "X" with no
  // digits after it. An entry holding "@@X0FX1EGOLD", for instance, reads back as "@X1EGOLD" with
  // the single code "@X0F".
  for (const std::string name : {"@X1EGOLD", "A@X4FB@", "@USER@", "X@@Xb@Xi", "@"}) {
    SCOPED_TRACE(name);
    // The table would otherwise keep the earlier names and list more than one entry.
    std::filesystem::remove(dir_.File("Hunchly.sco"));
    Win(name, 4);
    ASSERT_EQ(Entries().size(), 1u);
    const ShownLine entry = AsShown(Entries()[0]);
    for (const std::string& code : entry.codes) EXPECT_EQ(code, "@X0F") << Entries()[0];
    EXPECT_EQ(entry.visible,
              Blanks(21) + name + Blanks(25 - static_cast<int>(name.size())) + Blanks(5) + " 4");

    const ShownLine heading = AsShown(SplitLines(BulletinHeading(name))[1]);
    EXPECT_EQ(heading.visible, " Hunchly1 is brought to you by " + name);
    EXPECT_EQ(heading.codes.front(), "@X0F");
    EXPECT_EQ(heading.codes.back(), "@X0F");
    // Between the first and last code only the line's own colour may occur, so the name cannot
    // change how the rest is shown.
    for (std::size_t i = 1; i + 1 < heading.codes.size(); ++i)
      EXPECT_EQ(heading.codes[i], "@X0B") << i;
  }
}

TEST_F(ScoreTableTest, BestFirstAndEqualPrizesKeepTheirFileOrder) {
  Win("AL", 5);
  Win("BEA", 10);
  Win("CY", 5);
  Win("DOT", 20);
  Win("ED", 2.5F);
  std::vector<std::string> names;
  for (const std::string& line : Entries()) names.push_back(TrimBlanks(line.substr(21, 25)));
  // AL and CY both won 5 and stay in the order of their records, which needs a stable order among
  // equals.
  EXPECT_EQ(names, (std::vector<std::string>{"DOT", "BEA", "AL", "CY", "ED"}));
  EXPECT_EQ(Entries().back().substr(51), " 2.5");
}

TEST_F(ScoreTableTest, EveryEntryIsPaddedSoTheNumberStartsInColumn52) {
  Win("AL", 7);
  Win("A NAME OF EXACTLY 25 CHRS", 123);
  Win("BARTHOLOMEW FITZWILLIAM-SMYTHE", 1000);
  for (const std::string& line : Entries()) {
    // Offset 52 is read below, so the line must have at least 53 characters.
    ASSERT_GE(line.size(), 53u);
    EXPECT_EQ(line.substr(0, 21), Blanks(21));
    EXPECT_EQ(line.substr(46, 6), Blanks(6)) << line;  // 5 blanks, then the number's own
    EXPECT_NE(line[52], ' ') << line;
  }
}

TEST_F(ScoreTableTest, AllRecordsAreKeptAndTheBestHundredListed) {
  std::string table;
  // Prizes rise with the number, so CALLER 120 leads at first and CALLER 001 is last.
  for (int i = 1; i <= 120; ++i) {
    // Room for any int: GCC at -O1 does not see that i stays below 1000.
    char name[24];
    std::snprintf(name, sizeof name, "CALLER %03d", i);
    table += Record(name, i, "01-01-1992");
  }
  dir_.Write("Hunchly.sco", table);

  Win("CALLER 115", 500);  // found beyond the first hundred
  Win("NEWBIE", 0.5F);     // added as record 121, too small to be listed

  const std::string after = dir_.Read("Hunchly.sco");
  ASSERT_EQ(after.size(), 121 * kScoreRecordSize);
  // CALLER 115 is record 114 counted from 0. The 114 records before it and the 5 after it must be
  // byte for byte as they were: a win changes its own record in place.
  EXPECT_EQ(after.substr(0, 114 * kScoreRecordSize), table.substr(0, 114 * kScoreRecordSize));
  EXPECT_EQ(RecordAt(114).minutes, 500.0);
  EXPECT_EQ(after.substr(115 * kScoreRecordSize, 5 * kScoreRecordSize),
            table.substr(115 * kScoreRecordSize));
  EXPECT_EQ(TrimBlanks(RecordAt(120).name), "NEWBIE");

  std::vector<std::string> names;
  for (const std::string& line : Entries()) names.push_back(TrimBlanks(line.substr(21, 25)));
  ASSERT_EQ(names.size(), kListingSize);
  EXPECT_EQ(names.front(), "CALLER 115");
  EXPECT_EQ(names[1], "CALLER 120");
  // 115 moved to the top, so the hundredth is 21; 20 and the newcomer drop out.
  EXPECT_EQ(names.back(), "CALLER 021");
  EXPECT_EQ(std::count(names.begin(), names.end(), "CALLER 020"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "NEWBIE"), 0);
}

TEST_F(ScoreTableTest, TornTailIsOverwrittenByTheNextRecordAndNothingIsCut) {
  const std::string first = Record("AL", 3, "01-01-1992");
  // One whole record and 10 stray bytes. The new record belongs at offset 43, right after the last
  // whole one, where it covers the stray bytes and ends the file at 86.
  dir_.Write("Hunchly.sco", first + "BEA" + Blanks(7));  // a record cut short
  Win("CY", 6);
  const std::string after = dir_.Read("Hunchly.sco");
  ASSERT_EQ(after.size(), 2 * kScoreRecordSize);
  EXPECT_EQ(after.substr(0, kScoreRecordSize), first);
  EXPECT_EQ(TrimBlanks(RecordAt(1).name), "CY");
}

TEST_F(ScoreTableTest, DamagedPrizeListsAsZeroAfterTheOthers) {
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  // A NaN compares false with every number, so left as it is it would have no place in an ordering
  // by prize.
  dir_.Write("Hunchly.sco", Record("BROKEN", notANumber, "01-01-1992"));
  Win("AL", 2);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], Blanks(21) + "BROKEN" + Blanks(19) + Blanks(5) + " 0");
}

TEST_F(ScoreTableTest, ListingGoesToTheGivenTextWithLineEnds) {
  // Text already present must survive: the listing is appended, without the bulletin's heading.
  std::string listing = "before\r\n";
  UpdateScoreTable(12, kScoreTableFile, &listing);
  EXPECT_EQ(listing, "before\r\n" + Blanks(21) + "ANN RIVERS" + Blanks(20) + " 12\r\n");
}

TEST_F(ScoreTableTest, BulletinInAMissingFolderStopsTheWinBeforeTheTable) {
  Config().bulletinPath = "NOSUCHDIR\\BULLET7";
  try {
    WriteWinnersBulletin(9);
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kPathNotFound);
  }
  // The bulletin has to be opened before the table is touched; in the other order a failed
  // bulletin would leave a win recorded.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("Hunchly.sco")));
}

TEST_F(ScoreTableTest, BulletinIsFoundWhateverTheCaseAndReplacedWhole) {
  // Longer than the new bulletin, so any part not cut off would show as an extra line after the 7
  // of the heading and the 1 entry.
  dir_.Write("bullet7", std::string(5000, 'x'));
  Win("AL", 1);
  EXPECT_EQ(dir_.Read("bullet7").substr(0, 2), "\r\n");
  EXPECT_EQ(SplitLines(dir_.Read("bullet7")).size(), 8u);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("BULLET7")));
}

}  // namespace
}  // namespace hunchly
