// The sysop's function keys while the door waits for input: the status
// flags handed back to the BBS, sending the caller back, and the shell.
#pragma once

#include <string>

namespace hunchly {

// `key` is an extended key text (byte 0, scan code); `lastActivity` is the
// running InputLine's inactivity clock, restarted after the shell.
void SysopKey(const std::string& key, int& lastActivity);

// A short word for the sysop alone, on the status window's free row.
void SysopNotice(const std::string& text);

}  // namespace hunchly
