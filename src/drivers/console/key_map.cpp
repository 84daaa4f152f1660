/*
 * Turns Unicode characters and curses key codes into the byte strings a PC keyboard gives, keeping
 * no state of its own. Extended keys end in ExtendedKeyText, whichever function looked them up. An
 * empty string means the PC has no such key, so callers test for empty rather than for an error.
 */
#include "drivers/console/key_map.h"

#include <curses.h>

#include <array>

#include "drivers/console/cp437.h"

namespace hunchly {

namespace {

struct CodeKey {
  int code;
  int scanCode;
};

// The PC keyboard's extended keys that a terminal can send.
const std::array<CodeKey, 20> kCodeKeys{{
    {KEY_F(1), 59},   {KEY_F(2), 60},   {KEY_F(3), 61}, {KEY_F(4), 62}, {KEY_F(5), 63},
    {KEY_F(6), 64},   {KEY_F(7), 65},   {KEY_F(8), 66}, {KEY_F(9), 67}, {KEY_F(10), kF10ScanCode},
    {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_HOME, 71}, {KEY_UP, 72},   {KEY_PPAGE, 73},
    {KEY_LEFT, 75},   {KEY_RIGHT, 77},  {KEY_END, 79},  {KEY_DOWN, 80}, {KEY_NPAGE, 81},
}};

// Scan codes of the letter keys, "a" to "z", which Alt sends with byte 0.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes{30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                        36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                        31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

std::string ExtendedKeyText(int scanCode) {
  // Built from a list of characters, since a string made from a literal "\0" would end at the zero
  // and come out empty.
  return std::string{'\0', static_cast<char>(scanCode)};
}

std::string KeyTextOfCharacter(char32_t c) {
  if (c == '\n' || c == '\r') return "\r";
  if (c == 0x7F || c == '\b') return "\b";
  if (c == 0) return {};
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  const int byte = Cp437ByteOf(c);
  if (byte < 0) return {};
  return std::string(1, static_cast<char>(byte));
}

std::string KeyTextOfKeyCode(int code) {
  if (code == KEY_BACKSPACE) return "\b";
  if (code == KEY_ENTER) return "\r";
  if (code == KEY_IC) return ExtendedKeyText(82);
  if (code == KEY_DC) return ExtendedKeyText(83);
  for (const CodeKey& k : kCodeKeys)
    if (k.code == code) return ExtendedKeyText(k.scanCode);
  return {};
}

std::string AltKeyText(char32_t c) {
  // Alt with a capital is the same key: 'Q' becomes 'q', index 16 of the table, scan code 16, so
  // the text is "\0\x10".
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c < 'a' || c > 'z') return {};
  return ExtendedKeyText(kLetterScanCodes[c - 'a']);
}

}  // namespace hunchly
