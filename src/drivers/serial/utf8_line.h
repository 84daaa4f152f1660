// Code page 437 on a line whose far end is a UTF-8 terminal. The door and
// the driver's rings deal in code page 437 bytes; only the line itself
// carries UTF-8, so the device translates at the last moment each way.
//
// Bytes 0-127 pass unchanged both ways: control codes and ANSI sequences
// mean the same on either kind of terminal, and a control code typed by the
// caller must stay that key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hunchly {

// The most bytes one code page 437 byte becomes (every glyph is in the BMP).
constexpr std::size_t kUtf8Growth = 3;

// Writes `in` as UTF-8 to `out`, which holds kUtf8Growth * in.size() bytes;
// gives the number written. Bytes 128-255 become the glyphs the PC shows.
std::size_t Cp437ToUtf8(std::span<const std::uint8_t> in, std::uint8_t* out);

// What the caller types, back to code page 437. A character may come in
// pieces across reads; the decoder keeps the part it has.
//
// Characters that code page 437 has in 128-255 become that byte. Anything
// else above 127 is dropped, as are malformed sequences (stray
// continuation bytes, overlong forms, surrogates, values past U+10FFFF): a
// stand-in such as '?' would reach the door as a key the caller never
// pressed, and could answer a prompt or pick a menu entry.
class Utf8ToCp437 {
 public:
  // Writes at most in.size() bytes to `out`; gives the number written.
  std::size_t Decode(std::span<const std::uint8_t> in, std::uint8_t* out);

  bool InCharacter() const { return need_ != 0; }

 private:
  char32_t code_ = 0;
  int need_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must fall in; narrower than
  // 80h-BFh right after some lead bytes, which is what rules out overlong
  // forms, surrogates and values past U+10FFFF.
  std::uint8_t low_ = 0x80, high_ = 0xBF;
};

}  // namespace hunchly
