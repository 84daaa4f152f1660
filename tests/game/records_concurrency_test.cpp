// Several nodes running the door over one folder at the same moment: every
// round counted and every win recorded by each of them must survive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/door_session.h"
#include "drivers/ascii_text.h"
#include "drivers/clock.h"
#include "drivers/dos/dos_file.h"
#include "game/daily_limit.h"
#include "game/game_state.h"
#include "game/score_table.h"
#include "game/winners_bulletin.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

constexpr int kNodes = 6;
constexpr int kRounds = 25;

// Gives each node and round a name of its own, so a lost win shows up as a missing record.
std::string WinnerName(int node, int round) {
  return "NODE " + std::to_string(node) + " WIN " + std::to_string(round);
}

// One node's session: every round is counted twice (a caller all nodes
// share and the node's own) and won by a caller of its own.
int RunNode(int node) {
  // No exception may leave this function: it would unwind the child's copy of the test, whose
  // TempDir would delete the folder the other nodes still use. The result becomes the exit status:
  // 0 for all rounds done, 2 for a caller refused by the daily limit, 1 for an exception.
  try {
    for (int round = 0; round < kRounds; ++round) {
      Session().UserName = "SHARED CALLER";
      if (!CheckDailyLimit()) return 2;
      Session().UserName = "NODE " + std::to_string(node);
      if (!CheckDailyLimit()) return 2;
      Session().UserName = WinnerName(node, round);
      // The prize tells node and round apart because rounds stay below 100: node 3 in round 7 wins
      // 307.
      WriteWinnersBulletin(static_cast<float>(node * 100 + round));
      Session().UserName = "SHARED WINNER";
      // All nodes rewrite this one winner's record, so two nodes that both found it missing would
      // leave two records.
      WriteWinnersBulletin(0.5F);
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

TEST(RecordsConcurrencyTest, NodesUpdatingAtOnceLoseNothing) {
  test::TempDir dir;
  ResetSession();
  ResetGame();
  // Set before the fork, so every child inherits the same fixed date and no day can change during
  // the run.
  SetClock(std::make_shared<TestClock>(CivilTime{1992, 12, 20, 21, 4, 33}));
  Session().BoardName = "The Board";
  Config().bulletinPath = "BULLET7";
  // Far above the 6 * 25 = 150 plays of the shared caller, so the limit refuses nobody.
  Config().playsPerDay = 1e6F;

  std::vector<pid_t> children;
  for (int node = 1; node <= kNodes; ++node) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers, which belong to the
    // parent; a normal return would carry on with the test in the child.
    if (child == 0) _exit(RunNode(node));
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  SetClock(nullptr);

  std::map<std::string, double> counts;
  const auto lines = SplitLines(dir.Read("hunchly.cnt"));
  for (const std::string& line : lines) {
    const CounterLine entry = ReadCounterLine(line);
    EXPECT_EQ(counts.count(entry.name), 0u) << "two lines for " << entry.name;
    counts[entry.name] = entry.count;
  }
  // One line for each node's own caller and one for the shared caller: 7.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kNodes + 1));
  EXPECT_EQ(counts["SHARED CALLER"], kNodes * kRounds);
  for (int node = 1; node <= kNodes; ++node)
    EXPECT_EQ(counts["NODE " + std::to_string(node)], kRounds) << node;

  const std::string table = dir.Read("Hunchly.sco");
  // A size that is no multiple of the record size would mean a record written in part or at a
  // shifted place.
  ASSERT_EQ(table.size() % kScoreRecordSize, 0u);
  std::map<std::string, double> prizes;
  for (std::size_t i = 0; i < table.size() / kScoreRecordSize; ++i) {
    const ScoreRecord record = DecodeScoreRecord(table.substr(i * kScoreRecordSize));
    const std::string name = TrimBlanks(record.name);
    EXPECT_EQ(prizes.count(name), 0u) << "two records for " << name;
    prizes[name] = record.minutes;
  }
  // 6 * 25 winners of their own and the shared one: 151.
  EXPECT_EQ(prizes.size(), static_cast<std::size_t>(kNodes * kRounds + 1));
  EXPECT_EQ(prizes["SHARED WINNER"], 0.5);
  for (int node = 1; node <= kNodes; ++node)
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(prizes[WinnerName(node, round)], node * 100 + round) << WinnerName(node, round);

  // The bulletin written last shows the table as it ended up.
  std::string expected = BulletinHeading("The Board");
  // The expected text is rebuilt from the final table. It matches only if the node that changed
  // the table last also wrote the bulletin last; an older listing written over it would lack that
  // change.
  for (const ScoreEntry& entry : ListingTable(table)) expected += ScoreEntryLine(entry) + "\r\n";
  EXPECT_EQ(dir.Read("BULLET7"), expected);
}

}  // namespace
}  // namespace hunchly
