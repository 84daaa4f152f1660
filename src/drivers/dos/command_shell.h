// The command interpreter the sysop leaves to: $SHELL when it names a
// program, else the sysop's login shell, else /bin/sh, run interactively on
// the door's own terminal until the sysop leaves it.
#pragma once

#include <string>

namespace hunchly {

std::string CommandInterpreter();
// Runs it and waits. The shell's exit status, or -1 when it could not be
// started. Ctrl-C and Ctrl-\ typed in the shell are the shell's, not the
// door's, for as long as it runs.
int RunCommandInterpreter();

}  // namespace hunchly
