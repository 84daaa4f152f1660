#include "drivers/console/terminfo_entry.h"

#include <curses.h>
#include <term.h>

namespace hunchly {

bool LoadTerminfoEntry(const char* type, int fd) {
  FreeTerminfoEntry();
  // With somewhere to put the error, a failure is reported rather than
  // printed and the program ended.
  int error = 0;
  if (setupterm(type, fd, &error) != OK || cur_term == nullptr) {
    FreeTerminfoEntry();
    return false;
  }
  return true;
}

void FreeTerminfoEntry() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace hunchly
