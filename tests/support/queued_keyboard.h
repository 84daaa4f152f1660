// A keyboard that hands out keys a test has queued, for the tests and fuzz
// targets that play the sysop at the console.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "drivers/console/local_devices.h"

namespace hunchly {

class QueuedKeyboard final : public Keyboard {
 public:
  std::string Poll() override {
    if (Empty()) return {};
    std::string key = std::move(keys_[next_++]);
    // Start over once everything typed has been taken, so a long test does
    // not keep every key it ever typed.
    if (Empty()) {
      keys_.clear();
      next_ = 0;
    }
    return key;
  }
  // Each byte one key.
  void Type(const std::string& keys) {
    for (const char c : keys) keys_.emplace_back(1, c);
  }
  // One key text as it is.
  void TypeKey(const std::string& key) { keys_.push_back(key); }
  bool Empty() const { return next_ >= keys_.size(); }

 private:
  std::vector<std::string> keys_;
  std::size_t next_ = 0;
};

}  // namespace hunchly
