// The activity log: one line per session that ends through the goodbye,
// appended to the file of option line 7 unless that line reads NOLOG.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

// True when the log line is exactly "NOLOG" in any case (no blanks).
bool LoggingDisabled(std::string_view logPath);

// The session's line: won (the prize), lost (the charge as typed) or, for
// any other round result, did not play.
std::string ActivityLogLine(std::string_view userName, std::string_view roundResult,
                            float secretNumber, std::string_view chargeText, std::string_view date,
                            std::string_view time);

// The session's line in the activity log (none with NOLOG).
void WriteActivityLog();

}  // namespace hunchly
