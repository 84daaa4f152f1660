// SIGHUP and the keyboard typeahead: the process-wide signals of input.
#pragma once

namespace hunchly {

// Set from the SIGHUP handler: the line has hung up, whatever DCD says.
void SignalHangup();
bool HangupSignalled();
void ClearHangupForTests();

// Moves keys waiting on the local keyboard into the typeahead buffer; run
// before every wait.
void DrainLocalKeyboard();
void ClearTypeAhead();
bool TypeAheadWaiting();

}  // namespace hunchly
