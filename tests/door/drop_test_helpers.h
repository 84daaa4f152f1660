// Small helpers the drop-file tests share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_file_fields.h"
#include "drivers/dos/dos_file.h"
#include "drivers/serial/caller_line.h"

namespace hunchly::test {

// A drop file of our own, under tests/data/drop/.
inline std::string OwnFixture(const std::string& name) {
  return ReadWholeFile(std::string(HUNCHLY_TEST_DATA) + "/drop/" + name);
}

// The file with its line `number` (1-based) replaced, written with CR LF.
inline std::string WithLine(std::string_view bytes, int number, const std::string& text) {
  std::vector<std::string> lines = SplitLines(bytes);
  lines.at(static_cast<std::size_t>(number - 1)) = text;
  return CrLfText(lines);
}

inline std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// DOOR.SYS's first 31 lines as the writer gives back a record it read
// from `lines` and did not change: the number lines in the number form
// (" 20 ", as the lines hold whole numbers that are not negative), the
// fixed-width fields padded to their width, the rest as read; then the
// lines in `changed` (1-based number: text) as given.
inline std::vector<std::string> DoorSysWrittenBack(const std::vector<std::string>& lines,
                                                   const std::map<int, std::string>& changed = {}) {
  static const std::map<int, std::size_t> kWidths = {{11, 24}, {12, 13}, {13, 13}, {14, 12},
                                                     {17, 20}, {23, 50}, {25, 10}, {27, 5}};
  static const std::vector<int> kNumbers = {2, 3, 4, 15, 16, 18, 19, 21, 24, 26, 28, 29, 30, 31};
  std::vector<std::string> out(lines.begin(), lines.begin() + 31);
  for (const auto& [number, width] : kWidths) out[number - 1] = Pad(out[number - 1], width);
  for (int number : kNumbers) out[number - 1] = " " + out[number - 1] + " ";
  for (const auto& [number, text] : changed) out.at(number - 1) = text;
  return out;
}

// A chosen line as its device text ("" for none), for comparing.
inline std::string LineText(const std::optional<CallerLine>& line) {
  return line ? DeviceText(*line) : std::string();
}

}  // namespace hunchly::test
