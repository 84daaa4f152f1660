#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/serial/com_fixture.h"

extern char** environ;

namespace hunchly::test {
namespace {

using CleanupTest = ComTest;

struct Registers {
  std::uint16_t divisor;
  std::uint8_t lcr, mcr, ier;
};

void Preset(FakeUart& uart, const Registers& r) {
  uart.SetRegisters(r.divisor, r.lcr, r.mcr, r.ier);
}

void ExpectRegisters(const FakeUart& uart, const Registers& r, const char* what) {
  EXPECT_EQ(uart.DivisorLatch(), r.divisor) << what;
  EXPECT_EQ(uart.Lcr(), r.lcr) << what;
  EXPECT_EQ(uart.Mcr(), r.mcr) << what;
  EXPECT_EQ(uart.Ier(), r.ier) << what;
}

const std::vector<Registers> kBefore = {
    {0x0030, 0x1B, 0x01, 0x00},  // 2400 7E2-ish, DTR only, no interrupts
    {0x0001, 0x03, 0x00, 0x05},
    {0x0900, 0x47, 0x13, 0x0A},  // break bit set, loop-back bit set
};

TEST_F(CleanupTest, CloseWritesEverySavedRegisterBack) {
  for (const Registers& r : kBefore) {
    std::shared_ptr<FakeUart> uart = Uart(0x3F8);
    Preset(*uart, r);
    ASSERT_EQ(ComOpen(1, 19200, 2, 1, 7), kComOk);
    ASSERT_EQ(ComWrite(1, "bye"), kComOk);
    ASSERT_EQ(ComClose(1), kComOk);
    ExpectRegisters(*uart, r, "after close");
    int waiting = 0;
    EXPECT_EQ(ComRxCount(1, waiting), kComNotOpen);
  }
}

TEST_F(CleanupTest, CleanupPutsBackEveryOpenedPortAndFreesBothSlots) {
  std::shared_ptr<FakeUart> one = Uart(0x3F8), two = Uart(0x2F8);
  Preset(*one, kBefore[0]);
  Preset(*two, kBefore[1]);
  ASSERT_EQ(ComOpen(1, 9600, 0, 1, 8), kComOk);
  ASSERT_EQ(ComOpen(2, -384, 2, 1, 7), kComOk);
  ASSERT_EQ(ComWrite(2, "queued"), kComOk);

  ComCleanup();
  ExpectRegisters(*one, kBefore[0], "port 1");
  ExpectRegisters(*two, kBefore[1], "port 2");
  // Both slots free: two other port numbers get them.
  EXPECT_EQ(ComCtsFlowOn(3), kComOk);
  EXPECT_EQ(ComCtsFlowOn(4), kComOk);

  const long writes = one->WriteCount() + two->WriteCount();
  ComCleanup();  // second run: nothing left to do
  EXPECT_EQ(one->WriteCount() + two->WriteCount(), writes);
}

TEST_F(CleanupTest, ReleaseIsRefusedWhileOpenAndFreesTheSlotAfterClose) {
  OpenPort1();
  ASSERT_EQ(ComCtsFlowOn(2), kComOk);
  EXPECT_EQ(ComRelease(1), kComStillOpen);
  EXPECT_EQ(ComCtsFlowOn(3), kComNoSlot);
  ASSERT_EQ(ComClose(1), kComOk);
  ASSERT_EQ(ComRelease(1), kComOk);
  EXPECT_EQ(ComCtsFlowOn(3), kComOk);
}

// The clean-up on the ways a door ends is seen from outside: a child run of
// this test program opens a pty line (which the stream device puts in raw
// mode) and then ends; afterwards the pty must have its settings back. The
// child's part runs before any test, from a test environment, and is no
// test itself.
constexpr const char* kChildPty = "HUNCHLY_SERIAL_CHILD_PTY";
constexpr const char* kChildMode = "HUNCHLY_SERIAL_CHILD_MODE";
constexpr int kReadyFd = 3;  // the child's own output goes to /dev/null

extern "C" void CleanupThenExit(int) {
  ComCleanup();
  ::_exit(0);
}

[[noreturn]] void OpenThePtyAndEnd(const char* pty, const std::string& mode) {
  ComResetForTests();
  ComSetPortDevice(1, pty);
  if (ComOpen(1, 9600, 0, 1, 8) != kComOk) std::_Exit(3);
  if (ComWrite(1, "up") != kComOk) std::_Exit(4);
  // Out of the ring and handed to the line, so the clean-up's flush is what
  // gets it to the pty.
  if (!WaitFor([] { return Queued(1) == 0; })) std::_Exit(5);
  if (mode == "signal") {
    struct sigaction sa = {};
    sa.sa_handler = CleanupThenExit;
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  [[maybe_unused]] ssize_t n = ::write(kReadyFd, "R", 1);
  char go;
  n = ::read(STDIN_FILENO, &go, 1);  // the parent's go, or its SIGTERM
  std::exit(0);                      // the exit processing runs the clean-up
}

class CleanupChild : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* pty = std::getenv(kChildPty);
    const char* mode = std::getenv(kChildMode);
    if (pty != nullptr && mode != nullptr) OpenThePtyAndEnd(pty, mode);
  }
};

[[maybe_unused]] ::testing::Environment* const kCleanupChild =
    ::testing::AddGlobalTestEnvironment(new CleanupChild);

struct ChildRun {
  pid_t pid = -1;
  int toChild = -1, fromChild = -1;
};

ChildRun SpawnChild(const std::string& pty, const std::string& mode) {
  int in[2], out[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], kReadyFd);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env = {std::string(kChildPty) + "=" + pty,
                                  std::string(kChildMode) + "=" + mode};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A filter that selects a test, since the environment runs only then.
  std::string self = "/proc/self/exe", filter = "--gtest_filter=*CleanupOnExit.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  ChildRun run;
  EXPECT_EQ(::posix_spawn(&run.pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  run.toChild = in[1];
  run.fromChild = out[0];
  return run;
}

class CleanupOnExit : public ::testing::TestWithParam<const char*> {};

TEST_P(CleanupOnExit, PutsThePtyBackAsItWas) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  ChildRun child = SpawnChild(name, GetParam());
  char ready = 0;
  ASSERT_EQ(::read(child.fromChild, &ready, 1), 1);
  ASSERT_EQ(ready, 'R');
  termios during;
  ASSERT_EQ(::tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "the open puts the line in raw mode";

  if (std::string(GetParam()) == "signal")
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
  else
    ASSERT_EQ(::write(child.toChild, "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  termios after;
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  std::string seen(16, '\0');
  pollfd p = {master, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  const ssize_t n = ::read(master, seen.data(), seen.size());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(seen.substr(0, 2), "up");
  ::close(child.toChild);
  ::close(child.fromChild);
  ::close(master);
  ::close(slave);
}

INSTANTIATE_TEST_SUITE_P(Ways, CleanupOnExit, ::testing::Values("exit", "signal"));

}  // namespace
}  // namespace hunchly::test
