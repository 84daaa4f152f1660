/*
 * Answers DOS-style file and date queries from the Linux side and transforms texts in place, byte
 * by byte. The functions keep no state of their own.
 */
#include "drivers/dos/dos_helpers.h"

#include <sys/stat.h>

#include <algorithm>

#include "drivers/clock.h"
#include "drivers/dos/dos_file.h"

namespace hunchly {

namespace {

// Scrambling constant of StrXorKey; changing it makes old scrambled texts
// unreadable.
constexpr unsigned char kXorConstant = 0x5A;

}  // namespace

int FindFirst(std::string_view path, int /*attribute*/) {
  const std::string resolved = ResolveDosName(path);
  struct stat st;
  if (!resolved.empty() && ::stat(resolved.c_str(), &st) == 0) return 0;
  const auto slash = resolved.find_last_of('/');
  // Without a slash there is no folder to test, so a missing name gives 2.
  if (slash != std::string::npos) {
    const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
  }
  return 2;
}

int DayOfWeek() {
  return TheClock().Now().weekday + 1;
}

int ShareInstalled() {
  return 0;
}

void SetShareRetry(int, int) {}

void StrXorByte(std::string& text, int mask) {
  const auto m = static_cast<unsigned char>(mask & 0xFF);
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ m);
}

// XOR undoes itself, so a second pass with the same key restores the text. Byte 0x41 with key byte
// 0x42 gives 0x59. An empty key must return early, or the modulo would divide by zero.
void StrXorKey(std::string& text, std::string_view key) {
  if (text.empty() || key.empty()) return;
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^
                                static_cast<unsigned char>(key[i % key.size()]) ^ kXorConstant);
}

void StrReverse(std::string& text) {
  std::reverse(text.begin(), text.end());
}

}  // namespace hunchly
