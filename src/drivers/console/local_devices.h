// The sysop's terminal as the door sees it: a view that shows video memory
// and a keyboard that yields key texts. Both are null devices until main
// installs the terminal (or a test installs its fakes), so no code asks
// whether there is a terminal.
#pragma once

#include <memory>
#include <string>

#include "drivers/console/console.h"

namespace hunchly {

class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // Draws what changed in page 0 and puts the cursor where video memory has it.
  virtual void Present(const VideoMemory& video) = 0;
  virtual void Bell() = 0;
  // Hands the terminal back in its normal mode (sysop's shell, program end)
  // and takes it again.
  virtual void Suspend() {}
  virtual void Resume() {}
  // True for the view on the door's own terminal, where a shell can run.
  virtual bool IsTerminal() const { return false; }
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key without waiting: "" when none, one byte, or byte 0 and the PC
  // scan code for an extended key (F10 is "\0\x44").
  virtual std::string Poll() = 0;
};

ScreenView& View();
Keyboard& LocalKeyboard();
// False while the keyboard is the null one: nobody sits at the console.
bool HasLocalKeyboard();
// Shared, so that one device can be both the view and the keyboard (the
// terminal, the side console) and a test may keep its fake.
void SetView(std::shared_ptr<ScreenView> view);        // nullptr: the null view
void SetKeyboard(std::shared_ptr<Keyboard> keyboard);  // nullptr: no keys

}  // namespace hunchly
