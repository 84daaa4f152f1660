// What a signal does at each turn of a session, as the handlers are told by
// TakeEndSignal, and what the kit does with a hurried end.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "door/close_door.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/session_end.h"
#include "door_fixture.h"

namespace hunchly::test {
namespace {

using Turn = void (*)();
// One signal as the handlers would report it, with the answer TakeEndSignal must give.
struct Signal {
  bool hangUp;  // SIGHUP, else SIGTERM (SIGINT and SIGQUIT alike)
  SignalAction wanted;
};
using Step = std::variant<Turn, Signal>;

// Steps run in order from a cleared state. A Turn is called for its effect on the signal state; a
// Signal is sent and its answer compared, so an answer depends on the steps before it.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// The flag tells whether the caller has an own line (true) or is on the standard streams (false).
// It decides what a hang-up signal gives: kHangUp on the streams, kDropTerminal on an own line.
const Turn kOnStdio = [] { NoteCallerOnLine(false); };
const Turn kOnOwnLine = [] { NoteCallerOnLine(true); };
const Turn kGone = [] { NoteCallerGone(); };
const Turn kClosing = [] { NoteClosing(); };
const Turn kWritten = [] { NoteReturnPathWritten(); };
const Turn kReleased = [] { NoteLineReleased(); };
Signal Term(SignalAction wanted) {
  return {false, wanted};
}
Signal Hup(SignalAction wanted) {
  return {true, wanted};
}

using enum SignalAction;

TEST(SignalEnding, EachTurnOfTheSessionTakesSignalsItsOwnWay) {
  const std::vector<Case> cases = {
      {"no caller: at once", {Term(kEndAtOnce)}},
      {"no caller, hang-up: at once", {Hup(kEndAtOnce)}},
      {"caller on the standard streams", {kOnStdio, Term(kHangUp), Term(kHurry), Term(kHurry)}},
      {"caller on the standard streams, hang-up first", {kOnStdio, Hup(kHangUp), Term(kHurry)}},
      {"caller on a line of its own",
       {kOnOwnLine, Hup(kDropTerminal), Hup(kDropTerminal), Term(kHangUp), Term(kHurry),
        Hup(kDropTerminal)}},
      // The carrier-loss sequence makes the session local in several
      // steps; from its first the drop file is owed, whatever signal comes.
      {"caller gone", {kOnStdio, kGone, Term(kHurry), Hup(kHurry)}},
      {"caller gone, then closing", {kOnStdio, kGone, kClosing, Term(kHurry)}},
      {"local goodbye", {kClosing, Term(kHurry), kWritten, Term(kEndAtOnce)}},
      {"goodbye with the caller on: written back, still draining",
       {kOnOwnLine, kClosing, kWritten, Term(kHangUp), Term(kHurry)}},
      {"line let go", {kOnStdio, kClosing, kWritten, kReleased, Term(kEndAtOnce)}},
      {"line let go, hang-up of the sysop's terminal",
       {kOnOwnLine, kClosing, kWritten, kReleased, Hup(kEndAtOnce)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The signal state outlives a case, so each one must start from no caller and no signal taken.
    ClearHangupForTests();
    int n = 0;
    for (const Step& step : c.steps) {
      // get_if gives null when the step holds a Signal, so the std::get below finds its type.
      if (const Turn* turn = std::get_if<Turn>(&step)) {
        (*turn)();
        continue;
      }
      const Signal& signal = std::get<Signal>(step);
      EXPECT_EQ(TakeEndSignal(signal.hangUp), signal.wanted) << "signal " << ++n;
    }
  }
  ClearHangupForTests();
}

// On the standard streams the first end signal hangs up and the second hurries. On an own line a
// SIGHUP does not count towards that, so the SIGTERM after it is still the first.
TEST(SignalEnding, OnlyASecondSignalHurries) {
  ClearHangupForTests();
  NoteCallerOnLine(false);
  TakeEndSignal(false);
  EXPECT_FALSE(EndHurried());
  TakeEndSignal(false);
  EXPECT_TRUE(EndHurried());
  ClearHangupForTests();
  NoteCallerOnLine(true);
  TakeEndSignal(true);  // the sysop's terminal: no end asked for
  TakeEndSignal(false);
  EXPECT_FALSE(EndHurried());
  ClearHangupForTests();
}

// At namespace scope so that the callback given to SetHeldEnd, which captures nothing, can count
// in it.
int heldEnds = 0;

class HoldTheEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHangupForTests();
    heldEnds = 0;
    SetHeldEnd([] { ++heldEnds; });
  }
  void TearDown() override {
    SetHeldEnd(nullptr);
    ClearHangupForTests();
  }
};

// With no caller noted a signal would give kEndAtOnce; under a hold it gives kDeferred. Two
// signals are deferred here, yet the held end runs once, and not before the outer hold goes.
TEST_F(HoldTheEndTest, AnEndThatComesDuringAHoldWaitsForTheLastHoldToGo) {
  {
    const HoldTheEnd outer;
    {
      const HoldTheEnd inner;
      EXPECT_EQ(TakeEndSignal(false), kDeferred);
      EXPECT_EQ(TakeEndSignal(true), kDeferred);
    }
    EXPECT_EQ(heldEnds, 0);
  }
  EXPECT_EQ(heldEnds, 1);
  // Once the holds are gone, a signal ends the door at once again.
  EXPECT_EQ(TakeEndSignal(false), kEndAtOnce);
}

TEST_F(HoldTheEndTest, AHoldWithoutASignalEndsNothing) {
  { const HoldTheEnd hold; }
  EXPECT_EQ(heldEnds, 0);
}

// A hold defers an end at once and nothing else. With a caller on, the signals still give kHangUp
// and then kHurry, so no held end is left to run on release.
TEST_F(HoldTheEndTest, AHoldDoesNotChangeWhatHangsUpOrHurries) {
  NoteCallerOnLine(false);
  {
    const HoldTheEnd hold;
    EXPECT_EQ(TakeEndSignal(false), kHangUp);
    EXPECT_EQ(TakeEndSignal(false), kHurry);
  }
  EXPECT_EQ(heldEnds, 0);
}

// Once closing has begun, the release must not run the held end on top of it; the deferred signal
// shows up in EndHurried instead.
TEST_F(HoldTheEndTest, AnEndHeldWhileTheDoorBeganClosingOnlyHurries) {
  {
    const HoldTheEnd hold;
    EXPECT_EQ(TakeEndSignal(false), kDeferred);
    NoteClosing();
  }
  EXPECT_EQ(heldEnds, 0);
  EXPECT_TRUE(EndHurried());
}

class HurriedEndTest : public DoorFixture {
 protected:
  void TearDown() override {
    ClearHangupForTests();
    DoorFixture::TearDown();
  }
};

TEST_F(HurriedEndTest, AHurriedGoodbyeSkipsItsPausesButNotItsText) {
  Session().BbsType = "LOCAL";
  // Closing with no caller on makes the very first signal a kHurry, so one is enough here.
  NoteClosing();
  ASSERT_EQ(TakeEndSignal(false), kHurry);
  const double before = TheClock().SecondsSinceMidnight();
  EXPECT_THROW(CloseDoor(), SessionEnded);
  EXPECT_NEAR(TheClock().SecondsSinceMidnight() - before, 0, 0.5);
  EXPECT_NE(Screen().find("Closing Door . . . Click!"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("Returning you to Test BBS"), std::string::npos) << Screen();
}

TEST_F(HurriedEndTest, AHurryEndsAPauseAlreadyWaiting) {
  NoteClosing();
  clock_->SetOnWait([] {
    // Sent from inside the wait, so the pause begins unhurried. The check keeps it to one signal
    // however often the callback runs.
    if (!EndHurried()) TakeEndSignal(false);
  });
  const double before = TheClock().SecondsSinceMidnight();
  PauseSeconds(10);
  EXPECT_LT(TheClock().SecondsSinceMidnight() - before, 1.5);
  clock_->SetOnWait(nullptr);
}

}  // namespace
}  // namespace hunchly::test
