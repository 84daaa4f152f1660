// Opening the caller's serial port once at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "door/door_session.h"

namespace hunchly {

// Settles which line carries the caller, from the option words and the
// drop file, into `Line` (and `LineName`): a word of the command line wins
// over what the drop file names; a line named by either has a caller on it,
// so the session is remote even when the file called it local, at
// `fileSpeed` (38400 when the file gave none). A session the file calls
// local with no line named is a caller on the door's standard streams.
void ChooseCallerLine(DoorSession& session, std::int32_t fileSpeed);

// Whether the chosen line is the door's own standard input and output.
bool CallerOnStandardStreams(const DoorSession& session);

void OpenComm(const std::string& irqOption, const std::string& addressOption);

// Sends what start-up queued for the caller (its cleared screen) from the
// door's own thread, then starts the line's service thread, which OpenComm
// left for now. A thread the system will not start fails the start-up as a
// port that did not open.
void SendStartupOutput();

// The start-up's end for a port that did not open (ComOpen's `status`).
[[noreturn]] void CommOpenFailed(int status);

}  // namespace hunchly
