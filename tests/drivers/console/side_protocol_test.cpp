// The side console's framing, each stream fed whole and then byte by byte
// (a socket hands bytes over in any pieces).
#include "drivers/console/side_protocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace hunchly {
namespace {

using namespace std::string_literals;

// Feeds the stream in pieces and takes out the finished messages after each one. The last piece
// may be shorter, as substr stops at the end; `piece` must not be zero, or the loop would not
// advance.
std::vector<SideMessage> ReadAll(const std::string& stream, std::size_t piece) {
  SideFrameReader reader;
  std::vector<SideMessage> got;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    reader.Feed(std::string_view(stream).substr(at, piece));
    while (auto m = reader.Next()) got.push_back(*m);
  }
  EXPECT_FALSE(reader.Broken());
  return got;
}

TEST(SideFrameReaderTest, FramesComeOutWholeHoweverTheBytesArrive) {
  SideScreen screen;
  screen.cells[0] = 'A';
  // Cells are pairs of character and attribute, so the character of the last cell sits two bytes
  // before the end.
  screen.cells[kSideScreenBytes - 2] = 'Z';
  std::string stream;
  AppendFrame(stream, SideFrame::kHello, "\x01"s);
  AppendRows(stream, screen.cells.data(), 0, kScreenRows);
  AppendCursor(stream, 24, 79, false);
  AppendFrame(stream, SideFrame::kBell, {});
  AppendFrame(stream, SideFrame::kNotice, "No shell here.");
  // The last row once more, alone: its payload is the row number and 160 bytes of cells, which
  // puts the 'Z' at 1 + 160 - 2 = 159.
  AppendRows(stream, screen.cells.data(), 24, 1);

  // Single bytes cut every frame apart, and 4003 ends inside the frame with the whole screen,
  // whose payload alone has 4001 bytes.
  for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{4003}}) {
    SCOPED_TRACE(piece);
    const std::vector<SideMessage> got = ReadAll(stream, piece);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].type, SideFrame::kHello);
    EXPECT_EQ(got[0].payload, "\x01"s);
    EXPECT_EQ(got[1].payload.size(), 1 + kSideScreenBytes);
    // Row 24 is 0x18, column 79 is 0x4f, and the last byte 0 hides the cursor.
    EXPECT_EQ(got[2].payload, "\x18\x4f\x00"s);
    EXPECT_EQ(got[3].type, SideFrame::kBell);
    EXPECT_TRUE(got[3].payload.empty());
    EXPECT_EQ(got[4].payload, "No shell here.");
    EXPECT_EQ(got[5].payload.substr(0, 1), "\x18"s);
    EXPECT_EQ(got[5].payload[1 + kSideRowBytes - 2], 'Z');

    SideScreen copy;
    // The hello, the bell and the notice pass through here too and must leave the picture as it
    // is.
    for (const SideMessage& m : got) {
      int first = 0, count = 0;
      ApplyToScreen(copy, m, first, count);
    }
    EXPECT_EQ(copy.cells, screen.cells);
    EXPECT_EQ(copy.cursorRow, 24);
    EXPECT_EQ(copy.cursorColumn, 79);
    EXPECT_FALSE(copy.cursorVisible);
  }
}

TEST(SideFrameReaderTest, AStreamThatIsNotTheDoorsIsBroken) {
  // A known frame letter with the largest length two bytes can hold. The reader must give up on
  // the length itself instead of waiting for so much data.
  const std::string tooLong = "R"s + static_cast<char>(0xFF) + static_cast<char>(0xFF);
  for (const std::string& stream : {"HTTP/1.1 200"s, tooLong}) {
    SideFrameReader reader;
    reader.Feed(stream);
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_TRUE(reader.Broken()) << stream;
  }
}

TEST(SideFrameReaderTest, AFrameCutShortWaitsForTheRest) {
  std::string stream;
  AppendFrame(stream, SideFrame::kNotice, "half");
  SideFrameReader reader;
  // All but the last byte: an unfinished frame is no error, only not ready yet.
  reader.Feed(stream.substr(0, stream.size() - 1));
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_FALSE(reader.Broken());
  reader.Feed(stream.substr(stream.size() - 1));
  auto m = reader.Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->payload, "half");
}

TEST(ApplyToScreenTest, PayloadsThatDoNotFitTheScreenAreIgnored) {
  const std::string row(kSideRowBytes, 'x');
  struct Case {
    const char* name;
    SideMessage message;
  };
  // Rows and columns count from 0, so 0x18 is the last row and a second one after it does not fit;
  // 0x19 is one row too far for the cursor.
  const Case cases[] = {
      {"rows past the bottom", {SideFrame::kRows, "\x18"s + row + row}},
      {"part of a row", {SideFrame::kRows, "\x00"s + row.substr(1)}},
      {"no rows", {SideFrame::kRows, "\x03"s}},
      {"cursor off the screen", {SideFrame::kCursor, "\x19\x00\x01"s}},
      {"cursor too short", {SideFrame::kCursor, "\x01\x01"s}},
  };
  for (const Case& c : cases) {
    SideScreen screen;
    const SideScreen before = screen;
    // Starting from -1 shows that a refused message still sets the count to 0.
    int first = -1, count = -1;
    EXPECT_FALSE(ApplyToScreen(screen, c.message, first, count)) << c.name;
    EXPECT_EQ(screen.cells, before.cells) << c.name;
    EXPECT_EQ(screen.cursorRow, before.cursorRow) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
}

TEST(SideKeySplitterTest, AnExtendedKeySplitAcrossReadsIsOneKey) {
  const std::string stream = "a\0\x3d\r\0\x2d\x1b"s;  // a, F3, Enter, Alt-X, Esc
  const std::deque<std::string> want = {"a", "\0\x3d"s, "\r", "\0\x2d"s, "\x1b"};
  // Pieces of two bytes cut F3 between its zero byte and its code but leave Alt-X whole; single
  // bytes cut both.
  for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}}) {
    SideKeySplitter splitter;
    std::deque<std::string> keys;
    for (std::size_t at = 0; at < stream.size(); at += piece)
      splitter.Feed(std::string_view(stream).substr(at, piece), keys);
    EXPECT_EQ(keys, want) << piece;
  }
}

}  // namespace
}  // namespace hunchly
