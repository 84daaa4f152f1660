// The caller's minutes: counted down, warned about, enforced, and shown on
// the sysop's two-row status line.
#pragma once

namespace hunchly {

int MinutesLeft();
void AdjustTime(float& minutes);
void CreditChatTime(int startSecond);
void TimeWarnings(int minutesLeft);
void DrawStatusLine();

// TimeEndMinute for a caller granted `minutes` from now, and the bookkeeping
// every reader does with it: TimeEndMinute, TimeLeft, DoorStartTime.
void StartSessionClock(float minutes);

}  // namespace hunchly
