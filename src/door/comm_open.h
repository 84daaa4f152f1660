// Opening the caller's serial port once at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "door/door_session.h"

namespace hunchly {

// Settles which device carries the caller, from the option words and the
// drop file, into `PortDevice`: PORT= or an option word wins over what the
// drop file names; a line named by either (standard I/O, a socket, a TCP
// connection) has a caller on it, so the session is remote even when the
// file called it local, at `fileSpeed` (38400 when the file gave none). UTF-8
// is a prefix to the device ("utf8:-"), as the Com driver takes it.
void ChooseCallerLine(DoorSession& session, std::int32_t fileSpeed);

// Whether the chosen line is the door's own standard input and output.
bool CallerOnStandardStreams(const DoorSession& session);

void OpenComm(const std::string& irqOption, const std::string& addressOption);

}  // namespace hunchly
