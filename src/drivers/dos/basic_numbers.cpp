/*
 * Turns numbers into the text a BASIC-style PRINT gives them, and reads such text back into a
 * value. Reals and doubles go through Signed, which puts a minus or a blank before the magnitude
 * that FormatMagnitude lays out from snprintf's scientific form; integers bypass both.
 * NumericValue works the other way: it copies a checked numeric prefix into a string of its own,
 * so strtod sees nothing else. No state is kept between calls.
 */
#include "drivers/dos/basic_numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drivers/ascii_text.h"

namespace hunchly {

namespace {

// Formats |value| with at most `digits` significant digits the way the
// language's PRINT does it.
std::string FormatMagnitude(double value, int digits, char exponentLetter) {
  if (value == 0.0) return "0";
  char buf[64];
  // Rounding happens here, before the exponent is read, so the form is chosen for the rounded
  // value: at 7 digits 9999999.6 becomes 1.000000e+07 and prints as 1E+07.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
  // buf: d.ddddde[+-]xx ; take mantissa digits and exponent.
  std::string text(buf);
  const auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digitsOnly;
  for (char c : mantissa)
    if (c != '.') digitsOnly += c;
  while (digitsOnly.size() > 1 && digitsOnly.back() == '0') digitsOnly.pop_back();
  const int count = static_cast<int>(digitsOnly.size());

  // Below 1, count - exponent - 1 is the number of places needed after the point. At 7 digits
  // .0123 needs 4 and stays plain; 0.01234567 needs 8 and prints as 1.234567E-02.
  if (exponent >= digits || (exponent < 0 && count - exponent - 1 > digits)) {
    std::string out(1, digitsOnly[0]);
    if (count > 1) out += "." + digitsOnly.substr(1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "%c%c%02d", exponentLetter, exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return out + ex;
  }
  if (exponent < 0)
    return "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digitsOnly;
  // 12.5 has digits 125 and exponent 1, so two go before the point; 1200 has digits 12 and
  // exponent 3, so two zeros are appended.
  const auto whole = static_cast<std::size_t>(exponent + 1);
  if (static_cast<std::size_t>(count) <= whole)
    return digitsOnly + std::string(whole - static_cast<std::size_t>(count), '0');
  return digitsOnly.substr(0, whole) + "." + digitsOnly.substr(whole);
}

std::string Signed(double value, int digits, char exponentLetter) {
  const std::string magnitude = FormatMagnitude(std::fabs(value), digits, exponentLetter);
  return (std::signbit(value) && value != 0.0 ? "-" : " ") + magnitude;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string NumberText(float value) {
  return Signed(static_cast<double>(value), 7, 'E');
}

std::string NumberText(double value) {
  return Signed(value, 16, 'D');
}

std::string NumberText(std::int32_t value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string DigitsText(double value) {
  std::string text = Signed(value, 16, 'D');
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

std::string ItemNumberText(float value) {
  return NumberText(value) + " ";
}
std::string ItemNumberText(double value) {
  return NumberText(value) + " ";
}
std::string ItemNumberText(std::int32_t value) {
  return NumberText(value) + " ";
}

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    i += 2;
    std::uint32_t value = 0;
    int count = 0;
    // Eight digits fill the 32 bits, and further ones are ignored. The digits typed decide the
    // width, leading zeros included: &HFFFF is -1 but &H0FFFF is 65535.
    while (i < text.size() && HexDigit(text[i]) >= 0 && count < 8) {
      value = value * 16 + static_cast<std::uint32_t>(HexDigit(text[i]));
      ++i;
      ++count;
    }
    // Up to four digits are a 16-bit integer, more a 32-bit one: &HFFFF is -1.
    if (count <= 4) return static_cast<double>(static_cast<std::int16_t>(value));
    return static_cast<double>(static_cast<std::int32_t>(value));
  }
  std::string number;
  std::size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) number += text[j++];
  bool digits = false;
  while (j < text.size() && IsAsciiDigit(text[j])) {
    number += text[j++];
    digits = true;
  }
  if (j < text.size() && text[j] == '.') {
    number += text[j++];
    while (j < text.size() && IsAsciiDigit(text[j])) {
      number += text[j++];
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (j < text.size() && (text[j] == 'E' || text[j] == 'e' || text[j] == 'D' || text[j] == 'd')) {
    std::size_t k = j + 1;
    std::string exponent = "e";
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) exponent += text[k++];
    bool exponentDigits = false;
    while (k < text.size() && IsAsciiDigit(text[k])) {
      exponent += text[k++];
      exponentDigits = true;
    }
    // An exponent letter without digits is dropped, so "5E+" reads as 5. D has become e by now, as
    // strtod knows no D exponent.
    if (exponentDigits) number += exponent;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  // A value too large for a double reads as 0, not infinity.
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace hunchly
