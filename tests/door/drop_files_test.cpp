/*
 * Runs the drop-file readers and writers whole: a file is placed in a temporary folder and read
 * into the shared session, and the tests then look at the session, the registers of fake serial
 * chips, the start-up transcript and the bytes left on disk. Session and driver are global, so a
 * test with several cases calls Fresh between them. What a reader takes from the session, such as
 * LockedSpeed, NamedLine or BbsType, has to be set after Fresh and before the read. The writers
 * then work on that same session and path.
 */
#include "door/drop_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/close_door.h"
#include "door/door_fixture.h"
#include "door/drop_file_fields.h"
#include "door/drop_test_helpers.h"
#include "door/session_end.h"
#include "door/start_up.h"
#include "door/time_limits.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/serial/com_driver.h"
#include "drivers/serial/fake_uart.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using test::DoorSysWrittenBack;
using test::FixtureBytes;
using test::OwnFixture;
using test::Pad;
using test::WithLine;

std::vector<std::string> Slice(const std::vector<std::string>& lines, std::size_t first,
                               std::size_t last) {
  // `first` and `last` count from 1 and are both included, as line numbers in the file formats do:
  // 1 and 28 give 28 lines. `last` must not exceed the number of lines.
  return {lines.begin() + static_cast<std::ptrdiff_t>(first - 1),
          lines.begin() + static_cast<std::ptrdiff_t>(last)};
}

using Reader = void (*)(const std::string&, const std::string&);

// A fresh session in a folder of its own, the clock at 12:00 (minute 720),
// fake chips behind the Com driver.
class DropFilesTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    Fresh();
  }
  // A session that has read nothing, on a driver with no port open.
  void Fresh() {
    // The session is emptied before the defaults go in, as the other order would wipe them.
    // Session().DropFilePath goes with the reset too, so Place has to follow before a read.
    ResetSession();
    SetKitDefaults(Session());
    // ExpectSessionStarted looks for these two joined as "Sam Sysop".
    Session().SysopFirstName = "Sam";
    Session().SysopLastName = "Sysop";
    ComResetForTests();
    uarts_.clear();
    // Hands the driver the same chip for a base address that a test gets from Uart(base), so the
    // test can read the registers the driver wrote.
    ComSetUartFactory([this](int, int base) { return ShareUart(Uart(base)); });
  }
  // The factory set in Fresh holds a pointer to this fixture, so the driver is reset while the
  // fixture and its chips still exist.
  void TearDown() override {
    ComResetForTests();
    DoorFixture::TearDown();
  }

  // Makes the chip on the first request, whether from the driver or from a test, and returns the
  // same one until Fresh clears the map. The reference into the map is what makes the new chip
  // stay there.
  std::shared_ptr<FakeUart> Uart(int base) {
    std::shared_ptr<FakeUart>& uart = uarts_[base];
    if (!uart) uart = std::make_shared<FakeUart>();
    return uart;
  }
  // Goes by register writes and not by entries in the map, because a test that merely asks for
  // Uart(base) creates an entry as well.
  bool AnyPortProgrammed() const {
    for (const auto& [base, uart] : uarts_)
      if (uart->WriteCount() > 0) return true;
    return false;
  }

  // Puts `bytes` into the folder as `name`, the session's drop file.
  void Place(const std::string& name, const std::string& bytes) {
    dir_.Write(name, bytes);
    Session().DropFilePath = dir_.File(name);
  }
  std::string DropFile() const { return ReadWholeFile(Session().DropFilePath); }
  std::vector<std::string> DropLines() const { return SplitLines(DropFile()); }
  // Used to show that a write left no second file beside the drop file. The directory order is
  // unspecified, so a comparison with a list is sound for one name, not for several.
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // Runs `read`; gives the run-time error number, -1 for a start-up failure,
  // 0 when it read the file.
  int Outcome(const std::function<void()>& read) {
    // Any other exception passes through and fails the test.
    try {
      read();
    } catch (const RuntimeError& e) {
      return e.number;
    } catch (const StartupFailed&) {
      return -1;
    }
    return 0;
  }

  void ExpectSessionStarted(float minutes) {
    const DoorSession& s = Session();
    // The end is counted in minutes from midnight and does not wrap: 45 minutes from 12:00 end at
    // 765, and WWIV's 2700 at 3420, past the 1440 of one day.
    EXPECT_EQ(s.TimeEndMinute, 720 + minutes);
    EXPECT_EQ(s.TimeLeft, minutes);
    EXPECT_EQ(s.DoorStartTime, "12:00");
    EXPECT_EQ(s.ForeColor, 7.0f);
    EXPECT_EQ(s.RemoteOnly, 0.0f);
    EXPECT_EQ(s.SysopName, "Sam Sysop");
  }

  test::TempDir dir_;

 private:
  std::map<int, std::shared_ptr<FakeUart>> uarts_;
};

struct RemoteCase {
  std::string fixture;
  std::string name;  // as the BBS wrote it
  std::string kind;
  Reader read;
  std::int32_t lineSpeed;
  // The UART's rate divisor, 115200 over the speed: 38400 gives 3, 57600 gives 2 and 9600 gives
  // 12.
  int divisor;
  float minutes;
  friend void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.fixture; }
};

class DropFileRemoteTest : public DropFilesTest,
                           public ::testing::WithParamInterface<RemoteCase> {};

// Each BBS's file read at start-up: the caller's port opened at the speed
// the file names, the clock started, the file left as it was.
TEST_P(DropFileRemoteTest, OpensTheCallersLineAndLeavesTheFile) {
  const RemoteCase& c = GetParam();
  const std::string bytes = FixtureBytes(c.fixture);
  Place(c.name, bytes);
  Session().BbsType = c.kind;
  // The two arguments are the IRQ= and ADDR= options; empty ones leave the port on its usual
  // settings.
  c.read("", "");
  EXPECT_EQ(Session().LineSpeed, c.lineSpeed);
  EXPECT_EQ(Session().CommPort, 1.0f);
  EXPECT_EQ(Session().DataBits, 8.0f);
  // 0x3F8 is the base address of COM1, the port in all of these fixtures.
  EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), c.divisor);
  // Line control 0x03 means 8 data bits, no parity and one stop bit.
  EXPECT_EQ(Uart(0x3F8)->Lcr(), 0x03);
  ExpectSessionStarted(c.minutes);
  EXPECT_EQ(DropFile(), bytes);
}

// The minutes are whatever each file states, so the same caller has 45 from one BBS and 546 from
// another. File names keep the case the BBS used, as the readers open the path exactly as given.
INSTANTIATE_TEST_SUITE_P(
    Bbses, DropFileRemoteTest,
    ::testing::Values(
        RemoteCase{"synchronet/remote-john/DOOR.SYS", "DOOR.SYS", "DOORSYS", ReadDoorSys, 38400, 3,
                   45},
        RemoteCase{"synchronet/remote-john-native/DOOR.SYS", "DOOR.SYS", "DOORSYS", ReadDoorSys,
                   38400, 3, 45},
        RemoteCase{"wwiv/remote-john/door.sys", "door.sys", "DOORSYS", ReadDoorSys, 38400, 3, 44},
        RemoteCase{"enigma/remote-john/DOOR.SYS", "DOOR.SYS", "DOORSYS", ReadDoorSys, 57600, 2,
                   256},
        RemoteCase{"x84/remote-john/DOOR.SYS", "DOOR.SYS", "DOORSYS", ReadDoorSys, 57600, 2, 256},
        RemoteCase{"synchronet/remote-john/PCBOARD.SYS", "PCBOARD.SYS", "PCB14", ReadPcb14, 38400,
                   3, 45},
        // WWIV writes seconds where PCBoard keeps minutes.
        RemoteCase{"wwiv/remote-john/pcboard.sys", "pcboard.sys", "PCB14", ReadPcb14, 38400, 3,
                   2700},
        // WWIV's code 3 is 9600 to Wildcat!.
        RemoteCase{"wwiv/remote-john/callinfo.bbs", "callinfo.bbs", "WILDCAT", ReadCallinfo, 9600,
                   12, 44},
        RemoteCase{"synchronet/remote-john/DORINFO2.DEF", "DORINFO2.DEF", "RBBS", ReadDorinfo,
                   38400, 3, 45},
        RemoteCase{"wwiv/remote-john/dorinfo1.def", "dorinfo1.def", "RBBS", ReadDorinfo, 38400, 3,
                   44},
        RemoteCase{"enigma/remote-john/DORINFO2.DEF", "DORINFO2.DEF", "RBBS", ReadDorinfo, 57600, 2,
                   546},
        RemoteCase{"x84/remote-john/DORINFO2.DEF", "DORINFO2.DEF", "RBBS", ReadDorinfo, 57600, 2,
                   256},
        RemoteCase{"synchronet/remote-john/DOOR32.SYS", "DOOR32.SYS", "DOOR32", ReadDoor32, 38400,
                   3, 45},
        RemoteCase{"synchronet/remote-john-native/DOOR32.SYS", "DOOR32.SYS", "DOOR32", ReadDoor32,
                   38400, 3, 45},
        RemoteCase{"enigma/remote-john/door32.sys", "door32.sys", "DOOR32", ReadDoor32, 115200, 1,
                   546}));

TEST_F(DropFilesTest, CallinfoSpeedCodeWildcatDoesNotHaveOpensNoLine) {
  // Synchronet writes 6 for 38400 and x/84 the speed itself; neither is a
  // Wildcat! code, so the speed stays unknown unless the sysop locks it.
  for (const char* fixture :
       {"synchronet/remote-john/CALLINFO.BBS", "x84/remote-john/CALLINFO.BBS"}) {
    Fresh();
    Place("CALLINFO.BBS", FixtureBytes(fixture));
    // An unknown speed ends start-up with StartupFailed, which Outcome turns into -1, and not with
    // a run-time error.
    EXPECT_EQ(Outcome([] { ReadCallinfo("", ""); }), -1) << fixture;
    EXPECT_EQ(StartupTranscript().back(), "Error -2 opening comm port");
  }
  Fresh();
  // The lock stands in for the speed the code could not give, so the same Synchronet file now
  // opens COM1 with divisor 3.
  Session().LockedSpeed = 38400;
  Place("CALLINFO.BBS", FixtureBytes("synchronet/remote-john/CALLINFO.BBS"));
  ReadCallinfo("", "");
  EXPECT_EQ(Session().LineSpeed, 38400);
  EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), 3);
}

// A DOOR32.SYS for the caller on `handle` (comm type 2), or a local one.
std::string Door32For(const std::string& comm, int handle) {
  return comm + "\r\n" + std::to_string(handle) +
         "\r\n57600\r\nTest BBS\r\n7\r\nJANE DOE\r\nJD\r\n20\r\n30\r\n1\r\n3\r\n";
}

TEST_F(DropFilesTest, Door32TelnetHandleIsTheLineOnlyWhenItIsAnOpenSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A directory gives a descriptor that is open but no socket, so a check for an open descriptor
  // alone would wrongly accept it.
  const int file = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  // Closed again at once, which leaves a number that was a socket and now has nothing behind it.
  int closed[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, closed), 0);
  ::close(closed[0]);
  ::close(closed[1]);
  struct Case {
    int handle;
    // The line as text: "socket:" and the descriptor, or "-" for the standard streams.
    std::string device;
    bool onStandardStreams;
  } cases[] = {{pair[0], "socket:" + std::to_string(pair[0]), false},
               {-1, "-", true},  // as ENiGMA writes it
               {closed[0], "-", true},
               {file, "-", true}};
  for (const Case& c : cases) {
    Fresh();
    std::vector<bool> started;
    // Records each start of the local screen. Comparing the whole vector later checks the number
    // of starts, exactly one, along with the flag. The callback refers to `started`, so it is
    // taken out again before that vector goes out of scope.
    SetLocalScreenStart([&](bool onStandardStreams) { started.push_back(onStandardStreams); });
    Place("DOOR32.SYS", Door32For("2", c.handle));
    ReadDoor32("", "");
    SetLocalScreenStart(nullptr);
    EXPECT_EQ(test::LineText(Session().Line), c.device) << c.handle;
    EXPECT_EQ(started, std::vector<bool>{c.onStandardStreams}) << c.handle;
    EXPECT_FALSE(Session().IsLocal());
    // The driver still sets up COM1 at 57600, even though the caller is reached through a socket
    // or the standard streams.
    EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), 2);
    EXPECT_EQ(Session().UserName, "JANE DOE");
    EXPECT_EQ(Session().NodeNumber, 3.0f);
    ExpectSessionStarted(30);
  }
  for (int fd : {pair[0], pair[1], file}) ::close(fd);
}

TEST_F(DropFilesTest, LocalDropFilesPutTheCallerOnStandardIoOrOnTheNamedLine) {
  const std::string doorSys = OwnFixture("door-sys-31/DOOR.SYS");
  const std::string pcbLocal = OwnFixture("pcb14-local/PCBOARD.SYS");
  std::string pcbPort0 = pcbLocal;
  // Offset 18 holds the connect speed and 125 the port digit, so this record has a real speed but
  // port 0, and must still count as a local caller.
  pcbPort0.replace(18, 5, "38400");
  pcbPort0[125] = '0';
  const std::string dorinfo = OwnFixture("dorinfo-local/DORINFO1.DEF");
  // The order of preference under test is the command line's line first, then one named in the
  // file, then the standard streams. "COM0:SOCKET12" names descriptor 12, while "COM0:SOCKET"
  // without a number names nothing and falls through to "-".
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    Reader read;
    std::string named;  // the command line's line, as PORT= writes it
    // Changes how the line is spoken to and not which line is chosen; it shows as "utf8:" in front
    // of the device text.
    bool utf8;
    std::string line;
    std::int32_t speed;
  } cases[] = {
      // No line named: the caller is on the door's standard streams, at the
      // file's speed (38400 when it has none).
      {"DOOR32.SYS comm type 0", "DOOR32.SYS", Door32For("0", 0), ReadDoor32, "", false, "-",
       57600},
      {"DOOR.SYS COM0:", "DOOR.SYS", WithLine(doorSys, 1, "COM0:"), ReadDoorSys, "", false, "-",
       2400},
      {"DOOR.SYS COM0:SOCKET, no number", "DOOR.SYS", WithLine(doorSys, 1, "COM0:SOCKET"),
       ReadDoorSys, "", false, "-", 2400},
      {"PCBOARD.SYS Local", "PCBOARD.SYS", pcbLocal, ReadPcb14, "", false, "-", 38400},
      {"PCBOARD.SYS port 0", "PCBOARD.SYS", pcbPort0, ReadPcb14, "", false, "-", 38400},
      {"DORINFO speed 0", "DORINFO1.DEF", dorinfo, ReadDorinfo, "", false, "-", 38400},
      // Synchronet's local caller: COM0 with a speed.
      {"DORINFO COM0 at 38400", "DORINFO1.DEF", WithLine(dorinfo, 5, "38400 BAUD,N,8,1"),
       ReadDorinfo, "", false, "-", 38400},
      // A line named on the command line or in the file is the caller's.
      {"with STDIO", "DOOR32.SYS", Door32For("0", 0), ReadDoor32, "-", false, "-", 57600},
      {"with STDIO and UTF8", "DOOR32.SYS", Door32For("0", 0), ReadDoor32, "-", true, "utf8:-",
       57600},
      {"with PORT= alone", "DOOR32.SYS", Door32For("0", 0), ReadDoor32, "/dev/pts/9", false,
       "/dev/pts/9", 57600},
      {"DOOR.SYS COM0:STDIO", "DOOR.SYS", WithLine(doorSys, 1, "COM0:STDIO"), ReadDoorSys, "",
       false, "-", 2400},
      {"DOOR.SYS COM0:SOCKET12", "DOOR.SYS", WithLine(doorSys, 1, "COM0:SOCKET12"), ReadDoorSys, "",
       false, "socket:12", 2400},
      {"an option word beats the file", "DOOR.SYS", WithLine(doorSys, 1, "COM0:STDIO"), ReadDoorSys,
       "tcp:bbs:23", true, "utf8:tcp:bbs:23", 2400},
      {"so does PORT=", "DOOR.SYS", WithLine(doorSys, 1, "COM0:STDIO"), ReadDoorSys, "/dev/pts/9",
       false, "/dev/pts/9", 2400},
      {"PCBOARD.SYS local with SOCKET=", "PCBOARD.SYS", pcbLocal, ReadPcb14, "socket:4", false,
       "socket:4", 38400},
  };
  for (const Case& c : cases) {
    Fresh();
    // An empty text means no line was named, so it becomes nullopt and is not given to the parser.
    Session().NamedLine = c.named.empty() ? std::nullopt : ParseDeviceText(c.named);
    Session().Utf8Line = c.utf8;
    std::vector<bool> started;
    SetLocalScreenStart([&](bool onStandardStreams) { started.push_back(onStandardStreams); });
    Place(c.name, c.bytes);
    c.read("", "");
    SetLocalScreenStart(nullptr);
    const DoorSession& s = Session();
    // Even a file that says local gives a caller on a line, so the session does not count as
    // local.
    EXPECT_FALSE(s.IsLocal()) << c.what;
    EXPECT_EQ(s.LineSpeed, c.speed) << c.what;
    EXPECT_EQ(test::LineText(s.Line), c.line) << c.what;
    // True for the standard streams, with or without UTF8, and false for a device, socket or TCP
    // line.
    EXPECT_EQ(started, std::vector<bool>{c.line == "-" || c.line == "utf8:-"}) << c.what;
    // A file's port 0 is replaced by port 1, so the rest of the session has a port the driver
    // knows.
    EXPECT_EQ(s.CommPort, 1.0f) << c.what;
    EXPECT_NE(s.CommPortName, "COM0:") << c.what;
    EXPECT_TRUE(AnyPortProgrammed()) << c.what;
  }
}

TEST_F(DropFilesTest, PortWithAnAddressOverrideOpensOnlyTheNamedLine) {
  std::vector<int> made;
  // Takes the place of the factory from Fresh in order to log each chip asked for. It must be in
  // place before the read, which is when the port is opened.
  ComSetUartFactory([this, &made](int, int base) {
    made.push_back(base);
    return ShareUart(Uart(base));
  });
  Session().NamedLine = DeviceLine("/dev/pts/9");
  Place("DOOR.SYS", OwnFixture("door-sys-31/DOOR.SYS"));  // COM2
  // The fixture's COM2 would be moved to address 2E8 hex by the option. The named line has to win
  // over both, without the port being opened at either address first.
  ReadDoorSys("IRQ=5", "ADDR=&H2E8");
  // One device, made once: the named line's, never the table's as well.
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(test::LineText(Session().Line), "/dev/pts/9");
  EXPECT_FALSE(Session().IsLocal());
}

TEST_F(DropFilesTest, ClosingADoor32SessionLeavesTheFileAsItWas) {
  const std::string bytes = FixtureBytes("wwiv/remote-john/door32.sys");
  Place("door32.sys", bytes);
  // DOOR32 is the kind with a reader and no writer, so the close must not touch the file.
  Session().BbsType = "DOOR32";
  ReadDoor32("", "");
  // CloseDoor does not return: it ends the session by throwing, and the file is checked after
  // that.
  EXPECT_THROW(CloseDoor(), SessionEnded);
  EXPECT_EQ(DropFile(), bytes);
  EXPECT_EQ(FolderFiles(), std::vector<std::string>{"door32.sys"});
}

TEST_F(DropFilesTest, DoorSysLine5LocksTheLineAt19200AndLockedOptionWinsOverIt) {
  const std::string bytes = WithLine(OwnFixture("door-sys-31/DOOR.SYS"), 5, "Y");
  Place("DOOR.SYS", bytes);
  ReadDoorSys("", "");
  // The fixture's own speed is 2400, so 19200 can come from the Y alone. COM2 is at 0x2F8, and
  // 115200 over 19200 gives the divisor 6.
  EXPECT_EQ(Session().LineSpeed, 19200);
  EXPECT_EQ(Uart(0x2F8)->DivisorLatch(), 6);

  Fresh();
  // Set after Fresh, which would clear it, and before the read, which chooses the speed.
  Session().LockedSpeed = 38400;
  Place("DOOR.SYS", bytes);
  ReadDoorSys("", "");
  EXPECT_EQ(Session().LineSpeed, 38400);
  EXPECT_EQ(Uart(0x2F8)->DivisorLatch(), 3);
}

TEST_F(DropFilesTest, LocalFilesStillStartTheSessionFromTheFile) {
  struct Case {
    std::string name;
    std::string bytes;
    Reader read;
    float minutes;
    // The DOOR.SYS reader leaves the space on both halves, "JANE " and " DOE", where the other two
    // readers drop it.
    const char* first;
    const char* last;
  } cases[] = {
      {"DOOR.SYS", WithLine(OwnFixture("door-sys-31/DOOR.SYS"), 1, "COM0:"), ReadDoorSys, 30,
       "JANE ", " DOE"},
      {"PCBOARD.SYS", OwnFixture("pcb14-local/PCBOARD.SYS"), ReadPcb14, 40, "JANE", "DOE"},
      {"DORINFO1.DEF", OwnFixture("dorinfo-local/DORINFO1.DEF"), ReadDorinfo, 40, "JANE", "DOE"},
  };
  for (const Case& c : cases) {
    Fresh();
    Place(c.name, c.bytes);
    c.read("", "");
    ExpectSessionStarted(c.minutes);
    EXPECT_EQ(Session().FirstName, c.first) << c.name;
    EXPECT_EQ(Session().LastName, c.last) << c.name;
  }
}

TEST_F(DropFilesTest, Pcb14GraphicsSevenOpensSevenEvenOne) {
  std::string bytes = OwnFixture("pcb14-local/PCBOARD.SYS");
  bytes[11] = '7';
  // Ten bytes cover two fields of five: "    0" as the port speed at 13 and " 9600" as the connect
  // speed at 18. With a port speed of 0 the connect speed decides.
  bytes.replace(13, 10, "    0 9600");
  Place("PCBOARD.SYS", bytes);
  ReadPcb14("", "");
  EXPECT_EQ(Session().GraphicsMode, 0.0f);
  EXPECT_EQ(Session().DataBits, 7.0f);
  EXPECT_EQ(Session().LineSpeed, 9600);
  EXPECT_EQ(Uart(0x3F8)->DivisorLatch(), 12);
  // 0x1A is binary 11010: the low bits 10 select 7 data bits, the clear bit 2 one stop bit, and
  // bits 3 and 4 switch on even parity.
  EXPECT_EQ(Uart(0x3F8)->Lcr(), 0x1A);
}

TEST_F(DropFilesTest, Pcb12ReadsItsPortFromTheKind) {
  Place("PCBOARD.SYS", OwnFixture("pcb12/PCBOARD.SYS"));
  // The record has no port of its own, so the kind must be in the session before the read; its
  // last digit makes this COM2.
  Session().BbsType = "PCB122";
  ReadPcb12("", "");
  EXPECT_EQ(Session().CommPortName, "COM2:");
  EXPECT_EQ(Session().LineSpeed, 2400);
  EXPECT_EQ(Session().SysopNextFlag, -1.0f);
  // 115200 over 2400.
  EXPECT_EQ(Uart(0x2F8)->DivisorLatch(), 48);
  ExpectSessionStarted(50);
}

TEST_F(DropFilesTest, MissingDropFileEndsStartUp) {
  // The NODE2 folder does not exist either, so neither the file nor its folder can be found.
  const std::string path = dir_.File("NODE2/DOOR.SYS");
  Session().DropFilePath = path;
  EXPECT_THROW(ReadDoorSys("", ""), StartupFailed);
  const std::string message = "Could not find ( " + path + " )!";
  EXPECT_EQ(StartupTranscript().back(), message);
  // The message is on the screen as well as in the transcript, in light red on black, attribute
  // 0C.
  EXPECT_EQ(ScreenRow(1).substr(0, message.size()), message);
  EXPECT_EQ(AttrAt(1, 1), 0x0C);
  // A failed read must not create the file it was looking for.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(AnyPortProgrammed());
}

struct BadCase {
  const char* what;
  std::string name;
  // A function, so that the fixture is read when the test runs and not while the test cases are
  // being registered.
  std::function<std::string()> bytes;
  Reader read;
  int outcome;  // run-time error number, or -1 for a start-up failure
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }
};

// Every byte value in turn; with `lineEnds` false, CR and LF left out.
std::string Garbage(std::size_t size, bool lineEnds) {
  std::string bytes;
  // 37 is odd, so 256 steps in a row give each byte value once, starting 11, 48, 85. The loop
  // counts the bytes kept and not the steps, so leaving out line ends does not make the result
  // shorter.
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    const char c = static_cast<char>((i * 37 + 11) % 256);
    if (lineEnds || (c != '\r' && c != '\n')) bytes += c;
  }
  return bytes;
}

class DropFileBadTest : public DropFilesTest, public ::testing::WithParamInterface<BadCase> {};

// Every malformed file stops start-up with a clear error, opens no port and
// is left exactly as it was.
TEST_P(DropFileBadTest, StopsStartUpAndLeavesTheFile) {
  const BadCase& c = GetParam();
  const std::string bytes = c.bytes();
  Place(c.name, bytes);
  // The PCBoard 12 reader takes its port from the kind. With a valid one set, a failure can come
  // from the bytes alone.
  Session().BbsType = c.name == "PCBOARD.SYS" ? "PCB121" : "";
  EXPECT_EQ(Outcome([&] { c.read("", ""); }), c.outcome);
  // A start-up failure carries no number, so its message is checked instead.
  if (c.outcome == -1) {
    EXPECT_TRUE(StartupTranscript().back().starts_with("Error -"));
  }
  EXPECT_EQ(DropFile(), bytes);
  EXPECT_FALSE(AnyPortProgrammed());
}

// The outcomes fall into groups. Too few lines or bytes run past the end of input, and garbage
// without line ends does so as well, being one single line. A number too large for its use
// overflows, and a speed line without digits is an illegal function call. Garbage with enough
// lines or bytes gets through the parsing and fails at opening the port, which gives -1.
INSTANTIATE_TEST_SUITE_P(
    Files, DropFileBadTest,
    ::testing::Values(
        BadCase{"DOOR.SYS of 30 lines", "DOOR.SYS",
                [] {
                  // The reader needs all 31 lines, so taking off the last is enough to fail.
                  std::vector<std::string> lines = SplitLines(OwnFixture("door-sys-31/DOOR.SYS"));
                  lines.pop_back();
                  return CrLfText(lines);
                },
                ReadDoorSys, kInputPastEnd},
        BadCase{"DOOR.SYS times on 99999", "DOOR.SYS",
                [] { return WithLine(OwnFixture("door-sys-31/DOOR.SYS"), 16, "99999"); },
                ReadDoorSys, kOverflow},
        BadCase{"empty DOOR.SYS", "DOOR.SYS", [] { return std::string(); }, ReadDoorSys,
                kInputPastEnd},
        BadCase{"CALLINFO.BBS of 28 lines", "CALLINFO.BBS",
                [] {
                  const auto lines = SplitLines(OwnFixture("callinfo-33/CALLINFO.BBS"));
                  return CrLfText(Slice(lines, 1, 28));
                },
                ReadCallinfo, kInputPastEnd},
        BadCase{"DORINFO speed line without a number", "DORINFO1.DEF",
                [] { return WithLine(OwnFixture("dorinfo-local/DORINFO1.DEF"), 5, "FAST"); },
                ReadDorinfo, kIllegalFunctionCall},
        BadCase{"PCBOARD.SYS of 127 bytes", "PCBOARD.SYS",
                [] { return OwnFixture("pcb14-local/PCBOARD.SYS").substr(0, 127); }, ReadPcb14,
                kInputPastEnd},
        BadCase{"PCBoard 12 record of 127 bytes", "PCBOARD.SYS",
                [] { return OwnFixture("pcb12/PCBOARD.SYS").substr(0, 127); }, ReadPcb12,
                kInputPastEnd},
        BadCase{"garbage DOOR.SYS", "DOOR.SYS", [] { return Garbage(4096, false); }, ReadDoorSys,
                kInputPastEnd},
        BadCase{"garbage CALLINFO.BBS", "CALLINFO.BBS", [] { return Garbage(4096, false); },
                ReadCallinfo, kInputPastEnd},
        BadCase{"garbage DORINFO1.DEF", "DORINFO1.DEF", [] { return Garbage(4096, false); },
                ReadDorinfo, kInputPastEnd},
        // Enough lines or bytes of garbage are read, and name no port the
        // driver has.
        BadCase{"garbage lines in DOOR.SYS", "DOOR.SYS", [] { return Garbage(4096, true); },
                ReadDoorSys, -1},
        BadCase{"garbage lines in CALLINFO.BBS", "CALLINFO.BBS", [] { return Garbage(4096, true); },
                ReadCallinfo, -1},
        BadCase{"garbage lines in DORINFO1.DEF", "DORINFO1.DEF", [] { return Garbage(4096, true); },
                ReadDorinfo, -1},
        BadCase{"garbage PCBOARD.SYS", "PCBOARD.SYS", [] { return Garbage(144, true); }, ReadPcb14,
                -1}));

TEST_F(DropFilesTest, DoorSysWriteBackByteExact) {
  const std::string original = FixtureBytes("synchronet/remote-john-native/DOOR.SYS");
  Place("DOOR.SYS", original);
  ReadDoorSys("", "");
  clock_->Advance(5 * 60);
  float won = 10;
  AdjustTime(won);
  Session().PrinterFlag = 0;
  Session().City = "A city with a name past twenty-four";
  WriteDoorSys();

  const std::vector<std::string> in = SplitLines(original);
  const std::vector<std::string> out = DropLines();
  // The printer flag, the city cut to its width, and the time: five
  // minutes spent and ten won.
  const std::vector<std::string> expected = DoorSysWrittenBack(
      in, {{7, "N"}, {11, "A city with a name past "}, {18, " 3000 "}, {19, " 50 "}});
  // The format has 31 lines that are written anew; the other 21 pass through as they were.
  ASSERT_EQ(out.size(), 52u);
  EXPECT_EQ(Slice(out, 1, 31), expected);
  EXPECT_EQ(Slice(out, 32, 52), Slice(in, 32, 52));
  // Joining the lines again must give the same bytes, which proves that each one ends in CR LF,
  // the last included.
  EXPECT_EQ(DropFile(), CrLfText(out));
  EXPECT_EQ(FolderFiles(), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(DropFilesTest, DoorSysWritesTheSpeedLinesAsTheyStood) {
  Place("DOOR.SYS", WithLine(OwnFixture("door-sys-31/DOOR.SYS"), 1, "\"COM2:\""));
  // The lock changes the speed of the session but must not reach the file, which gets its own 2400
  // back.
  Session().LockedSpeed = 19200;
  ReadDoorSys("", "");
  EXPECT_EQ(Session().LineSpeed, 19200);
  WriteDoorSys();
  const std::vector<std::string> out = DropLines();
  ASSERT_EQ(out.size(), 31u);
  EXPECT_EQ(out[0], "COM2:");
  EXPECT_EQ(out[1], " 2400 ");
  EXPECT_EQ(out[2], " 8 ");
  EXPECT_EQ(out[4], "N");
  EXPECT_EQ(out[18], " 30 ");
}

TEST_F(DropFilesTest, CallinfoWriteBackKeepsLine11And29Onward) {
  const std::string original = OwnFixture("callinfo-33/CALLINFO.BBS");
  Place("CALLINFO.BBS", original);
  ReadCallinfo("", "");
  Session().LineSpeed = 1;  // as after a carrier loss
  WriteCallinfo();
  const std::vector<std::string> in = SplitLines(original);
  const std::vector<std::string> out = DropLines();
  ASSERT_EQ(out.size(), 33u);
  EXPECT_EQ(out[1], " 0 ");
  EXPECT_EQ(out[4], " 40 ");
  EXPECT_EQ(out[10], in[10]);
  EXPECT_EQ(out[26], " 7");
  EXPECT_EQ(out[27], "LOCAL");
  EXPECT_EQ(Slice(out, 29, 33), Slice(in, 29, 33));
  EXPECT_EQ(DropFile(), CrLfText(out));
}

TEST_F(DropFilesTest, DorinfoWriteBackKeepsItsFurtherLines) {
  const std::string original = FixtureBytes("enigma/remote-john/DORINFO2.DEF");
  Place("DORINFO2.DEF", original);
  ReadDorinfo("", "");
  clock_->Advance(46 * 60);
  // Goes against the file on purpose: the writer takes the caller's name from the file, and the
  // session ends up with JOHN again.
  Session().FirstName = "changed";
  WriteDorinfo();
  const std::vector<std::string> expected = {
      "ENiGMA Test BBS",          "Sam", "Sam",  "COM1",  "57600", " 0 ", "JOHN", "JOHN",
      Pad("Springfield, IL", 24), " 2 ", " 30 ", " 500 ", "-1"};
  EXPECT_EQ(DropLines(), expected);
  EXPECT_EQ(Session().FirstName, "JOHN");
}

TEST_F(DropFilesTest, Pcb12WriteBackStoresSecondsLeft) {
  const std::string original = OwnFixture("pcb12/PCBOARD.SYS");
  Place("PCBOARD.SYS", original);
  Session().BbsType = "PCB121";
  ReadPcb12("", "");
  clock_->Advance(25 * 60);
  WritePcb12();
  const std::string written = DropFile();
  float seconds = 0;
  // The time is stored as a raw float at offset 76: 50 minutes less 25 are 1500 seconds.
  std::memcpy(&seconds, written.data() + 76, 4);
  EXPECT_EQ(seconds, 1500.0f);
  EXPECT_EQ(Session().TimeLeft, 25.0f);
  EXPECT_EQ(written.substr(0, 10), "-10 -10 N ");
  // Apart from the ten flag bytes and the four of the time, the record must come back byte for
  // byte.
  for (std::size_t i = 0; i < written.size(); ++i)
    if (i >= 10 && (i < 76 || i >= 80)) {
      EXPECT_EQ(written[i], original[i]) << "byte " << i;
    }
}

TEST_F(DropFilesTest, Pcb14WriteBackRaisesCreditMinutesByTheNetGain) {
  const std::string original = FixtureBytes("synchronet/remote-john/PCBOARD.SYS");
  Place("PCBOARD.SYS", original);
  ReadPcb14("", "");
  float won = 10, lost = -3;
  AdjustTime(won);
  AdjustTime(lost);
  WritePcb14();
  const std::string written = DropFile();
  ASSERT_EQ(written.size(), 144u);
  // 10 won and 3 lost make 7, low byte first. The time left at 109 stays as the BBS wrote it,
  // because this format reports the gain through the credit minutes.
  EXPECT_EQ(written[78], 7);
  EXPECT_EQ(written[79], 0);
  EXPECT_EQ(written.substr(109, 2), original.substr(109, 2));
  // The first nine bytes are left out because the flags are rewritten in another form. Position 78
  // - 9 is the credit byte within the remaining text.
  EXPECT_EQ(written.substr(9), original.substr(9).replace(78 - 9, 1, 1, '\x07'));
  EXPECT_EQ(FolderFiles(), std::vector<std::string>{"PCBOARD.SYS"});
}

// A BBS's "no limit" may be any number at all: the caller plays on the
// cap, and the file gets back a count its field holds, never a negative or
// zero one from an overflow.
TEST_F(DropFilesTest, HugeMinutesPlayOnTheCapAndGoBackAsACountTheFieldHolds) {
  std::string pcb12 = OwnFixture("pcb12/PCBOARD.SYS");
  const float hugeSeconds = 1e30f;
  // The other files carry the huge number as text, while this record stores seconds as a raw
  // float.
  std::memcpy(pcb12.data() + 76, &hugeSeconds, 4);
  const std::string doorSys = OwnFixture("door-sys-31/DOOR.SYS");
  const std::string callinfo = OwnFixture("callinfo-33/CALLINFO.BBS");
  const std::string dorinfo = FixtureBytes("enigma/remote-john/DORINFO2.DEF");
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    const char* kind;
    Reader read;
    std::function<void()> write;
    int line;  // the minutes line as the file gets it back (0: PCBOARD.SYS seconds)
  } cases[] = {
      {"DOOR.SYS 3000000000", "DOOR.SYS", WithLine(doorSys, 19, "3000000000"), "DOORSYS",
       ReadDoorSys, WriteDoorSys, 19},
      {"DOOR.SYS 1E+30", "DOOR.SYS", WithLine(doorSys, 19, "1E+30"), "DOORSYS", ReadDoorSys,
       WriteDoorSys, 19},
      {"CALLINFO.BBS", "CALLINFO.BBS", WithLine(callinfo, 5, "3000000000"), "WILDCAT", ReadCallinfo,
       WriteCallinfo, 5},
      {"DORINFO2.DEF", "DORINFO2.DEF", WithLine(dorinfo, 12, "1E+30"), "RBBS", ReadDorinfo,
       WriteDorinfo, 12},
      {"PCBoard 12 seconds", "PCBOARD.SYS", pcb12, "PCB121", ReadPcb12, WritePcb12, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    Session().BbsType = c.kind;
    Place(c.name, c.bytes);
    c.read("", "");
    // 32767 is the largest signed 16-bit number and the cap on the minutes.
    EXPECT_EQ(MinutesLeft(), 32767) << c.what;
    EXPECT_EQ(Session().TimeLeft, 32767.0f) << c.what;
    // An hour played and a round's prize on top: still the cap at most.
    clock_->Advance(60 * 60);
    // From the cap, 60 minutes off and 100 on would make 32807, so the prize must be held to the
    // cap as well.
    float prize = 100;
    AdjustTime(prize);
    EXPECT_EQ(MinutesLeft(), 32767) << c.what;
    c.write();
    if (c.line == 0) {
      float seconds = 0;
      std::memcpy(&seconds, DropFile().data() + 76, 4);
      // 32767 times 60 is 1966020, small enough for a float to hold exactly.
      EXPECT_EQ(seconds, 32767.0f * 60) << c.what;
      continue;
    }
    const std::vector<std::string> out = DropLines();
    EXPECT_EQ(out[static_cast<std::size_t>(c.line - 1)], " 32767 ") << c.what;
    if (c.line == 19) {
      EXPECT_EQ(out[17], " 1966020 ") << c.what;  // its seconds, in plain digits
    }
  }
}

// Write-back takes some lines from the file as it stands at the end (a BBS
// may have rewritten it meanwhile) and the rest from the session: each
// format's own lines come back as the file now holds them, every other
// line as the session has it, whatever the file now says.
TEST_F(DropFilesTest, WriteBackTakesTheFilesOwnLinesFromTheFileAsItStandsNow) {
  struct Change {
    // Counted from 1.
    int line;
    const char* text;
    // True when the file's present text must survive the write, false when the session's value
    // must replace it.
    bool filesOwn;
  };
  const struct {
    const char* name;
    std::string bytes;
    Reader read;
    void (*write)();
    // Numbers that the file owns are given with a space on each side, as " 9600 ", the form in
    // which they are written back, so the texts can be compared directly.
    std::vector<Change> changes;
  } cases[] = {
      {"DOOR.SYS",
       OwnFixture("door-sys-31/DOOR.SYS"),
       ReadDoorSys,
       WriteDoorSys,
       {{1, "COM2:", true},
        {2, " 9600 ", true},
        {3, " 7 ", true},
        {5, "Y", true},
        {4, " 9 ", false},
        {10, "SOMEONE ELSE", false},
        {19, " 99 ", false}}},
      {"CALLINFO.BBS",
       OwnFixture("callinfo-33/CALLINFO.BBS"),
       ReadCallinfo,
       WriteCallinfo,
       {{2, " 3 ", true},
        {11, "LINE ELEVEN NOW", true},
        {29, "COM4", true},
        {1, "SOMEONE ELSE", false},
        {27, "7", false},
        {28, "REMOTE NOW", false}}},
      {"DORINFO2.DEF",
       FixtureBytes("enigma/remote-john/DORINFO2.DEF"),
       ReadDorinfo,
       WriteDorinfo,
       {{1, "OTHER BBS", true},
        {4, "COM2", true},
        {5, "9600 BAUD,N,8,1", true},
        {6, " 1 ", true},
        {7, "JANE", true},
        {8, "DOE", true},
        {10, " 1 ", true},
        {9, "Elsewhere", false},
        {11, " 99 ", false},
        {12, " 1 ", false}}},
  };
  for (const auto& c : cases) {
    Fresh();
    Place(c.name, c.bytes);
    c.read("", "");
    c.write();
    // The first run, with the file left alone, shows what the session writes for each line. It is
    // the measure for the lines that are not the file's own.
    const std::vector<std::string> unchanged = DropLines();

    Fresh();
    Place(c.name, c.bytes);
    c.read("", "");
    std::string rewritten = c.bytes;
    for (const Change& change : c.changes)
      rewritten = WithLine(rewritten, change.line, change.text);
    // The change comes between read and write, like a BBS rewriting the file while the door runs.
    // Each change replaces one line, so the number of lines stays the same.
    dir_.Write(c.name, rewritten);
    c.write();
    const std::vector<std::string> out = DropLines();
    ASSERT_EQ(out.size(), unchanged.size()) << c.name;
    for (const Change& change : c.changes) {
      const std::size_t i = static_cast<std::size_t>(change.line - 1);
      EXPECT_EQ(out[i], change.filesOwn ? change.text : unchanged[i])
          << c.name << " line " << change.line;
    }
    ComResetForTests();
  }
}

// Every kind word names one kind with a reader; all but DOOR32.SYS (the
// BBS keeps the time itself) and LOCAL (no file) are written back.
TEST_F(DropFilesTest, EveryKindHasAReaderAndTheWritersItsFileNeeds) {
  // The pairs are reader and writer. The null reader for LOCAL means that its reader is not
  // compared, though the loop still demands that it has one.
  const std::map<std::string, std::pair<Reader, void (*)()>> expected = {
      {"LOCAL", {nullptr, nullptr}},
      {"PCB121", {ReadPcb12, WritePcb12}},
      {"PCB122", {ReadPcb12, WritePcb12}},
      {"PCB14", {ReadPcb14, WritePcb14}},
      {"DOORSYS", {ReadDoorSys, WriteDoorSys}},
      {"RBBS", {ReadDorinfo, WriteDorinfo}},
      {"WILDCAT", {ReadCallinfo, WriteCallinfo}},
      {"DOOR32", {ReadDoor32, nullptr}},
  };
  std::map<std::string, int> seen;
  for (const DropFileKind& kind : DropFileKinds()) {
    const std::string word(kind.word);
    ++seen[word];
    ASSERT_TRUE(expected.contains(word)) << word;
    // Compares addresses, so the lookup must return the table's own entry. A second entry with the
    // same word would fail here too, if the lookup gives the first.
    EXPECT_EQ(FindDropFileKind(word), &kind);
    ASSERT_NE(kind.read, nullptr) << word;
    if (expected.at(word).first) {
      EXPECT_EQ(kind.read, expected.at(word).first) << word;
    }
    EXPECT_EQ(kind.write, expected.at(word).second) << word;
  }
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [word, count] : seen) EXPECT_EQ(count, 1) << word;
  // A word must match in full and in upper case: part of "PCB121" or a lower-case word finds
  // nothing.
  EXPECT_EQ(FindDropFileKind("PCB12"), nullptr);
  EXPECT_EQ(FindDropFileKind("doorsys"), nullptr);
}

// The writers run here without a read before them, so the file on disk is the one thing that can
// stop them. They have to find it too short before they write, or the old contents would be lost.
TEST_F(DropFilesTest, WriteBackOfAFileThatNoLongerFitsLeavesItUntouched) {
  const struct {
    const char* name;
    std::string bytes;
    std::function<void()> write;
  } cases[] = {{"PCBOARD.SYS", std::string(100, ' '), WritePcb14},
               {"PCBOARD.SYS", std::string(127, ' '), WritePcb12},
               {"DOOR.SYS", "COM1:\r\n2400\r\n8\r\n1\r\n", WriteDoorSys},
               {"CALLINFO.BBS", "JOHN\r\n0\r\nCITY\r\n", WriteCallinfo},
               {"DORINFO1.DEF", "BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n", WriteDorinfo}};
  for (const auto& c : cases) {
    Place(c.name, c.bytes);
    EXPECT_EQ(Outcome(c.write), kInputPastEnd) << c.name;
    EXPECT_EQ(DropFile(), c.bytes) << c.name;
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{c.name});
    // The next case may use another name, and its folder check allows one file only.
    std::filesystem::remove(Session().DropFilePath);
  }
}

}  // namespace
}  // namespace hunchly
