/*
 * Turns the raw text of a drop file into numbered lines and those lines into strings and
 * range-checked numbers. DropFileLines splits the bytes once; its number readers fetch a line, cut
 * out the first item, convert it and check it against the target type, and errors carry the file
 * name and line number. The remaining helpers trim, blank and split text for the session and join
 * lines for writing.
 */
#include "door/drop_file_fields.h"

#include <cmath>
#include <limits>
#include <utility>

#include "door/door_session.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/rounding.h"

namespace hunchly {

namespace {

// Gives line.size() for a blank line, which is still a valid start for substr, so callers need no
// special case.
std::size_t SkipBlanks(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

// Rounds before checking the range, so for a 16-bit field 32767.2 fits as 32767 while 32768
// throws.
template <typename Integer>
Integer IntegerField(double value, std::string_view where) {
  const double rounded = RoundToEven(value);
  // Written as a negated in-range test so that NaN, which fails every comparison, throws too. The
  // cast below is undefined for values out of range.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Integer>::max())))
    ThrowRuntimeError(kOverflow, std::string(where));
  return static_cast<Integer>(rounded);
}

}  // namespace

// Takes the first item of a comma-separated line. A quoted item may hold commas: "Rome, Italy" in
// quotes comes back whole, but unquoted it gives Rome. Without a closing quote the item runs to
// the end of the line; trailing blanks are kept.
std::string ItemText(std::string_view line) {
  const std::size_t start = SkipBlanks(line);
  if (start < line.size() && line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    return std::string(line.substr(start + 1, end - start - 1));
  }
  const std::size_t comma = line.find(',', start);
  const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
  return std::string(line.substr(start, end - start));
}

// Unlike ItemText, a blank ends the item as well, so "2400 BAUD" gives 2400.
double ItemNumber(std::string_view line) {
  const std::size_t start = SkipBlanks(line);
  const std::size_t end = line.find_first_of(" ,", start);
  return NumericValue(line.substr(start, end == std::string_view::npos ? end : end - start));
}

std::int16_t Int16Field(double value, std::string_view where) {
  return IntegerField<std::int16_t>(value, where);
}

std::int32_t Int32Field(double value, std::string_view where) {
  return IntegerField<std::int32_t>(value, where);
}

// Checks range, not precision: 16777217 passes and becomes 16777216.
float SingleField(double value, std::string_view where) {
  if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())))
    ThrowRuntimeError(kOverflow, std::string(where));
  return static_cast<float>(value);
}

// Swaps each control byte for a blank, so the length never changes. The pair C2 80 to C2 9F, a
// control character in UTF-8, becomes two blanks; C2 A9 stays as it is.
std::string BlankControls(std::string_view text) {
  std::string blanked(text);
  for (std::size_t i = 0; i < blanked.size(); ++i) {
    const auto c = static_cast<unsigned char>(blanked[i]);
    if (c < 32 || c == 127) {
      blanked[i] = ' ';
    } else if (c == 0xC2 && i + 1 < blanked.size()) {
      const auto next = static_cast<unsigned char>(blanked[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        blanked[i] = ' ';
        blanked[++i] = ' ';
      }
    }
  }
  return blanked;
}

namespace {

template <std::size_t N>
void BlankFixed(FixedText<N>& field) {
  field = BlankControls(field.str());
}

}  // namespace

void BlankSessionControls(DoorSession& s) {
  for (std::string* text : {&s.UserName, &s.FirstName, &s.LastName, &s.BoardName})
    *text = BlankControls(*text);
  BlankFixed(s.City);
  BlankFixed(s.DataPhone);
  BlankFixed(s.HomePhone);
  BlankFixed(s.LastDateOn);
  BlankFixed(s.LastTimeOn);
  BlankFixed(s.ExpDateText);
}

// The explicit length 2 keeps the NUL in the set of characters; as a plain literal it would end
// after the blank. Leading blanks stay.
std::string TrimPadding(std::string_view text) {
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

// "JOHN SMITH" gives "JOHN" and "SMITH". Without a blank, last keeps its earlier value.
void SplitNamePcbStyle(const std::string& name, std::string& first, std::string& last) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    first = name;
    return;
  }
  first = name.substr(0, blank);
  last = name.substr(blank + 1);
}

// Both halves keep the blank: "JOHN SMITH" gives "JOHN " and " SMITH". A single word fills both.
// name must not be the same string as first, which is overwritten before last is cut.
void SplitNameListStyle(const std::string& name, std::string& first, std::string& last) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    first = name;
    last = name;
    return;
  }
  first = name.substr(0, blank + 1);
  last = name.substr(blank);
}

DropFileLines::DropFileLines(std::string_view bytes, std::string name)
    : lines_(SplitLines(bytes)), name_(std::move(name)) {}

// Numbers start at 1. Asking for the last required line doubles as a check that the file is long
// enough. The reference lasts as long as this object.
const std::string& DropFileLines::Line(int number) const {
  if (number < 1 || number > Count()) ThrowRuntimeError(kInputPastEnd, Where(number));
  return lines_[static_cast<std::size_t>(number - 1)];
}

std::int16_t DropFileLines::Int16(int number) const {
  return Int16Field(ItemNumber(Line(number)), Where(number));
}

std::int32_t DropFileLines::Int32(int number) const {
  return Int32Field(ItemNumber(Line(number)), Where(number));
}

float DropFileLines::Single(int number) const {
  return SingleField(ItemNumber(Line(number)), Where(number));
}

// With 52 lines, 31 returns the last 21.
std::vector<std::string> DropFileLines::LinesAfter(int number) const {
  if (number >= Count()) return {};
  return {lines_.begin() + number, lines_.end()};
}

std::string DropFileLines::Where(int number) const {
  return "reading " + name_ + " line " + std::to_string(number);
}

std::string CrLfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace hunchly
