// The sysop's terminal: a view that draws page 0 of video memory as
// code-page-437 glyphs in their colours, and the keyboard that reads the
// same terminal. Terminfo describes the terminal; the modes, the frames
// (frame_writer.h) and the decoding of keys (key_decoder.h) are the view's
// own, with no curses screen. Only cells are drawn; no byte the door was given
// ever reaches the terminal as it is, so nothing a caller sends can act on
// the sysop's terminal as a control sequence.
//
// Neither side waits. The view registers nothing with the wait point by
// itself (a test may open one without a wait point); InstallTerminalView
// does that for the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "drivers/console/local_devices.h"

namespace hunchly {

class TerminalView final : public ScreenView, public Keyboard {
 public:
  // nullptr when a descriptor is not a terminal, its type is unknown to
  // terminfo or it cannot address the cursor. `terminalType` nullptr means $TERM. The
  // descriptors stay the caller's; the view works on copies.
  static std::unique_ptr<TerminalView> Open(int inFd, int outFd,
                                            const char* terminalType = nullptr);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Draws only when the video generation moved since the last drawing (or
  // the terminal was resized or handed back). A terminal smaller than 80 x 25
  // shows the top left part that fits. A stop asked for by SIGTSTP is taken
  // here, between frames: the terminal handed back in its normal mode, the
  // process stopped, and once it is continued the door's modes again and the
  // whole screen drawn anew. A resize (SIGWINCH) is drawn whole after a clear.
  void Present(const VideoMemory& video) override;
  void Bell() override;
  // Normal terminal modes for the sysop's shell, then the door's again with
  // the whole screen drawn anew.
  void Suspend() override;
  void Resume() override;
  bool IsTerminal() const override { return true; }
  // One key text, or "" when no key is waiting; keys the PC keyboard has no
  // text for (Shift-F1, an unknown sequence) are passed over. The terminal's
  // bytes are UTF-8, so a typed "é" is cp437 82h.
  std::string Poll() override;
  // From now on Poll reads the terminal only when keys may be there: once a
  // read has found all there was, not again until NoteSysopKeysMayWait()
  // (the wait point saw the terminal readable).
  // Saves a poll() of the terminal at every pass of a key loop, the caller's
  // keys among them. InstallTerminalView sets this up.
  void PollOnlyWhenKeysMayWait();

  struct State;  // the terminal's side, kept out of this header

 private:
  explicit TerminalView(std::unique_ptr<State> state);
  static void Draw(State& s, const VideoMemory& video);
  std::unique_ptr<State> state_;
};

// Opens the view on the descriptors, makes it View() and LocalKeyboard(),
// adds the input to the wake sources (a wait that finds it readable lets the
// keyboard look) and draws at every wait. False, with the null devices left
// in place, when there is no terminal to open.
bool InstallTerminalView(int inFd, int outFd);

// The sysop's terminal may hold keys: the active view's next Poll reads it.
// Async-signal-safe.
void NoteSysopKeysMayWait();

// What the installed view does at every wait: draws the screen, or lets the
// terminal go once it has been lost. A caller that puts a hook of its own
// in front hands back to this one.
void TerminalViewBeforeWait();

// For a SIGHUP handler, where the terminal is the sysop's alone (the caller
// is on a line of its own): the terminal has gone. At the door's next wait
// the view lets it go (the null view and keyboard take over, nothing more is
// written to it) and the hook runs; until then what is drawn there is lost
// (EIO) and harms nothing. Async-signal-safe.
void NoteTerminalLost();
void SetTerminalLostHook(std::function<void()> hook);

// Hands the terminal back for good (the program ends); safe to call twice
// and with no view open. The view draws and reads nothing afterwards.
void RestoreTerminalForExit();

// For a signal handler: puts back the terminal modes saved before the view
// opened and leaves the alternate screen with attributes reset and the
// cursor shown, using only tcsetattr and write. Does nothing when the
// terminal is not in the door's hands.
void EmergencyRestoreTerminal();

}  // namespace hunchly
