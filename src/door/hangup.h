// SIGHUP: the line's hang-up as a signal.
#pragma once

namespace hunchly {

// Set from the SIGHUP handler: the line has hung up, whatever DCD says.
void SignalHangup();
bool HangupSignalled();
void ClearHangupForTests();

}  // namespace hunchly
