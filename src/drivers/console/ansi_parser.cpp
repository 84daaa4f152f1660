#include "drivers/console/ansi_parser.h"

#include <cstddef>

namespace hunchly {

namespace {

enum class ByteClass : std::uint8_t {
  kControl,
  kEsc,
  kBracket,
  kEquals,
  kSemicolon,
  kDigit,
  kOther
};
constexpr std::size_t kClassCount = 7;
constexpr std::size_t kStateCount = 3;

enum class Step : std::uint8_t {
  kCell,           // show the byte; back to text
  kBeginEscape,    // ESC: parameters cleared
  kBeginSequence,  // "[" after ESC
  kIgnore,         // "=" inside a sequence
  kNextParameter,  // ";"
  kAddDigit,       // "0"-"9"
  kCommand,        // any other byte ends the sequence
  kControl,        // a console control, in any state
};

struct Transition {
  Step step;
  AnsiState next;
};

constexpr ByteClass Classify(std::uint8_t byte) {
  if (IsConsoleControl(byte)) return ByteClass::kControl;
  if (byte == kAnsiEscape) return ByteClass::kEsc;
  if (byte == '[') return ByteClass::kBracket;
  if (byte == '=') return ByteClass::kEquals;
  if (byte == ';') return ByteClass::kSemicolon;
  if (byte >= '0' && byte <= '9') return ByteClass::kDigit;
  return ByteClass::kOther;
}

constexpr Transition kShow{Step::kCell, AnsiState::kText};
constexpr Transition kEnd{Step::kCommand, AnsiState::kText};

// Rows: the state; columns: control, ESC, "[", "=", ";", digit, other. A
// control acts and leaves the state alone (as tmux and libvterm do), so
// "ESC [ 1 CR ; 3 m" still sets both attributes. After ESC, anything else but
// "[" is shown and the ESC is lost; inside a sequence every byte that is not
// part of the parameters is the command, ESC included.
constexpr std::array<std::array<Transition, kClassCount>, kStateCount> kTable{{
    {{{Step::kControl, AnsiState::kText},
      {Step::kBeginEscape, AnsiState::kEscape},
      kShow,
      kShow,
      kShow,
      kShow,
      kShow}},
    {{{Step::kControl, AnsiState::kEscape},
      kShow,
      {Step::kBeginSequence, AnsiState::kSequence},
      kShow,
      kShow,
      kShow,
      kShow}},
    {{{Step::kControl, AnsiState::kSequence},
      kEnd,
      kEnd,
      {Step::kIgnore, AnsiState::kSequence},
      {Step::kNextParameter, AnsiState::kSequence},
      {Step::kAddDigit, AnsiState::kSequence},
      kEnd}},
}};

constexpr bool ControlsLeaveTheStateAlone() {
  for (std::size_t state = 0; state < kStateCount; ++state) {
    const Transition t = kTable[state][std::size_t(ByteClass::kControl)];
    if (t.step != Step::kControl || std::size_t(t.next) != state) return false;
  }
  for (const auto& row : kTable)
    for (std::size_t c = 0; c < kClassCount; ++c)
      if ((row[c].step == Step::kControl) != (c == std::size_t(ByteClass::kControl))) return false;
  return true;
}
static_assert(ControlsLeaveTheStateAlone());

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
    case Step::kControl:
      return AnsiResult::kControl;
  }
  return AnsiResult::kCell;
}

}  // namespace hunchly
