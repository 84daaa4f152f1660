// The sysop terminal's modes from before ncurses took it, and the bytes that
// undo what ncurses set up on the screen, held where a signal handler can
// use them. The termios calls of the console live in this file alone.
#pragma once

#include <string_view>

namespace hunchly {

// Saves the modes of both descriptors (the same terminal, as a rule).
void SaveTerminalModes(int inFd, int outFd);

// Sets what the emergency restore writes (cut to a fixed buffer) and arms it;
// Disarm when the terminal has been handed back in an orderly way.
void ArmEmergencyRestore(std::string_view resetBytes);
void DisarmEmergencyRestore();

}  // namespace hunchly
