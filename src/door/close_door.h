// The one way the door ends after start-up: goodbye, drop-file write-back,
// port closed, SessionEnded thrown for main.
#pragma once

namespace hunchly {

[[noreturn]] void CloseDoor();

}  // namespace hunchly
