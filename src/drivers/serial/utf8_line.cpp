/*
 * Translates between code page 437 and UTF-8. Cp437ToUtf8 takes each byte on its own and keeps no
 * state. Decode carries code_, need_ and the allowed range from call to call, so a character split
 * between two reads still comes out whole.
 */
#include "drivers/serial/utf8_line.h"

#include "drivers/console/cp437.h"

namespace hunchly {

std::size_t Cp437ToUtf8(std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::size_t n = 0;
  for (const std::uint8_t byte : in) {
    if (byte < 0x80) {
      out[n++] = byte;
      continue;
    }
    const char32_t c = Cp437Glyph(byte);
    if (c < 0x800) {
      out[n++] = static_cast<std::uint8_t>(0xC0 | c >> 6);
    } else {
      // C4h, the horizontal box line U+2500, comes this way and becomes E2h 94h 80h.
      out[n++] = static_cast<std::uint8_t>(0xE0 | c >> 12);
      out[n++] = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
    }
    out[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  return n;
}

std::size_t Utf8ToCp437::Decode(std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::uint8_t byte = in[i];
    if (need_ != 0) {
      if (byte >= low_ && byte <= high_) {
        // For E2h 94h 80h code_ goes from 2 to 94h to 2500h, which is byte C4h.
        code_ = code_ << 6 | (byte & 0x3F);
        low_ = 0x80;
        high_ = 0xBF;
        if (--need_ == 0) {
          const int cp437 = Cp437ByteOf(code_);
          if (cp437 >= 0) out[n++] = static_cast<std::uint8_t>(cp437);
        }
        continue;
      }
      // The character broke off: what came of it is dropped, and this byte
      // starts afresh.
      need_ = 0;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (byte < 0x80) {
      out[n++] = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      code_ = byte & 0x1F;
      need_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code_ = byte & 0x0F;
      need_ = 2;
      // After E0h, 80h falls below A0h: the E0h is dropped, and 80h, which starts no character,
      // goes too.
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code_ = byte & 0x07;
      need_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    }
    // 80h-C1h and F5h-FFh never start a character.
  }
  return n;
}

}  // namespace hunchly
