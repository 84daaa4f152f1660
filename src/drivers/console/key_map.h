// What a key read from the sysop's terminal is as a PC key text: one byte,
// or byte 0 and the PC scan code for an extended key. Pure, so the table is
// tested without a terminal; key_decoder.cpp (the door) and cell_drawing.cpp
// (hunchly-sysop, through ncurses) do the reading.
#pragma once

#include <cstdint>
#include <string>

namespace hunchly {

// The PC scan code of F10, the key that starts the sysop's chat.
inline constexpr int kF10ScanCode = 68;

// The key text of an extended key: byte 0, then its PC scan code.
std::string ExtendedKeyText(int scanCode);

// A character the terminal sent (Unicode, decoded from its UTF-8). Enter is
// "\r" and Backspace "\b" whatever the terminal sends for them; a character
// outside code page 437, and byte 0, are no key ("").
std::string KeyTextOfCharacter(char32_t character);

// A function key by its curses code (KEY_F(10), KEY_UP, ...): the PC's
// extended key text, or "" for a key the PC keyboard does not have.
std::string KeyTextOfKeyCode(int code);

// Esc followed at once by `character` is how terminals send Alt with a
// letter: the PC's Alt key text for it, or "" when it is no such pair.
std::string AltKeyText(char32_t character);

}  // namespace hunchly
