/*
 * Prints coded lines, rainbow text and a prompt with a dashed template above it, passing centring
 * through the session's CenterColumn.
 */
#include "util/special_io.h"

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"

namespace hunchly {

// The padding goes into the caller's own string, and CenterColumn is cleared so that it serves one
// line only.
void PrintCodedLine(std::string& text, int lineEnds) {
  DoorSession& s = Session();
  if (s.CenterColumn != 0) {
    text.insert(0, static_cast<std::size_t>(CenterPadding()), ' ');
    s.CenterColumn = 0;
  }
  PrintCoded(text);
  if (lineEnds > 0) NewLines(lineEnds);
}

void PrintCodedLine(std::string_view text, int lineEnds) {
  std::string copy(text);
  PrintCodedLine(copy, lineEnds);
}

int RainbowNext(int color) {
  static constexpr std::string_view kCycle = "ABCDEFGHILOKNJMP";
  // Outside 0-15 there is no next colour; such a colour stays as it is.
  if (color < 0 || color > 15) return color;
  // Colour 9 leads to 11, 10, 14, 12, 13 and back to 9; 0 to 8 and 15 lead to themselves.
  return kCycle[static_cast<std::size_t>(color)] - 'A';
}

void RainbowText(std::string_view text, int beep, int lineEnds, int startColor) {
  int color = startColor;
  for (char c : text) {
    // The colour advances before printing, so a start of 9 shows the first character in 11.
    color = RainbowNext(color);
    PrintLine(std::string_view(&c, 1), 0, 0, color);
  }
  if (lineEnds > 0) NewLines(lineEnds);
  if (beep == 1) Beep();
}

void InputField(std::string_view prompt, int maxLength, int templateColor, int promptColor) {
  Session().CenterColumn = static_cast<float>(prompt.size());
  PrintLine("(" + std::string(static_cast<std::size_t>(maxLength > 0 ? maxLength : 0), '-') + ")",
            0, 1, templateColor);
  InputLine(prompt, 0, maxLength, promptColor);
}

}  // namespace hunchly
