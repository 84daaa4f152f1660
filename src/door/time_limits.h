// The caller's minutes: counted down, warned about, enforced, and shown on
// the sysop's two-row status line.
#pragma once

namespace hunchly {

int MinutesLeft();
void AdjustTime(float& minutes);
void CreditChatTime(int startSecond);
void TimeWarnings(int minutesLeft);
void DrawStatusLine();

// The most minutes a session is given, however many the drop file names
// (about 694 days): a count that a float holds exactly with the day's
// minutes added, and that every drop file's minutes field takes back.
inline constexpr double kMostMinutes = 1000000;

// The minutes a session starts with: the drop file's, capped at
// kMostMinutes either way (NaN: none).
float SessionMinutes(double minutes);

// TimeEndMinute for a caller granted `minutes` from now, and the bookkeeping
// every reader does with it: TimeEndMinute, TimeLeft, DoorStartTime.
void StartSessionClock(float minutes);

}  // namespace hunchly
