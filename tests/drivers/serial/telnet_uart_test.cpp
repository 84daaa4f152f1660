/*
 * Puts a TelnetUart on one end of a Unix socketpair and plays the Telnet client at the other,
 * checking what the door reads as keys and what goes out on the line. TelnetClient runs the
 * device's service passes in the test's own thread, so results can be read without sleeping. Its
 * constructor opens the device and sets the opening offers aside; after that, Send feeds client
 * bytes in and Transmit feeds door bytes out. Two tables hold most of the translation cases, and
 * the remaining tests cover negotiation state, a compressed stream, descriptor ownership and
 * socket recognition.
 */
#include "drivers/serial/telnet_uart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace hunchly {
namespace {

const std::string kIac = "\xff";
// Compared as one string, so the order of the three offers counts as well as their content.
const std::string kOffers =
    "\xff\xfb\x01"   // WILL ECHO
    "\xff\xfb\x03"   // WILL SUPPRESS-GO-AHEAD
    "\xff\xfd\x03";  // DO SUPPRESS-GO-AHEAD

// The brace list makes exactly three chars, so option 0 (kBinary) stays in the string as a NUL
// byte instead of ending it.
std::string Cmd(int a, int b) {
  return std::string{static_cast<char>(0xff), static_cast<char>(a), static_cast<char>(b)};
}
std::string Do(int option) {
  return Cmd(0xfd, option);
}
std::string Dont(int option) {
  return Cmd(0xfe, option);
}
std::string Will(int option) {
  return Cmd(0xfb, option);
}
std::string Wont(int option) {
  return Cmd(0xfc, option);
}
// The body goes in unescaped: a 255 within it must already be doubled by the caller, as the window
// size row with \xff\xff does.
std::string Sub(int option, const std::string& body) {
  return "\xff\xfa" + std::string(1, static_cast<char>(option)) + body + "\xff\xf0";
}

constexpr int kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kEnviron = 39;

// A TelnetUart on one end of a socketpair, driven here as the service
// thread would drive it; the test is the client at the other end.
class TelnetClient {
 public:
  // The first line control write brings out the offers. Draining them into offers_ here means a
  // later Received() holds only what the test itself provoked.
  TelnetClient() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    uart_ = std::make_unique<TelnetUart>(sv_[0]);
    uart_->Write(kUartLcr, 0x03);  // the open's line settings
    keys_ += Pump();
    offers_ = Received();
  }
  // The device goes first because its destructor may still send leftover bytes on sv_[0], which it
  // only borrows; closing that descriptor is left to this class.
  ~TelnetClient() {
    uart_.reset();
    ::close(sv_[0]);
    if (sv_[1] >= 0) ::close(sv_[1]);
  }

  // Nothing reads while send() runs, so the bytes must fit the socket's buffer or the test would
  // block.
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(sv_[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    keys_ += Pump();
  }
  // The door's bytes through the transmit register, in one pass.
  void Transmit(const std::string& bytes) {
    for (const char c : bytes) uart_->Write(kUartData, static_cast<std::uint8_t>(c));
    keys_ += Pump();
  }
  // Everything the device sent since the last call.
  std::string Received() {
    std::string got;
    char buf[4096];
    ssize_t n;
    // MSG_DONTWAIT ends the loop with -1 once the socket is empty. No waiting is needed, since
    // Pump has already run in this thread.
    while ((n = ::recv(sv_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  // Empties keys_ as it returns it, so each check sees only the keys that came since the last one.
  std::string TakeKeys() { return std::exchange(keys_, std::string()); }
  const std::string& offers() const { return offers_; }
  TelnetUart& uart() { return *uart_; }
  int DoorFd() const { return sv_[0]; }
  void Hangup() {
    ::close(sv_[1]);
    sv_[1] = -1;
  }

 private:
  // Service passes until the device has read all the client sent (a unix
  // socket holds what send() gave it at once, so each Send is its own read).
  std::string Pump() {
    std::string keys;
    int waiting = 0;
    // At least one pass runs even with no input waiting, which is what moves Transmit's output.
    // The bound stops the loop if the device leaves bytes unread.
    for (int round = 0; round < 100; ++round) {
      pollfd fds[2];
      // The zero timeout makes poll() fill in revents and return at once, so a pass never blocks
      // the test.
      const int n = uart_->WaitFds(fds, 2);
      ::poll(fds, static_cast<nfds_t>(n), 0);
      uart_->AfterWait(fds, n);
      while (uart_->Read(kUartLsr) & kLsrDataReady)
        keys += static_cast<char>(uart_->Read(kUartData));
      uart_->EndPass();
      // Looks at the device's end, after EndPass, so the pass that read the last byte is complete
      // before the loop stops.
      if (::ioctl(sv_[0], FIONREAD, &waiting) != 0 || waiting == 0) break;
    }
    return keys;
  }

  int sv_[2] = {-1, -1};
  std::unique_ptr<TelnetUart> uart_;
  std::string keys_, offers_;
};

TEST(TelnetUart, OffersEchoAndSuppressGoAheadWhenOpened) {
  TelnetClient client;
  EXPECT_EQ(client.offers(), kOffers);
  client.uart().Write(kUartLcr, 0x03);  // a second open asks nothing again
  // An empty batch still runs a service pass, giving a repeated offer the chance to show up.
  client.Transmit("");
  EXPECT_EQ(client.Received(), "");
}

// The answer leaves out the opening offers, which the TelnetClient constructor has already taken.
struct Incoming {
  const char* name;
  std::string fromClient;
  std::string keys;
  std::string answer;
};

// Strings with an embedded NUL need an explicit length, or they would end there. In "\r\r\n" the
// first CR is followed by neither LF nor NUL and stands alone, while the second absorbs the LF,
// giving two CRs. The rows use kIac when they are built, so it must stay defined above them.
const Incoming kIncoming[] = {
    {"plain keys", "42\r\n", "42\r", ""},
    {"Enter as CR NUL", std::string("a\r\0b", 4), "a\rb", ""},
    {"Enter as CR LF, twice", "\r\n\r\n", "\r\r", ""},
    {"a bare CR stays", "\r\r\n", "\r\r", ""},
    {"LF alone is a key", "\n", "\n", ""},
    {"IAC IAC is byte 255", "x\xff\xffy", "x\xffy", ""},
    {"our offers accepted", Do(kEcho) + "1" + Do(kSga) + Will(kSga) + "2", "12", ""},
    {"our offers refused", Dont(kEcho) + Wont(kSga) + Dont(kSga), "", ""},
    {"client echo refused", Will(kEcho), "", Dont(kEcho)},
    {"window size and terminal type refused",
     Will(kNaws) + Will(kTtype) + Do(kTtype) + Do(kEnviron), "",
     Dont(kNaws) + Dont(kTtype) + Wont(kTtype) + Wont(kEnviron)},
    {"binary accepted both ways", Will(kBinary) + Do(kBinary), "", Do(kBinary) + Will(kBinary)},
    {"sub-negotiations ignored",
     "a" + Sub(kNaws, std::string("\0\x50\0\x18", 4)) + "b" +
         Sub(kTtype, std::string("\0ANSI", 5)) + "c",
     "abc", ""},
    {"IAC IAC inside a sub-negotiation", Sub(kNaws, std::string("\0\xff\xff\0\x18", 5)) + "k", "k",
     ""},
    {"commands ignored", "<" + kIac + "\xf1" + kIac + "\xf9" + kIac + "\xf6>", "<>", ""},
    {"CR, then a command, then LF", "\r" + kIac + "\xf1\n", "\r", ""},
};

TEST(TelnetUart, ClientBytesWholeAndSplitAnywhere) {
  for (const Incoming& c : kIncoming) {
    {
      TelnetClient client;
      client.Send(c.fromClient);
      EXPECT_EQ(client.TakeKeys(), c.keys) << c.name;
      EXPECT_EQ(client.Received(), c.answer) << c.name;
    }
    // Each cut gets a new client, because option state and a half-read command would carry over.
    // "42\r\n" is cut after bytes 1, 2 and 3; the last cut parts CR from LF, and the LF must still
    // vanish.
    for (std::size_t cut = 1; cut < c.fromClient.size(); ++cut) {
      TelnetClient client;
      client.Send(c.fromClient.substr(0, cut));
      client.Send(c.fromClient.substr(cut));
      EXPECT_EQ(client.TakeKeys(), c.keys) << c.name << " cut at " << cut;
      EXPECT_EQ(client.Received(), c.answer) << c.name << " cut at " << cut;
    }
    TelnetClient client;
    for (const char byte : c.fromClient) client.Send(std::string(1, byte));
    EXPECT_EQ(client.TakeKeys(), c.keys) << c.name << " byte by byte";
    EXPECT_EQ(client.Received(), c.answer) << c.name << " byte by byte";
  }
}

// An answer is given once: a request repeated after it was granted, or
// the client's own answer to ours, gets nothing back.
TEST(TelnetUart, NegotiationDoesNotGoRoundInCircles) {
  TelnetClient client;
  client.Send(Do(kBinary));
  EXPECT_EQ(client.Received(), Will(kBinary));
  // DO ECHO and both SGA replies answer offers made at the opening, so they are not new requests;
  // only the repeated DO BINARY is one already granted.
  client.Send(Do(kBinary) + Do(kEcho) + Do(kEcho) + Will(kSga) + Will(kSga));
  EXPECT_EQ(client.Received(), "");
  client.Send(Dont(kBinary));
  EXPECT_EQ(client.Received(), Wont(kBinary));
  client.Send(Wont(kBinary) + Dont(kBinary));
  EXPECT_EQ(client.Received(), "");
}

// libtelnet inflates what follows IAC SB COMPRESS2 IAC SE whether or not
// that was agreed; we never agree to it, so such a client's bytes can no
// longer be read as keys.
TEST(TelnetUart, ACompressedStreamNeverAgreedToEndsTheLine) {
  TelnetClient client;
  client.Send("ok" + Sub(86, "") +
              "\x78\x9c"
              "garbage");
  // Keys ahead of the compression marker still count; only what follows it is lost.
  EXPECT_EQ(client.TakeKeys(), "ok");
  EXPECT_FALSE(client.uart().FarEndOpen());
  client.Send("more");
  EXPECT_EQ(client.TakeKeys(), "");
}

struct Outgoing {
  const char* name;
  std::string fromDoor;
  std::string onLine;
};

TEST(TelnetUart, DoorBytesInLineForm) {
  // Some literals are split because an escape takes in the digits after it: "\xffb" would be one
  // hex number and "\034" one octal character. "12\r34" is five bytes and goes out as six, with a
  // NUL after the CR.
  const Outgoing kText[] = {
      {"text and colours", "\x1b[1;33mHi\r\n", "\x1b[1;33mHi\r\n"},
      {"byte 255 doubled",
       "a\xff"
       "b\xff",
       "a\xff\xff"
       "b\xff\xff"},
      {"a bare CR gets its NUL", "12\r34",
       std::string("12\r\0"
                   "34",
                   6)},
      {"a CR that ends the batch", "x\r", std::string("x\r\0", 3)},
      {"code page 437 unchanged", "\xc9\xcd\xbb", "\xc9\xcd\xbb"},
  };
  for (const Outgoing& c : kText) {
    TelnetClient client;
    client.Transmit(c.fromDoor);
    EXPECT_EQ(client.Received(), c.onLine) << c.name;
  }
}

TEST(TelnetUart, InBinaryACrNeedsNoNul) {
  TelnetClient client;
  client.Send(Do(kBinary));
  ASSERT_EQ(client.Received(), Will(kBinary));
  // Binary lifts only the CR rule. The 255 is still doubled, so six bytes go out as seven; after
  // DONT BINARY a bare CR gets its NUL again.
  client.Transmit("12\r34\xff");
  EXPECT_EQ(client.Received(), "12\r34\xff\xff");
  client.Send(Dont(kBinary));
  ASSERT_EQ(client.Received(), Wont(kBinary));
  client.Transmit("\r!");
  EXPECT_EQ(client.Received(), std::string("\r\0!", 3));
}

// The descriptor stays the BBS's: open when the device is gone, with the
// flags it had.
TEST(TelnetUart, TheBbsSocketIsBorrowed) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int before = ::fcntl(sv[0], F_GETFL);
  {
    TelnetUart uart(sv[0]);
    uart.Write(kUartLcr, 0x03);
    uart.Write(kUartData, 'x');
    uart.EndPass();
    uart.PutBack();
    // Checked here after PutBack and again after destruction, so neither step may leave the flags
    // changed.
    EXPECT_EQ(::fcntl(sv[0], F_GETFL), before);
  }
  EXPECT_EQ(::fcntl(sv[0], F_GETFL), before);
  // Sending from the device's former end shows that the descriptor is still open and usable.
  EXPECT_EQ(::send(sv[0], "y", 1, MSG_NOSIGNAL), 1);
  char got[16];
  const ssize_t n = ::recv(sv[1], got, sizeof got, 0);
  // Nine bytes of offers plus "xy" make eleven, within the buffer's 16. The max() turns a failed
  // recv's -1 into an empty string rather than a huge length.
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), kOffers + "xy");
  ::close(sv[0]);
  ::close(sv[1]);
}

// Bytes the THR took just before the end still go out in line form.
TEST(TelnetUart, WhatIsLeftAtTheEndIsStillEscaped) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  {
    TelnetUart uart(sv[0]);
    // No line control write and no EndPass here: no offers are expected, and the destructor alone
    // must send the bytes. 255 and CR become four bytes, the final CR getting its NUL.
    for (const char c : std::string("\xff\r")) uart.Write(kUartData, static_cast<std::uint8_t>(c));
  }
  char got[16];
  const ssize_t n = ::recv(sv[1], got, sizeof got, MSG_DONTWAIT);
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            std::string("\xff\xff\r\0", 4));
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST(TelnetUart, WhatIsNoCallerSocketIsTold) {
  int sv[2], pipeFds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const int datagram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Listening without a bind lets the system choose a free port, so the test cannot clash with one
  // in use.
  ASSERT_EQ(::listen(listening, 1), 0);
  EXPECT_TRUE(IsCallerSocket(sv[0]));
  EXPECT_FALSE(IsCallerSocket(pipeFds[0]));
  EXPECT_FALSE(IsCallerSocket(datagram));
  EXPECT_FALSE(IsCallerSocket(listening));
  EXPECT_FALSE(IsCallerSocket(-1));
  for (int fd : {sv[0], sv[1], pipeFds[0], pipeFds[1], datagram, listening}) ::close(fd);
  // Nothing was opened since the close, so the old number still refers to no descriptor.
  EXPECT_FALSE(IsCallerSocket(sv[0]));  // closed
}

}  // namespace
}  // namespace hunchly
