// The sysop's keys from the bytes the terminal sends: the sequences its
// terminfo entry gives for its keys (longest first), Esc and a letter as
// Alt, other escape sequences passed over whole, UTF-8 decoded here (so the
// door needs no locale). Pure: the terminal view reads the bytes and says
// when no more of them can belong to what was read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hunchly {

// One key the terminal sends as a sequence, and the curses key code
// (KEY_UP, KEY_F(1), ...) it is, as key_map.h takes it.
struct KeySequence {
  std::string bytes;
  int code = 0;
};

// The key sequences of the current terminfo terminal (after setupterm),
// with AddOtherCursorMode's.
std::vector<KeySequence> TerminalKeySequences();

// A terminal sends its cursor keys, Home and End as Esc O and a letter in
// application mode (which the view's keypad-transmit string asks for) and
// as Esc [ and the letter otherwise; a description gives only one of the
// two, and a terminal that ignores the request sends the other. Adds each
// such key's other form, the same key, where no key of `keys` has it.
void AddOtherCursorMode(std::vector<KeySequence>& keys);

struct DecodedKey {
  // Bytes the key takes at the front; 0 when the front may yet become a
  // longer key (more of it may be on its way).
  std::size_t length = 0;
  // The PC key text; "" for a key the PC keyboard has no text for (Shift-F1,
  // an unknown sequence, a byte that is no UTF-8), which is passed over.
  std::string text;
};

// The key at the front of `bytes` (not empty). `complete`: nothing more
// will come for these bytes, so a front that could still grow into a longer
// key is taken as what it is now (a lone Esc, an Alt pair, a cut
// character). `keys` as TerminalKeySequences gives them.
DecodedKey DecodeKey(std::string_view bytes, bool complete, const std::vector<KeySequence>& keys);

// Bytes read so far and the keys in them.
class KeyDecoder {
 public:
  explicit KeyDecoder(std::vector<KeySequence> keys) : keys_(std::move(keys)) {}

  void Add(std::string_view bytes) { pending_.append(bytes); }
  // The next key text, passing over keys without one; "" when no key is
  // left whole (what is left, if anything, may be the start of a longer
  // key). With `complete`, every byte added is taken.
  std::string Next(bool complete);
  // Bytes not taken yet: more keys, or the start of one.
  bool HasPending() const { return !pending_.empty(); }

 private:
  std::vector<KeySequence> keys_;
  std::string pending_;
};

}  // namespace hunchly
