#include "drivers/serial/stream_uart.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "drivers/serial/com_fixture.h"
#include "support/test_support.h"

namespace hunchly::test {
namespace {

std::string TakeAll(int port, std::size_t n) {
  std::string got;
  WaitFor([&] {
    got += ComRead(port, 1024);
    return got.size() >= n;
  });
  return got;
}

// Writes to a closed peer must not end the process, whoever else in it
// leaves SIGPIPE at its default.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComResetForTests();
    previous_ = ::signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override {
    ComResetForTests();
    ::signal(SIGPIPE, previous_);
  }
  // Port 1 on a StreamUart over the given descriptors (owned by it).
  void OpenOn(int in, int out) {
    ComSetUartFactory([in, out](int, int) { return std::make_unique<StreamUart>(in, out, true); });
    ASSERT_EQ(ComOpen(1, -1152, 0, 1, 8), kComOk);
    ASSERT_EQ(ComCtsFlowOn(1), kComOk);
  }
  // Port 1 on a new pty (its master in `master`), read by the door's wait
  // from now on: a first wait takes it over, and the service thread, kicked
  // for output, has left its input.
  void OpenLineTakenOver(int& master) {
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    OpenOn(slave, slave);
    WaitForWakeSources(0);
    ASSERT_EQ(ComWrite(1, "ready"), kComOk);
    ASSERT_EQ(ReadBytes(master, 5), "ready");
  }
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(StreamTest, PtyCarriesBytesUnchangedBothWays) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  OpenOn(slave, slave);
  ASSERT_EQ(Dcd(1), 1);

  // Raw line: no line editing holds "xy" back, no echo sends it back, and
  // a bare LF stays a bare LF.
  ASSERT_EQ(::write(master, "xy", 2), 2);
  EXPECT_EQ(TakeAll(1, 2), "xy");
  ASSERT_EQ(ComWrite(1, "a\nb\x7f\x03"), kComOk);
  EXPECT_EQ(ReadBytes(master, 5), "a\nb\x7f\x03");

  ::close(master);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  EXPECT_EQ(ComWrite(1, "into the void"), kComOk);
  ASSERT_TRUE(WaitFor([] { return Queued(1) == 0; }));
}

TEST_F(StreamTest, ClosePutsThePtySettingsBack) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const int watch = ::open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before, during, after;
  ASSERT_EQ(::tcgetattr(watch, &before), 0);
  OpenOn(slave, slave);
  ASSERT_EQ(::tcgetattr(watch, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  ASSERT_EQ(ComClose(1), kComOk);
  ASSERT_EQ(::tcgetattr(watch, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ::close(watch);
  ::close(master);
}

TEST_F(StreamTest, SocketCarriesBytesAndLosesCarrierWhenThePeerGoes) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  OpenOn(sv[0], sv[0]);
  ASSERT_EQ(::send(sv[1], "ping", 4, 0), 4);
  EXPECT_EQ(TakeAll(1, 4), "ping");
  ASSERT_EQ(ComWrite(1, "pong"), kComOk);
  EXPECT_EQ(ReadBytes(sv[1], 4), "pong");

  ::close(sv[1]);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ComWrite(1, "still here?"), kComOk);
  ASSERT_TRUE(WaitFor([] { return Queued(1) == 0; }));
}

// A pipe pair, as standard input and output of a door are: the reader of
// our output goes away while we write. SIGPIPE is at its default here.
TEST_F(StreamTest, PipeWhoseReaderWentDropsCarrierWithoutSigpipe) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(::pipe2(toDoor, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromDoor, O_CLOEXEC), 0);
  OpenOn(toDoor[0], fromDoor[1]);
  ASSERT_EQ(ComWrite(1, "first"), kComOk);
  EXPECT_EQ(ReadBytes(fromDoor[0], 5), "first");
  ::close(fromDoor[0]);
  ASSERT_EQ(ComWrite(1, "second"), kComOk);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  ::close(toDoor[1]);
}

TEST_F(StreamTest, EndOfInputDropsCarrier) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(::pipe2(toDoor, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromDoor, O_CLOEXEC), 0);
  OpenOn(toDoor[0], fromDoor[1]);
  ASSERT_EQ(::write(toDoor[1], "last words", 10), 10);
  ::close(toDoor[1]);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  EXPECT_EQ(ComRead(1, 100), "last words");  // what came before the end is kept
  ::close(fromDoor[0]);
}

// More than the rings and the pty hold, with CTS flow on: the stream's
// back-pressure shows as CTS and nothing is lost or reordered.
TEST_F(StreamTest, BulkOutputThroughASlowPtyArrivesWhole) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  OpenOn(slave, slave);
  std::string text(300000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 53);
  std::string got;
  std::thread reader([&] { got = ReadBytes(master, text.size()); });
  bool queuedAll = true;
  for (std::size_t i = 0; i < text.size() && queuedAll; i += 80) {
    const std::string line = text.substr(i, 80);
    queuedAll =
        WaitFor([&] { return Queued(1) + static_cast<int>(line.size()) <= kComRingSize; }) &&
        ComWrite(1, line) == kComOk;
  }
  reader.join();
  EXPECT_TRUE(queuedAll);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  ::close(master);
}

// The door's wait watches the line itself: when it ends for a key, the key
// is in the ring, whichever thread took it off the line; and a line whose
// far end went does not keep the wait from blocking.
TEST_F(StreamTest, AWaitEndedByAKeyFindsItAndAHungUpLineLetsWaitsBlock) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  OpenOn(slave, slave);
  WaitForWakeSources(0);  // whatever the open left
  for (const char* key : {"k", "5", "\b"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(::write(master, key, 1), 1);
    WaitForWakeSources(10);
    int waiting = 0;
    ASSERT_EQ(ComRxCount(1, waiting), kComOk);
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(ComRead(1, 16), key);
  }

  ::close(master);
  ASSERT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  WaitForWakeSources(0);  // the carrier's change woke the door
  // Nothing is ready any more: a wait lasts (at least most of) its time. The
  // service thread may still wake the door once for the hang-up it saw; a
  // line left ready would end every wait at once.
  int endedEarly = 0;
  for (int i = 0; i < 4; ++i) {
    const auto start = std::chrono::steady_clock::now();
    WaitForWakeSources(0.3);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250)) ++endedEarly;
  }
  EXPECT_LE(endedEarly, 1);
}

// Times each thread of this process but the caller's has blocked.
std::map<std::string, long> OtherThreadsBlocked() {
  std::map<std::string, long> blocked;
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string tid = task.path().filename();
    if (tid == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) blocked[tid] = std::stol(line.substr(24));
  }
  return blocked;
}

// Once the door's wait reads the line, a key and its echo are the door's
// thread's alone: the line's service thread, which would wake for every key
// only to find it taken, is not woken at all.
TEST_F(StreamTest, KeysAndTheirEchoesWakeNoThreadButTheDoors) {
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(OpenLineTakenOver(master));
  auto typeAndEcho = [&](const std::string& key) {
    ASSERT_EQ(::write(master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    ASSERT_TRUE(WaitFor([] { return RxCount(1) > 0; }));
    ASSERT_EQ(ComRead(1, 16), key);
    ASSERT_EQ(ComWrite(1, key == "\b" ? "\b \b" : key), kComOk);
    EXPECT_EQ(ReadBytes(master, key == "\b" ? 3 : 1), key == "\b" ? "\b \b" : key);
  };

  const std::map<std::string, long> before = OtherThreadsBlocked();
  constexpr int kKeys = 40;
  for (int i = 0; i < kKeys; ++i) typeAndEcho(i % 2 == 0 ? "5" : "\b");
  long woken = 0;
  for (const auto& [tid, count] : OtherThreadsBlocked()) {
    const auto was = before.find(tid);
    woken += count - (was == before.end() ? 0 : was->second);
  }
  // Before, the service thread woke (and blocked again) once a key at least.
  EXPECT_LT(woken, kKeys / 4);
  ::close(master);
}

// The sysop's screen (the before-wait hook) is drawn after a caller's key
// once the line is quiet; a key already there when the door comes back to
// wait is served first, the screen drawn at the wait after it.
TEST_F(StreamTest, TheCallersNextKeyComesBeforeTheSysopsScreen) {
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(OpenLineTakenOver(master));
  int drawn = 0;
  SetBeforeWaitHook([&drawn] { ++drawn; });
  ASSERT_EQ(::write(master, "1", 1), 1);
  ASSERT_TRUE(WaitFor([] { return RxCount(1) == 1; }));  // a wait ended by the key
  ASSERT_EQ(ComRead(1, 16), "1");

  ASSERT_EQ(::write(master, "2", 1), 1);
  const int before = drawn;
  WaitForActivity(5);
  EXPECT_EQ(drawn, before) << "drawn while the caller's next key waited";
  EXPECT_EQ(ComRead(1, 16), "2");

  // Nothing more comes: the next wait draws it (one that a late wake from
  // the service thread, which saw the key too, ends at once may not).
  for (int i = 0; i < 20 && drawn == before; ++i) WaitForActivity(0.05);
  EXPECT_EQ(drawn, before + 1);
  SetBeforeWaitHook(nullptr);
  ::close(master);
}

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + i * 7 % 90);
  return text;
}

// Waits (without the door's wait) until the door's ring holds bytes the
// stalled line would not take.
bool LineFullWithBytesQueued() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Queued(1) <= 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A door sending its own output through a caller who stops reading mid-text
// (the pty fills, the ring holds the rest): once the caller reads again,
// the text arrives whole and in order, and the line's service thread was
// not woken to move it.
TEST_F(StreamTest, ATextTheDoorSendsItselfOutlastsAStalledLine) {
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(OpenLineTakenOver(master));
  const std::string text = Pattern(400000);
  std::string got;
  std::atomic<pid_t> readerTid{0};
  bool stalled = false;
  std::thread reader([&] {
    readerTid = ::gettid();
    got = ReadBytes(master, 5000);
    stalled = LineFullWithBytesQueued();
    got += ReadBytes(master, text.size() - got.size());
  });
  while (readerTid.load() == 0) std::this_thread::yield();
  const std::map<std::string, long> before = OtherThreadsBlocked();
  EXPECT_TRUE(SendAsTheDoor(1, text));
  long woken = 0;
  for (const auto& [tid, count] : OtherThreadsBlocked()) {
    if (tid == std::to_string(readerTid.load())) continue;
    const auto was = before.find(tid);
    woken += count - (was == before.end() ? 0 : was->second);
  }
  reader.join();
  EXPECT_TRUE(stalled);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  // Handed to the service thread, 400 KB through a pty took it hundreds of
  // passes, each a wake-up; a stray one for the take-over is allowed.
  EXPECT_LE(woken, 3);
  ::close(master);
}

// A door that stops sending itself with the line still full leaves the rest
// to the service thread: it goes out as the caller reads, with no wait of
// the door's; and the door's sending is refused where the line's room is
// not the descriptor's to show.
TEST_F(StreamTest, WhatTheDoorLeftQueuedGoesOutWithoutIt) {
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(OpenLineTakenOver(master));
  const std::string text = Pattern(kComRingSize);
  ASSERT_EQ(ComWriterSends(1, true), kComOk);
  // Nobody reads: the pty fills, then the ring.
  std::string written;
  while (written.size() < 2000000 && Queued(1) == 0) {
    const std::string piece = text.substr(0, 3000 + written.size() % 1000);
    ASSERT_EQ(ComWrite(1, piece), kComOk);
    written += piece;
  }
  ASSERT_GT(Queued(1), 0);
  ASSERT_EQ(ComWriterSends(1, false), kComOk);
  EXPECT_EQ(ReadBytes(master, written.size()), written);
  EXPECT_EQ(Queued(1), 0);
  ::close(master);
  ComResetForTests();

  ComSetUartFactory([](int, int) { return std::make_unique<FakeUart>(16); });
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  EXPECT_EQ(ComWriterSends(1, true), kComNoRoomWatch);
}

// The caller hangs up while the door, sending itself, waits for room: the
// wait ends, and the door finds the carrier gone (what is left of the text
// it would go on with is dropped, as a hung-up line drops it).
TEST_F(StreamTest, AHangUpWhileTheDoorWaitsForRoomEndsItsText) {
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(OpenLineTakenOver(master));
  std::thread caller([&] {
    if (LineFullWithBytesQueued()) ::close(master);
  });
  EXPECT_TRUE(SendAsTheDoor(1, Pattern(2000000)));
  caller.join();
  EXPECT_EQ(Dcd(1), 0);
  EXPECT_EQ(Queued(1), 0);
}

// Waits without the door's wait (which would look at the line itself) for
// the service thread to see the carrier go.
bool CarrierGoneWithoutWaiting() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Dcd(1) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A far end that goes while the door computes (no wait of its own watching
// the line) drops the carrier all the same, on every kind of stream, after
// the door's wait has taken the line's input over.
TEST_F(StreamTest, AFarEndGoingWhileTheDoorComputesDropsCarrier) {
  struct Case {
    const char* name;
    int in, out;  // the door's
    int far;      // the caller's end, to type on and then let go
    bool shutDown;
  };
  std::vector<Case> cases;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  cases.push_back({"pty", slave, slave, master, false});
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  cases.push_back({"socket shut for writing", pair[0], pair[0], pair[1], true});
  int keys[2], shown[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::pipe(shown), 0);
  cases.push_back({"pipes", keys[0], shown[1], keys[1], false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOn(c.in, c.out);
    ASSERT_EQ(::write(c.far, "x", 1), 1);
    ASSERT_TRUE(WaitFor([] { return RxCount(1) == 1; }));
    ASSERT_EQ(ComRead(1, 16), "x");
    ASSERT_EQ(Dcd(1), 1);
    if (c.shutDown)
      ::shutdown(c.far, SHUT_WR);
    else
      ::close(c.far);
    EXPECT_TRUE(CarrierGoneWithoutWaiting());
    ComResetForTests();
    if (c.shutDown) ::close(c.far);
  }
  ::close(shown[0]);
}

}  // namespace
}  // namespace hunchly::test
