// The side console against a client end it holds through socketpairs and the
// node's real socket: what is sent, what is taken, and when a client goes.
#include "drivers/console/side_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/console/console.h"
#include "drivers/console/video_memory.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

using namespace std::string_literals;

// The two ends of a connection without a listening socket. Only the sysop's end is closed here:
// the door's end is handed to Attach, and from then on it is the console that closes it.
struct Pair {
  int door = -1, sysop = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      door = fds[0];
      sysop = fds[1];
    }
  }
  ~Pair() {
    if (sysop >= 0) ::close(sysop);
  }
  void CloseSysop() {
    ::close(sysop);
    // Marks the end as closed, so that the destructor does not close the same number again when
    // another descriptor may already have it.
    sysop = -1;
  }
};

// Everything the door has sent so far, a bounded wait for the first bytes.
std::vector<SideMessage> Received(int fd, bool* ended = nullptr) {
  SideFrameReader reader;
  std::vector<SideMessage> got;
  pollfd p{fd, POLLIN, 0};
  // With nothing sent, this gives up after one second and returns an empty list, so a test that
  // expects silence takes that long.
  if (::poll(&p, 1, 1000) <= 0) return got;
  char buffer[8192];
  for (;;) {
    // After the first wait the socket is only drained. Zero bytes mean that the other side has
    // closed, which is what `ended` reports; a negative result means that there is nothing more
    // for now.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 && ended != nullptr) *ended = true;
    if (n <= 0) break;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  while (auto m = reader.Next()) got.push_back(*m);
  EXPECT_FALSE(reader.Broken());
  return got;
}

VideoMemory Screen() {
  VideoMemory video;
  BlankVideo(video);
  // One cell in the first corner and one in the last, with a cursor away from both, so that a
  // shifted row or column shows in the comparison.
  StoreCell(video, CellOffset(0, 0, 0), {'H', 0x1E});
  StoreCell(video, CellOffset(0, 24, 79), {'z', 0x70});
  SetHardwareCursor(video, 0, 3, 4);
  return video;
}

TEST(SideConsoleTest, AnAttachGetsTheWholeScreenThenOnlyWhatChanged) {
  // With -1 there is no socket to listen on, and clients come in through Attach alone. The second
  // argument is the node number that the messages name.
  SideConsole console(-1, 3);
  VideoMemory video = Screen();
  console.Present(video);  // nobody attached: nothing to do
  Pair pair;
  ASSERT_TRUE(console.Attach(pair.door));
  console.Present(video);
  std::vector<SideMessage> got = Received(pair.sysop);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, SideFrame::kHello);
  SideScreen copy;
  // ApplyToScreen reports which rows a message changed; the first picture must cover all of them.
  int first = 0, count = 0;
  ASSERT_TRUE(ApplyToScreen(copy, got[1], first, count));
  EXPECT_EQ(count, kScreenRows);
  EXPECT_TRUE(std::memcmp(copy.cells.data(), video.bytes.data(), kSideScreenBytes) == 0);
  ASSERT_TRUE(ApplyToScreen(copy, got[2], first, count));
  EXPECT_EQ(copy.cursorRow, 3);
  EXPECT_EQ(copy.cursorColumn, 4);

  // A key echoed on row 7: that row and the cursor, nothing else.
  StoreCell(video, CellOffset(0, 7, 10), {'5', 0x0B});
  // Rows 7 and 8 lie side by side, so they travel as one frame: a byte for the first row, then the
  // cells of both.
  StoreCell(video, CellOffset(0, 8, 0), {'x', 0x07});
  SetHardwareCursor(video, 0, 7, 11);
  console.Present(video);
  got = Received(pair.sysop);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, SideFrame::kRows);
  EXPECT_EQ(got[0].payload.size(), 1 + 2 * kSideRowBytes);  // rows 7 and 8 in one frame
  EXPECT_EQ(got[0].payload[0], 7);
  // The cursor payload is row 7, column 11 (0x0b) and 1 for visible.
  EXPECT_EQ(got[1].payload, "\x07\x0b\x01"s);

  // The same picture again must send nothing, not even the cursor.
  console.Present(video);
  EXPECT_TRUE(Received(pair.sysop).empty());
}

TEST(SideConsoleTest, KeysArriveAsKeyTextsInAnyPieces) {
  SideConsole console(-1);
  Pair pair;
  ASSERT_TRUE(console.Attach(pair.door));
  EXPECT_EQ(console.Poll(), "");
  EXPECT_FALSE(console.LastKeyFromClient());
  // The length is given as 2 because the zero byte is part of the data. It opens an extended key,
  // which cannot be handed out before its second byte is there.
  ASSERT_EQ(::write(pair.sysop, "7\0", 2), 2);  // "7", then half of F3
  EXPECT_EQ(console.Poll(), "7");
  EXPECT_TRUE(console.LastKeyFromClient());
  EXPECT_EQ(console.Poll(), "");
  // These bytes finish F3 and bring Enter in the same read, so Enter has to wait in the console
  // for the next Poll.
  ASSERT_EQ(::write(pair.sysop, "\x3d\r", 2), 2);
  EXPECT_EQ(console.Poll(), "\0\x3d"s);
  EXPECT_EQ(console.Poll(), "\r");
  EXPECT_EQ(console.Poll(), "");
}

TEST(SideConsoleTest, ASecondClientIsToldAndTheFirstKeepsItsSeat) {
  SideConsole console(-1, 4);
  Pair first, second;
  ASSERT_TRUE(console.Attach(first.door));
  EXPECT_FALSE(console.Attach(second.door));
  bool ended = false;
  // The refused client must be able to read the reason before its connection ends, hence the check
  // for both the message and the close.
  const std::vector<SideMessage> got = Received(second.sysop, &ended);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, SideFrame::kRefused);
  EXPECT_NE(got[0].payload.find("Node 4 is already being watched"), std::string::npos);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(console.Attached());
  EXPECT_EQ(console.ClientFd(), first.door);
}

TEST(SideConsoleTest, AfterADetachTheNextClientGetsTheWholeScreen) {
  SideConsole console(-1);
  const VideoMemory video = Screen();
  // Several rounds on one console show that nothing is left over from the client before. A kept
  // zero byte, for example, would pair with the zero byte of the next round, and Poll would return
  // a key instead of an empty text.
  for (int attach = 0; attach < 3; ++attach) {
    SCOPED_TRACE(attach);
    Pair pair;
    ASSERT_TRUE(console.Attach(pair.door));
    console.Present(video);
    const std::vector<SideMessage> got = Received(pair.sysop);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].type, SideFrame::kHello);
    EXPECT_EQ(got[1].payload.size(), 1 + kSideScreenBytes);
    // Gone after half a key: the half key goes with it.
    ASSERT_EQ(::write(pair.sysop, "\0", 1), 1);
    pair.CloseSysop();
    // It is this Poll that notices the closed connection and frees the seat.
    EXPECT_EQ(console.Poll(), "");
    EXPECT_FALSE(console.Attached());
  }
}

TEST(SideConsoleTest, AClientThatStopsReadingIsDroppedAndTheDoorGoesOn) {
  // A whole screen is 25 rows of 80 two-byte cells, 4000 bytes, so five unsent pictures (20000
  // bytes) are already past this limit of 16384.
  constexpr std::size_t kLimit = 16 * 1024;
  SideConsole console(-1, 0, kLimit);
  Pair pair;
  // Small kernel buffers take in little of the unread output, so it soon piles up in the console,
  // where the limit applies.
  const int small = 4096;
  ::setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(pair.sysop, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(console.Attach(pair.door));
  VideoMemory video = Screen();
  int frames = 0;
  // The character moves on with every frame, since an unchanged picture would send nothing. One
  // changed cell is enough to have its whole row sent.
  for (; frames < 1000 && console.Attached(); ++frames) {
    // Every row changes: a whole screen per frame, which nobody reads.
    for (int row = 0; row < kScreenRows; ++row)
      StoreCell(video, CellOffset(0, row, 0), {static_cast<std::uint8_t>('a' + frames % 26), 7});
    console.Present(video);
  }
  EXPECT_FALSE(console.Attached());
  EXPECT_LT(frames, 100);  // dropped once the limit was passed, not later
  // The seat is free again.
  Pair next;
  EXPECT_TRUE(console.Attach(next.door));
}

// The node's socket in a runtime folder of the test's own.
class NodeSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) saved_ = old;
    // An empty variable is not the same as an unset one, so this flag, not the saved text, decides
    // what TearDown puts back.
    hadRuntime_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // The console is stopped while the variable still names the test's folder; dir_ itself is
    // removed later, with the fixture.
    StopSideConsole();
    if (hadRuntime_)
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::string Folder() const { return dir_.path() + "/hunchly"; }

  static int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most one byte less than its size is copied, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Returns -1 when nobody answers at the path; otherwise the caller owns the descriptor and
    // closes it.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  test::TempDir dir_;
  std::string saved_;
  bool hadRuntime_ = false;
};

TEST_F(NodeSocketTest, ThePrivateSocketIsWatchedAndGoneAtTheEnd) {
  // The folder does not exist yet: starting creates it as well as the socket, and both must be
  // open to their owner alone.
  ASSERT_TRUE(StartSideConsole(7)) << SideConsoleProblem();
  const std::string path = Folder() + "/node7.sock";
  EXPECT_EQ(SideConsoleSocketPath(7), path);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const int sysop = Connect(path);
  ASSERT_GE(sysop, 0);
  // The key is written before the door has taken the connection; it waits in the socket until
  // then.
  ASSERT_EQ(::write(sysop, "\0\x44", 2), 2);  // F10
  std::string key;
  // Polling the keyboard also takes in a waiting client, so the key may need several rounds. The
  // poll() on the client's own end serves as a pause of up to 10 ms.
  for (int tries = 0; tries < 100 && key.empty(); ++tries) {
    pollfd p{sysop, POLLIN, 0};
    ::poll(&p, 1, 10);  // the door's side has had time to see the connect
    key = LocalKeyboard().Poll();
  }
  EXPECT_EQ(key, "\0\x44"s);
  EXPECT_TRUE(LastKeyFromSideConsole());
  View().Present(Video());
  std::vector<SideMessage> got = Received(sysop);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].type, SideFrame::kHello);

  SideConsoleNotice("The shell needs the sysop's own terminal.");
  got = Received(sysop);
  // The earlier frames were read above, so the notice must be the only message now.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, SideFrame::kNotice);

  // TearDown stops the console once more, so a second stop has to do no harm.
  StopSideConsole();
  bool ended = false;
  Received(sysop, &ended);
  EXPECT_TRUE(ended);
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
  EXPECT_FALSE(LastKeyFromSideConsole());
  ::close(sysop);
}

int BoundAt(const std::string& path, bool listening) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  // A socket that is bound but not listening leaves its file behind when it is closed, with nobody
  // to answer there: the state after a door has died.
  if (listening) ::listen(fd, 1);
  return fd;
}

TEST_F(NodeSocketTest, WhatStandsInTheSocketsPlace) {
  struct Case {
    const char* name;
    int (*place)(const std::string& path);  // a descriptor to close after, or -1
    bool starts;
    mode_t left;  // the file type found there when the door did not start
  };
  const Case cases[] = {
      {"a socket whose door died",
       [](const std::string& path) {
         ::close(BoundAt(path, false));
         return -1;
       },
       true, 0},
      {"a door that still listens", [](const std::string& path) { return BoundAt(path, true); },
       false, S_IFSOCK},
      {"a file of someone's",
       [](const std::string& path) {
         ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
         return -1;
       },
       false, S_IFREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::mkdir(Folder().c_str(), 0700);
    const std::string path = Folder() + "/node8.sock";
    const int keep = c.place(path);
    // Only the dead socket may be replaced. A listening door or an ordinary file stays where it
    // is, and the start fails with a problem text.
    ASSERT_EQ(StartSideConsole(8), c.starts) << SideConsoleProblem();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (c.starts) {
      const int sysop = Connect(path);
      EXPECT_GE(sysop, 0);
      // Poll takes in the client and Present then sends it the hello, which proves that the new
      // socket works.
      LocalKeyboard().Poll();
      View().Present(Video());
      const std::vector<SideMessage> got = Received(sysop);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0].type, SideFrame::kHello);
      ::close(sysop);
    } else {
      EXPECT_EQ(st.st_mode & S_IFMT, c.left);
      EXPECT_FALSE(SideConsoleProblem().empty());
    }
    StopSideConsole();
    if (keep >= 0) {
      // The live one was left alone: it still takes a connection.
      const int probe = Connect(path);
      EXPECT_GE(probe, 0);
      if (probe >= 0) ::close(probe);
      ::close(keep);
    }
    ::unlink(path.c_str());
  }
}

TEST_F(NodeSocketTest, AnUnsafeRuntimeFolderIsPassedOverForTheOneInTmp) {
  const std::string elsewhere = dir_.path() + "/elsewhere";
  struct Case {
    const char* name;
    // Returns the result of the last system call as text, "0" when the folder was set up as the
    // case wants it.
    std::string (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a link to a private folder",
       [](const std::string& folder, const std::string& target) {
         ::mkdir(target.c_str(), 0700);
         return std::to_string(::symlink(target.c_str(), folder.c_str()));
       }},
      {"a folder others may enter",
       [](const std::string& folder, const std::string&) {
         ::mkdir(folder.c_str(), 0700);
         // The mode is set by chmod because the umask could take bits away from the one given to
         // mkdir.
         return std::to_string(::chmod(folder.c_str(), 0755));
       }},
  };
  // The fallback folder lies outside the test's own, so this number must not belong to a node
  // running on the machine.
  constexpr int kNode = 9901;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.make(Folder(), elsewhere), "0");
    ASSERT_TRUE(StartSideConsole(kNode)) << SideConsoleProblem();
    const std::string fallback = SideConsoleSocketPathIn(FallbackSideConsoleDirectory(), kNode);
    struct stat st {};
    EXPECT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_NE(::lstat((Folder() + "/node9901.sock").c_str(), &st), 0);
    // The socket must not have been created through the link in the folder it points to either.
    EXPECT_NE(::lstat((elsewhere + "/node9901.sock").c_str(), &st), 0);
    StopSideConsole();
    // Of the two calls that follow, unlink removes the link and rmdir the real folder; the one
    // that does not fit the case fails without effect.
    EXPECT_NE(::lstat(fallback.c_str(), &st), 0);
    ::unlink(Folder().c_str());
    ::rmdir(Folder().c_str());
  }
}

// Only the door's own user, or root, may watch. Run as root, a child that
// becomes another user is the stranger.
TEST(SideConsolePeerTest, AStrangerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  // Folder and socket are opened to everyone, so that the refusal comes from the console's own
  // check of the user and not from file permissions.
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.path() + "/node.sock";
  const int listening = BoundAt(path, true);
  ::chmod(path.c_str(), 0777);
  // Poll looks for a client on every pass and would hang in a blocking accept while none is
  // waiting.
  ASSERT_EQ(::fcntl(listening, F_SETFL, O_NONBLOCK), 0);
  SideConsole console(listening, 5);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user has changed, the process may no longer change its group.
    // The exit codes 2, 3 and 4 tell which step failed in the child.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
    char buffer[256];
    std::string got;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    ::_exit(got.size() > 3 && got[0] == 'E' && got.find("own user") != std::string::npos ? 0 : 4);
  }
  int status = 0;
  // The parent has to keep polling while the child waits for its answer, so the child is checked
  // with WNOHANG instead of a blocking wait.
  for (int tries = 0; tries < 500; ++tries) {
    pollfd p{listening, POLLIN, 0};
    ::poll(&p, 1, 10);
    console.Poll();
    if (::waitpid(child, &status, WNOHANG) == child) break;
  }
  EXPECT_FALSE(console.Attached());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace hunchly
