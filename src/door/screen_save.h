// The sysop's text screen kept in "PP40.BSV" while the sysop is in the shell:
// a mark byte, the segment, offset and length of the data, then 80 x 25
// cells (character, attribute), as the PC's screen-save files were.
#pragma once

namespace hunchly {

constexpr const char* kScreenSaveFile = "PP40.BSV";
constexpr int kScreenSaveBytes = 4000;

void ScreenSave();
// Puts the saved cells back and deletes the file.
void ScreenRestore();

}  // namespace hunchly
