/*
 * Keeps the process's current view and keyboard in one static object, made on first use. The
 * getters fall back to its null members while no device is set, so callers get a usable reference
 * either way.
 */
#include "drivers/console/local_devices.h"

namespace hunchly {

namespace {

class NullView final : public ScreenView {
 public:
  void Present(const VideoMemory&) override {}
  void Bell() override {}
};

class NullKeyboard final : public Keyboard {
 public:
  std::string Poll() override { return {}; }
};

struct Devices {
  NullView nullView;
  NullKeyboard nullKeyboard;
  std::shared_ptr<ScreenView> view;
  std::shared_ptr<Keyboard> keyboard;
};

Devices& Installed() {
  static Devices devices;
  return devices;
}

}  // namespace

ScreenView& View() {
  Devices& d = Installed();
  return d.view ? *d.view : static_cast<ScreenView&>(d.nullView);
}

Keyboard& LocalKeyboard() {
  Devices& d = Installed();
  return d.keyboard ? *d.keyboard : static_cast<Keyboard&>(d.nullKeyboard);
}

bool HasLocalKeyboard() {
  return Installed().keyboard != nullptr;
}

// Letting go of the old pointer may destroy that device, so a reference taken from View() earlier
// must not be used afterwards.
void SetView(std::shared_ptr<ScreenView> view) {
  Installed().view = std::move(view);
}

void SetKeyboard(std::shared_ptr<Keyboard> keyboard) {
  Installed().keyboard = std::move(keyboard);
}

}  // namespace hunchly
