/*
 * Checks how minutes won or lost in the door get back to the BBS, through HUNCHLY.TIM and the file
 * that the TIMEBACK= setting picks. Prepare lays out a folder as a BBS would and keeps its
 * contents in before_; Start then opens the door and ends start-up. Run changes the caller's
 * balance, CloseDoor or the carrier-loss sequence ends the session by throwing, and Changed
 * compares the folder with before_. The last test calls the text functions behind the files
 * directly.
 */
#include "door/time_back.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/close_door.h"
#include "door/door_config_file.h"
#include "door/door_fixture.h"
#include "door/drop_test_helpers.h"
#include "door/output.h"
#include "door/session_end.h"
#include "door/start_up.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/dos/dos_file.h"
#include "drivers/serial/com_driver.h"
#include "drivers/serial/fake_uart.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::FixtureBytes;
using ::testing::HasSubstr;

// Line `number` of a CR LF file replaced, every other byte kept.
std::string CrLfWithLine(const std::string& bytes, int number, const std::string& text) {
  // Lines are numbered from 1. at() throws when the file has fewer lines, so an unsuitable sample
  // fails the test instead of being written past its end.
  std::vector<std::string> lines = SplitLines(bytes);
  lines.at(static_cast<std::size_t>(number - 1)) = text;
  return CrLfText(lines);
}

// A lastus.bbs record as Maximus leaves it: every byte distinct enough to
// show a stray write, 45 minutes at offset 110.
std::string LastusRecord(std::size_t size = 180) {
  std::string record(size, '\0');
  // The factor 7 is odd, so no value repeats within 256 bytes: the pattern runs 3, 10, 17 and, at
  // offset 37, wraps from 262 to 6. A byte written in the wrong place therefore differs from its
  // neighbours.
  for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  // The minutes are a 16-bit number, low byte first. A shorter record has no room for both bytes;
  // the 111-byte one is used to show that the door turns it down.
  if (size >= 112) {
    record[110] = 45;
    record[111] = 0;
  }
  return record;
}

std::string ModUser(const std::string& line9) {
  return "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + line9 + "\r\n";
}

// One drop file to start the door on, with what the checks need to know about it.
struct Kind {
  const char* what;
  const char* file;  // in node1/
  // A function, so that each run gets the original bytes again after the door has rewritten the
  // file on disk.
  std::function<std::string()> bytes;
  // Begins with a blank when not empty, because it is joined straight on to "door.cfg".
  const char* words;  // more command-line words the BBS's file needs
  std::optional<int> bank;
};

// The drop files as the BBSes write them. DOOR32.SYS names the caller's
// line by a handle of the BBS's process; here the caller is at the console
// (comm type 0), which changes nothing the return path reads.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"Synchronet DOOR.SYS", "DOOR.SYS",
       [] { return FixtureBytes("synchronet/remote-john/DOOR.SYS"); }, "", 0},
      {"DOOR.SYS, 30 minutes banked", "DOOR.SYS",
       [] { return CrLfWithLine(FixtureBytes("synchronet/remote-john/DOOR.SYS"), 42, "30"); }, "",
       30},
      {"Synchronet DOOR32.SYS", "DOOR32.SYS",
       [] { return CrLfWithLine(FixtureBytes("synchronet/remote-john/DOOR32.SYS"), 1, "0"); }, "",
       std::nullopt},
      {"ENiGMA door32.sys", "door32.sys",
       [] { return CrLfWithLine(FixtureBytes("enigma/remote-john/door32.sys"), 1, "0"); }, "",
       std::nullopt},
      {"Synchronet CALLINFO.BBS", "CALLINFO.BBS",
       [] { return FixtureBytes("synchronet/remote-john/CALLINFO.BBS"); }, " LOCKED:38400",
       std::nullopt},
      {"Synchronet PCBOARD.SYS", "PCBOARD.SYS",
       [] { return FixtureBytes("synchronet/remote-john/PCBOARD.SYS"); }, "", std::nullopt},
      {"Synchronet DORINFO2.DEF", "DORINFO2.DEF",
       [] { return FixtureBytes("synchronet/remote-john/DORINFO2.DEF"); }, "", std::nullopt},
  };
  return kinds;
}

// What a session does to the caller's balance.
struct Step {
  // A hang-up ends the session by throwing, so it can only be the last step; it has no use for
  // minutes.
  enum { kAdjust, kChat, kHangUp } what;
  float minutes = 0;
};

struct Scenario {
  const char* what;
  std::vector<Step> steps;
  // The sum of the steps' minutes, which the files must show at the end: -5 + 12 gives 7, and -5 +
  // 12 - 5 gives 2.
  int net;
};

// Each scenario must begin with the charge of 5, because the test checks for a figure of -5 after
// the first step whatever follows.
const std::vector<Scenario>& Scenarios() {
  // A charge of 5, a prize of 7 (paid with the charge back).
  static const std::vector<Scenario> scenarios = {
      {"won round", {{Step::kAdjust, -5}, {Step::kAdjust, 12}}, 7},
      {"lost round", {{Step::kAdjust, -5}}, -5},
      {"win then loss", {{Step::kAdjust, -5}, {Step::kAdjust, 12}, {Step::kAdjust, -5}}, 2},
      {"chat credit", {{Step::kAdjust, -5}, {Step::kChat, 3}}, -2},
      {"back to even", {{Step::kAdjust, -5}, {Step::kChat, 5}}, 0},
      {"hang-up in the middle", {{Step::kAdjust, -5}, {Step::kHangUp}}, -5},
  };
  return scenarios;
}

class TimeBackTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    SetClosingPauses(false);
    ComResetForTests();
    uarts_.clear();
    // Keeps one fake chip for each base address, so a port opened again during a test meets the
    // same chip and not a fresh one.
    ComSetUartFactory([this](int, int base) {
      std::shared_ptr<FakeUart>& uart = uarts_[base];
      if (!uart) uart = std::make_shared<FakeUart>();
      return ShareUart(uart);
    });
  }
  void TearDown() override {
    // A start-up that is refused throws out of Start before its own CloseDoorConfigFile, so the
    // file may still be open here.
    CloseDoorConfigFile();
    ComResetForTests();
    // The pauses are a setting outside the fixture and would stay off for later tests.
    SetClosingPauses(true);
    DoorFixture::TearDown();
  }

  // The folder as the BBS leaves it for a new caller: the configuration
  // naming node1/<file>, lastus.bbs in the node's own folder max/, and
  // `earlierFigure` in HUNCHLY.TIM when an earlier caller left one.
  void Prepare(const std::string& file, const std::string& bytes, const std::string& words,
               const std::string& lastus = LastusRecord(), const std::string& earlierFigure = "") {
    // Removed whole, since a HUNCHLY.TIM or MODUSER.DAT from the run before would look like
    // something the BBS had left.
    std::filesystem::remove_all(dir_.File("node1"));
    std::filesystem::remove_all(dir_.File("max"));
    std::filesystem::create_directories(dir_.File("node1"));
    // LOCAL stays empty. It is there for the test whose lastus path passes through it, which needs
    // the folder to exist.
    std::filesystem::create_directories(dir_.File("max/LOCAL"));
    dir_.Write("node1/" + file, bytes);
    dir_.Write("max/lastus.bbs", lastus);
    if (!earlierFigure.empty()) dir_.Write("node1/HUNCHLY.TIM", earlierFigure);
    dir_.Write("door.cfg", "node1/" + file + "\r\nBBS\r\nSam\r\nSysop\r\n");
    // Taken after the last file is written and before the door runs, so that any later difference
    // is the door's doing.
    before_ = Files();
    ResetSession();
    Session().HighStatusBar = 1;
    SetCommandTail("door.cfg" + words);
  }

  // The door started there as the BBS would, to the end of its start-up.
  void Start(const std::string& file, const std::string& bytes, const std::string& words,
             const std::string& lastus = LastusRecord()) {
    // Ends with EndStartup, which puts the 0 in HUNCHLY.TIM. Tests that look at a session before
    // that point call Prepare and OpenDoor themselves.
    Prepare(file, bytes, words, lastus);
    OpenDoor();
    CloseDoorConfigFile();
    EndStartup();
  }

  // Every file under the folder, by its path in it.
  std::map<std::string, std::string> Files() const {
    // Folders are passed over, so making or removing an empty one does not count as a change.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
      if (entry.is_regular_file())
        files[std::filesystem::relative(entry.path(), dir_.path()).string()] =
            ReadWholeFile(entry.path().string());
    return files;
  }

  // Which files differ from what the BBS left, and which are new.
  std::vector<std::string> Changed() const {
    // Two passes are needed: the first finds new and altered files, the second those the BBS left
    // that are gone, which get a mark of their own so that they cannot be taken for altered ones.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files()) {
      const auto old = before_.find(name);
      if (old == before_.end() || old->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : before_)
      if (!std::filesystem::exists(dir_.File(name))) names.push_back(name + " (removed)");
    return names;
  }

  void Run(const Step& step) {
    if (step.what == Step::kAdjust) {
      // A copy, because the step is const and the same scenarios are run again for each kind and
      // setting.
      float minutes = step.minutes;
      AdjustTime(minutes);
    } else if (step.what == Step::kChat) {
      // The chat is credited from its starting time, so the start is put in the past: 3 minutes
      // means 180 seconds before now.
      CreditChatTime(TheClock().WholeSeconds() - static_cast<int>(step.minutes) * 60);
    } else {
      EXPECT_THROW(CarrierLossSequence(), SessionEnded);
    }
  }

  std::string Read(const std::string& name) const { return ReadWholeFile(dir_.File(name)); }
  // The casts to unsigned char keep bytes from 0x80 up from turning negative: F0 FF must read as
  // 240 + 255 * 256 = 65520. The record must have at least 112 bytes.
  int LastusMinutes() const {
    const std::string record = Read("max/lastus.bbs");
    return static_cast<unsigned char>(record[110]) | (static_cast<unsigned char>(record[111]) << 8);
  }

  test::TempDir dir_;
  // The folder as Prepare left it, by relative path; Changed measures against it.
  std::map<std::string, std::string> before_;

 private:
  std::map<int, std::shared_ptr<FakeUart>> uarts_;
};

// The figures each setting leaves, checked once the first charge is taken
// (a door the BBS kills there leaves it) and once the door has closed;
// every other file as the BBS left it.
TEST_F(TimeBackTest, EachSettingLeavesItsFigureAndTouchesNothingElse) {
  struct Setting {
    const char* word;  // "" for the default
    // DOORSYS42 is refused at start-up with another drop file, so those pairs are skipped here.
    bool doorSysOnly;
  };
  const Setting settings[] = {{"", false},
                              {"DROPFILE", false},
                              {"moduser", false},
                              {"DOORSYS42", true},
                              {"LASTUS=max/lastus.bbs", false},
                              {"NONE", false}};
  for (const Kind& kind : Kinds()) {
    const std::string file = kind.file;
    const bool isDoorSys = file == "DOOR.SYS";
    for (const Setting& setting : settings) {
      if (setting.doorSysOnly && !isDoorSys) continue;
      std::string word = setting.word;
      // The setting the session should run with.
      std::string effective = word;
      for (char& c : effective) c = static_cast<char>(std::toupper(c));
      // With no word the drop file decides: MODUSER for DOOR32.SYS, NONE for the small-letter
      // door32.sys, and DROPFILE for the others. The capitals made above matter for "moduser",
      // which must act like MODUSER.
      if (effective.empty())
        effective = file == "DOOR32.SYS" ? "MODUSER" : file == "door32.sys" ? "NONE" : "DROPFILE";
      if (effective.starts_with("LASTUS")) effective = "LASTUS";

      for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(std::string(kind.what) + " / TIMEBACK=" + effective + " / " + scenario.what);
        const std::string original = kind.bytes();
        Start(file, original, std::string(kind.words) + (word.empty() ? "" : " TIMEBACK=" + word));
        // Tells whether the BBS gets the time by itself. HUNCHLY.TIM is written even when it does
        // not, as the next line checks for NONE too.
        EXPECT_EQ(TimeReturned(), effective != "NONE");
        EXPECT_EQ(Read("node1/HUNCHLY.TIM"), "0\r\n");

        // Run after the first charge and again after the end. The list starts with HUNCHLY.TIM and
        // gains the file the setting writes, so a missing write and an unwanted one both fail the
        // comparison.
        auto expectFigures = [&](int net, bool closed) {
          const std::string netText = std::to_string(net);
          EXPECT_EQ(Read("node1/HUNCHLY.TIM"), netText + "\r\n");
          std::vector<std::string> expected = {"node1/HUNCHLY.TIM"};
          if (effective == "MODUSER" && net != 0) {
            EXPECT_EQ(Read("node1/MODUSER.DAT"), ModUser(netText));
            expected.push_back("node1/MODUSER.DAT");
          }
          // The bank stops at 0. With 30 banked a loss of 5 writes 25; with 0 banked the same loss
          // changes nothing, so DOOR.SYS must then be as it was.
          if (effective == "DOORSYS42" && std::max(0, *kind.bank + net) != *kind.bank) {
            EXPECT_EQ(Read("node1/DOOR.SYS"),
                      CrLfWithLine(original, 42, std::to_string(std::max(0, *kind.bank + net))));
            expected.push_back("node1/DOOR.SYS");
          }
          // Only the two minute bytes may differ: 45 with a net of -5 gives 40. A net of 0 brings
          // the record back to what the BBS left.
          if (effective == "LASTUS" && net != 0) {
            EXPECT_EQ(LastusMinutes(), 45 + net);
            std::string record = LastusRecord();
            record[110] = static_cast<char>(45 + net);
            EXPECT_EQ(Read("max/lastus.bbs"), record);
            expected.push_back("max/lastus.bbs");
          }
          // The drop file itself is rewritten at the close and not at the charge, and then even
          // for a net of 0. The DOOR32 kinds are left alone under this setting.
          if (effective == "DROPFILE" && closed && !file.starts_with("DOOR32") &&
              !file.starts_with("door32")) {
            EXPECT_NE(Read("node1/" + file), original);
            expected.push_back("node1/" + file);
          }
          std::vector<std::string> changed = Changed();
          std::sort(changed.begin(), changed.end());
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(changed, expected);
        };

        Run(scenario.steps.front());
        expectFigures(-5, false);
        for (std::size_t i = 1; i < scenario.steps.size(); ++i) Run(scenario.steps[i]);
        // After a hang-up the session has already ended, so the door must not be closed a second
        // time.
        if (scenario.steps.back().what != Step::kHangUp) {
          EXPECT_THROW(CloseDoor(), SessionEnded);
        }
        expectFigures(scenario.net, true);
        // MODUSER.DAT may exist only under its own setting and with a net other than 0. In "back
        // to even" the charge had written it, so it must be gone again.
        EXPECT_FALSE(std::filesystem::exists(dir_.File("node1/MODUSER.DAT")) &&
                     (effective != "MODUSER" || scenario.net == 0));
      }
    }
  }
}

// A file that cannot take the figure does not stop start-up, unlike a setting that makes no sense.
// The setting becomes None and the reason is kept, while HUNCHLY.TIM still gets its -5 and the
// other files stay untouched.
TEST_F(TimeBackTest, PathsThatCannotCarryTheFigureRunAsNone) {
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::string words;
    std::string lastus;
    const char* problem;
  };
  const std::string doorSys = FixtureBytes("synchronet/remote-john/DOOR.SYS");
  const Case cases[] = {
      // The 31-line type's lines 32-52 are blank.
      {"blank line 42", "DOOR.SYS", CrLfWithLine(doorSys, 42, ""), " TIMEBACK=DOORSYS42",
       LastusRecord(), "DOOR.SYS line 42 holds no minute bank"},
      {"line 42 with a leading blank", "DOOR.SYS", CrLfWithLine(doorSys, 42, " 30"),
       " TIMEBACK=DOORSYS42", LastusRecord(), "DOOR.SYS line 42 holds no minute bank"},
      {"lastus.bbs of 111 bytes", "DOOR.SYS", doorSys, " TIMEBACK=LASTUS=max/lastus.bbs",
       LastusRecord(111), "is shorter than 112 bytes"},
      {"no lastus.bbs", "DOOR.SYS", doorSys, " TIMEBACK=LASTUS=max/LASTUS.DAT", LastusRecord(),
       "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.file, c.bytes, c.words, c.lastus);
    EXPECT_FALSE(TimeReturned());
    EXPECT_EQ(TimeBackSetting(), TimeBack::None);
    EXPECT_THAT(TimeBackProblem(), HasSubstr(c.problem));
    float charge = -5;
    AdjustTime(charge);
    EXPECT_THROW(CloseDoor(), SessionEnded);
    EXPECT_EQ(Changed(), std::vector<std::string>{"node1/HUNCHLY.TIM"});
    EXPECT_EQ(Read("node1/HUNCHLY.TIM"), "-5\r\n");
  }
}

// An earlier caller's figure never reaches this caller's after-door script,
// however the session goes after the drop file was read: start-up writing
// its 0 last, a hang-up before it ends, or a first figure of the session.
TEST_F(TimeBackTest, AnEarlierCallersFigureIsReplacedHoweverStartUpEnds) {
  const std::string doorSys = FixtureBytes("synchronet/remote-john/DOOR.SYS");
  struct Case {
    const char* what;
    const char* words;
    // What happens once OpenDoor has returned, in place of the EndStartup that Start would call.
    std::function<void()> then;
    const char* figure;
  };
  const Case cases[] = {
      {"start-up ends", "", [] { EndStartup(); }, "0\r\n"},
      {"the line hangs up first", "", [] { EXPECT_THROW(CarrierLossSequence(), SessionEnded); },
       "0\r\n"},
      {"a charge first", " TIMEBACK=MODUSER",
       [] {
         float charge = -5;
         AdjustTime(charge);
       },
       "-5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The earlier caller's figure is 17, which no case can produce itself.
    Prepare("DOOR.SYS", doorSys, c.words, LastusRecord(), "17\r\n");
    OpenDoor();
    CloseDoorConfigFile();
    c.then();
    EXPECT_EQ(Read("node1/HUNCHLY.TIM"), c.figure);
    // Replaced whole: no temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("node1")))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST_F(TimeBackTest, ClampsOfTheBankAndOfLastus) {
  // A bank of 3 and a loss of 5: the bank goes to 0, not below.
  std::string doorSys = FixtureBytes("synchronet/remote-john-native/DOOR.SYS");
  std::vector<std::string> native = SplitLines(doorSys);
  native.at(41) = "3";
  doorSys.clear();
  for (const std::string& line : native) doorSys += line + "\n";
  Start("DOOR.SYS", doorSys, " TIMEBACK=DOORSYS42");
  EXPECT_EQ(BankMinutes(), 3);
  float charge = -5;
  AdjustTime(charge);
  EXPECT_EQ(BankMinutes(), 0);
  const std::vector<std::string> lines = SplitLines(Read("node1/DOOR.SYS"));
  EXPECT_EQ(lines.at(41), "0");
  // LF-only, as Synchronet writes it for a native door: it stays LF-only.
  EXPECT_EQ(Read("node1/DOOR.SYS").find('\r'), std::string::npos);

  std::string lastus = LastusRecord();
  lastus[110] = static_cast<char>(0xF0);
  lastus[111] = static_cast<char>(0xFF);  // 65520 minutes
  Start("DOOR.SYS", doorSys, " TIMEBACK=LASTUS=max/lastus.bbs", lastus);
  float prize = 30;
  // 65520 + 30 would be 65550, more than 16 bits hold, so the record stops at 65535 and does not
  // wrap round to 14.
  AdjustTime(prize);
  EXPECT_EQ(LastusMinutes(), 65535);
  lastus[110] = 2;
  lastus[111] = 0;
  Start("DOOR.SYS", doorSys, " TIMEBACK=LASTUS=max/lastus.bbs", lastus);
  // 2 - 5 would be negative; the record has no sign, so it stops at 0.
  AdjustTime(charge);
  EXPECT_EQ(LastusMinutes(), 0);
  // Cut short while the door runs: told, and left alone.
  dir_.Write("max/lastus.bbs", lastus.substr(0, 100));
  float more = 10;
  AdjustTime(more);
  EXPECT_EQ(Read("max/lastus.bbs"), lastus.substr(0, 100));
  EXPECT_THAT(ScreenRow(25), HasSubstr("lastus.bbs is shorter than 112 bytes"));
}

TEST_F(TimeBackTest, TheSettingAsTypedAndWhatStartUpRefuses) {
  const std::string doorSys = FixtureBytes("synchronet/remote-john/DOOR.SYS");
  const std::string door32 =
      CrLfWithLine(FixtureBytes("synchronet/remote-john/DOOR32.SYS"), 1, "0");
  struct Case {
    const char* file;
    // Points at the strings above, which outlive the cases, since several cases start from the
    // same file.
    const std::string* bytes;
    const char* words;
    const char* refusal;  // nullptr: starts
  };
  const Case cases[] = {
      {"DOOR.SYS", &doorSys, " TIMEBACK=BANK", "Option ( TIMEBACK=BANK ) names no way"},
      {"DOOR.SYS", &doorSys, " TIMEBACK=LASTUS=", "Option ( TIMEBACK=LASTUS= ) names no way"},
      {"DOOR.SYS", &doorSys, " TIMEBACK=NONE timeback=moduser",
       "Only one way of returning time may be named ( TIMEBACK=NONE timeback=moduser )!"},
      {"DOOR32.SYS", &door32, " TIMEBACK=DOORSYS42", "needs a DOOR.SYS drop file"},
      // The path is taken as typed: its LOCAL is no kind word.
      {"DOOR.SYS", &doorSys, " timeback=Lastus=max/../max/LOCAL/../lastus.bbs", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    if (c.refusal) {
      EXPECT_THROW(Start(c.file, *c.bytes, c.words), StartupFailed);
      ASSERT_FALSE(StartupTranscript().empty());
      EXPECT_THAT(StartupTranscript().back(), HasSubstr(c.refusal));
      // A refusal comes before the door writes anything, so not even HUNCHLY.TIM appears.
      EXPECT_TRUE(Changed().empty());
    } else {
      Start(c.file, *c.bytes, c.words);
      EXPECT_EQ(Session().BbsType, "DOORSYS");
      EXPECT_EQ(TimeBackSetting(), TimeBack::Lastus);
    }
  }
}

TEST_F(TimeBackTest, TheStatusLineNamesTheSetting) {
  const std::string doorSys = FixtureBytes("synchronet/remote-john/DOOR.SYS");
  const std::string door32 = CrLfWithLine(FixtureBytes("enigma/remote-john/door32.sys"), 1, "0");
  struct Case {
    const char* file;
    const std::string* bytes;
    const char* words;
    const char* shown;
  };
  const Case cases[] = {
      {"door32.sys", &door32, "", "Time not returned"},
      {"DOOR.SYS", &doorSys, "", "Time: drop file"},
      {"DOOR.SYS", &doorSys, " TIMEBACK=DOORSYS42", "Time: DOOR.SYS 42"},
      {"door32.sys", &door32, " TIMEBACK=MODUSER", "Time: MODUSER.DAT"},
      // An after-door script applies HUNCHLY.TIM.
      {"door32.sys", &door32, " TIMEBACK=DROPFILE", "Time: HUNCHLY.TIM"},
  };
  for (const Case& c : cases) {
    Start(c.file, *c.bytes, c.words);
    // Set by hand before drawing, since the line shows the door's name and version beside the
    // setting.
    Session().DoorName = "Hunchly1";
    Session().DoorVersion = "V3.01";
    DrawStatusLine();
    // After the door's name, before its start time.
    EXPECT_EQ(ScreenRow(24).substr(49, 18), test::Pad(c.shown, 18)) << ScreenRow(24);
    EXPECT_THAT(ScreenRow(24), HasSubstr("Hunchly1 V3.01"));
  }
}

TEST(TimeBackText, LineDigitsReplacedAndEverythingElseKept) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::int64_t> read;
    std::optional<std::string> written;  // with "45" on line 3
  };
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n0\r\nd\r\n", 0, "a\r\nb\r\n45\r\nd\r\n"},
      {"LF", "a\nb\n120\nd\n", 120, "a\nb\n45\nd\n"},
      {"bare CR", "a\rb\r7\r", 7, "a\rb\r45\r"},
      {"last line, no line end", "a\r\nb\r\n9", 9, "a\r\nb\r\n45"},
      {"digits, then more", "a\r\nb\r\n12 min\r\n", 12, "a\r\nb\r\n45 min\r\n"},
      {"leading blank", "a\r\nb\r\n 12\r\n", std::nullopt, std::nullopt},
      {"empty", "a\r\nb\r\n\r\nd\r\n", std::nullopt, std::nullopt},
      {"file too short", "a\r\nb\r\n", std::nullopt, std::nullopt},
      {"too large for the bank", "a\nb\n99999999999999\n", 2147483647, "a\nb\n45\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LeadingDigits(c.bytes, 3), c.read);
    EXPECT_EQ(WithLineDigits(c.bytes, 3, "45"), c.written);
  }
  EXPECT_EQ(ModUserText(-12), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-12\r\n");
}

}  // namespace
}  // namespace hunchly
