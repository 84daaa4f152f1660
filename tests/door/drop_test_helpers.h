// Small helpers the drop-file tests share.
#pragma once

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

// A chosen line as its device text ("" for none), for comparing.
inline std::string LineText(const std::optional<CallerLine>& line) {
  return line ? DeviceText(*line) : std::string();
}

}  // namespace hunchly::test
