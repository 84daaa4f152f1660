/*
 * Plays whole guessing rounds from typed keys and checks what the caller saw, the result kept in
 * the game state and the step that follows. SetUp gives three turns, a range of 1 to 100, a charge
 * of 5 minutes and the secret number 7; a test changes these before it calls Play. Play queues the
 * keys, has the screen copied at each clock wait and runs the round, and Shown joins those copies
 * with the final screen.
 */
#include <gmock/gmock.h>

#include "door/door_fixture.h"
#include "door/output.h"
#include "door/time_limits.h"
#include "drivers/dos/basic_numbers.h"
#include "game/game_main.h"
#include "game/game_state.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::HasSubstr;
using ::testing::Not;

class RoundTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetGame();
    GameConfig& c = Config();
    c.bulletinPath = "BULL.TXT";
    Turns("3");
    Range("1", "100");
    c.chargeText = "5";
    c.charge = 5;
    Game().greetName = "John";
    Game().secretNumber = 7;
  }
  // Text and number are separate fields, so both are set here; setting one alone would leave them
  // at odds.
  void Turns(const std::string& text) {
    Config().turnsText = text;
    Config().turns = static_cast<float>(NumericValue(text));
  }
  // The length of the high text matters too: it limits how many characters a guess may have.
  void Range(const std::string& low, const std::string& high) {
    Config().lowText = low;
    Config().low = static_cast<float>(NumericValue(low));
    Config().highText = high;
    Config().high = static_cast<float>(NumericValue(high));
  }
  // Everything the round printed, in order, even what later scrolled away.
  std::string Shown() {
    std::string all;
    for (const std::string& line : printed_) all += line + "\n";
    return all + Screen();
  }
  GameStep Play(const std::string& keys) {
    keys_->Type(keys);
    // Must be set before the round starts, since PlayRound returns only when it is over. The
    // copies overlap, so tests look for a line's presence, not for how often it occurs.
    clock_->SetOnWait([this] { printed_.push_back(Screen()); });
    return PlayRound();
  }
  std::vector<std::string> printed_;
  test::TempDir dir_;
};

class WinningGuessTest : public RoundTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WinningGuessTest, GuessReadAsTheNumberWins) {
  EXPECT_EQ(Play(std::string(GetParam()) + "\r"), GameStep::kGoodbye);
  EXPECT_THAT(Shown(), HasSubstr("John you got it ! your time will be increased by :  7 min"));
  EXPECT_EQ(Game().roundResult, " won ");
  EXPECT_EQ(MinutesLeft(), 60 + 7 + 5);  // the prize and the charge back
}

INSTANTIATE_TEST_SUITE_P(Guesses, WinningGuessTest, ::testing::Values("7", "7.0", "&H7", " 7"));

TEST_F(RoundTest, HintsAndTheLossAfterTheLastTurn) {
  // 7.5 is compared with its fraction; cut to 7 it would win. It is too high, 3 too low and 50 too
  // high, which uses up the three turns.
  EXPECT_EQ(Play("7.5\r3\r50\r"), GameStep::kMenu);
  const std::string shown = Shown();
  EXPECT_THAT(shown, HasSubstr("Amount of turns left :  1 / 3"));
  EXPECT_THAT(shown, HasSubstr("My number is lower !!"));
  EXPECT_THAT(shown, HasSubstr("My number is higher !!"));
  EXPECT_THAT(shown, HasSubstr("Sorry John my number was : 7"));
  EXPECT_THAT(shown, Not(HasSubstr("Amount of turns left :  4 / 3")));
  EXPECT_EQ(Game().roundResult, " lost ");
}

TEST_F(RoundTest, OutOfRangeAsksTheSameTurnAgain) {
  Range("1", "10");
  // 11 and abc are refused without costing a turn. 10 and 1 are the ends of the range and count as
  // guesses, so with 2 the three turns are spent.
  EXPECT_EQ(Play("11\rabc\r10\r1\r2\r"), GameStep::kMenu);
  const std::string shown = Shown();
  EXPECT_THAT(shown, HasSubstr("Numbers must be between 1-10"));
  EXPECT_THAT(shown, HasSubstr("Amount of turns left :  3 / 3"));
  EXPECT_THAT(shown, Not(HasSubstr("Amount of turns left :  4 / 3")));
}

TEST_F(RoundTest, TurnsThatAreNoNumberGiveNoTurn) {
  Turns("abc");
  // No key is queued: the round has to reach its losing end without asking for a guess.
  EXPECT_EQ(Play(""), GameStep::kMenu);
  EXPECT_THAT(Shown(), Not(HasSubstr("Amount of turns left")));
  EXPECT_THAT(Shown(), HasSubstr("Sorry John my number was : 7"));
}

TEST_F(RoundTest, TurnsOfTwoAndAHalfAreTwoTurns) {
  Turns("2.5");
  EXPECT_EQ(Play("1\r2\r"), GameStep::kMenu);
  EXPECT_THAT(Shown(), HasSubstr("Amount of turns left :  2 / 2.5"));
  EXPECT_THAT(Shown(), Not(HasSubstr("Amount of turns left :  3 / 2.5")));
}

TEST_F(RoundTest, AGuessIsNoLongerThanTheHighestNumber) {
  // The leading zero leaves the range at 100 but makes the text four characters long, and the text
  // sets the limit.
  Range("1", "0100");
  Play("00071\r1\r1\r");
  // Four characters may be typed: "0007" wins, the 1 after it is not taken.
  EXPECT_EQ(Game().roundResult, " won ");
}

TEST_F(RoundTest, TimeCheckLetsInACallerWithExactlyTheCharge) {
  // End times count minutes from midnight: at noon, 725 leaves exactly the charge of 5, and 724 is
  // one short.
  Session().TimeEndMinute = static_cast<float>(12 * 60 + 5);
  EXPECT_TRUE(CheckTimeForCharge());
  Session().TimeEndMinute = static_cast<float>(12 * 60 + 4);
  EXPECT_FALSE(CheckTimeForCharge());
  EXPECT_THAT(Screen(), HasSubstr("Sorry but you do not have enough time to play this game - "
                                  "try again tomorow !"));
}

}  // namespace
}  // namespace hunchly
