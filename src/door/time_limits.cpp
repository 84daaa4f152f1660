#include "door/time_limits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "door/close_door.h"
#include "door/door_session.h"
#include "door/output.h"
#include "door/screen_layout.h"
#include "door/time_back.h"
#include "drivers/calendar.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/rounding.h"

namespace hunchly {

namespace {

// The day the session's clock started on. TimeEndMinute counts minutes from
// that day's midnight; the clock's minute of the day starts again at 0 after
// midnight, so "now" is counted from the same midnight: a session that runs
// into the next day keeps counting down and reaches 0 exactly when its time
// is used up.
//
// The status line is drawn before every coded print; what it showed last
// is kept so an unchanged line is not drawn again.
// Everything the status line shows, as compared with the last drawing.
struct StatusShows {
  std::string texts;  // the session's texts, the time-back word and the clock
  std::array<float, 9> values{};
  std::int32_t lineSpeed = 0;
  int firstRow = 0;
  bool operator==(const StatusShows&) const = default;
};

struct TimeLimitsState {
  long startDay = 0;
  StatusShows shows;       // this drawing's, built in place (no heap block)
  StatusShows drawnShows;  // the last drawing's
  std::array<std::uint8_t, 2 * 2 * kScreenColumns> drawnCells{};
};

TimeLimitsState& Limits() {
  static TimeLimitsState state;
  return state;
}

long& StartDay() {
  return Limits().startDay;
}

long DayNumber(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day);
}

// One row of the status line, written as plain cells of page 0: the bytes of
// a field are shown as their glyphs, so nothing in a caller's name can run
// as an escape sequence on the sysop's screen, and each field is cut at the
// column where the next one begins, so a long name never pushes the rest
// of the line aside. Columns are 1-based.
class StatusRow {
 public:
  explicit StatusRow(int row) : row_(row) {}
  void Color(int fore, int back) { attr_ = static_cast<std::uint8_t>(ColorAttr(fore, back)); }
  // The text from the current column, cut before column `stop`.
  void Put(std::string_view text, int stop = kScreenColumns + 1) {
    for (const char c : text) {
      if (column_ >= stop || column_ > kScreenColumns) break;
      Cell(static_cast<std::uint8_t>(c));
    }
  }
  // Blanks up to the column (none when the row is there or past it).
  void PadTo(int column) {
    while (column_ < column && column_ <= kScreenColumns) Cell(' ');
  }

 private:
  void Cell(std::uint8_t c) {
    VideoMemory& video = Video();
    const auto at = static_cast<std::size_t>(2 * ((row_ - 1) * kScreenColumns + column_ - 1));
    if (video.bytes[at] != c || video.bytes[at + 1] != attr_) {
      video.bytes[at] = c;
      video.bytes[at + 1] = attr_;
      ++video.generation;
    }
    ++column_;
  }
  int row_;
  int column_ = 1;
  std::uint8_t attr_ = 0x70;
};

long MinuteOfSession() {
  const CivilTime now = TheClock().Now();
  return (DayNumber(now) - StartDay()) * 1440 + now.hour * 60 + now.minute;
}

}  // namespace

float SessionMinutes(double minutes) {
  // A BBS that means "no limit" may write any number at all (3000000000,
  // 1E+30). Past the cap the caller simply has the cap: every sum below
  // stays a whole number a float holds exactly, and every drop-file field
  // the time goes back into holds the result.
  if (std::isnan(minutes)) return 0;
  return static_cast<float>(std::clamp(minutes, -kMostMinutes, kMostMinutes));
}

void ResetTimeLimits() {
  Limits() = TimeLimitsState{};
}

void StartSessionClock(float minutes) {
  DoorSession& s = Session();
  const CivilTime now = TheClock().Now();
  StartDay() = DayNumber(now);
  s.TimeEndMinute = static_cast<float>(now.hour * 60 + now.minute) + SessionMinutes(minutes);
  s.TimeLeft = static_cast<float>(MinutesLeft());
  s.DoorStartTime = TheClock().TimeText().substr(0, 5);
}

int MinutesLeft() {
  const double left =
      static_cast<double>(Session().TimeEndMinute) - static_cast<double>(MinuteOfSession());
  // Whatever the end minute became (credits on top of the cap), the count
  // stays within the cap: never wrapped round to a negative one, and never
  // more than the drop file takes back.
  if (std::isnan(left)) return 0;
  return static_cast<int>(RoundDown(std::clamp(left, -kMostMinutes, kMostMinutes)));
}

void AdjustTime(float& minutes) {
  DoorSession& s = Session();
  const float left = static_cast<float>(MinutesLeft());
  if (-minutes > left) minutes = -left;
  s.AddedMinutes += minutes;
  s.TimeEndMinute += minutes;
  TimeBalanceChanged();
}

void CreditChatTime(int startSecond) {
  DoorSession& s = Session();
  int now = TheClock().WholeSeconds();
  if (startSecond > now) now += 86400;
  const auto credit = static_cast<float>((now - startSecond) / 60);
  s.TimeEndMinute += credit;
  s.AddedMinutes += credit;
  TimeBalanceChanged();
}

void TimeWarnings(int left) {
  DoorSession& s = Session();
  struct Warning {
    int minutes;
    const char* text;
  };
  static constexpr Warning kWarnings[] = {{5, "You have 5 minutes remaining."},
                                          {3, "You have 3 minutes remaining."},
                                          {1, "You have 1 minute remaining."}};
  for (const Warning& w : kWarnings) {
    if (s.WarnLevel != static_cast<float>(w.minutes) && left == w.minutes) {
      s.TimeCheck = "N";
      NewLines(1);
      PrintLine(w.text, 1, 1, 12);
      s.WarnLevel = static_cast<float>(w.minutes);
    }
  }
  if (s.WarnLevel != 99 && left <= 0) {
    NewLines(2);
    s.TimeCheck = "N";
    s.WarnLevel = 99;
    PrintLine("Sorry, but your time is up!", 1, 1, 12);
    CloseDoor();
  }
}

void DrawStatusLine() {
  DoorSession& s = Session();
  const int firstRow = StatusFirstRow(s.HighStatusBar != 0);

  // Every coded print redraws the status line. When nothing it shows has
  // changed and its cells still hold the last drawing, drawing it again
  // would store the very same cells: skip the work, keep the effects.
  // The check runs before every print, so its key is built in a buffer
  // kept from call to call rather than from temporaries.
  const std::string clockText = TheClock().TimeText().substr(0, 5);
  TimeLimitsState& st = Limits();
  StatusShows& shows = st.shows;
  shows.texts.clear();
  for (const std::string* part : {&s.UserName, &s.DoorName, &s.DoorVersion, &s.DoorStartTime}) {
    shows.texts += *part;
    shows.texts += '\x01';
  }
  shows.texts += TimeBackStatusText();
  shows.texts += '\x01';
  shows.texts += clockText;
  shows.values = {s.NetworkMode,  s.NodeNumber, s.PrinterFlag,   s.LocalSound,   s.CallerAlarm,
                  s.GraphicsMode, s.TimeLeft,   s.ExitToDosFlag, s.SysopNextFlag};
  shows.lineSpeed = s.LineSpeed;
  shows.firstRow = firstRow;
  StatusShows& drawnShows = st.drawnShows;
  auto& drawnCells = st.drawnCells;
  const std::size_t cellsAt = static_cast<std::size_t>((firstRow - 1) * kScreenColumns * 2);
  if (shows == drawnShows &&
      std::memcmp(&Video().bytes[cellsAt], drawnCells.data(), drawnCells.size()) == 0) {
    ConShowCursor(true);
    s.ConsoleWindow = 1;
    return;
  }

  int keptRow = 1, keptColumn = 1;
  ConGetCursor(s.ConsoleWindow, keptRow, keptColumn);
  ConShowCursor(false);
  s.ConsoleWindow = 2;

  const std::string speed = s.IsLocal() ? "Local" : std::to_string(s.LineSpeed);
  std::string node = DigitsText(static_cast<double>(s.NodeNumber));
  if (node.size() == 1) node += ' ';

  StatusRow top(firstRow);
  if (s.NetworkMode == 1) {
    top.Color(14, 4);
    top.Put(node);
  } else {
    top.Color(0, 7);
    top.Put("  ");
  }
  top.Color(0, 7);
  top.Put(" (" + speed + ") " + s.UserName, 40);
  top.PadTo(40);
  std::string flags = "(";
  if (s.PrinterFlag == -1) flags += 'P';
  if (s.LocalSound == -1) flags += 'B';
  if (s.CallerAlarm == -1) flags += 'A';
  top.Put(flags + ")", 46);
  top.PadTo(46);
  const char* graphics = s.GraphicsMode == 2 ? "AVT" : s.GraphicsMode == 1 ? "GR" : "NGR";
  top.Put(std::string("(") + graphics + ")", 62);
  top.PadTo(62);
  top.Put("Timeleft : " + NumberText(s.TimeLeft));
  top.PadTo(81);

  StatusRow bottom(firstRow + 1);
  bottom.Color(1, 7);
  bottom.Put(" Portal Pack 4.0B", 18);
  bottom.Color(0, 7);
  const std::string title = s.DoorName + " " + s.DoorVersion;
  const int lead = title.size() < 48 ? static_cast<int>(48 - title.size()) / 2 : 0;
  bottom.Put(std::string(static_cast<std::size_t>(lead), ' ') + title, 50);
  bottom.PadTo(50);
  bottom.Put(TimeBackStatusText(), 68);
  bottom.PadTo(68);
  bottom.Put(s.DoorStartTime, 73);
  bottom.PadTo(73);
  bottom.Color(23, 0);
  std::string requests;
  if (s.ExitToDosFlag == -1) requests += 'X';
  if (s.SysopNextFlag == -1) requests += 'N';
  bottom.Put(requests);
  bottom.Color(0, 7);
  if (requests.empty()) bottom.Put(" ");
  bottom.Put(clockText);
  bottom.PadTo(81);

  ConShowCursor(true);
  s.ConsoleWindow = 1;
  LocalLocate(keptRow, keptColumn);
  drawnShows = shows;
  std::memcpy(drawnCells.data(), &Video().bytes[cellsAt], drawnCells.size());
}

}  // namespace hunchly
