/*
 * Checks how curses key codes, characters and Alt letters become PC key texts: one byte for a
 * plain key, a zero byte and a scan code for an extended one, nothing for input without a PC key.
 */
#include "drivers/console/key_map.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>

namespace hunchly {
namespace {

using namespace std::string_literals;

TEST(KeyMap, FunctionKeysAreThePcsExtendedKeys) {
  struct Case {
    int code;
    std::string text;
  };
  // The s suffix keeps the leading zero byte, at which a plain C string would end. F1 to F10 run
  // on from 0x3b, so F10 is 0x3b + 9 = 0x44, while F12 stands apart at 0x86.
  for (const Case& c :
       {Case{KEY_F(3), "\0\x3d"s}, Case{KEY_F(4), "\0\x3e"s}, Case{KEY_F(5), "\0\x3f"s},
        Case{KEY_F(7), "\0\x41"s}, Case{KEY_F(8), "\0\x42"s}, Case{KEY_F(10), "\0\x44"s},
        Case{KEY_F(1), "\0\x3b"s}, Case{KEY_F(12), "\0\x86"s}, Case{KEY_UP, "\0\x48"s},
        Case{KEY_DC, "\0\x53"s}, Case{KEY_BACKSPACE, "\b"}, Case{KEY_ENTER, "\r"},
        Case{KEY_F(13), ""}, Case{KEY_MOUSE, ""}, Case{KEY_RESIZE, ""}})
    EXPECT_EQ(KeyTextOfKeyCode(c.code), c.text) << c.code;
}

TEST(KeyMap, Characters) {
  struct Case {
    char32_t character;
    std::string text;
  };
  for (const Case& c : {Case{'a', "a"}, Case{'\r', "\r"}, Case{'\n', "\r"}, Case{0x7F, "\b"},
                        Case{'\b', "\b"}, Case{0x1B, "\x1b"}, Case{0x03, "\x03"},
                        Case{U'é', "\x82"}, Case{U'░', "\xb0"}, Case{U'€', ""}, Case{0, ""}})
    EXPECT_EQ(KeyTextOfCharacter(c.character), c.text) << static_cast<int>(c.character);
}

TEST(KeyMap, AltLetters) {
  EXPECT_EQ(AltKeyText('x'), "\0\x2d"s);
  EXPECT_EQ(AltKeyText('X'), "\0\x2d"s);
  EXPECT_EQ(AltKeyText('n'), "\0\x31"s);
  EXPECT_EQ(AltKeyText('q'), "\0\x10"s);
  EXPECT_EQ(AltKeyText('1'), "");
  EXPECT_EQ(AltKeyText('['), "");
}

}  // namespace
}  // namespace hunchly
