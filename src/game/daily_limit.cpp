#include "game/daily_limit.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/locked_file.h"
#include "game/game_state.h"
#include "game/score_table.h"

namespace hunchly {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string_view Columns(std::string_view line, std::size_t first, std::size_t count) {
  if (line.size() < first) return {};
  return line.substr(first - 1, count);
}

void RemoveIfPresent(std::string_view dosName) {
  const std::string path = ResolveDosName(dosName);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowFileError(path, "deleting " + path);
}

enum class Verdict { kPlay, kRefused };

// The whole check, done while holding the counter file's lock so that two
// nodes counting at once never lose a round. Nothing is changed on disk
// unless the caller may play.
Verdict CountRound() {
  FileLock lock(kCounterFile);
  const std::string contents = ReadFileOrEmpty(kCounterFile);
  const std::vector<std::string> lines = SplitLines(contents);
  std::string rewritten;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const CounterLine entry = ReadCounterLine(lines[i]);
    if (!SameCaller(entry.name, Session().UserName)) {
      rewritten += lines[i] + std::string(kLineEnd);
      continue;
    }
    const std::optional<std::string> updated = BumpDailyCount(entry.count);
    if (!updated) return Verdict::kRefused;
    rewritten += *updated + std::string(kLineEnd);
    for (++i; i < lines.size(); ++i) rewritten += lines[i] + std::string(kLineEnd);
    // Both are replaced whole (temporary file, flush, rename): a crash
    // leaves the counter file as before or as after, never cut short.
    ReplaceFileAtomically(kCounterTempFile, rewritten);
    ReplaceFileAtomically(kCounterFile, rewritten);
    return Verdict::kPlay;
  }
  // A new caller: the old bytes stay as they were and the line is added,
  // on a line of its own even when the last line has lost its ending. The
  // scratch file goes first, so a failure leaves the count untouched.
  RemoveIfPresent(kCounterTempFile);
  std::string appended = contents;
  if (!appended.empty() && appended.back() != '\n' && appended.back() != '\r') appended += kLineEnd;
  appended += NewCounterLine(Session().UserName) + std::string(kLineEnd);
  ReplaceFileAtomically(kCounterFile, appended);
  return Verdict::kPlay;
}

void PrintCentred(const std::string& text) {
  CenterNext(text);
  PrintLine(text, 0, 1, 11);
}

}  // namespace

std::string NewCounterLine(std::string_view userName) {
  return NameField(userName) + "    1";
}

std::string UpdatedCounterLine(std::string_view userName, float count) {
  return NameField(userName) + "   " + NumberText(count);
}

CounterLine ReadCounterLine(std::string_view line) {
  std::string name(Columns(line, 1, 25));
  name.erase(name.find_last_not_of(' ') + 1);
  return {name, NumericValue(Columns(line, 30, 4))};
}

bool SameCaller(std::string_view lineName, std::string_view userName) {
  return AsciiUpper(TrimBlanks(lineName)) == AsciiUpper(TrimBlanks(NameField(userName)));
}

std::optional<std::string> BumpDailyCount(double count) {
  if (!(count < static_cast<double>(Config().playsPerDay))) return std::nullopt;
  Session().UserName = TrimBlanks(Session().UserName);
  return UpdatedCounterLine(Session().UserName, static_cast<float>(count + 1));
}

bool CheckDailyLimit() {
  if (CountRound() == Verdict::kPlay) return true;
  // Told only after the lock is given back: the pause must not hold up the
  // other nodes.
  PrintCentred("Sorry ! you have EXCEEDED the amount of times allowed to play today !");
  PrintCentred("Please try again tomorrow ! - you are only allowed to play" +
               NumberText(Config().playsPerDay) + " time/s a day");
  PauseSeconds(5);
  return false;
}

}  // namespace hunchly
