// The line kinds Linux BBSes hand their doors, named as the door's start-up
// names them and driven through the Com driver as the door drives them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "drivers/serial/com_fixture.h"
#include "drivers/serial/uart_for_path.h"
#include "support/test_support.h"

namespace hunchly::test {
namespace {

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";

// Whatever else is there within a short while: nothing, when a line must
// not have sent more.
std::string ReadMore(int fd) {
  std::string got;
  char buf[256];
  pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, 100) == 1) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

void SendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

std::string TakeAll(int port, std::size_t n) {
  std::string got;
  WaitFor([&] {
    got += ComRead(port, 1024);
    return got.size() >= n;
  });
  return got;
}

// A loopback listener on a port the kernel picks.
struct Listener {
  explicit Listener(int family = AF_INET) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t size;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      size = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *a;
    }
    ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
         ::listen(fd, 4) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  int Accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
  int fd = -1;
  int port = 0;
  bool ok = false;
};

// A connected TCP pair on loopback: the door's end and the far end.
void TcpPair(int& door, int& far) {
  Listener l;
  ASSERT_TRUE(l.ok);
  door = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(l.port));
  ASSERT_EQ(::connect(door, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  far = l.Accept();
  ASSERT_GE(far, 0);
}

// A close that resets the connection instead of ending it.
void Reset(int fd) {
  const linger now = {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
}

bool IsNoUart(const std::string& line) {
  const std::optional<CallerLine> parsed = ParseDeviceText(line);
  return !parsed || OpenUartDevice(*parsed)->Read(kUartLsr) == 0xFF;
}

class BbsLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComResetForTests();
    previous_ = ::signal(SIGPIPE, SIG_DFL);  // a write to a gone peer must not end us
  }
  void TearDown() override {
    ComResetForTests();
    ::signal(SIGPIPE, previous_);
  }
  int Open(const std::string& line) {
    ComSetPortLine(1, ParseDeviceText(line));
    const int status = ComOpen(1, -1152, 0, 1, 8);
    if (status == kComOk) ComCtsFlowOn(1);
    return status;
  }
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(BbsLineTest, AnInheritedSocketSpeaksTelnet) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int flags = ::fcntl(sv[0], F_GETFL);
  ASSERT_EQ(Open("socket:" + std::to_string(sv[0])), kComOk);
  EXPECT_EQ(Dcd(1), 1);
  EXPECT_EQ(ReadBytes(sv[1], kOffers.size()), kOffers);

  SendAll(sv[1],
          "\xff\xfd\x01"
          "42\r\n"
          "\xff\xfb\x1f");  // DO ECHO, Enter, WILL NAWS
  EXPECT_EQ(TakeAll(1, 3), "42\r");
  EXPECT_EQ(ReadBytes(sv[1], 3), "\xff\xfe\x1f");  // DONT NAWS
  ASSERT_EQ(ComWrite(1, "\xff\r\n"), kComOk);
  EXPECT_EQ(ReadBytes(sv[1], 4), "\xff\xff\r\n");

  ASSERT_EQ(ComClose(1), kComOk);
  ComResetForTests();
  EXPECT_EQ(::fcntl(sv[0], F_GETFL), flags);  // still open, as the BBS left it
  ::close(sv[0]);
  ::close(sv[1]);
}

// The caller's client goes: ended or reset, on either kind of line.
TEST_F(BbsLineTest, CarrierDropsWhenTheFarEndGoes) {
  struct Case {
    const char* name;
    bool telnet;
    bool reset;
  };
  for (const Case c : {Case{"telnet, closed", true, false}, Case{"telnet, reset", true, true},
                       Case{"tcp, closed", false, false}, Case{"tcp, reset", false, true}}) {
    ComResetForTests();
    int door = -1, far = -1;
    Listener bbs;
    ASSERT_TRUE(bbs.ok);
    if (c.telnet) {
      TcpPair(door, far);
      ASSERT_EQ(Open("socket:" + std::to_string(door)), kComOk) << c.name;
    } else {
      ASSERT_EQ(Open("tcp:127.0.0.1:" + std::to_string(bbs.port)), kComOk) << c.name;
      far = bbs.Accept();
    }
    ASSERT_GE(far, 0);
    ASSERT_EQ(ComWrite(1, "hello"), kComOk);
    EXPECT_EQ(ReadBytes(far, (c.telnet ? kOffers.size() : 0) + 5).substr(c.telnet ? 9 : 0), "hello")
        << c.name;
    ASSERT_EQ(Dcd(1), 1) << c.name;
    if (c.reset)
      Reset(far);
    else
      ::close(far);
    EXPECT_TRUE(WaitFor([] { return Dcd(1) == 0; })) << c.name;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ComWrite(1, "anyone?"), kComOk);
    EXPECT_TRUE(WaitFor([] { return Queued(1) == 0; })) << c.name;
    ComResetForTests();
    if (door >= 0) ::close(door);
  }
}

TEST_F(BbsLineTest, WhatIsNoCallerSocketIsNoUart) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  Listener listening;
  ASSERT_TRUE(listening.ok);
  for (const std::string& line :
       {"socket:" + std::to_string(pipeFds[0]), "socket:" + std::to_string(listening.fd),
        std::string("socket:"), std::string("socket:abc"), std::string("socket:-1"),
        std::string("socket: 7"), std::string("socket:7x"), std::string("socket:99999"),
        std::string("socket:99999999999999999999")})
    EXPECT_TRUE(IsNoUart(line)) << line;
  EXPECT_EQ(Open("socket:" + std::to_string(pipeFds[0])), kComNoUart);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(BbsLineTest, ATcpPortIsARawLine) {
  Listener bbs;
  ASSERT_TRUE(bbs.ok);
  ASSERT_EQ(Open("tcp:127.0.0.1:" + std::to_string(bbs.port)), kComOk);
  const int far = bbs.Accept();
  ASSERT_GE(far, 0);
  // No telnet either way: IAC is a byte like any other.
  SendAll(far, "\xff\xfd\x01k\r\n");
  EXPECT_EQ(TakeAll(1, 6), "\xff\xfd\x01k\r\n");
  ASSERT_EQ(ComWrite(1, "\xff\r"), kComOk);
  EXPECT_EQ(ReadBytes(far, 2), "\xff\r");
  EXPECT_EQ(ReadMore(far), "");
  ::close(far);
}

// IRQ= and ADDR= beside PORT= move the port; the line named outright is
// still the one line, connected once.
TEST_F(BbsLineTest, AMovedPortKeepsItsNamedLine) {
  Listener bbs;
  ASSERT_TRUE(bbs.ok);
  ComSetPortLine(1, TcpLine("127.0.0.1:" + std::to_string(bbs.port)));
  ASSERT_EQ(ComSetAddress(1, 0x2E8, 5), kComOk);
  ASSERT_EQ(ComOpen(1, -1152, 0, 1, 8), kComOk);
  const int far = bbs.Accept();
  ASSERT_GE(far, 0);
  pollfd p = {bbs.fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0);  // no second connection waiting
  ASSERT_EQ(ComWrite(1, "one"), kComOk);
  EXPECT_EQ(ReadBytes(far, 3), "one");
  ::close(far);
}

TEST_F(BbsLineTest, ATcpPortByNameAndInBrackets) {
  Listener v4;
  ASSERT_TRUE(v4.ok);
  ASSERT_EQ(Open("tcp:localhost:" + std::to_string(v4.port)), kComOk);
  const int far = v4.Accept();
  EXPECT_GE(far, 0);
  if (far >= 0) ::close(far);
  ComResetForTests();

  Listener v6(AF_INET6);
  if (!v6.ok) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_EQ(Open("tcp:[::1]:" + std::to_string(v6.port)), kComOk);
  const int far6 = v6.Accept();
  EXPECT_GE(far6, 0);
  if (far6 >= 0) ::close(far6);
}

TEST_F(BbsLineTest, NoTcpLineWithoutAListener) {
  int closedPort = 0;
  {
    Listener gone;
    ASSERT_TRUE(gone.ok);
    closedPort = gone.port;
  }
  EXPECT_EQ(Open("tcp:127.0.0.1:" + std::to_string(closedPort)), kComNoUart);
  for (const char* line :
       {"tcp:", "tcp:127.0.0.1", "tcp:127.0.0.1:", "tcp:127.0.0.1:0", "tcp:127.0.0.1:65536",
        "tcp:127.0.0.1:80x", "tcp::23", "tcp:[]:23", "tcp:no-such-host.invalid:23"})
    EXPECT_TRUE(IsNoUart(line)) << line;
}

TEST_F(BbsLineTest, Utf8OnATelnetLine) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(Open("utf8:socket:" + std::to_string(sv[0])), kComOk);
  EXPECT_EQ(ReadBytes(sv[1], kOffers.size()), kOffers);
  ASSERT_EQ(ComWrite(1, "\x1b[1m\xc9\xcd\xbb\xff"), kComOk);
  const std::string shown = "\x1b[1m╔═╗\u00a0";
  EXPECT_EQ(ReadBytes(sv[1], shown.size()), shown);
  // An é in two reads; IAC IAC is byte 255, which is no UTF-8.
  SendAll(sv[1], "caf\xc3");
  EXPECT_EQ(TakeAll(1, 3), "caf");
  SendAll(sv[1], "\xa9\xff\xff!");
  EXPECT_EQ(TakeAll(1, 2), "\x82!");
  ::close(sv[1]);
  EXPECT_TRUE(WaitFor([] { return Dcd(1) == 0; }));
  ComResetForTests();
  ::close(sv[0]);
}

TEST_F(BbsLineTest, Utf8OnATcpLine) {
  Listener bbs;
  ASSERT_TRUE(bbs.ok);
  ASSERT_EQ(Open("utf8:tcp:127.0.0.1:" + std::to_string(bbs.port)), kComOk);
  const int far = bbs.Accept();
  ASSERT_GE(far, 0);
  ASSERT_EQ(ComWrite(1, "\xb0\x82"), kComOk);
  EXPECT_EQ(ReadBytes(far, 5), "░é");
  SendAll(far, "ñ\xe2\x82\xac.");  // € is not in the code page
  EXPECT_EQ(TakeAll(1, 2), "\xa4.");
  ::close(far);
}

// Everything until the far end closes (or 10 s pass without a byte).
std::string ReadToEnd(int fd) {
  std::string got;
  char buf[8192];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// A CR that ends one batch for the line goes out as CR NUL, so a CR LF cut
// there arrives as CR NUL LF: the same on the caller's screen.
std::string AsShown(std::string line) {
  const std::string cut("\r\0\n", 3);
  for (std::size_t at; (at = line.find(cut)) != std::string::npos;) line.erase(at + 1, 1);
  return line;
}

// More than every buffer holds, through a socket that takes little at a
// time, queued for the service thread line by line or sent by the door
// itself as one screenful: the translated and escaped bytes arrive whole
// and in order.
TEST_F(BbsLineTest, BulkOutputThroughTheLayersArrivesWhole) {
  struct Case {
    const char* prefix;
    std::string pattern, onLine;
  };
  const Case cases[] = {
      {"socket:", "ab\xff\r\n", "ab\xff\xff\r\n"},
      {"utf8:socket:",
       "\xc4\xb3\xff"
       "x\r\n",
       "─│\u00a0x\r\n"},
  };
  for (const bool doorSends : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(doorSends ? "sent by the door" : "queued");
      ComResetForTests();
      int sv[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      const int small = 4096;
      ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      ASSERT_EQ(Open(c.prefix + std::to_string(sv[0])), kComOk);
      constexpr int kRepeats = 40000;
      std::string got;
      std::thread reader([&] { got = ReadToEnd(sv[1]); });
      bool queuedAll = true;
      if (doorSends) {
        std::string screenful;
        for (int i = 0; i < kRepeats; ++i) screenful += c.pattern;
        queuedAll = SendAsTheDoor(1, screenful);
      }
      for (int i = 0; i < kRepeats && queuedAll && !doorSends; ++i)
        queuedAll = WaitFor([&] {
                      return Queued(1) + static_cast<int>(c.pattern.size()) <= kComRingSize;
                    }) &&
                    ComWrite(1, c.pattern) == kComOk;
      EXPECT_TRUE(WaitFor([] { return Queued(1) == 0; }));
      ComResetForTests();  // what the device still holds goes out
      ::close(sv[0]);
      reader.join();
      EXPECT_TRUE(queuedAll) << c.prefix;
      std::string want = kOffers;
      for (int i = 0; i < kRepeats; ++i) want += c.onLine;
      got = AsShown(got);
      EXPECT_EQ(got.size(), want.size()) << c.prefix;
      EXPECT_TRUE(got == want)
          << c.prefix << ": first difference at "
          << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
      ::close(sv[1]);
    }
}

// Standard input and output as the BBS hands them over: the descriptors 0
// and 1 are swapped for the test's own while the line is open, so nothing
// may be printed in between; what was seen is checked afterwards.
class StandardStreams {
 public:
  StandardStreams(int in, int out) : savedIn_(::dup(0)), savedOut_(::dup(1)) {
    std::fflush(stdout);
    ::dup2(in, 0);
    ::dup2(out, 1);
  }
  ~StandardStreams() {
    ::dup2(savedIn_, 0);
    ::dup2(savedOut_, 1);
    ::close(savedIn_);
    ::close(savedOut_);
  }

 private:
  int savedIn_, savedOut_;
};

TEST_F(BbsLineTest, StandardStreamsOnATerminalAreRawWhileOpen) {
  for (const std::string line : {"-", "utf8:-"}) {
    ComResetForTests();
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{}, during{}, after{};
    ::tcgetattr(slave, &before);
    int status = -1, dcdDuring = -1, dcdAfter = -1;
    std::string typed, shown;
    {
      StandardStreams swap(slave, slave);
      status = Open(line);
      ::tcgetattr(slave, &during);
      ComWrite(1, "\xdb\n");
      shown = ReadBytes(master, line == "-" ? 2 : 4);
      (void)::write(master, "\x82x\x03", 3);
      typed = TakeAll(1, line == "-" ? 3 : 2);
      dcdDuring = Dcd(1);
      ComClose(1);
      ::tcgetattr(slave, &after);
      // Opened again, for the caller to hang up: EIO from the slave.
      ComOpen(1, -1152, 0, 1, 8);
      ::close(master);
      WaitFor([] { return Dcd(1) == 0; });
      dcdAfter = Dcd(1);
      ComResetForTests();
    }
    ASSERT_EQ(status, kComOk) << line;
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG)) << line;
    EXPECT_FALSE(during.c_oflag & OPOST) << line;  // the LF is not made CR LF
    EXPECT_EQ(shown, line == "-" ? "\xdb\n" : "█\n") << line;
    // The ^C is a key, not a signal; é typed on a code page terminal is
    // no UTF-8, so it drops out of the translated line.
    EXPECT_EQ(typed, line == "-" ? "\x82x\x03" : "x\x03") << line;
    EXPECT_EQ(dcdDuring, 1) << line;
    EXPECT_EQ(dcdAfter, 0) << line;
    EXPECT_EQ(after.c_lflag, before.c_lflag) << line;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << line;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << line;
    ::close(slave);
  }
}

TEST_F(BbsLineTest, StandardStreamsOnPipesAreLeftAsTheyWere) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(::pipe2(toDoor, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromDoor, O_CLOEXEC), 0);
  const int inFlags = ::fcntl(toDoor[0], F_GETFL), outFlags = ::fcntl(fromDoor[1], F_GETFL);
  int status = -1, dcdAtEnd = -1, inAfter = -1, outAfter = -1;
  std::string shown, typed;
  {
    StandardStreams swap(toDoor[0], fromDoor[1]);
    status = Open("-");
    ComWrite(1, "\xff\r\n");
    shown = ReadBytes(fromDoor[0], 3);
    (void)::write(toDoor[1], "\xff\xfd\x01", 3);
    ::close(toDoor[1]);  // end of input
    typed = TakeAll(1, 3);
    WaitFor([] { return Dcd(1) == 0; });
    dcdAtEnd = Dcd(1);
    ComClose(1);
    inAfter = ::fcntl(0, F_GETFL);
    outAfter = ::fcntl(1, F_GETFL);
    ComResetForTests();
  }
  ASSERT_EQ(status, kComOk);
  EXPECT_EQ(shown, "\xff\r\n");
  EXPECT_EQ(typed, "\xff\xfd\x01");  // no telnet on standard input
  EXPECT_EQ(dcdAtEnd, 0);
  EXPECT_EQ(inAfter, inFlags);
  EXPECT_EQ(outAfter, outFlags);
  for (int fd : {toDoor[0], fromDoor[0], fromDoor[1]}) ::close(fd);
}

}  // namespace
}  // namespace hunchly::test
