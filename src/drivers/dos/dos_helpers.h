// Small DOS services as they stand on Linux: the file search, the day of the
// week, file sharing (there is no SHARE: it is never installed and its retry
// setting does nothing) and three byte transformations of a text.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

// 0 when the name finds a file or folder; 2 file not found, 3 path not found.
int FindFirst(std::string_view path, int attribute);
// 1 Sunday ... 7 Saturday.
int DayOfWeek();
int ShareInstalled();
void SetShareRetry(int retries, int pause);
void StrXorByte(std::string& text, int mask);
void StrXorKey(std::string& text, std::string_view key);
void StrReverse(std::string& text);

}  // namespace hunchly
