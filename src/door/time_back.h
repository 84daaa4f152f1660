// How the minutes a session added and took reach the caller's account.
//
// The BBSes that run doors today read back very different things, if
// anything: DOS-era boards the drop file as the door writes it, Synchronet a
// MODUSER.DAT beside it (or line 42 of its 52-line DOOR.SYS, the caller's
// minute bank), Maximus the time field of its binary lastus.bbs, and the
// rest nothing at all. One setting per node picks the path (TIMEBACK= on
// the command line). Whatever the path, only the session's net change
// (AddedMinutes) is reported, never an absolute time left: each BBS keeps
// its own clock, and an absolute figure would charge the caller twice.
//
// The figures are written whenever the balance changes, not only when the
// door closes, so a door the BBS kills still leaves the right one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hunchly {

enum class TimeBack {
  DropFile,   // the drop file's own write-back (the DOS-era kinds; for
              // DOOR32.SYS, which takes nothing, HUNCHLY.TIM alone)
  ModUser,    // MODUSER.DAT line 9 (Synchronet, DOOR32.SYS or CALLINFO.BBS)
  DoorSys42,  // DOOR.SYS line 42, the minute bank (Synchronet's DOOR.SYS)
  Lastus,     // lastus.bbs offset 110 (Maximus)
  None,       // the BBS takes nothing back
};

// Takes a TIMEBACK= word out of the command line as typed, so a lastus.bbs
// path keeps its case and is never searched for option words; false for any
// other word. ClearTimeBackWord forgets an earlier command line.
bool TakeTimeBackWord(const std::string& word);
void ClearTimeBackWord();

// Checks the typed setting against the drop-file kind, once the kind is
// known and before the drop file is read; a setting that cannot work with
// that kind stops start-up with a message.
void ChooseTimeBack();

// As soon as start-up knows the drop file's path and kind: HUNCHLY.TIM is
// owed this caller's 0 from here on, so that a start-up that fails later
// (the drop file refused, the line not opening) does not leave an earlier
// caller's figure for the BBS to apply to this one.
void OweStartingFigure();

// Once the drop file is read: the default for the kind and what the chosen
// path needs from the BBS's files (DOOR.SYS line 42, lastus.bbs). HUNCHLY.TIM
// is then owed a 0, so that a figure left from an earlier caller is never
// applied to this one: see WriteStartingFigure.
void StartTimeBack();

// HUNCHLY.TIM brought to 0 for this caller, when it is owed (and nothing
// since has written a figure); once. Start-up's end makes it,
// after the caller's screen has been cleared: flushing a new file and its
// folder to the disk takes milliseconds, and nothing the caller can do
// depends on it before the game begins. Every later figure, and a door that
// ends before start-up is over, make it first.
void WriteStartingFigure();

// The setting the session runs with; a path whose file cannot carry the
// figure (no digits on DOOR.SYS line 42, a lastus.bbs too short) runs as
// None.
TimeBack TimeBackSetting();
// False when the caller's minutes won here stay on the score table only.
bool TimeReturned();
// Why the chosen path cannot be used this session ("" when it can).
const std::string& TimeBackProblem();
// Tells the sysop again, on the notice row, what went wrong with the
// figures (start-up's own notice is soon drawn over); nothing when all is
// well.
void NoticeTimeBackProblem();
// The minutes the BBS can take charges from, when it takes them only from
// a bank it told the door about (DOOR.SYS line 42).
std::optional<std::int32_t> BankMinutes();
// The word the status line shows for the setting ("" in a local session).
const std::string& TimeBackStatusText();

// The session's net change in whole minutes, as every path reports it.
std::int32_t NetMinutes();

// After every change of AddedMinutes: MODUSER.DAT, DOOR.SYS line 42,
// lastus.bbs and HUNCHLY.TIM brought up to date.
void TimeBalanceChanged();

// What closing writes back: the drop file (DROPFILE) or the path's figure,
// and HUNCHLY.TIM. One call, so that it can be finished as a whole.
void ReturnTimeToBbs();

// The pure parts, for the tests.
// MODUSER.DAT for a net change: nine CR LF lines, 1-8 empty.
std::string ModUserText(std::int32_t net);
// `bytes` with the leading digits of line `number` replaced by `digits`,
// every other byte (line ends included) as it was; nullopt when the line is
// missing or does not start with a digit.
std::optional<std::string> WithLineDigits(std::string_view bytes, int number,
                                          std::string_view digits);
// The number a line starts with, when it starts with a digit.
std::optional<std::int64_t> LeadingDigits(std::string_view bytes, int number);

// Forgets the setting and the figures written (a new session; tests).
void ResetTimeBack();

}  // namespace hunchly
