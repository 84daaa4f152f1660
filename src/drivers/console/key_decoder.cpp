#include "drivers/console/key_decoder.h"

#include <curses.h>

#include <algorithm>
#include <array>

#include "drivers/console/frame_writer.h"
#include "drivers/console/key_map.h"

namespace hunchly {

namespace {

constexpr char kEsc = '\x1b';

// Longest escape sequence of ECMA-48's form taken as one unknown key; a
// longer run is no sequence a key sends.
constexpr std::size_t kLongestSequence = 32;

struct KeyCap {
  const char* name;
  int code;
};

// The key capabilities a terminal describes, as curses names their keys.
// Keys the PC keyboard lacks are listed too, so that their sequences are
// known and passed over whole rather than read as Esc and letters.
constexpr std::array<KeyCap, 39> kKeyCaps{{
    {"kcuu1", KEY_UP},   {"kcud1", KEY_DOWN},     {"kcub1", KEY_LEFT},    {"kcuf1", KEY_RIGHT},
    {"khome", KEY_HOME}, {"kend", KEY_END},       {"kich1", KEY_IC},      {"kdch1", KEY_DC},
    {"kpp", KEY_PPAGE},  {"knp", KEY_NPAGE},      {"kbs", KEY_BACKSPACE}, {"kent", KEY_ENTER},
    {"kcbt", KEY_BTAB},  {"kb2", KEY_B2},         {"ka1", KEY_A1},        {"ka3", KEY_A3},
    {"kc1", KEY_C1},     {"kc3", KEY_C3},         {"kbeg", KEY_BEG},      {"kll", KEY_LL},
    {"kind", KEY_SF},    {"kri", KEY_SR},         {"kLFT", KEY_SLEFT},    {"kRIT", KEY_SRIGHT},
    {"kHOM", KEY_SHOME}, {"kEND", KEY_SEND},      {"kDC", KEY_SDC},       {"kIC", KEY_SIC},
    {"kNXT", KEY_SNEXT}, {"kPRV", KEY_SPREVIOUS}, {"kclr", KEY_CLEAR},    {"kel", KEY_EOL},
    {"ked", KEY_EOS},    {"kil", KEY_IL},         {"kdl", KEY_DL},        {"khts", KEY_STAB},
    {"kctab", KEY_CTAB}, {"ktbc", KEY_CATAB},     {"kspd", KEY_SUSPEND},
}};

// curses numbers function keys up to 63.
constexpr int kFunctionKeys = 63;

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// A character's UTF-8 bytes at the front. The second byte's range rules
// out overlong forms, surrogates and code points past U+10FFFF; a byte that
// breaks the form ends the bad bytes passed over, and is read on its own.
DecodedKey DecodeCharacter(std::string_view bytes, bool complete) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, KeyTextOfCharacter(lead)};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, {}};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {complete ? i : 0, {}};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (i == 1 ? (next < low || next > high) : !IsContinuation(next)) return {i, {}};
    c = (c << 6) | (next & 0x3F);
  }
  return {length, KeyTextOfCharacter(c)};
}

// The length of an escape sequence of ECMA-48's form at the front (Esc [,
// parameters, intermediates, a final byte; or Esc O and one byte), 0 when
// the bytes are no such sequence, and `unfinished` when they may be the
// start of one.
std::size_t SequenceLength(std::string_view bytes, bool& unfinished) {
  unfinished = false;
  if (bytes.size() < 2) {
    unfinished = true;
    return 0;
  }
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) {
      unfinished = true;
      return 0;
    }
    const auto final = static_cast<unsigned char>(bytes[2]);
    return final >= 0x40 && final <= 0x7E ? 3 : 0;
  }
  if (bytes[1] != '[') return 0;
  bool intermediates = false;
  for (std::size_t i = 2; i < bytes.size() && i < kLongestSequence; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b >= 0x30 && b <= 0x3F && !intermediates) continue;
    if (b >= 0x20 && b <= 0x2F) {
      intermediates = true;
      continue;
    }
    return 0;
  }
  unfinished = bytes.size() < kLongestSequence;
  return 0;
}

// The numeric keypad in application mode (which the keypad-transmit
// string of many terminals turns on along with the cursor keys): Esc O and
// the key's own letter, as the VT100 numbers them. A PC keypad types its
// characters there, so they are those characters, whatever a terminal's
// description calls the corner keys (ka1, kb2, ... have no PC text).
char KeypadCharacter(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != kEsc || bytes[1] != 'O') return '\0';
  const char key = bytes[2];
  if (key >= 'p' && key <= 'y') return static_cast<char>('0' + (key - 'p'));
  switch (key) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    case 'M':
      return '\r';  // the keypad's Enter
    default:
      return '\0';
  }
}

}  // namespace

std::vector<KeySequence> TerminalKeySequences() {
  std::vector<KeySequence> keys;
  const auto add = [&keys](const char* name, int code) {
    std::string value = TerminalCapability(name);
    if (!value.empty()) keys.push_back({std::move(value), code});
  };
  for (const KeyCap& cap : kKeyCaps) add(cap.name, cap.code);
  for (int n = 0; n <= kFunctionKeys; ++n) {
    const std::string name = "kf" + std::to_string(n);
    add(name.c_str(), KEY_F(n));
  }
  AddOtherCursorMode(keys);
  return keys;
}

void AddOtherCursorMode(std::vector<KeySequence>& keys) {
  const std::size_t described = keys.size();
  for (std::size_t i = 0; i < described; ++i) {
    const std::string& bytes = keys[i].bytes;
    if (bytes.size() != 3 || bytes[0] != kEsc || (bytes[1] != 'O' && bytes[1] != '[') ||
        std::string_view("ABCDHF").find(bytes[2]) == std::string_view::npos)
      continue;
    std::string other = bytes;
    other[1] = bytes[1] == 'O' ? '[' : 'O';
    const bool taken = std::any_of(keys.begin(), keys.end(),
                                   [&other](const KeySequence& k) { return k.bytes == other; });
    if (!taken) keys.push_back({std::move(other), keys[i].code});
  }
}

DecodedKey DecodeKey(std::string_view bytes, bool complete, const std::vector<KeySequence>& keys) {
  if (const char c = KeypadCharacter(bytes); c != '\0') return {3, KeyTextOfCharacter(c)};
  // The terminal's own keys first, the longest that matches; while the
  // bytes are the start of a longer one, that one may be on its way.
  const KeySequence* match = nullptr;
  bool longer = false;
  for (const KeySequence& key : keys) {
    if (StartsWith(bytes, key.bytes)) {
      if (match == nullptr || key.bytes.size() > match->bytes.size()) match = &key;
    } else if (key.bytes.size() > bytes.size() && StartsWith(key.bytes, bytes)) {
      longer = true;
    }
  }
  if (longer && !complete) return {};
  if (match != nullptr) return {match->bytes.size(), KeyTextOfKeyCode(match->code)};

  if (bytes[0] != kEsc) return DecodeCharacter(bytes, complete);
  bool unfinished = false;
  const std::size_t sequence = SequenceLength(bytes, unfinished);
  if (unfinished && !complete) return {};
  // A sequence of a key the terminal does not describe: no PC key.
  if (sequence > 0) return {sequence, {}};
  // Esc and a letter sent together are Alt with it; otherwise Esc is a key
  // of its own and what follows is read after it.
  if (bytes.size() >= 2) {
    std::string alt = AltKeyText(static_cast<unsigned char>(bytes[1]));
    if (!alt.empty()) return {2, std::move(alt)};
  }
  return {1, std::string(1, kEsc)};
}

std::string KeyDecoder::Next(bool complete) {
  while (!pending_.empty()) {
    DecodedKey key = DecodeKey(pending_, complete, keys_);
    if (key.length == 0) return {};
    pending_.erase(0, key.length);
    if (!key.text.empty()) return std::move(key.text);
  }
  return {};
}

}  // namespace hunchly
