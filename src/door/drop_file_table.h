// The fields of a text drop file as one table per format: a row names the
// line, the record member it fills, how the line is read and written (its
// codec) and, when the session keeps the value as it stands, the session
// member. Parse, format, the copy into the session and the copy back all
// walk the same rows, so a line's number and codec stand in one place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "door/door_session.h"
#include "door/drop_file_fields.h"
#include "door/fixed_text.h"
#include "drivers/dos/basic_numbers.h"

namespace hunchly {

// What write-back does with a line the door does not own: nothing (the
// session's value is written), the file's own value as it stands now, or
// the file's own when the file still has the line (blank when it has not).
enum class FromFile { No, Kept, KeptIfAny };

template <typename Record>
struct LineField {
  int line = 0;
  void (*read)(const DropFileLines& in, int line, Record& record) = nullptr;
  std::string (*format)(const Record& record) = nullptr;
  // Both null when the value is not the session's as it stands (the
  // format's reader and writer then handle it themselves).
  void (*apply)(const Record& record, DoorSession& session) = nullptr;
  void (*back)(const DoorSession& session, Record& record) = nullptr;
  FromFile fromFile = FromFile::No;

  constexpr LineField Kept(FromFile how = FromFile::Kept) const {
    LineField field = *this;
    field.fromFile = how;
    return field;
  }
};

namespace drop_table {

template <auto Member>
struct MemberOf;
template <typename Class, typename Value, Value Class::*Member>
struct MemberOf<Member> {
  using Record = Class;
  using Type = Value;
};

inline std::string TextOf(const std::string& text) {
  return text;
}
template <std::size_t N>
std::string TextOf(const FixedText<N>& text) {
  return text.str();
}

// The text item of the line (list input), written as it stands.
struct Item {
  template <typename T>
  static T Read(const DropFileLines& in, int line) {
    return T(in.Text(line));
  }
  template <typename T>
  static std::string Format(const T& value) {
    return TextOf(value);
  }
};

// The whole line, blanks and commas included.
struct WholeLine : Item {
  template <typename T>
  static T Read(const DropFileLines& in, int line) {
    return T(in.Line(line));
  }
};

// A number in the field's own width, written as list output writes it.
struct Number {
  template <typename T>
  static T Read(const DropFileLines& in, int line) {
    if constexpr (std::is_same_v<T, std::int16_t>)
      return in.Int16(line);
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return in.Int32(line);
    else if constexpr (std::is_same_v<T, float>)
      return in.Single(line);
    else
      return in.Double(line);
  }
  template <typename T>
  static std::string Format(const T& value) {
    if constexpr (std::is_same_v<T, std::int16_t>)
      return ItemNumberText(std::int32_t{value});
    else
      return ItemNumberText(value);
  }
};

// "Y" is on (-1); anything else is off, written "N".
struct YesNo {
  template <typename T>
  static T Read(const DropFileLines& in, int line) {
    return in.Text(line) == "Y" ? -1.0f : 0.0f;
  }
  template <typename T>
  static std::string Format(const T& value) {
    return value == -1 ? "Y" : "N";
  }
};

}  // namespace drop_table

// A row whose value stays in the record: the format's reader or writer
// decides what it means for the session.
template <auto Member, typename Codec>
constexpr auto Field(int line) {
  using Record = typename drop_table::MemberOf<Member>::Record;
  using Type = typename drop_table::MemberOf<Member>::Type;
  LineField<Record> field;
  field.line = line;
  field.read = [](const DropFileLines& in, int number, Record& r) {
    r.*Member = Codec::template Read<Type>(in, number);
  };
  field.format = [](const Record& r) { return Codec::Format(r.*Member); };
  return field;
}

// A row the session keeps as it stands: read into `SessionMember` and
// written back from it.
template <auto Member, typename Codec, auto SessionMember>
constexpr auto Field(int line) {
  using Record = typename drop_table::MemberOf<Member>::Record;
  LineField<Record> field = Field<Member, Codec>(line);
  field.apply = [](const Record& r, DoorSession& s) { s.*SessionMember = r.*Member; };
  field.back = [](const DoorSession& s, Record& r) { r.*Member = s.*SessionMember; };
  return field;
}

// True when the rows are lines 1, 2, ... in order, each line once. (Every
// row builder sets the reader and writer; a function's address cannot be
// looked at in a constant expression under every build.)
template <typename Record>
constexpr bool LinesInOrder(std::span<const LineField<Record>> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].line != static_cast<int>(i) + 1) return false;
  return true;
}

template <typename Record>
void ReadFields(std::span<const LineField<Record>> fields, const DropFileLines& in, Record& r) {
  for (const LineField<Record>& f : fields) f.read(in, f.line, r);
}

// The record the rows read from `in`. The last row's line is asked for
// first: a short file fails before anything else is read.
template <typename Record>
Record ParseLineFile(std::span<const LineField<Record>> fields, const DropFileLines& in) {
  in.Line(static_cast<int>(fields.size()));
  Record r;
  ReadFields(fields, in, r);
  return r;
}

template <typename Record>
std::vector<std::string> FormatFields(std::span<const LineField<Record>> fields, const Record& r) {
  std::vector<std::string> lines;
  lines.reserve(fields.size());
  for (const LineField<Record>& f : fields) lines.push_back(f.format(r));
  return lines;
}

template <typename Record>
void ApplyFields(std::span<const LineField<Record>> fields, const Record& r, DoorSession& s) {
  for (const LineField<Record>& f : fields)
    if (f.apply) f.apply(r, s);
}

template <typename Record>
void BackFields(std::span<const LineField<Record>> fields, const DoorSession& s, Record& r) {
  for (const LineField<Record>& f : fields)
    if (f.back) f.back(s, r);
}

// The lines write-back takes from the file as it stands, in line order.
template <typename Record>
void KeepFields(std::span<const LineField<Record>> fields, const DropFileLines& in, Record& r) {
  for (const LineField<Record>& f : fields) {
    if (f.fromFile == FromFile::Kept || (f.fromFile == FromFile::KeptIfAny && f.line <= in.Count()))
      f.read(in, f.line, r);
  }
}

// The rows' lines, then the lines of `original` after the last row as they
// stood; CR LF line ends throughout.
template <typename Record>
std::string FormatLineFile(std::span<const LineField<Record>> fields, const Record& r,
                           std::string_view original, std::string_view name) {
  std::vector<std::string> out = FormatFields(fields, r);
  for (std::string& line :
       DropFileLines(original, std::string(name)).LinesAfter(static_cast<int>(fields.size())))
    out.push_back(std::move(line));
  return CrLfText(out);
}

}  // namespace hunchly
