// The score table "Hunchly.sco": a flat file of 43-byte records, one per
// winner, in the order the winners were first added. A record is the name
// field (25 characters), the latest prize (IEEE double, little-endian) and
// the date of that win ("mm-dd-yyyy").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_file_fields.h"

namespace hunchly {

inline constexpr std::string_view kScoreTableFile = "Hunchly.sco";
inline constexpr std::size_t kScoreRecordSize = 43;
inline constexpr std::size_t kNameFieldSize = 25;
inline constexpr std::size_t kDateFieldSize = 10;
// The listing holds the best 100; the file keeps every winner.
inline constexpr std::size_t kListingSize = 100;

// The caller's name as the score table and the counter file store it:
// control characters as blanks, outer blanks dropped, padded or cut to 25.
// A caller is found again by this form, so a name longer than 25 characters
// matches its own cut record instead of adding a new one on every visit.
std::string NameField(std::string_view userName);

struct ScoreRecord {
  std::string name;  // 25 characters
  double minutes = 0;
  std::string date;  // 10 characters
};

std::string EncodeScoreRecord(const ScoreRecord& record);
// `bytes` holds at least one whole record.
ScoreRecord DecodeScoreRecord(std::string_view bytes);

// The table with the caller's record set to this prize and date: the first
// record whose trimmed name equals the caller's trimmed name field (case
// counts) is overwritten in place, otherwise one is added after the last
// whole record. The table never gets shorter.
std::string RecordWin(std::string table, std::string_view userName, double prize,
                      std::string_view date);

struct ScoreEntry {
  std::string name;  // the name field, blanks kept
  double minutes = 0;
};

// The best entries of the table, most minutes first, equal minutes in file
// order, at most kListingSize of them.
std::vector<ScoreEntry> ListingTable(std::string_view table);

// 21 blanks, the name field, 5 blanks, the minutes as a number text: the
// number always starts in column 52.
std::string ScoreEntryLine(const ScoreEntry& entry);

// Records the win of UserName in `tableFile` and returns the listing lines.
// The caller holds FileLock(tableFile).
std::vector<std::string> RecordWinAndList(float prize, std::string_view tableFile);

// Records the caller (UserName) with `prize` in the score table file and
// lists the whole table, best first: appended to `output` when given,
// otherwise printed on both screens.
void UpdateScoreTable(float prize, std::string_view tableFile, std::string* output);

}  // namespace hunchly
