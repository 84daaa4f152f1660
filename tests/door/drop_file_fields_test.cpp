/*
 * Checks the helpers on which reading drop files rests: taking one item from a line, converting
 * numbers to fields of limited width, cleaning and trimming text, splitting names, and cutting a
 * file into lines. DropFileLines brings several of them together, since its Text and Int16 work on
 * a numbered line and its errors say which line that was. The limits at which a value is refused
 * are tested from both sides where the field is an integer.
 */
#include "door/drop_file_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/dos/runtime_error.h"

namespace hunchly {
namespace {

// The same line read in two ways: as text and as a number.
struct ItemCase {
  std::string line;
  std::string text;
  double number;
};

class DropFileItemTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(DropFileItemTest, ReadsOneItemOfItsLine) {
  EXPECT_EQ(ItemText(GetParam().line), GetParam().text);
  EXPECT_EQ(ItemNumber(GetParam().line), GetParam().number);
}

// Blanks before an item are dropped, those after it stay, and a comma ends it unless it stands
// inside quotes. As a number the leading digits count and the rest is ignored, so 12/01/26 gives
// 12 and 8N1 gives 8; no digits give 0. &H2E8 is hexadecimal: 2*256 + 14*16 + 8 = 744.
INSTANTIATE_TEST_SUITE_P(
    Lines, DropFileItemTest,
    ::testing::Values(ItemCase{"COM1:", "COM1:", 0}, ItemCase{"2400", "2400", 2400},
                      ItemCase{"  2400 ", "2400 ", 2400}, ItemCase{"", "", 0},
                      ItemCase{std::string(26, ' '), "", 0}, ItemCase{"1,2,3", "1", 1},
                      ItemCase{"\"Smith, John\",x", "Smith, John", 0},
                      ItemCase{"  \"COM1:\"", "COM1:", 0}, ItemCase{"\"open", "open", 0},
                      ItemCase{"12/01/26", "12/01/26", 12}, ItemCase{"1 2", "1 2", 1},
                      ItemCase{"-1", "-1", -1}, ItemCase{"1.5E3", "1.5E3", 1500},
                      ItemCase{"&H2E8", "&H2E8", 744}, ItemCase{"8N1", "8N1", 8}));

struct FieldCase {
  double value;
  bool fits16;
  bool fits32;
};

class DropFileWidthTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DropFileWidthTest, NumberTooLargeForItsFieldIsOverflow) {
  const FieldCase& c = GetParam();
  // The flags also guard the casts on the expected side, because casting a double to an integer
  // type that cannot hold it is undefined in C++.
  if (c.fits16) {
    EXPECT_EQ(Int16Field(c.value, "w"), static_cast<std::int16_t>(c.value));
  } else {
    try {
      Int16Field(c.value, "reading line 16");
      ADD_FAILURE() << c.value << " stored into 16 bits";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number, kOverflow);
      EXPECT_EQ(e.where, "reading line 16");
    }
  }
  if (c.fits32)
    EXPECT_EQ(Int32Field(c.value, "w"), static_cast<std::int32_t>(c.value));
  else
    EXPECT_THROW(Int32Field(c.value, "w"), RuntimeError);
}

// The values sit on the limits of 16 and 32 bits and one step beyond, so a comparison that is off
// by one fails here.
INSTANTIATE_TEST_SUITE_P(
    Values, DropFileWidthTest,
    ::testing::Values(FieldCase{32767, true, true}, FieldCase{-32768, true, true},
                      FieldCase{32768, false, true}, FieldCase{99999, false, true},
                      FieldCase{-32769, false, true}, FieldCase{2147483647.0, false, true},
                      FieldCase{2147483648.0, false, false},
                      FieldCase{-2147483649.0, false, false}));

TEST(DropFileFieldTest, IntegerFieldsRoundHalvesToEven) {
  EXPECT_EQ(Int16Field(12.5, "w"), 12);
  EXPECT_EQ(Int16Field(13.5, "w"), 14);
  EXPECT_EQ(Int16Field(-2.6, "w"), -3);
  // The range is judged after rounding: 32767.5 goes to the even 32768, which no longer fits.
  EXPECT_THROW(Int16Field(32767.5, "w"), RuntimeError);
  EXPECT_EQ(Int32Field(2400.4, "w"), 2400);
}

TEST(DropFileFieldTest, SingleFieldRefusesWhatASingleCannotHold) {
  EXPECT_EQ(SingleField(2700, "w"), 2700.0f);
  EXPECT_THROW(SingleField(1e39, "w"), RuntimeError);
  EXPECT_THROW(SingleField(-1e39, "w"), RuntimeError);
}

// What a name from a drop file may hold, and what the door keeps of it:
// every control a terminal would act on becomes a blank, byte for byte.
TEST(DropFileFieldTest, ControlsBecomeBlanksAndCodePageLettersStay) {
  // Each byte of a control gives one blank, so lengths do not change and a two-byte C2 9B leaves
  // two. A lone 9B is a cp437 letter and stays. The literals are split after \x9b and the like
  // because a hex escape would swallow the digits that follow.
  const struct {
    std::string in, out;
  } cases[] = {
      {"JOHN\x1b[2J\x1b]0;X\x07", "JOHN [2J ]0;X "},
      {std::string("A\0B\x01\x1f\x7f", 6), "A B   "},
      {"\xc2\x9b"
       "2J\xc2\x9d"
       "0;T\xc2\x9c\xc2\x80\xc2\x9f",
       "  2J  0;T      "},
      // Not C1: a no-break space, a lone C2 at the end, cp437 letters 80h-9Fh.
      {"\xc2\xa0\x80\x9b\x9f\xc2", "\xc2\xa0\x80\x9b\x9f\xc2"},
      {"\x9b\xc2\xc2\x9bZ", "\x9b\xc2  Z"},
      {"@X1E ANN", "@X1E ANN"},
  };
  for (const auto& c : cases) EXPECT_EQ(BlankControls(c.in), c.out) << c.in;
}

TEST(DropFileFieldTest, PaddingOfBlanksAndNulsIsCut) {
  // The explicit lengths keep the NULs in the strings. Only the end is cut: a leading blank and a
  // NUL between letters stay.
  EXPECT_EQ(TrimPadding(std::string("JOHN Q SMITH\0\0\0\0", 16)), "JOHN Q SMITH");
  EXPECT_EQ(TrimPadding(std::string("JOHN \0 \0", 8)), "JOHN");
  EXPECT_EQ(TrimPadding(std::string(" JO\0HN  ", 8)), std::string(" JO\0HN", 6));
  EXPECT_EQ(TrimPadding("     "), "");
}

struct NameCase {
  std::string name;
  std::string pcbFirst, pcbLast;
  std::string listFirst, listLast;
};

class DropFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DropFileNameTest, SplitsTheTwoWays) {
  const NameCase& c = GetParam();
  // The marker "kept" shows whether a split writes the last name at all. For SYSOP, which has no
  // blank, the PCB style leaves it alone, while the list style puts the whole name into both
  // halves.
  std::string first, last = "kept";
  SplitNamePcbStyle(c.name, first, last);
  EXPECT_EQ(first, c.pcbFirst);
  EXPECT_EQ(last, c.pcbLast);
  first.clear();
  last = "kept";
  SplitNameListStyle(c.name, first, last);
  EXPECT_EQ(first, c.listFirst);
  EXPECT_EQ(last, c.listLast);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DropFileNameTest,
    ::testing::Values(NameCase{"JOHN SMITH", "JOHN", "SMITH", "JOHN ", " SMITH"},
                      NameCase{"JOHN Q SMITH", "JOHN", "Q SMITH", "JOHN ", " Q SMITH"},
                      NameCase{"SYSOP", "SYSOP", "kept", "SYSOP", "SYSOP"},
                      NameCase{" X", "", "X", " ", " X"}));

// The line end after D must not count as a fifth line, nor may its absence lose the fourth. Line
// gives the whole line, Text only the item before the comma.
TEST(DropFileLinesTest, LineEndsOfEveryKindGiveTheSameLines) {
  const DropFileLines crlf("A\r\nB,C\r\n\r\nD\r\n", "F");
  const DropFileLines lf("A\nB,C\n\nD\n", "F");
  const DropFileLines mixed("A\r\nB,C\n\r\nD", "F");
  for (const DropFileLines* lines : {&crlf, &lf, &mixed}) {
    ASSERT_EQ(lines->Count(), 4);
    EXPECT_EQ(lines->Line(2), "B,C");
    EXPECT_EQ(lines->Text(2), "B");
    EXPECT_EQ(lines->Line(3), "");
    EXPECT_EQ(lines->Line(4), "D");
  }
}

TEST(DropFileLinesTest, LinePastTheEndIsInputPastEndOfFile) {
  const DropFileLines lines("1\r\n2\r\n", "DOOR.SYS");
  try {
    lines.Line(3);
    FAIL() << "read a third line";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number, kInputPastEnd);
    EXPECT_EQ(e.where, "reading DOOR.SYS line 3");
  }
  // Where Line throws past the end, LineIfAny gives an empty text and LinesAfter an empty list.
  EXPECT_EQ(lines.LineIfAny(3), "");
  EXPECT_EQ(lines.LinesAfter(1), std::vector<std::string>{"2"});
  EXPECT_TRUE(lines.LinesAfter(2).empty());
}

TEST(DropFileLinesTest, NumberTooLargeNamesItsLine) {
  const DropFileLines lines("99999\r\n", "DOOR.SYS");
  try {
    lines.Int16(1);
    FAIL() << "99999 stored into 16 bits";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number, kOverflow);
    EXPECT_EQ(e.where, "reading DOOR.SYS line 1");
  }
  // The line itself is readable; only the 16-bit width was too small for 99999.
  EXPECT_EQ(lines.Int32(1), 99999);
}

}  // namespace
}  // namespace hunchly
