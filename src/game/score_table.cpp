#include "game/score_table.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "door/door_session.h"
#include "door/output.h"
#include "drivers/ascii_text.h"
#include "drivers/clock.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/locked_file.h"

namespace hunchly {

namespace {

constexpr std::size_t kMinutesOffset = 25;
constexpr std::size_t kDateOffset = 33;

std::string Fit(std::string_view text, std::size_t width) {
  std::string fitted(text.substr(0, width));
  fitted.resize(width, ' ');
  return fitted;
}

// Prizes are reals; a value that no real can hold still prints in full.
std::string MinutesText(double minutes) {
  if (std::fabs(minutes) > FLT_MAX) return NumberText(minutes);
  return NumberText(static_cast<float>(minutes));
}

}  // namespace

std::string NameField(std::string_view userName) {
  return Fit(TrimBlanks(BlankControls(userName)), kNameFieldSize);
}

std::string EncodeScoreRecord(const ScoreRecord& record) {
  std::string bytes = Fit(record.name, kNameFieldSize);
  const auto bits = std::bit_cast<std::uint64_t>(record.minutes);
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
  bytes += Fit(record.date, kDateFieldSize);
  return bytes;
}

ScoreRecord DecodeScoreRecord(std::string_view bytes) {
  ScoreRecord record;
  record.name = std::string(bytes.substr(0, kNameFieldSize));
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits |= std::uint64_t{static_cast<unsigned char>(bytes[kMinutesOffset + i])} << (8 * i);
  record.minutes = std::bit_cast<double>(bits);
  record.date = std::string(bytes.substr(kDateOffset, kDateFieldSize));
  return record;
}

std::string RecordWin(std::string table, std::string_view userName, double prize,
                      std::string_view date) {
  const std::string name = NameField(userName);
  const std::string key = TrimBlanks(name);
  const std::size_t count = table.size() / kScoreRecordSize;
  std::size_t index = 0;
  while (index < count && TrimBlanks(std::string_view(table).substr(index * kScoreRecordSize,
                                                                    kNameFieldSize)) != key)
    ++index;
  // A new record goes right after the last whole one, as record access
  // numbers them; bytes of a torn record beyond it are overwritten, never cut.
  const std::string record = EncodeScoreRecord({name, prize, std::string(date)});
  const std::size_t offset = index * kScoreRecordSize;
  if (table.size() < offset + kScoreRecordSize) table.resize(offset + kScoreRecordSize);
  table.replace(offset, kScoreRecordSize, record);
  return table;
}

std::vector<ScoreEntry> ListingTable(std::string_view table) {
  const std::size_t count = table.size() / kScoreRecordSize;
  std::vector<ScoreEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ScoreRecord record = DecodeScoreRecord(table.substr(i * kScoreRecordSize, kScoreRecordSize));
    // A damaged record (not a number, or infinite) lists with no prize
    // rather than upsetting the order of the others.
    if (!std::isfinite(record.minutes)) record.minutes = 0;
    entries.push_back({std::move(record.name), record.minutes});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScoreEntry& a, const ScoreEntry& b) { return a.minutes > b.minutes; });
  if (entries.size() > kListingSize) entries.resize(kListingSize);
  return entries;
}

std::string ScoreEntryLine(const ScoreEntry& entry) {
  return std::string(21, ' ') + BlankControls(Fit(entry.name, kNameFieldSize)) +
         std::string(5, ' ') + MinutesText(entry.minutes);
}

std::vector<std::string> RecordWinAndList(float prize, std::string_view tableFile) {
  const std::string table = RecordWin(ReadFileOrEmpty(tableFile), Session().UserName,
                                      static_cast<double>(prize), TheClock().DateText());
  ReplaceFileAtomically(tableFile, table);
  std::vector<std::string> lines;
  for (const ScoreEntry& entry : ListingTable(table)) lines.push_back(ScoreEntryLine(entry));
  return lines;
}

void UpdateScoreTable(float prize, std::string_view tableFile, std::string* output) {
  std::vector<std::string> lines;
  {
    FileLock lock(tableFile);
    lines = RecordWinAndList(prize, tableFile);
  }
  // Printing may wait on the caller's line, so it happens after the lock is
  // given back to the other nodes.
  for (const std::string& line : lines) {
    if (output != nullptr)
      *output += line + "\r\n";
    else
      PrintLine(line, 0, 1, 11);
  }
}

}  // namespace hunchly
