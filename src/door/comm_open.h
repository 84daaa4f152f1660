// Opening the caller's serial port once at start-up.
#pragma once

#include <string>

namespace hunchly {

void OpenComm(const std::string& irqOption, const std::string& addressOption);

}  // namespace hunchly
