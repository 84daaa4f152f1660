#include "game/winners_bulletin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/door_session.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/locked_file.h"
#include "drivers/dos/runtime_error.h"
#include "game/game_state.h"
#include "game/score_table.h"

namespace hunchly {

namespace {

// Code page 437 box pieces.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTeeDown = '\xC2';
constexpr char kTeeUp = '\xC1';
constexpr char kLowerHalf = '\xDC';
constexpr char kFullBlock = '\xDB';
constexpr char kUpperHalf = '\xDF';

// The colour the heading leaves set for the entries: white on black.
constexpr std::string_view kEntryColor = "@X0F";
// The colour of the "brought to you by" line, the board's name included.
constexpr std::string_view kBoardColor = "@X0B";

std::string Run(std::size_t count, char c) {
  return std::string(count, c);
}

// Text from outside (a caller's name, the board's name) as the BBS must show
// it: each "@" is followed by the colour already in effect, so that no
// colour code or macro can begin at it and the BBS shows a plain "@".
std::string PlainAtSigns(std::string_view text, std::string_view color) {
  std::string plain;
  plain.reserve(text.size());
  for (const char c : text) {
    plain += c;
    if (c == '@') plain += color;
  }
  return plain;
}

// Opens the bulletin for writing as the first thing a win does, so a path
// that cannot be written stops the win before the table is touched. A
// bulletin that did not exist is made only to be sure it can be, and taken
// away again: should the win then fail, the BBS finds no empty bulletin.
void CheckWritable(const std::string& dosName) {
  const std::string path = ResolveDosName(dosName);
  if (path.empty()) ThrowRuntimeError(kBadFileName, "opening the winners bulletin");
  int fd = OpenSharedFile(path, O_WRONLY | O_CLOEXEC);
  const bool made = fd < 0 && errno == ENOENT;
  if (made) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) ThrowFileError(path, "opening " + path);
  ::close(fd);
  if (made) ::unlink(path.c_str());
}

}  // namespace

std::string BulletinHeading(std::string_view boardName) {
  const std::string end = "\r\n";
  std::string text = end;
  text += "@X0F " + std::string(kBoardColor) + "Hunchly1 is brought to you by " +
          PlainAtSigns(TrimBlanks(boardName), kBoardColor) + "@X0F" + end;
  text += "@X7F" + Run(1, kTopLeft) + Run(18, kHorizontal) + Run(1, kTeeDown) +
          Run(42, kHorizontal) + Run(1, kTopRight) + "@X08" + Run(1, kLowerHalf) + "@X0F" + end;
  text += "@X7F" + Run(1, kVertical) + "@X78HUNCHLY1 SCORES ! @X7F" + Run(1, kVertical) +
          "@X78 NAME OF USER            TIME WON IN MIN'S" + Run(1, kVertical) + "@X08" +
          Run(1, kFullBlock) + "@X0F" + end;
  text += "@X7F" + Run(1, kBottomLeft) + "@X78" + Run(18, kHorizontal) + "@X7F" + Run(1, kTeeUp) +
          "@X78" + Run(42, kHorizontal) + Run(1, kBottomRight) + "@X08" + Run(1, kFullBlock) +
          "@X0F" + end;
  text += "@X0F @X08" + Run(63, kUpperHalf) + "@X0F" + end;
  text += "@X0F" + end;
  return text;
}

std::string BulletinEntryText(std::string_view line) {
  return PlainAtSigns(line, kEntryColor);
}

void WriteWinnersBulletin(float prize) {
  const std::string& path = Config().bulletinPath;
  // The bulletin is written under the table's lock: two nodes winning at
  // once could otherwise leave the older listing as the last one written.
  FileLock lock(kScoreTableFile);
  CheckWritable(path);
  std::string text = BulletinHeading(Session().BoardName);
  for (const std::string& line : RecordWinAndList(prize, kScoreTableFile))
    text += BulletinEntryText(line) + "\r\n";
  // The BBS may show the bulletin at any moment: it sees the old one or the
  // new one, never a half-written file.
  ReplaceFileAtomically(path, text);
}

}  // namespace hunchly
