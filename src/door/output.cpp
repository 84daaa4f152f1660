#include "door/output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "door/close_door.h"
#include "door/door_session.h"
#include "door/hangup.h"
#include "door/input.h"
#include "door/macros.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/serial/com_driver.h"
#include "drivers/wait_point.h"

namespace hunchly {

namespace {

int Port() {
  return static_cast<int>(Session().CommPort);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Waits until `size` more bytes fit into the transmit ring beside what is
// queued, watching the carrier meanwhile. The serial service wakes the wait
// point when room frees, so this blocks rather than polls.
void WaitForTransmitRoom(std::size_t size) {
  for (;;) {
    int sent = 0, queued = 0;
    if (ComTxStatus(Port(), sent, queued) != 0) return;
    if (static_cast<std::size_t>(queued) + size <= kComRingSize) return;
    if (!CarrierPresent()) CarrierLossSequence();
    // A key typed meanwhile waits in the typeahead; it must not end this
    // wait, which would then never block until the room came.
    WaitForActivity(SecondsToNextWholeSecond(), false);
  }
}

// What a long text waits for before more of it is queued: half the ring.
constexpr std::size_t kRefill = kComRingSize / 2;

// From this long on a text (a screenful) is written through where the line
// is a stream, as a program writes its descriptor: this thread hands the
// line what it takes, waits for room itself when it is full and returns once
// all of it is on the line. A hand-off to the service thread for each text
// cost more than the writes, and bulk output left queued would only make the
// next text wait. Shorter texts are queued and batched by the service
// thread.
constexpr std::size_t kWriteThroughFrom = 1024;

// Turns the thread's own sending off however the text's wait ends (the
// carrier lost ends the session from inside it).
struct WriterSending {
  bool on = ComWriterSends(Port(), true) == kComOk;
  ~WriterSending() {
    if (on) ComWriterSends(Port(), false);
  }
};

void WriteThrough(std::string_view text) {
  bool flushed = false;
  for (;;) {
    int sent = 0, queued = 0;
    if (ComTxStatus(Port(), sent, queued) != 0) return;
    if (text.empty() && queued == 0) return;
    const std::size_t room = kComRingSize - static_cast<std::size_t>(queued);
    if (!text.empty() && room >= std::min(text.size(), kRefill)) {
      const std::size_t piece = std::min(text.size(), room);
      ComWrite(Port(), text.substr(0, piece));
      text.remove_prefix(piece);
      flushed = false;
      continue;
    }
    // What a pass elsewhere left (the service thread's, which ComWrite found
    // busy) goes now; what the line will not take waits for its room.
    if (!flushed) {
      ComFlush(Port());
      flushed = true;
      continue;
    }
    if (!CarrierPresent()) CarrierLossSequence();
    // As for room in the ring: a key typed meanwhile stays in the typeahead.
    WaitForActivity(SecondsToNextWholeSecond(), false);
    flushed = false;
  }
}

// Hands bytes to the driver as the ring takes them. A text that fits the
// room goes whole; a longer one goes in what fits now, and its rest waits for
// half the ring to free (the service thread wakes the door just then). Waiting
// for room for a whole long text instead let the line run dry before the
// door refilled it: the wake at half a ring could not give it that much.
void QueueForCaller(std::string_view text) {
  if (text.size() >= kWriteThroughFrom) {
    const WriterSending sending;
    if (sending.on) return WriteThrough(text);
  }
  while (!text.empty()) {
    int sent = 0, queued = 0;
    if (ComTxStatus(Port(), sent, queued) != 0) return;
    const std::size_t room = kComRingSize - static_cast<std::size_t>(queued);
    const std::size_t wanted = std::min(text.size(), kRefill);
    if (room < wanted) {
      WaitForTransmitRoom(wanted);
      continue;
    }
    const std::size_t piece = std::min(text.size(), room);
    ComWrite(Port(), text.substr(0, piece));
    text.remove_prefix(piece);
  }
}

// One scan of a coded text, shared by the printer and the measurer.
template <typename Sink>
void ScanCoded(std::string_view text, Sink& sink) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] != '@') {
      const std::size_t start = i;
      i = std::min(text.find('@', i), n);
      sink.Plain(text.substr(start, i - start));
      continue;
    }
    if (i + 1 < n && text[i + 1] == 'X') {
      if (i + 2 < n && (text[i + 2] == 'b' || text[i + 2] == 'i' || text[i + 2] == 'n')) {
        sink.Attribute(text[i + 2]);
        i += 3;
        continue;
      }
      const int back = i + 2 < n ? HexValue(text[i + 2]) : 0;
      const int fore = i + 3 < n ? HexValue(text[i + 3]) : 0;
      sink.Color(fore, back);
      i = std::min(n, i + 4);
      continue;
    }
    if (i + 1 < n && text[i + 1] == '@') {
      i += 2;
      continue;
    }
    const std::size_t close = text.find('@', i + 1);
    if (close == std::string_view::npos) {
      i = std::min(n, i + 2);
      continue;
    }
    sink.Macro(text.substr(i, close - i + 1));
    i = close + 1;
  }
}

// Three kinds of byte among the 64 from `at` on (fewer at the end), a bit
// each: below a blank (CR, LF, the console's controls, ESC), LF, and the
// "@" that begins a code. In a screenful these come a few to a line; the
// bytes are looked at sixteen at once and only those few one by one.
struct ChunkBits {
  std::uint64_t below = 0, lineFeeds = 0, codes = 0;
};

ChunkBits ClassifyChunk(const char* text, std::size_t at, std::size_t size) {
  ChunkBits bits;
  const std::size_t length = std::min<std::size_t>(64, size - at);
#if defined(__SSE2__)
  alignas(16) char padded[64];
  const char* bytes = text + at;
  if (length < 64) {
    // Blanks after the end: nothing special.
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, bytes, length);
    bytes = padded;
  }
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    // Below a blank, unsigned: the byte is its own minimum with 0x1F.
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    const auto mask = [part](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * part);
    };
    bits.below |= mask(below);
    bits.lineFeeds |= mask(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
    bits.codes |= mask(_mm_cmpeq_epi8(block, _mm_set1_epi8('@')));
  }
#else
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < 0x20) bits.below |= std::uint64_t{1} << i;
    if (byte == '\n') bits.lineFeeds |= std::uint64_t{1} << i;
    if (byte == '@') bits.codes |= std::uint64_t{1} << i;
  }
#endif
  return bits;
}

// The bits set in a chunk's mask of line feeds: one or two, so counted one
// by one (a machine without a popcount instruction calls a library routine
// for std::popcount).
int CountBits(std::uint64_t bits) {
  int count = 0;
  for (; bits != 0; bits &= bits - 1) ++count;
  return count;
}

// The bits below `bit`.
constexpr std::uint64_t BitsBelow(int bit) {
  return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// How many bytes ScanCoded takes for the code at `i` and shows nothing of:
// a colour or attribute code, or "@@"; 0 for a macro or anything not plainly
// a code. None of its bytes is below a blank.
std::size_t CodeLength(const char* bytes, std::size_t i, std::size_t n) {
  if (i + 1 < n && bytes[i + 1] == '@') return 2;
  if (i + 2 >= n || bytes[i + 1] != 'X') return 0;
  if (bytes[i + 2] == 'b' || bytes[i + 2] == 'i' || bytes[i + 2] == 'n') return 3;
  return i + 3 < n && IsHexDigit(bytes[i + 2]) && IsHexDigit(bytes[i + 3]) ? 4 : 0;
}

// The cuts of a coded text, read as ScanCoded reads it, up to the first
// thing that is not a cell, CR, LF or colour code for either of the window's
// writers: BEL, BS, TAB, FF, ESC, a macro (whose value may hold anything) or
// a code not plainly one. A cut lies right after a CR LF, where the cursor
// is in the first column; only the chunks of the latest ones are kept.
class LeadScan {
 public:
  explicit LeadScan(std::string_view text) {
    const char* bytes = text.data();
    const std::size_t n = text.size();
    std::size_t next = 0;               // the bytes before it belong to a code already read
    bool carriageReturnBefore = false;  // the last byte of the chunk before
    for (std::size_t at = 0; at < n; at += 64) {
      const ChunkBits bits = ClassifyChunk(bytes, at, n);
      int stop = 64;
      for (std::uint64_t codes = bits.codes; codes != 0; codes &= codes - 1) {
        const int bit = std::countr_zero(codes);
        const std::size_t i = at + static_cast<std::size_t>(bit);
        if (i < next) continue;
        const std::size_t length = CodeLength(bytes, i, n);
        if (length == 0) {
          stop = bit;
          break;
        }
        next = i + length;
      }
      std::uint64_t carriageReturns = 0;
      for (std::uint64_t controls = bits.below & ~bits.lineFeeds & BitsBelow(stop); controls != 0;
           controls &= controls - 1) {
        const int bit = std::countr_zero(controls);
        const char byte = bytes[at + static_cast<std::size_t>(bit)];
        if (byte == '\r') {
          carriageReturns |= std::uint64_t{1} << bit;
        } else if (byte == 7 || byte == 8 || byte == 9 || byte == 12 || byte == 0x1B) {
          stop = bit;
          break;
        }  // any other byte below a blank is a cell like the rest
      }
      const std::uint64_t lineFeeds = bits.lineFeeds & BitsBelow(stop);
      const std::uint64_t cuts =
          lineFeeds & ((carriageReturns << 1) | (carriageReturnBefore ? 1 : 0));
      carriageReturnBefore = (carriageReturns >> 63) != 0;
      if (cuts != 0) chunks_[chunkCount_++ % chunks_.size()] = {at, lineFeeds_, lineFeeds, cuts};
      lineFeeds_ += CountBits(lineFeeds);
      if (stop < 64) {
        stopped_ = true;
        return;
      }
    }
  }

  // The latest cut with at least `rows` line feeds after it (the line ends
  // counted only if nothing stopped the scan) and at least `toBottom` up to
  // it; 0 for none.
  std::size_t Cut(int lineEnds, int toBottom, int rows) const {
    // The cut's own line feed may be at most this one.
    const long last = lineFeeds_ + (stopped_ ? 0 : lineEnds) - rows;
    for (std::size_t back = 1; back <= std::min(chunkCount_, chunks_.size()); ++back) {
      const Chunk& c = chunks_[(chunkCount_ - back) % chunks_.size()];
      if (c.lineFeedsBefore >= last) continue;
      std::uint64_t cuts = c.cuts;
      const long room = last - c.lineFeedsBefore;
      if (room < CountBits(c.lineFeeds)) {
        std::uint64_t lineFeeds = c.lineFeeds;
        for (long k = 1; k < room; ++k) lineFeeds &= lineFeeds - 1;
        cuts &= BitsBelow(std::countr_zero(lineFeeds) + 1);
      }
      if (cuts == 0) continue;
      const int bit = 63 - std::countl_zero(cuts);
      const long lineFeedsToCut = c.lineFeedsBefore + CountBits(c.lineFeeds & BitsBelow(bit + 1));
      return lineFeedsToCut >= toBottom ? c.at + static_cast<std::size_t>(bit) + 1 : 0;
    }
    return 0;
  }

 private:
  struct Chunk {
    std::size_t at = 0;
    long lineFeedsBefore = 0;
    std::uint64_t lineFeeds = 0, cuts = 0;
  };
  bool stopped_ = false;
  long lineFeeds_ = 0;
  // Each chunk kept holds a line feed; fewer than `rows` line feeds lie
  // after the cut Cut gives, so with more chunks kept than a screen has rows
  // its chunk is always among them.
  std::array<Chunk, 32> chunks_{};
  std::size_t chunkCount_ = 0;
};

static_assert(kScreenRows < 32);

// Sets (fore, back) on the sysop's side and in the session, as
// ColorSequence does, and gives the caller's sequence: from a table made
// once for the 256 colours the codes can give, or put together in `spare`.
std::string_view SwitchColor(int fore, int back, std::string& spare);

// What the caller is to get collects here and is queued in one piece at
// the end of the text, or before a macro, which may print of its own
// accord: a text full of colour codes is then one ComWrite, not two per
// code. The carrier is checked when it is queued, as RemoteSend does.
//
// The sysop's side leaves out the text's first `unseen` bytes, which
// UnseenLead found would scroll out of the window unseen, and starts where
// they would have left the cursor.
struct Printer {
  Printer(std::string_view coded, std::size_t leftOut) : text(coded), unseen(leftOut) {
    // Each code grows from four bytes to about ten.
    if (remote) forCaller.reserve(text.size() + text.size() / 2 + 16);
  }
  std::string_view text;
  std::size_t unseen;
  DoorSession& s = Session();
  bool remote = !s.IsLocal();
  std::string forCaller;
  std::string spare;

  void Plain(std::string_view run) {
    if (remote) forCaller += run;
    if (s.RemoteOnly != 0) return;
    if (unseen != 0) {
      const auto at = static_cast<std::size_t>(run.data() - text.data());
      if (at + run.size() <= unseen) return;
      if (at < unseen) run.remove_prefix(unseen - at);
      PassUnseen();
    }
    LocalPrint(run, 0);
  }
  // Where the left-out lead would have left the cursor (colour codes in it
  // have set the attribute all the same).
  void PassUnseen() {
    if (unseen == 0) return;
    ConCursorToBottomLeft(s.ConsoleWindow);
    unseen = 0;
  }
  void Attribute(char code) {
    const int fore = static_cast<int>(s.ForeColor), back = static_cast<int>(s.BackColor);
    const char* sequence = code == 'b' ? "\x1b[5m" : code == 'i' ? "\x1b[7m" : "\x1b[0m";
    if (s.GraphicsMode != 0 && remote) forCaller += sequence;
    if (code == 'b') LocalColor(fore + 16, back);
    if (code == 'i') LocalColor(back, fore);
    if (code == 'n') LocalColor(fore, back);
  }
  void Color(int fore, int back) {
    const std::string_view sequence = SwitchColor(fore, back, spare);
    if (remote) forCaller += sequence;
  }
  void Macro(std::string_view macro) {
    Flush();
    const std::string value = ExpandMacro(macro);
    RemoteSend(value);
    LocalPrint(value, 0);
  }
  void Flush() {
    if (!remote) return;
    RemoteSend(forCaller);
    forCaller.clear();
  }
};

struct Measurer {
  std::string visible;
  void Plain(std::string_view run) { visible += run; }
  void Attribute(char) {}
  void Color(int, int) {}
  void Macro(std::string_view macro) { visible += ExpandMacro(macro); }
};

}  // namespace

int AnsiColorCode(int color) {
  static constexpr int kCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  return color >= 0 && color <= 7 ? kCodes[color] : color;
}

namespace {

// An int's digits take at most 11 bytes, which every caller leaves room for.
char* AppendNumber(char* at, int value) {
  return std::to_chars(at, at + 11, value).ptr;
}

}  // namespace

// Every colour code of every print comes through here: the sequence is put
// together in place, short enough for the string to hold it without a heap
// block.
std::string AnsiColor(int fore, int back) {
  char bold = '0';
  if (fore > 7) {
    bold = '1';
    fore -= 8;
  }
  char text[40];
  char* at = text;
  *at++ = '\x1b';
  *at++ = '[';
  *at++ = bold;
  *at++ = ';';
  at = AppendNumber(at, AnsiColorCode(fore));
  *at++ = ';';
  at = AppendNumber(at, AnsiColorCode(back) + 10);
  *at++ = 'm';
  return std::string(text, static_cast<std::size_t>(at - text));
}

namespace {

// Every "@X" code of every text is one of these: fore and back 0-15.
class ColorTable {
 public:
  ColorTable() {
    for (int fore = 0; fore < 16; ++fore)
      for (int back = 0; back < 16; ++back) {
        const std::string sequence = AnsiColor(fore, back);
        Entry& e = entries_[static_cast<std::size_t>(fore * 16 + back)];
        e.size = static_cast<std::uint8_t>(std::min(sequence.size(), e.text.size()));
        std::copy_n(sequence.data(), e.size, e.text.data());
      }
  }
  // Empty for a colour outside the table.
  std::string_view Find(int fore, int back) const {
    if (fore < 0 || fore > 15 || back < 0 || back > 15) return {};
    const Entry& e = entries_[static_cast<std::size_t>(fore * 16 + back)];
    return {e.text.data(), e.size};
  }

 private:
  struct Entry {
    std::array<char, 15> text{};
    std::uint8_t size = 0;
  };
  std::array<Entry, 256> entries_;
};

std::string_view SwitchColor(int fore, int back, std::string& spare) {
  if (fore == KeepColor) return {};
  static const ColorTable table;
  std::string_view sequence = table.Find(fore, back);
  if (sequence.empty()) {
    spare = AnsiColor(fore, back);
    sequence = spare;
  }
  LocalColor(fore, back);
  DoorSession& s = Session();
  if (s.GraphicsMode == 0) sequence = {};
  s.ForeColor = static_cast<float>(fore);
  s.BackColor = static_cast<float>(back);
  return sequence;
}

}  // namespace

std::string ColorSequence(int fore, int back) {
  std::string spare;
  return std::string(SwitchColor(fore, back, spare));
}

void RemoteSend(std::string_view text) {
  if (Session().IsLocal()) return;
  if (!CarrierPresent()) CarrierLossSequence();
  if (text.empty()) return;
  QueueForCaller(text);
}

void LocalPrint(std::string_view text, int newline) {
  const int window = Session().ConsoleWindow;
  if (!text.empty()) ConWrite(window, text);
  if (newline == 1) ConWrite(window, "\r\n");
}

void LocalColor(int fore, int back) {
  ConSetAttr(Session().ConsoleWindow, ColorAttr(fore, back));
}

void LocalLocate(int row, int column) {
  ConLocate(Session().ConsoleWindow, row, column);
}

int LocalCursorRow() {
  int row = 1, column = 1;
  ConGetCursor(Session().ConsoleWindow, row, column);
  return row;
}

int LocalCursorColumn() {
  int row = 1, column = 1;
  ConGetCursor(Session().ConsoleWindow, row, column);
  return column;
}

void LocalPadTo(int column) {
  const int blanks = column - LocalCursorColumn();
  if (blanks > 0) LocalPrint(std::string(static_cast<std::size_t>(blanks), ' '), 0);
}

void NewLines(int count) {
  for (int i = 0; i < count; ++i) {
    LocalPrint("", 1);
    RemoteSend("\r\n");
  }
}

void CenterNext(std::string_view text) {
  const auto visible = static_cast<int>(StripCodes(text).size());
  // The integer part, toward zero: a line of 81 visible characters gives 0.
  Session().CenterColumn = static_cast<float>((80 - visible) / 2);
}

int CenterPadding() {
  return std::max(0, static_cast<int>(Session().CenterColumn) - LocalCursorColumn());
}

std::string StripCodes(std::string_view text) {
  Measurer measurer;
  ScanCoded(text, measurer);
  return measurer.visible;
}

namespace {

// PrintCoded, then the beep and the line ends PrintLine adds: the caller
// gets the text and its ending in one piece (for a screenful, one write),
// the sysop's side the same steps in the same order as Beep and NewLines.
void PrintCodedEnding(std::string_view text, bool beep, int lineEnds) {
  DrawStatusLine();
  std::size_t unseen = 0;
  int toBottom = 0, rows = 0, columns = 0;
  // A text of fewer bytes than the window has cells scrolls too little out
  // of sight to pay for the look.
  if (Session().RemoteOnly == 0 &&
      ConLineFeedsToBottom(Session().ConsoleWindow, toBottom, rows, columns) == 0 &&
      text.size() >= static_cast<std::size_t>(rows * columns))
    unseen = UnseenLead(text, lineEnds, toBottom, rows);
  Printer printer(text, unseen);
  ScanCoded(text, printer);
  // The text may end at the cut, the line ends doing the rest.
  printer.PassUnseen();
  if (printer.remote) {
    if (beep) printer.forCaller += '\a';
    for (int i = 0; i < lineEnds; ++i) printer.forCaller += "\r\n";
  }
  printer.Flush();
  if (!Session().IsLocal() && !CarrierPresent()) CarrierLossSequence();
  if (beep && Session().LocalSound == -1) View().Bell();
  for (int i = 0; i < lineEnds; ++i) LocalPrint("", 1);
}

}  // namespace

std::size_t UnseenLead(std::string_view text, int lineEnds, int toBottom, int rows) {
  return LeadScan(text).Cut(lineEnds, toBottom, rows);
}

void PrintCoded(std::string_view text) {
  PrintCodedEnding(text, false, 0);
}

void PrintLine(std::string_view text, int beep, int lineEnds, int color) {
  DoorSession& s = Session();
  {
    std::string spare;
    RemoteSend(SwitchColor(color, static_cast<int>(s.BackColor), spare));
  }
  std::string centred;
  if (s.CenterColumn != 0) {
    centred.assign(static_cast<std::size_t>(CenterPadding()), ' ');
    centred += text;
    text = centred;
    s.CenterColumn = 0;
  }
  if (s.TimeCheck != "N") {
    const int left = MinutesLeft();
    s.TimeLeft = static_cast<float>(left);
    TimeWarnings(left);
  } else {
    s.TimeCheck = "Y";
  }
  PrintCodedEnding(text, beep == 1, lineEnds);
}

void ClearScreen() {
  DoorSession& s = Session();
  s.ConsoleWindow = 1;
  ColorSequence(static_cast<int>(s.ForeColor), static_cast<int>(s.BackColor));
  ConClear(1);
  // A form feed clears only on BBS terminal programs; xterm, PuTTY, tmux and
  // most telnet clients take it as a line feed and keep the old text. Every
  // ANSI terminal honours erase-display plus home.
  RemoteSend(s.GraphicsMode == 1 ? "\x1b[2J\x1b[H" : "\f");
  DrawStatusLine();
}

void EraseBackTo(int column) {
  const int count = LocalCursorColumn() - column;
  if (count <= 0) return;
  std::string erase;
  for (int i = 0; i < count; ++i) erase += "\b \b";
  LocalPrint(erase, 0);
  RemoteSend(erase);
}

void EraseLine() {
  EraseBackTo(1);
}

void Beep() {
  if (Session().LocalSound == -1) View().Bell();
  RemoteSend("\a");
}

void GotoRowCol(int& row, int& column) {
  if (Session().GraphicsMode != 1) return;
  const std::string sequence = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
  row = std::min(row, 23);
  column = std::min(column, 80);
  LocalLocate(row, column);
  RemoteSend(sequence);
}

void DrainTransmitQueue(double maxSeconds) {
  if (Session().IsLocal()) return;
  Clock& clock = TheClock();
  double waited = 0;
  for (;;) {
    int sent = 0, queued = 0;
    if (ComTxStatus(Port(), sent, queued) != 0 || queued == 0) return;
    if (!CarrierPresent() || waited >= maxSeconds || EndHurried()) return;
    const double before = clock.SecondsSinceMidnight();
    WaitForActivity(SecondsToNextWholeSecond(), false);
    double step = clock.SecondsSinceMidnight() - before;
    if (step < 0) step += 86400;
    waited += step;
  }
}

void CarrierLossSequence() {
  DoorSession& s = Session();
  // Before the session is made local in several steps: a signal that lands
  // meanwhile must still see a drop file owed.
  NoteCallerGone();
  LocalColor(12, 0);
  LocalPrint("", 1);
  LocalPrint("Carrier Dropped...", 1);
  s.LineSpeed = 1;
  ReachSignalTestPoint(SignalTestPoint::kCarrierLossHalfway);
  s.CarrierLost = 1;
  CloseDoor();
}

}  // namespace hunchly
