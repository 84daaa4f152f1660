/*
 * Drives OpenDoor with command tails and small configuration files, and checks what it leaves in
 * Session(), the start-up transcript and Hunchly.err. Many tests go through the fixture's Open,
 * which writes door.cfg, sets the tail and lets start-up stop at the missing drop file, by which
 * time the kind and the options are settled. The session is shared state, so loops that compare
 * its fields reset it before each case. The last tests check the text helpers and the local logon,
 * which reads its answers from keys typed ahead.
 */
#include "door/start_up.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "door/door_fixture.h"
#include "door/drop_test_helpers.h"
#include "door/local_logon.h"
#include "door/time_limits.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/runtime_error.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::DoorFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class StartUpTest : public DoorFixture {
 protected:
  // Runs start-up on a configuration whose drop file does not exist: the
  // reader chosen then stops start-up, after everything looked at here.
  void Open(const std::string& dropPath, const std::string& tail) {
    // Four lines: the drop file path and the board name, which come back as DropFilePath and
    // BoardName, then the sysop's two names.
    dir_.Write("door.cfg", dropPath + "\r\nBBS\r\nSam\r\nSysop\r\n");
    SetCommandTail(tail);
    // Only StartupFailed is swallowed. A RuntimeError, such as the overflow of a locked speed,
    // goes on to the test and fails it.
    try {
      OpenDoor();
    } catch (const StartupFailed&) {
    }
  }
  test::TempDir dir_;
};

// The name is matched as part of the path, in any case: MYDOOR.SYS counts as DOOR.SYS, and a
// DORINFO folder can decide the kind. A kind word beats the name. Between two kind words their
// place does not matter: WILDCAT RBBS gives WILDCAT, and LOCAL loses both before DOORSYS and after
// DOOR32.
TEST_F(StartUpTest, KindFromTheDropFileNameThenFromTheKindWords) {
  struct Case {
    const char* path;
    const char* tail;
    const char* kind;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", "door.cfg", "PCB14"},
      {"DOOR.SYS", "door.cfg", "DOORSYS"},
      // Linux BBSes write their names in any case.
      {"/bbs/node2/door.sys", "door.cfg", "DOORSYS"},
      {"Door.Sys", "door.cfg", "DOORSYS"},
      {"pcboard.sys", "door.cfg", "PCB14"},
      {"C:\\WC\\CALLINFO.BBS", "door.cfg", "WILDCAT"},
      {"callinfo.bbs", "door.cfg", "WILDCAT"},
      {"DORINFO1.DEF", "door.cfg", "RBBS"},
      {"/bbs/dorinfo2.def", "door.cfg", "RBBS"},
      {"/sbbs/node1/DOOR32.SYS", "door.cfg", "DOOR32"},
      {"door32.sys", "door.cfg", "DOOR32"},
      {"DORINFO/DOOR32.SYS", "door.cfg", "DOOR32"},  // the name beats the folder
      {"DORINFO/CALLINFO.BBS", "door.cfg", "RBBS"},  // but the folder beats CALLINFO.BBS
      {"MYDOOR.SYS", "door.cfg", "DOORSYS"},
      {"drop.txt", "door.cfg door32", "DOOR32"},
      {"DOOR32.SYS", "door.cfg doorsys", "DOORSYS"},
      {"DOOR.SYS", "door.cfg pcb121", "PCB121"},
      {"DOOR.SYS", "door.cfg LOCAL PCB122", "PCB122"},
      {"PCBOARD.SYS", "door.cfg rbbs", "RBBS"},
      {"PCBOARD.SYS", "door.cfg LOCAL DOORSYS", "DOORSYS"},
      {"PCBOARD.SYS", "door.cfg wildcat", "WILDCAT"},
      {"PCBOARD.SYS", "door.cfg WILDCAT RBBS", "WILDCAT"},
      {"CALLINFO.BBS", "door.cfg DOOR32 LOCAL", "DOOR32"},
  };
  for (const Case& c : cases) {
    // A kind or a screen left by the case before could otherwise pass for this one's result.
    ResetSession();
    ConReset();
    Open(c.path, c.tail);
    EXPECT_EQ(Session().BbsType, c.kind) << c.path << " / " << c.tail;
  }
}

// Words are known in any case, and the IRQ and address options are stored whole, in capitals. No
// word here sets InputTimeout, so 300 is what start-up gives by itself.
TEST_F(StartUpTest, OptionWords) {
  Open("DOOR.SYS", "door.cfg irq=5 ADDR=&H2E8 network locked:19200");
  const DoorSession& s = Session();
  EXPECT_EQ(s.IrqOption, "IRQ=5");
  EXPECT_EQ(s.AddressOption, "ADDR=&H2E8");
  EXPECT_EQ(s.NetworkMode, 1);
  EXPECT_EQ(s.LockedSpeed, 19200);
  EXPECT_EQ(s.DropFilePath, "DOOR.SYS");
  EXPECT_EQ(s.BoardName, "BBS");
  EXPECT_EQ(s.InputTimeout, 300);
  EXPECT_THAT(StartupTranscript(), ElementsAre("Could not find ( DOOR.SYS )!"));
}

// An option word counts only when it stands alone: NOLOCAL is not LOCAL. What is left over does
// not stop start-up; it is reported in capitals, one line a word, in Hunchly.err and on the
// screen.
TEST_F(StartUpTest, OptionWordsAreWholeWordsAndOthersAreReported) {
  struct Case {
    const char* tail;
    const char* kind;
    std::int32_t locked;
    float network;
    std::vector<std::string> unknown;
  } cases[] = {
      {"door.cfg NOLOCAL", "DOORSYS", 0, 0, {"NOLOCAL"}},
      {"door.cfg xlocked:2400 NETWORKED", "DOORSYS", 0, 0, {"XLOCKED:2400", "NETWORKED"}},
      {"door.cfg ps2x rbbs2 pcb1212", "DOORSYS", 0, 0, {"PS2X", "RBBS2", "PCB1212"}},
      // PCB14 is the kind of a PCBOARD.SYS by its name, never a word.
      {"door.cfg pcb14", "DOORSYS", 0, 0, {"PCB14"}},
      {"door.cfg locked:2400 network wildcat", "WILDCAT", 2400, 1, {}},
      // Kind words: the last in the documented order wins, wherever it stands.
      {"door.cfg DOORSYS LOCAL", "DOORSYS", 0, 0, {}},
  };
  for (const Case& c : cases) {
    ResetSession();
    // A file left by the case before would still be there for a case that reports nothing, and the
    // line count below would be wrong.
    std::filesystem::remove(dir_.File("Hunchly.err"));
    Open("DOOR.SYS", c.tail);
    const DoorSession& s = Session();
    EXPECT_EQ(s.BbsType, c.kind) << c.tail;
    EXPECT_EQ(s.LockedSpeed, c.locked) << c.tail;
    EXPECT_EQ(s.NetworkMode, c.network) << c.tail;
    const std::string errors = std::filesystem::exists(dir_.File("Hunchly.err"))
                                   ? dir_.Read("Hunchly.err")
                                   : std::string();
    std::vector<std::string> lines;
    // Cuts the text at each CR LF. For two reports the first piece runs from 0 to the first CR,
    // and the next begins two characters on; text after the last CR LF would be dropped.
    for (std::size_t from = 0, at; (at = errors.find("\r\n", from)) != std::string::npos;
         from = at + 2)
      lines.push_back(errors.substr(from, at - from));
    // Must stop the test here, since the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.unknown.size()) << c.tail << "\n" << errors;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The tail goes into the pattern unescaped. The one special character in these tails is the
      // dot, which matches itself as well. Unlike the reported words, the tail is quoted as typed.
      EXPECT_THAT(lines[i], ::testing::MatchesRegex(
                                "Start-up on [0-9-]+ at [0-9:]+, node not known, command line \"" +
                                std::string(c.tail) + "\": .*"));
      EXPECT_THAT(lines[i],
                  HasSubstr("Option ( " + c.unknown[i] + " ) is not known and was ignored."));
    }
    ShowStartupNotices();
    // Row 25 has room for one notice, so the last unknown word is the one looked for.
    if (!c.unknown.empty()) {
      EXPECT_THAT(ScreenRow(25), HasSubstr("Option ( " + c.unknown.back() + " ) is not known"));
    }
  }
}

// The device name contains LOCAL, yet the kind stays PCB14, and the locked speed after it is still
// found: the word is taken out before the others are searched.
TEST_F(StartUpTest, PortDeviceKeepsItsCaseAndIsNoOptionWord) {
  Open("PCBOARD.SYS", "door.cfg PORT=/dev/ttyLOCAL0 locked:2400");
  EXPECT_EQ(test::LineText(Session().NamedLine), "/dev/ttyLOCAL0");
  EXPECT_EQ(Session().BbsType, "PCB14");
  EXPECT_EQ(Session().LockedSpeed, 2400);
}

TEST_F(StartUpTest, LineWordsAreTakenAsTypedBeforeTheOptionSearches) {
  struct Case {
    const char* tail;
    // How the line is kept in NamedLine: "-" for the standard streams, "socket:" or "tcp:" before
    // the rest for the others, and empty when no word names a line.
    const char* lineOption;
    bool utf8;
    const char* kind;
  } cases[] = {
      {"door.cfg STDIO", "-", false, "DOORSYS"},
      {"door.cfg stdio utf8", "-", true, "DOORSYS"},
      {"door.cfg Socket=7", "socket:7", false, "DOORSYS"},
      // The host keeps its case and is no kind word.
      {"door.cfg CONNECT=BBS.Local:2323", "tcp:BBS.Local:2323", false, "DOORSYS"},
      {"door.cfg connect=[::1]:23 UTF8 rbbs", "tcp:[::1]:23", true, "RBBS"},
      {"door.cfg UTF8", "", true, "DOORSYS"},
      {"door.cfg", "", false, "DOORSYS"},
      // Only whole words: these are left to the option searches.
      {"door.cfg STDIOX", "", false, "DOORSYS"},
      {"stdio rbbs", "", false, "RBBS"},  // the first word is the configuration
  };
  for (const Case& c : cases) {
    ResetSession();
    // Needed by the last case, whose first word makes this file the configuration in place of the
    // door.cfg that Open writes.
    dir_.Write("stdio", "DOOR.SYS\r\nBBS\r\nSam\r\nSysop\r\n");
    Open("DOOR.SYS", c.tail);
    EXPECT_EQ(test::LineText(Session().NamedLine), c.lineOption) << c.tail;
    EXPECT_EQ(Session().Utf8Line, c.utf8) << c.tail;
    EXPECT_EQ(Session().BbsType, c.kind) << c.tail;
  }
}

// Messages quote the words as typed. The port cases 0 and 65536 lie just outside the range 1 to
// 65535. A PORT= device counts as a line too, so it cannot stand beside STDIO.
TEST_F(StartUpTest, LineWordsThatNameNoLineOrTwoLinesEndStartUp) {
  struct Case {
    const char* tail;
    const char* message;
  } cases[] = {
      {"door.cfg SOCKET=", "Option ( SOCKET= ) names no line!"},
      {"door.cfg socket=fd3", "Option ( socket=fd3 ) names no line!"},
      {"door.cfg SOCKET=-1", "Option ( SOCKET=-1 ) names no line!"},
      {"door.cfg CONNECT=bbs", "Option ( CONNECT=bbs ) names no line!"},
      {"door.cfg CONNECT=:23", "Option ( CONNECT=:23 ) names no line!"},
      {"door.cfg CONNECT=bbs:0", "Option ( CONNECT=bbs:0 ) names no line!"},
      {"door.cfg CONNECT=bbs:65536", "Option ( CONNECT=bbs:65536 ) names no line!"},
      {"door.cfg STDIO SOCKET=5", "Only one line may be named ( STDIO SOCKET=5 )!"},
      {"door.cfg PORT=/dev/pts/3 stdio", "Only one line may be named ( PORT=/dev/pts/3 stdio )!"},
  };
  for (const Case& c : cases) {
    ResetSession();
    Open("DOOR.SYS", c.tail);
    ASSERT_FALSE(StartupTranscript().empty()) << c.tail;
    EXPECT_EQ(StartupTranscript().back(), c.message) << c.tail;
  }
}

TEST_F(StartUpTest, FailuresBeforeTheConfigurationIsRead) {
  struct Case {
    const char* tail;
    const char* first;
  } cases[] = {
      {"", "No configuration file given!"},
      {"   local", "Must still include a configuration file for local mode use!"},
      {"nothere.cfg LOCAL", "Configuration file ( NOTHERE.CFG ) not found!"},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    EXPECT_THROW(OpenDoor(), StartupFailed) << c.tail;
    ASSERT_FALSE(StartupTranscript().empty());
    EXPECT_EQ(StartupTranscript()[0], c.first);
  }
  // The first case leaves three lines and the last one leaves one, so OpenDoor begins a new
  // transcript on each call.
  EXPECT_EQ(StartupTranscript().size(), 1u);
  SetCommandTail("");
  EXPECT_THROW(OpenDoor(), StartupFailed);
  EXPECT_EQ(StartupTranscript().size(), 3u);  // the message and two example lines
  EXPECT_EQ(AttrAt(1, 1), 0x0C);
  EXPECT_EQ(AttrAt(2, 1), 0x0E);
}

// Two lines where the configuration needs more. This is a RuntimeError and not a StartupFailed, so
// a caller that catches only the latter does not see it.
TEST_F(StartUpTest, ShortConfigurationIsInputPastEnd) {
  dir_.Write("short.cfg", "DOOR.SYS\nBBS\n");
  SetCommandTail("short.cfg");
  try {
    OpenDoor();
    FAIL() << "start-up went on";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number, 62);
  }
}

TEST_F(StartUpTest, LockedSpeedTooLargeIsAnOverflow) {
  dir_.Write("door.cfg", "DOOR.SYS\r\nBBS\r\nSam\r\nSysop\r\n");
  // Far too large, then one above the largest and one below the smallest 32-bit number.
  for (const char* speed : {"188888888888888", "2147483648", "-2147483649"}) {
    SetCommandTail(std::string("door.cfg LOCKED:") + speed);
    try {
      OpenDoor();
      FAIL() << "start-up went on with " << speed;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number, 6) << speed;
    }
  }
  // The largest speed that fits is still taken.
  Open("DOOR.SYS", "door.cfg LOCKED:2147483647");
  EXPECT_EQ(Session().LockedSpeed, 2147483647);
}

// CutText removes a count of characters from a place counted from 1: place 2, count 3 takes "bcd"
// out of "abcdef" and leaves "adef". Place 0 acts like place 1.
TEST_F(StartUpTest, CutAndTrim) {
  EXPECT_EQ(CutText("abcdef", 2, 3), "adef");
  EXPECT_EQ(CutText("abcdef", 1, 6), "");
  EXPECT_EQ(CutText("abcdef", 0, 2), "cdef");
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("   "), "");
}

class LocalLogonTest : public DoorFixture {};

// An answer is split at commas and its items lose their outer blanks, unless quotes keep the comma
// in the text. An empty answer is still one item.
TEST_F(LocalLogonTest, ReplyItems) {
  EXPECT_THAT(ReplyItems("  john smith  "), ElementsAre("john smith"));
  EXPECT_THAT(ReplyItems("smith, john"), ElementsAre("smith", "john"));
  EXPECT_THAT(ReplyItems("\"smith, john\""), ElementsAre("smith, john"));
  EXPECT_THAT(ReplyItems(""), ElementsAre(""));
}

TEST_F(LocalLogonTest, NameInCapitalsAndGraphicsByTheFirstLetter) {
  Session().SysopFirstName = "Sam";
  Session().SysopLastName = "Sysop";
  // The comma makes the first answer two items where one is wanted, so the name is asked again.
  // "john smith" then answers it, and the y of "yes" turns graphics on.
  keys_->Type("smith, john\rjohn smith\ryes\r");
  LocalLogon();
  const DoorSession& s = Session();
  EXPECT_THAT(Screen(), HasSubstr("Redo from start"));
  EXPECT_EQ(s.UserName, "JOHN SMITH");
  EXPECT_EQ(s.FirstName, "JOHN");
  EXPECT_EQ(s.LastName, "SMITH");
  EXPECT_EQ(s.GraphicsMode, 1);
  EXPECT_EQ(s.ByteLimit, 999);
  EXPECT_EQ(s.LineSpeed, 1);
  EXPECT_EQ(s.SysopName, "Sam Sysop");
  EXPECT_EQ(MinutesLeft(), 500);
  EXPECT_EQ(s.LocalSound, -1);
}

TEST_F(LocalLogonTest, OneWordNameAndAnEmptyGraphicsAnswer) {
  Session().LastName.clear();
  // The second return is the empty answer about graphics, which counts as no.
  keys_->Type("cher\r\r");
  LocalLogon();
  EXPECT_EQ(Session().FirstName, "CHER");
  EXPECT_EQ(Session().LastName, "");
  EXPECT_EQ(Session().GraphicsMode, 0);
}

}  // namespace
}  // namespace hunchly
