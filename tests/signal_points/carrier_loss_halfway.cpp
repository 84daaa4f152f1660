// The real door, with SIGTERM raised while the carrier-loss sequence is
// halfway through making the session local: a BBS's signal landing at the
// one moment the session's own fields disagree about whether the drop file
// is still owed.
#include <signal.h>

#include "door/hangup.h"

namespace {

void RaiseTerminate(hunchly::SignalTestPoint point) {
  if (point == hunchly::SignalTestPoint::kCarrierLossHalfway) ::raise(SIGTERM);
}

[[maybe_unused]] const bool installed = (hunchly::SetSignalTestHook(RaiseTerminate), true);

}  // namespace
