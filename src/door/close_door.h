// The one way the door ends after start-up: goodbye, drop-file write-back,
// port closed, SessionEnded thrown for main.
#pragma once

namespace hunchly {

[[noreturn]] void CloseDoor();

// Whether the goodbye pauses its three seconds between the dots (it does
// unless a program that measures the kit turns them off).
void SetClosingPauses(bool on);

}  // namespace hunchly
