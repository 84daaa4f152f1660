// The one print path: every text goes to the caller over the line and to the
// sysop's screen, with "@X" colour codes, the three attribute codes and
// macros; centring, line ends, beeps, the transmit-queue wait and the
// carrier check done by output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hunchly {

constexpr int KeepColor = -5;

void PrintLine(std::string_view text, int beep, int lineEnds, int color);
void PrintCoded(std::string_view text);
// The sequence to send for (fore, back); sets the local attribute and
// ForeColor/BackColor. Empty for KeepColor, or when the caller has no graphics.
std::string ColorSequence(int fore, int back);
std::string AnsiColor(int fore, int back);
int AnsiColorCode(int color);
void RemoteSend(std::string_view text);
void LocalPrint(std::string_view text, int newline);
void LocalColor(int fore, int back);
void LocalLocate(int row, int column);
void LocalPadTo(int column);
void NewLines(int count);
void CenterNext(std::string_view text);
int CenterPadding();
std::string StripCodes(std::string_view text);

// How many bytes at the start of a coded text the sysop's window can leave
// out, PrintLine adding `lineEnds` CR LFs, with the cursor `toBottom` line
// feeds above the bottom of a window of `rows` rows: the latest cut right
// after a CR LF with nothing before it but cells, CR, LF and colour codes
// and at least `toBottom` line feeds (so the cursor would stand on the
// bottom row, first column), followed by as many line feeds as the window
// has rows with nothing else between (so each row the window shows at the
// end is written after the cut; the line ends count where the whole text is
// such). 0 where there is no such cut.
std::size_t UnseenLead(std::string_view text, int lineEnds, int toBottom, int rows);

void ClearScreen();
void EraseLine();
void EraseBackTo(int column);
void Beep();
void GotoRowCol(int& row, int& column);

// Waits, for at most `maxSeconds`, until what is queued for the caller has
// gone out (closing the port drops what the ring still holds). Stops early
// when the carrier goes.
void DrainTransmitQueue(double maxSeconds);

// "Carrier Dropped..." on the local screen, the session made local, CloseDoor.
[[noreturn]] void CarrierLossSequence();

// The local cursor of the current console window (1-based).
int LocalCursorRow();
int LocalCursorColumn();

}  // namespace hunchly
