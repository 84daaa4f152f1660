#include "door/input.h"

#include <gmock/gmock.h>

#include "door/door_fixture.h"
#include "door/output.h"
#include "door/session_end.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class InputTest : public DoorFixture {};

TEST_F(InputTest, LimitedLineIgnoresKeysPastTheLimit) {
  keys_->Type("1234\r");
  InputLine("Guess: ", 0, 3, 14);
  EXPECT_EQ(Session().InputResult, "123");
  EXPECT_THAT(ScreenRow(1), StartsWith("Guess: 123 "));
  EXPECT_EQ(LocalCursorRow(), 2);  // Enter wrote the line end
  EXPECT_EQ(AttrAt(1, 8), 0x0B);   // typed in the input colour
}

TEST_F(InputTest, BackspaceErasesAndOnEmptyWritesNothing) {
  keys_->Type("\bab\bc\r");
  InputLine("", 0, 0, 7);
  EXPECT_EQ(Session().InputResult, "ac");
  EXPECT_THAT(ScreenRow(1), StartsWith("ac "));
}

TEST_F(InputTest, NulIsRefusedAndEscIsKept) {
  keys_->TypeKey(std::string(1, '\0'));
  keys_->Type(
      "\x1b"
      "x\r");
  InputLine("", 0, 0, 7);
  EXPECT_EQ(Session().InputResult, "\x1bx");
}

TEST_F(InputTest, SingleKeyMode) {
  keys_->Type("y");
  Session().SuppressLineEnd = 1;
  InputLine("? ", 0, -1, 14);
  EXPECT_EQ(Session().InputResult, "y");
  EXPECT_EQ(LocalCursorRow(), 1);
  EXPECT_EQ(Session().SuppressLineEnd, 0);

  keys_->Type("\r");
  InputLine("", 0, -1, 14);
  EXPECT_EQ(Session().InputResult, "");
}

TEST_F(InputTest, KeyboardTimeOutAfterThreeHundredIdleSeconds) {
  const int start = clock_->WholeSeconds();
  EXPECT_THROW(InputLine("Guess: ", 0, 3, 14), SessionEnded);
  EXPECT_THAT(Screen(), HasSubstr("Sorry, but your keyboard time has expired!"));
  // Three closing pauses of one second follow the time-out.
  EXPECT_EQ(clock_->WholeSeconds() - start, 300 + 3);
}

TEST_F(InputTest, IdleAcrossMidnightStillTimesOutAfterThreeHundredSeconds) {
  clock_->Set(CivilTime{2026, 12, 20, 23, 58, 0});
  StartSessionClock(60);
  EXPECT_THROW(InputLine("", 0, 0, 7), SessionEnded);
  const CivilTime now = clock_->Now();
  EXPECT_EQ(now.day, 21);
  EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second, 180 + 3);
}

TEST_F(InputTest, AcceptedKeysRestartTheInactivityClock) {
  int typed = 0;
  int typedAt = clock_->WholeSeconds();
  clock_->SetOnWait([&] {
    // A key 200 seconds or more after the last keeps the caller on: the
    // three of them span more than the limit.
    if (clock_->WholeSeconds() - typedAt >= 200 && typed < 3) {
      keys_->Type("1");
      typedAt = clock_->WholeSeconds();
      ++typed;
    }
    if (typed == 3 && keys_->Empty()) keys_->Type("\r");
  });
  InputLine("", 0, 0, 7);
  EXPECT_EQ(Session().InputResult, "111");
  EXPECT_GT(typedAt - 12 * 3600, 300);
}

// Idle, the prompt wakes at the clock's whole minutes (the status line's
// clock, the minutes left and their warnings change only there) and at the
// inactivity limit, and each of them still comes exactly on time.
TEST_F(InputTest, AnIdlePromptWakesAtEachMinuteAndAtTheLimitOnly) {
  struct Case {
    int startSecond, sessionMinutes, inputTimeout;
    int endsAt;  // seconds after 12:00:00 when the prompt gives up
    long waits;  // the prompt's own waits until then
    const char* ending;
  };
  const Case cases[] = {
      // The limit falls between minutes: five minute wake-ups, then the limit.
      {30, 60, 300, 330, 6, "Sorry, but your keyboard time has expired!"},
      // The session's last minutes: a warning at 5, 3 and 1 left, each on its minute.
      {30, 7, 600, 7 * 60, 7, "Sorry, but your time is up!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    SetUp();
    clock_->Set(CivilTime{2026, 12, 20, 12, 0, c.startSecond});
    StartSessionClock(static_cast<float>(c.sessionMinutes));
    Session().InputTimeout = static_cast<float>(c.inputTimeout);
    long promptWaits = 0;
    std::string before = clock_->TimeText();
    clock_->SetOnWait([&] {
      if (Screen().find(c.ending) != std::string::npos) return;  // the closing pauses
      ++promptWaits;
      // What the status line shows when the prompt went to sleep is the
      // clock as it was then.
      EXPECT_EQ(ScreenRow(24).substr(73, 5), before.substr(0, 5)) << "waking at " << before;
      before = clock_->TimeText();
      const int now = clock_->WholeSeconds() - 12 * 3600;
      EXPECT_TRUE(now % 60 == 0 || now == c.endsAt) << "woke at " << before;
    });
    EXPECT_THROW(InputLine("Guess: ", 0, 3, 14), SessionEnded);
    EXPECT_EQ(promptWaits, c.waits);
    // The ending came on its second; three closing pauses of a second follow.
    EXPECT_EQ(clock_->WholeSeconds() - 12 * 3600, c.endsAt + 3);
    EXPECT_THAT(Screen(), HasSubstr(c.ending));
    if (c.sessionMinutes == 7) {
      for (const char* warning : {"You have 5 minutes remaining.", "You have 3 minutes remaining.",
                                  "You have 1 minute remaining."})
        EXPECT_THAT(Screen(), HasSubstr(warning));
    }
    TearDown();
  }
}

// A prompt woken just before a minute turns checks the time in the old
// minute; if the minute turns before it goes back to sleep, it must look
// again at once rather than sleep to the minute after, which would hold the
// warning or the time-up of the new minute back a whole minute.
TEST_F(InputTest, AMinuteTurningBetweenTheCheckAndTheSleepIsCheckedAtOnce) {
  for (const CivilTime start :
       {CivilTime{2026, 12, 20, 12, 0, 59, 0.9995}, CivilTime{2026, 12, 20, 23, 59, 59, 0.9995}}) {
    SCOPED_TRACE(start.hour);
    clock_->Set(start);
    StartSessionClock(5);
    KeyWait wait;
    wait.CheckTime();
    EXPECT_NEAR(wait.SecondsToNextCheck(), 0.0005, 1e-6);
    clock_->Advance(0.001);
    EXPECT_EQ(wait.SecondsToNextCheck(), 0);
    wait.CheckTime();
    EXPECT_NEAR(wait.SecondsToNextCheck(), 59.9995, 1e-6);
  }
}

TEST_F(InputTest, PausesEndAtMidnightWhenTheyCrossIt) {
  clock_->Set(CivilTime{2026, 12, 20, 23, 59, 58});
  PauseSeconds(5);
  EXPECT_EQ(clock_->WholeSeconds(), 0);
  clock_->Set(CivilTime{2026, 12, 20, 23, 59, 58});
  PauseSeconds(2);  // ends exactly at midnight
  EXPECT_EQ(clock_->WholeSeconds(), 0);
  clock_->Set(CivilTime{2026, 12, 21, 10, 0, 0});
  PauseSeconds(3);
  EXPECT_EQ(clock_->WholeSeconds(), 10 * 3600 + 3);
}

TEST_F(InputTest, LocalSessionHasCarrierAndNoRemoteKeys) {
  EXPECT_EQ(CarrierPresent(), 1);
  EXPECT_EQ(RemoteKey(), "");
  EXPECT_EQ(RemoteKeyCount(), 0);
}

TEST_F(InputTest, EraseLastCharShortensTheText) {
  std::string text = "ab";
  PrintLine("ab", 0, 0, 7);
  EraseLastChar(text);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(LocalCursorColumn(), 2);
  std::string empty;
  EraseLastChar(empty);
  EXPECT_EQ(LocalCursorColumn(), 2);
}

TEST_F(InputTest, TypeAheadKeepsTheFirstKeysUpToItsLimitAndCountsTheRest) {
  // A flood typed during a pause: everything is taken off the keyboard, the
  // first kTypeAheadLimit keys wait in order, the rest are counted.
  const std::size_t flood = 3 * kTypeAheadLimit + 7;
  for (std::size_t i = 0; i < flood; ++i) keys_->Type(i == 0 ? "a" : "b");
  DrainLocalKeyboard();
  EXPECT_TRUE(keys_->Empty());
  EXPECT_EQ(TypeAheadCount(), kTypeAheadLimit);
  EXPECT_EQ(TypeAheadDropped(), flood - kTypeAheadLimit);
  EXPECT_EQ(PollLocalKey(), "a");
  // Room made by reading is room for the next key.
  keys_->Type("cd");
  DrainLocalKeyboard();
  EXPECT_EQ(TypeAheadCount(), kTypeAheadLimit);
  EXPECT_EQ(TypeAheadDropped(), flood - kTypeAheadLimit + 1);
  ClearTypeAhead();
  EXPECT_FALSE(TypeAheadWaiting());
  EXPECT_EQ(TypeAheadDropped(), 0u);
}

}  // namespace
}  // namespace hunchly
