#include "drivers/console/ansi_parser.h"

#include <cstddef>

namespace hunchly {

namespace {

enum class ByteClass : std::uint8_t { kEsc, kBracket, kEquals, kSemicolon, kDigit, kOther };
constexpr std::size_t kClassCount = 6;
constexpr std::size_t kStateCount = 3;

enum class Step : std::uint8_t {
  kCell,           // show the byte; back to text
  kBeginEscape,    // ESC: parameters cleared
  kBeginSequence,  // "[" after ESC
  kIgnore,         // "=" inside a sequence
  kNextParameter,  // ";"
  kAddDigit,       // "0"-"9"
  kCommand,        // any other byte ends the sequence
};

struct Transition {
  Step step;
  AnsiState next;
};

constexpr ByteClass Classify(std::uint8_t byte) {
  if (byte == 0x1B) return ByteClass::kEsc;
  if (byte == '[') return ByteClass::kBracket;
  if (byte == '=') return ByteClass::kEquals;
  if (byte == ';') return ByteClass::kSemicolon;
  if (byte >= '0' && byte <= '9') return ByteClass::kDigit;
  return ByteClass::kOther;
}

constexpr Transition kShow{Step::kCell, AnsiState::kText};
constexpr Transition kEnd{Step::kCommand, AnsiState::kText};

// Rows: the state; columns: ESC, "[", "=", ";", digit, other. After ESC,
// anything but "[" is shown and the ESC is lost; inside a sequence every
// byte that is not part of the parameters is the command, ESC included.
constexpr std::array<std::array<Transition, kClassCount>, kStateCount> kTable{{
    {{{Step::kBeginEscape, AnsiState::kEscape}, kShow, kShow, kShow, kShow, kShow}},
    {{kShow, {Step::kBeginSequence, AnsiState::kSequence}, kShow, kShow, kShow, kShow}},
    {{kEnd,
      kEnd,
      {Step::kIgnore, AnsiState::kSequence},
      {Step::kNextParameter, AnsiState::kSequence},
      {Step::kAddDigit, AnsiState::kSequence},
      kEnd}},
}};

constexpr bool EveryShownOrEndedByteReturnsToText() {
  for (const auto& row : kTable)
    for (const Transition& t : row)
      if ((t.step == Step::kCell || t.step == Step::kCommand) && t.next != AnsiState::kText)
        return false;
  return true;
}
static_assert(EveryShownOrEndedByteReturnsToText());

constexpr bool OnlyEscLeavesText() {
  for (std::size_t c = 0; c < kClassCount; ++c)
    if ((kTable[0][c].next != AnsiState::kText) != (c == std::size_t(ByteClass::kEsc)))
      return false;
  return true;
}
static_assert(OnlyEscLeavesText());

}  // namespace

AnsiResult AnsiParser::Feed(std::uint8_t byte) {
  const Transition t =
      kTable[static_cast<std::size_t>(state)][static_cast<std::size_t>(Classify(byte))];
  state = t.next;
  switch (t.step) {
    case Step::kCell:
      return AnsiResult::kCell;
    case Step::kBeginEscape:
      parameters.fill(0);
      index = 0;
      return AnsiResult::kConsumed;
    case Step::kBeginSequence:
    case Step::kIgnore:
      return AnsiResult::kConsumed;
    case Step::kNextParameter:
      if (index < kAnsiParameters - 1) ++index;
      return AnsiResult::kConsumed;
    case Step::kAddDigit: {
      // The multiply takes the low byte only: values above 255 were never
      // meant to be given, and this is what such a value comes to.
      auto& p = parameters[index];
      p = static_cast<std::uint16_t>(10 * (p & 0xFF) + (byte - '0'));
      return AnsiResult::kConsumed;
    }
    case Step::kCommand:
      return AnsiResult::kCommand;
  }
  return AnsiResult::kCell;
}

}  // namespace hunchly
