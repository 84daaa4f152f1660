/*
 * Checks the shared keyboard and view that the console code reaches through LocalKeyboard() and
 * View(), and the queued keyboard that stands in for typing. Devices are handed over as owning
 * pointers, and a null pointer brings back a device that gives no keys and ignores the bell. As
 * these devices outlast a single test, the fixture clears them after each one.
 */
#include "drivers/console/local_devices.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/console/console.h"
#include "support/queued_keyboard.h"

namespace hunchly {
namespace {

using namespace std::string_literals;

class CountingView final : public ScreenView {
 public:
  explicit CountingView(int& bells) : bells_(bells) {}
  void Present(const VideoMemory&) override {}
  void Bell() override { ++bells_; }

 private:
  int& bells_;
};

class LocalDevices : public ::testing::Test {
 protected:
  void SetUp() override { ConReset(); }
  void TearDown() override {
    SetView(nullptr);
    SetKeyboard(nullptr);
    ConReset();
  }
};

TEST_F(LocalDevices, NullDevicesUntilSetAndOnceCleared) {
  EXPECT_EQ(LocalKeyboard().Poll(), "");
  View().Bell();
  auto keyboard = std::make_unique<QueuedKeyboard>();
  keyboard->Type("a");
  SetKeyboard(std::move(keyboard));
  EXPECT_EQ(LocalKeyboard().Poll(), "a");
  SetKeyboard(nullptr);
  EXPECT_EQ(LocalKeyboard().Poll(), "");
}

TEST_F(LocalDevices, QueuedKeyboardHandsOutKeysInOrder) {
  QueuedKeyboard keyboard;
  EXPECT_TRUE(keyboard.Empty());
  keyboard.Type("ab");
  // TypeKey queues both bytes as one key, where Type makes a key of each character.
  keyboard.TypeKey("\0\x44"s);
  keyboard.Type("\r");
  EXPECT_FALSE(keyboard.Empty());
  EXPECT_EQ(keyboard.Poll(), "a");
  EXPECT_EQ(keyboard.Poll(), "b");
  EXPECT_EQ(keyboard.Poll(), "\0\x44"s);
  EXPECT_EQ(keyboard.Poll(), "\r");
  EXPECT_TRUE(keyboard.Empty());
  EXPECT_EQ(keyboard.Poll(), "");
  keyboard.Type("c");
  EXPECT_EQ(keyboard.Poll(), "c");
}

TEST_F(LocalDevices, BelRingsTheViewsBellUnlessSilent) {
  int bells = 0;
  SetView(std::make_unique<CountingView>(bells));
  ASSERT_EQ(ConDefineWindow(1, 0, 1, 1, 25, 80), 0);
  struct Case {
    BeepMode mode;
    int bells;
  };
  for (const Case& c :
       {Case{BeepMode::kTones, 2}, Case{BeepMode::kBiosBell, 2}, Case{BeepMode::kSilent, 0}}) {
    bells = 0;
    ConSetBeepMode(c.mode);
    // The text holds two BEL characters, so an audible mode rings twice and the silent one not at
    // all.
    ASSERT_EQ(ConWrite(1, "a\ab\a"), 0);
    EXPECT_EQ(bells, c.bells);
  }
}

}  // namespace
}  // namespace hunchly
