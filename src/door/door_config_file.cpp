/*
 * Shares one optional line reader, and so one reading position, between its callers.
 */
#include "door/door_config_file.h"

#include <optional>

namespace hunchly {

namespace {

std::optional<LineReader>& ConfigFile() {
  static std::optional<LineReader> file;
  return file;
}

}  // namespace

LineReader& OpenDoorConfigFile(const std::string& name) {
  // emplace destroys a reader still held, so references handed out earlier die here.
  return ConfigFile().emplace(name);
}

LineReader& DoorConfigFile() {
  return *ConfigFile();
}

void CloseDoorConfigFile() {
  ConfigFile().reset();
}

}  // namespace hunchly
