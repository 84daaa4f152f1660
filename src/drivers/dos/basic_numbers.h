// The number forms every message, log line and text file of the door uses:
// the text a number prints as, and the value a text reads as.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hunchly {

// One leading blank when not negative (a minus sign otherwise), no decimal
// point for a whole value, no trailing blank. Reals print with up to 7
// significant digits, doubles with up to 16; no digit before the point of a
// value below 1 (" .5"), and exponent form ("1E+07", "1D+20") past the digits.
std::string NumberText(float value);
std::string NumberText(double value);
std::string NumberText(std::int32_t value);

// The same form without its leading blank, as the status line and the
// PCBoard flags show numbers.
std::string DigitsText(double value);

// The value a text reads as: leading blanks skipped, the longest numeric
// prefix taken (sign, digits, decimal point, exponent with E or D), "&H"
// followed by hexadecimal digits, 0 when there is no number at all.
double NumericValue(std::string_view text);

// Number text of a value written as an item of a text drop file: the number
// text followed by one blank.
std::string ItemNumberText(float value);
std::string ItemNumberText(double value);
std::string ItemNumberText(std::int32_t value);

}  // namespace hunchly
