// The ANSI parser on its own: what each byte of a stream is taken as. Each
// case is fed whole, then split at every point with the parser carried over
// in a copy, as it lives on in the window record between two writes.
#include "drivers/console/ansi_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace hunchly {
namespace {

// One letter per event: "c" a cell, "k" a control, "m(1,3)" a command with
// the parameters given so far; consumed bytes leave no mark.
std::string Events(AnsiParser& parser, std::string_view bytes) {
  std::string events;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (parser.Feed(byte)) {
      case AnsiResult::kCell:
        events += 'c';
        break;
      case AnsiResult::kControl:
        events += 'k';
        break;
      case AnsiResult::kCommand: {
        events += static_cast<char>(byte);
        events += '(';
        for (int i = 0; i <= parser.index; ++i)
          events += (i ? "," : "") + std::to_string(parser.Parameter(i));
        events += ')';
        break;
      }
      case AnsiResult::kConsumed:
        break;
    }
  }
  return events;
}

struct Case {
  const char* name;
  std::string bytes;
  std::string events;
  AnsiState endState;
};

TEST(AnsiParser, CasesWholeAndSplitAtEveryByte) {
  const Case cases[] = {
      {"text", "ab", "cc", AnsiState::kText},
      {"colour", "\x1b[1;33mx", "m(1,33)c", AnsiState::kText},
      {"no parameters", "\x1b[H", "H(0)", AnsiState::kText},
      {"console controls in text", "\a\b\t\n\f\r", "kkkkkk", AnsiState::kText},
      {"other C0 bytes are glyphs", std::string("\x01\x0b\x0e\x1f\0", 5), "ccccc",
       AnsiState::kText},
      {"controls inside a sequence leave it going", "\x1b[1\r;3\nm", "kkm(1,3)", AnsiState::kText},
      {"a control after ESC keeps the ESC", "\x1b\r[2J", "kJ(2)", AnsiState::kText},
      {"ESC then a letter: shown, the ESC lost", "\x1bx", "c", AnsiState::kText},
      {"ESC inside a sequence ends it", "\x1b[5\x1b", "\x1b(5)", AnsiState::kText},
      {"equals ignored", "\x1b[=7h", "h(7)", AnsiState::kText},
      {"a glyph byte ends a sequence", "\x1b[3\x01", "\x01(3)", AnsiState::kText},
      {"a sequence left open", "\x1b[12", "", AnsiState::kSequence},
      {"a control in an open sequence", "\x1b[12\b", "k", AnsiState::kSequence},
      {"an ESC left open", "\x1b", "", AnsiState::kEscape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnsiParser whole;
    EXPECT_EQ(Events(whole, c.bytes), c.events);
    EXPECT_EQ(whole.state, c.endState);
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      AnsiParser first;
      std::string events = Events(first, std::string_view(c.bytes).substr(0, split));
      AnsiParser carried = first;
      events += Events(carried, std::string_view(c.bytes).substr(split));
      EXPECT_EQ(events, c.events);
      EXPECT_EQ(carried.state, c.endState);
    }
  }
}

}  // namespace
}  // namespace hunchly
