// Input from both keyboards, the carrier watch and the one timed wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hunchly {

int CarrierPresent();
int RemoteKeyCount();
std::string RemoteReadKey();
std::string RemoteKey();
void PauseSeconds(int seconds);
void InputLine(std::string_view prompt, int lineEnds, int maxLength, int color);
void EchoKey(const std::string& key);
void EraseLastChar(std::string& text);
// One local key without waiting; `gotKey` is 1 when there was one.
std::string PollLocalKey(int& gotKey);
std::string PollLocalKey();

// The local keyboard's typeahead: keys typed while nobody reads wait here.
// DrainLocalKeyboard moves what the terminal holds into it (run before every
// wait, so the terminal does not report ready for ever); keys past the limit
// are taken off the terminal all the same, dropped and counted.
inline constexpr std::size_t kTypeAheadLimit = 4096;
void DrainLocalKeyboard();
void ClearTypeAhead();
bool TypeAheadWaiting();
std::size_t TypeAheadCount();
std::uint64_t TypeAheadDropped();

}  // namespace hunchly
