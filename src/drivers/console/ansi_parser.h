// The ANSI writer's byte parser: text, ESC, ESC [ with up to ten decimal
// parameters, then one command byte, and the console's control bytes, which
// act wherever they come (a sequence they interrupt goes on after them). It
// only classifies bytes; what a command does to a window is character_writer.cpp's
// business, what a control does console_driver.cpp's. Its state lives in the
// window record, so a sequence split over several writes carries on.
#pragma once

#include <array>
#include <cstdint>

namespace hunchly {

enum class AnsiState : std::uint8_t { kText, kEscape, kSequence };

enum class AnsiResult : std::uint8_t {
  kCell,      // the byte is an ordinary character: store it
  kConsumed,  // part of a sequence, nothing to show
  kCommand,   // the byte ends a sequence: carry out command `byte`
  kControl,   // a control byte: carry it out; the state is left as it was
};

constexpr std::uint8_t kAnsiEscape = 0x1B;

// The C0 controls the console carries out (bell, backspace, tab, line feed,
// form feed, carriage return), for the plain writer as for the ANSI one.
// Every other byte below a blank is a cell (a code-page-437 glyph) in text.
constexpr bool IsConsoleControl(std::uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 12 || byte == 13;
}

constexpr int kAnsiParameters = 10;

struct AnsiParser {
  AnsiState state = AnsiState::kText;
  std::array<std::uint16_t, kAnsiParameters> parameters{};
  std::uint8_t index = 0;  // the current parameter, 0-9

  AnsiResult Feed(std::uint8_t byte);

  int Current() const { return parameters[index]; }
  // The count of a cursor move: the current parameter, 0 meaning 1.
  int CurrentOrOne() const { return Current() == 0 ? 1 : Current(); }
  int Parameter(int i) const { return parameters[static_cast<std::size_t>(i)]; }
};

}  // namespace hunchly
