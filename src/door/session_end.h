// How the door ends once start-up has succeeded: CloseDoor finishes its
// sequence and throws SessionEnded, which only main catches.
#pragma once

namespace hunchly {

struct SessionEnded {};

}  // namespace hunchly
