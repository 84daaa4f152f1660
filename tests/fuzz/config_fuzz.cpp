// libFuzzer target for start-up: the command line's option words and the
// door configuration file. The input's first line is the command line after
// the configuration file's name, the rest the file itself. Start-up either
// stops with its message or a run-time error, or gets as far as the reader
// of the drop file the configuration names. Inputs naming a file that exists
// are passed over: reading a real drop file would open a real port.
// The target moves into a folder of its own, so name corpus folders with
// absolute paths when running it by hand.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "door/door_config_file.h"
#include "door/door_session.h"
#include "door/start_up.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/serial/com_driver.h"

namespace {

using namespace hunchly;

std::string& RunFolder() {
  static std::string folder;
  return folder;
}

// Left where it is should the target crash, with the input's files in it.
void RemoveRunFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(RunFolder(), ignored);
}

// The door keeps its files in the current folder: one folder for the run,
// taken away when the run ends.
void EnterFolder() {
  static const bool entered = [] {
    char folder[] = "/tmp/hunchly-config-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) std::abort();
    RunFolder() = folder;
    std::atexit(RemoveRunFolder);
    return true;
  }();
  (void)entered;
}

bool KnownKind(const std::string& kind) {
  for (const char* k :
       {"PCB14", "PCB121", "PCB122", "DOORSYS", "RBBS", "WILDCAT", "DOOR32", "LOCAL"})
    if (kind == k) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterFolder();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string options(input.substr(0, end));
  const std::string config(end == std::string_view::npos ? std::string_view()
                                                         : input.substr(end + 1));
  const std::vector<std::string> lines = SplitLines(config);
  if (!lines.empty() && FileExists(lines[0])) return 0;
  ReplaceFileAtomically("door.cfg", config);

  ResetSession();
  ConReset();
  ComResetForTests();
  SetKeyboard(nullptr);
  SetView(nullptr);
  SetCommandTail("door.cfg " + options);
  bool stopped = false;
  try {
    OpenDoor();
  } catch (const StartupFailed&) {
    stopped = true;
  } catch (const RuntimeError&) {
    stopped = true;
  }
  CloseDoorConfigFile();
  // Without a drop file (or a sysop to log on locally) start-up cannot end
  // well; it must end in its own way, having looked at the kind words.
  if (!stopped || !KnownKind(Session().BbsType)) std::abort();
  return 0;
}
