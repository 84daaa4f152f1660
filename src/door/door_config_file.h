// The door configuration file, kept open after start-up has read its first
// four lines, for the game's option lines.
#pragma once

#include <string>

#include "drivers/dos/dos_file.h"

namespace hunchly {

// Opens `name` (replacing one still open) and returns it.
LineReader& OpenDoorConfigFile(const std::string& name);

// The open file; only between OpenDoorConfigFile and CloseDoorConfigFile.
LineReader& DoorConfigFile();
void CloseDoorConfigFile();

}  // namespace hunchly
