// The caller's minutes: counted down, warned about, enforced, and shown on
// the sysop's two-row status line.
#pragma once

namespace hunchly {

int MinutesLeft();
void AdjustTime(float& minutes);
void CreditChatTime(int startSecond);
void TimeWarnings(int minutesLeft);
void DrawStatusLine();

// The most minutes a session has, however many the drop file names (about
// 22 days, the largest 16-bit count): every drop file's minutes field takes
// it back, its seconds are still written as plain digits, and the sums of
// minutes stay whole numbers a float holds exactly.
inline constexpr double kMostMinutes = 32767;

// The minutes a session starts with: the drop file's, capped at
// kMostMinutes either way (NaN: none).
float SessionMinutes(double minutes);

// Forgets the session clock's start day and the status line last drawn
// (tests, between sessions).
void ResetTimeLimits();

// TimeEndMinute for a caller granted `minutes` from now, and the bookkeeping
// every reader does with it: TimeEndMinute, TimeLeft, DoorStartTime.
void StartSessionClock(float minutes);

}  // namespace hunchly
