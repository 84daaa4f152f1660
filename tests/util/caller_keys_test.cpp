// Keys as today's terminals send them on a raw line, at the highlight-bar
// menu and then at the guess prompt that follows it: each case's bytes
// arrive together, as a caller typing ahead would send them.
#include <gmock/gmock.h>

#include <cctype>

#include "door/door_fixture.h"
#include "door/input.h"
#include "door/remote_fixture.h"
#include "util/menu_select.h"

namespace hunchly {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  int item;            // what the menu returns
  std::string answer;  // what the prompt after it reads
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class CallerKeys : public test::RemoteTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CallerKeys, MenuThenGuess) {
  const KeyCase& c = GetParam();
  const std::vector<std::string> items{"", "1: Play", "2: Help", "3: Quit"};
  CallerSends(c.bytes);
  EXPECT_EQ(MenuSelect(items, 1, 3, 3, 14, 0, 3), c.item);
  InputLine("Guess: ", 0, 3, 14);
  EXPECT_EQ(Session().InputResult, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CallerKeys,
    ::testing::Values(
        // "3" makes the selection "13"; two DELs leave it empty.
        KeyCase{"DEL erases at the menu and the prompt",
                "3\x7f\x7f"
                "2\r4\x7f"
                "5\r",
                2, "5"},
        KeyCase{"backspace as byte 8 still erases", "3\b\b2\r4\b5\r", 2, "5"},
        KeyCase{"CR LF is one Enter", "+\r\n42\r\n", 2, "42"},
        KeyCase{"CR NUL is one Enter",
                std::string("+\r\0"
                            "42\r\0",
                            8),
                2, "42"},
        // A bare LF is Enter at the menu, and not swallowed at the prompt,
        // where it is a character as any other.
        KeyCase{"LF alone", "+\n4\n2\r", 2, "4\n2"},
        KeyCase{"ESC [ B moves down", "\x1b[B\r7\r", 2, "7"},
        KeyCase{"ESC O B moves down", "\x1bOB\x1bOB\r7\r", 3, "7"},
        KeyCase{"ESC [ A moves up, round to the last", "\x1b[A\r7\r", 3, "7"},
        KeyCase{"ESC O A moves up", "\x1b[B\x1b[B\x1bOA\r7\r", 2, "7"},
        KeyCase{"an unknown sequence, then +", "\x1b[5~+\r7\r", 2, "7"},
        KeyCase{"an unknown single-shift key, then +", "\x1bOP+\r7\r", 2, "7"},
        KeyCase{"a modified single-shift key, then +", "\x1bO2P+\r7\r", 2, "7"},
        KeyCase{"a modified cursor key is not the bar's", "\x1b[1;5B+\r7\r", 2, "7"},
        KeyCase{"ESC alone, then +", "\x1b+\r7\r", 2, "7"},
        KeyCase{"a sequence broken by Enter", "\x1b[1\r7\r", 1, "7"}),
    [](const ::testing::TestParamInfo<KeyCase>& param) {
      std::string name;
      for (const char* p = param.param.name; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
}  // namespace hunchly
