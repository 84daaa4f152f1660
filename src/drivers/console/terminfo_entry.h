// The terminal's description from the terminfo database, looked up for as
// long as its capabilities are read (tigetstr, tigetnum, tigetflag) and
// freed once they have been copied out: what is drawn and read afterwards
// uses only those copies. Apart from this file nothing of curses' term.h is
// needed, whose capability macros (lines, columns, ...) would clash with
// ordinary names.
#pragma once

namespace hunchly {

// Makes the description of `type` ($TERM when nullptr) of the terminal on
// `fd` the current one; false when the type is unknown or the database
// cannot be read.
bool LoadTerminfoEntry(const char* type, int fd);

// Frees the current description; harmless when there is none.
void FreeTerminfoEntry();

}  // namespace hunchly
