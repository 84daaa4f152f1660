// How the fields of the text drop files are read. Each field has its own
// line: BBSes write blank lines and lines holding commas ("1,2,3" for the
// conference list, 26 blanks for none), and taking them as a run of list
// items would shift every later field onto the wrong line. Within its line a
// field is read the way list input reads one item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hunchly {

struct DoorSession;

// The text item a line holds: leading blanks skipped; a quoted text ends at
// its closing quote and may hold commas; an unquoted one ends at the first
// comma. Whatever follows on the line is not part of it.
std::string ItemText(std::string_view line);

// The numeric item a line holds: leading blanks skipped, ended by a blank or
// a comma, then its longest numeric prefix (0 when there is none).
double ItemNumber(std::string_view line);

// A value stored into a field of the given width, rounded to the nearest
// whole number (halves to even) for the integer widths. A value the field
// cannot hold is an overflow (run-time error 6), never wrapped.
std::int16_t Int16Field(double value, std::string_view where);
std::int32_t Int32Field(double value, std::string_view where);
float SingleField(double value, std::string_view where);

// A text with its padding removed: trailing blanks and trailing NUL bytes,
// since some BBSes pad fixed-width fields with NULs.
std::string TrimPadding(std::string_view text);

// A text as the door keeps it from a drop file: C0 controls, DEL and the
// UTF-8 forms of the C1 controls (C2 80 to C2 9F, CSI and OSC among them)
// become blanks, byte for byte, so a fixed-width field keeps its width.
// Whatever a caller's name holds then reaches a log, a file or the sysop's
// screen as text, never as a command to a terminal. Single bytes 80h-9Fh are
// code page 437 letters and stay.
std::string BlankControls(std::string_view text);

// Every text of the session that came from the drop file and is written
// into a file, onto a screen or the status line, blanked as above. Run once,
// right after the drop file is read.
void BlankSessionControls(DoorSession& session);

// PCBoard style: the blank between the names belongs to neither.
void SplitNamePcbStyle(const std::string& name, std::string& first, std::string& last);
// List style: the first name keeps the blank after it and the last name
// begins with it; a name without a blank is both.
void SplitNameListStyle(const std::string& name, std::string& first, std::string& last);

// The lines of a text drop file, whatever its line ends, numbered from 1.
// Asking for a line the file does not have is input past end of file
// (run-time error 62).
class DropFileLines {
 public:
  DropFileLines(std::string_view bytes, std::string name);

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Line(int number) const;
  // The line, or an empty text when the file ends before it.
  std::string LineIfAny(int number) const { return number <= Count() ? Line(number) : ""; }

  std::string Text(int number) const { return ItemText(Line(number)); }
  std::int16_t Int16(int number) const;
  std::int32_t Int32(int number) const;
  float Single(int number) const;
  double Double(int number) const { return ItemNumber(Line(number)); }

  // The lines after `number`, as read, for copying back unchanged.
  std::vector<std::string> LinesAfter(int number) const;

 private:
  std::string Where(int number) const;

  std::vector<std::string> lines_;
  std::string name_;
};

// Lines joined as a DOS text file: each one ended by CR LF.
std::string CrLfText(const std::vector<std::string>& lines);

}  // namespace hunchly
