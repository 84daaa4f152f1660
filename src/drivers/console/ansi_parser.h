// The ANSI writer's byte parser: text, ESC, ESC [ with up to ten decimal
// parameters, then one command byte. It only classifies bytes; what a
// command does to a window is ansi_writer.cpp's business. Its state lives in
// the window record, so a sequence split over several writes carries on.
#pragma once

#include <array>
#include <cstdint>

namespace hunchly {

enum class AnsiState : std::uint8_t { kText, kEscape, kSequence };

enum class AnsiResult : std::uint8_t {
  kCell,      // the byte is an ordinary character: store it
  kConsumed,  // part of a sequence, nothing to show
  kCommand,   // the byte ends a sequence: carry out command `byte`
};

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
