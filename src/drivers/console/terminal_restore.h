// The sysop terminal's modes from before the door took it, the door's own
// modes, and the bytes that undo what the door set up on the screen, held
// where a signal handler can use them. The termios calls of the console live
// in this file alone.
#pragma once

#include <string_view>

namespace hunchly {

// Saves the modes of both descriptors (the same terminal, as a rule).
void SaveTerminalModes(int inFd, int outFd);

// The door's modes on the saved descriptors, made from the saved ones: keys
// as they are typed (no line editing, no echo, Ctrl-C, Ctrl-Z, Ctrl-S and
// Enter's carriage return reach the door as keys), output without a line
// feed turned into a new line, and reads that return at once with what is
// waiting. False when the terminal refused them.
bool TakeDoorModes();

// Exactly the saved modes back, once what was written has gone out.
void PutSavedModesBack();

// Sets what the emergency restore writes (cut to a fixed buffer) and arms it;
// Disarm when the terminal has been handed back in an orderly way.
void ArmEmergencyRestore(std::string_view resetBytes);
void DisarmEmergencyRestore();

}  // namespace hunchly
