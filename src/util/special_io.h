// Coded lines with centring, rainbow text and the bracketed input field.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

void PrintCodedLine(std::string& text, int lineEnds);
void PrintCodedLine(std::string_view text, int lineEnds);
// The colour that follows `color` in the rainbow cycle.
int RainbowNext(int color);
void RainbowText(std::string_view text, int beep, int lineEnds, int startColor);
void InputField(std::string_view prompt, int maxLength, int templateColor, int promptColor);

}  // namespace hunchly
