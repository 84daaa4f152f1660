// libFuzzer target for the colour-code and macro scanner: texts printed
// through PrintCoded and measured through StripCodes, in a local session on
// the null view, a test clock and a keyboard that answers every prompt a
// macro (@MORE@, @WAIT@) may raise. A prompt that would wait for ever makes
// the clock throw, which the fuzzer reports.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen_layout.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/wait_point.h"
#include "support/queued_keyboard.h"

namespace {

using namespace hunchly;

void Setup(std::uint8_t flags, std::size_t prompts) {
  ResetSession();
  ConReset();
  ClearTypeAhead();
  ResetTimeLimits();
  ClearHangupForTests();
  auto clock = std::make_shared<TestClock>(CivilTime{2026, 12, 20, 23, 59, 30});
  clock->SetWaitLimit(10000);
  SetClock(clock);
  auto keyboard = std::make_unique<QueuedKeyboard>();
  keyboard->Type(std::string(prompts, '\r'));
  SetKeyboard(std::move(keyboard));
  SetView(nullptr);
  SetPendingKeysCheck(nullptr);
  SetBeforeWaitHook(nullptr);

  DoorSession& s = Session();
  const bool high = (flags & 1) != 0;
  s.HighStatusBar = high ? 1 : 0;
  DefineKitWindows(high);
  if ((flags & 2) == 0) ConAnsiOff(kCallerWindow);
  s.ConsoleWindow = kCallerWindow;
  SetKitDefaults(s);
  s.LineSpeed = 1;
  s.GraphicsMode = (flags & 4) ? 1 : 0;
  s.ForeColor = 7;
  s.UserName = "JOHN Q SMITH";
  s.FirstName = "JOHN";
  s.City = "Springfield, IL";
  s.BoardName = "Test BBS";
  s.DoorName = "Hunchly1";
  s.NodeNumber = 2;
  StartSessionClock(45);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Each prompt takes one key, and a macro needs two "@": the text is
  // scanned four times (the two measures run a macro's action as well).
  Setup(data[0], 2 * text.size() + 1);
  StripCodes(text);
  CenterNext(text);
  PrintLine(text, data[0] & 8 ? 1 : 0, 1, data[0] >> 4);
  PrintCoded(text);
  SetKeyboard(nullptr);
  SetClock(nullptr);
  return 0;
}
