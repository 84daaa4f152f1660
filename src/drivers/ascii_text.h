// Plain ASCII text handling for the texts the door compares and stores:
// names, option words, drop-file lines. Deliberately not <cctype>: those
// follow the C locale, and a byte of code page 437 (an "é" in a caller's
// name) must never change case or count as a digit or a blank.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

constexpr bool IsAsciiLower(char c) {
  return c >= 'a' && c <= 'z';
}

constexpr bool IsAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char AsciiUpper(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// True for a text of one or more digits and nothing else.
constexpr bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// The text without the blanks (spaces only: drop files and the option lines
// pad with spaces, and a tab there is part of the text) on either side.
inline std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace hunchly
