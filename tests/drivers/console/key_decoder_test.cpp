#include "drivers/console/key_decoder.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/console/terminfo_entry.h"

namespace hunchly {
namespace {

using namespace std::string_literals;

// xterm's keys as its terminfo entry gives them, in application mode.
const std::vector<KeySequence>& XtermKeys() {
  static const std::vector<KeySequence> keys = {
      {"\x1bOA", KEY_UP},      {"\x1bOB", KEY_DOWN},    {"\x1bOD", KEY_LEFT},
      {"\x1bOC", KEY_RIGHT},   {"\x1bOH", KEY_HOME},    {"\x1bOF", KEY_END},
      {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},     {"\x1b[5~", KEY_PPAGE},
      {"\x1b[6~", KEY_NPAGE},  {"\x7f", KEY_BACKSPACE}, {"\x1bOM", KEY_ENTER},
      {"\x1b[Z", KEY_BTAB},    {"\x1bOE", KEY_B2},      {"\x1bOP", KEY_F(1)},
      {"\x1bOS", KEY_F(4)},    {"\x1b[15~", KEY_F(5)},  {"\x1b[21~", KEY_F(10)},
      {"\x1b[23~", KEY_F(11)}, {"\x1b[24~", KEY_F(12)}, {"\x1b[1;2P", KEY_F(13)},
      {"\x1b[1;2A", KEY_SR},   {"\x1b[[A", KEY_F(1)},  // the Linux console's F1
      {"\x1bOw", KEY_A1},      {"\x1bOu", KEY_B2},      {"\x1bOq", KEY_C1},
  };
  return keys;
}

// What the terminal view gets in one read, and whether the escape delay
// then passes with nothing more coming.
struct Read {
  std::string bytes;
  bool delayPassed = false;
};

// The keys the decoder gives for the reads in turn, as the view takes them:
// every whole key after each read, and all that is left once the delay has
// passed. The last read is always followed by the delay.
std::vector<std::string> KeysOf(std::vector<Read> reads,
                                const std::vector<KeySequence>& table = XtermKeys()) {
  KeyDecoder decoder(table);
  std::vector<std::string> keys;
  reads.back().delayPassed = true;
  for (const Read& read : reads) {
    decoder.Add(read.bytes);
    for (std::string key; !(key = decoder.Next(false)).empty();) keys.push_back(key);
    if (read.delayPassed)
      for (std::string key; !(key = decoder.Next(true)).empty();) keys.push_back(key);
  }
  EXPECT_FALSE(decoder.HasPending());
  return keys;
}

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

struct Case {
  const char* name;
  std::vector<Read> reads;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, BytesFromTheTerminalAreThePcsKeys) {
  const Case cases[] = {
      {"cursor keys",
       {{"\x1bOA\x1bOB\x1bOD\x1bOC"}},
       {Extended(72), Extended(80), Extended(75), Extended(77)}},
      {"editing keys",
       {{"\x1bOH\x1bOF\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}},
       {Extended(71), Extended(79), Extended(82), Extended(83), Extended(73), Extended(81)}},
      {"function keys of both forms",
       {{"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~"}},
       {Extended(59), Extended(62), Extended(63), Extended(68), Extended(133), Extended(134)}},
      {"another terminal's form of F1", {{"\x1b[[A"}}, {Extended(59)}},
      {"backspace and enter as the PC has them",
       {{"\x7f\b\r\n\x1bOM"}},
       {"\b", "\b", "\r", "\r", "\r"}},
      {"control keys are keys", {{"\x03\x1a\x13\x11"}}, {"\x03", "\x1a", "\x13", "\x11"}},
      {"described keys the PC lacks are passed over",
       {{"a\x1b[Z\x1bOE\x1b[1;2P\x1b[1;2Ab"}},
       {"a", "b"}},
      {"unknown sequences are passed over whole",
       {{"a\x1b[200~\x1b[?1;2c\x1bOZ\x1b[1;5:3 qb"}},
       {"a", "b"}},
      {"the keypad in application mode types its characters, corner keys too",
       {{"\x1bOp\x1bOq\x1bOu\x1bOw\x1bOy\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX\x1bOM"}},
       {"0", "1", "5", "7", "9", "*", "+", ",", "-", ".", "/", "=", "\r"}},
      {"Alt pairs", {{"\x1bx\x1bX\x1bn"}}, {Extended(45), Extended(45), Extended(49)}},
      {"Esc and O alone is Alt-O", {{"\x1bO"}}, {Extended(24)}},
      {"a lone Esc", {{"\x1b"}}, {"\x1b"}},
      {"Esc and no letter",
       {{"\x1b"
         "1\x1b[\x1b\x1b"}},
       {"\x1b", "1", "\x1b", "[", "\x1b", "\x1b"}},
      {"Esc before a key's sequence", {{"\x1b\x1bOA"}}, {"\x1b", Extended(72)}},
      {"a sequence split across reads", {{"\x1b"}, {"[2"}, {"1~"}}, {Extended(68)}},
      {"a passed-over sequence split across reads", {{"\x1b[1"}, {";2P"}, {"z"}}, {"z"}},
      {"unknown sequences split across reads", {{"\x1b[20"}, {"0~\x1bO"}, {"Z"}, {"z"}}, {"z"}},
      {"a keypad key split across reads", {{"\x1bO"}, {"t"}}, {"4"}},
      {"Esc, then a letter after the delay", {{"\x1b", true}, {"x"}}, {"\x1b", "x"}},
      {"a cut sequence once the delay passed", {{"\x1b[2", true}, {"q"}}, {"\x1b", "[", "2", "q"}},
      {"UTF-8 of two and three bytes",
       {{"\xc3\xa9\xe2\x96\x91\xe2\x95\x90"}},
       {"\x82", "\xb0", "\xcd"}},
      {"UTF-8 split across reads", {{"\xc3"}, {"\xa9\xe2"}, {"\x96"}, {"\x91"}}, {"\x82", "\xb0"}},
      {"characters outside code page 437 are passed over",
       {{"a\xf0\x9f\x98\x80\xe2\x82\xac"
         "b"}},
       {"a", "b"}},
      {"a stray continuation byte",
       {{"\x80"
         "a\xbf"}},
       {"a"}},
      {"a lead byte without its continuation",
       {{"\xc3"
         "a\xe2\x96"
         "b"}},
       {"a", "b"}},
      {"overlong forms, surrogates, beyond U+10FFFF, bytes never used",
       {{"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff\xfe"
         "c"}},
       {"c"}},
      {"a character cut short by the delay", {{"\xe2\x96", true}, {"d"}}, {"d"}},
      {"byte 0 is no key", {{std::string("\0e", 2)}}, {"e"}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(c.reads), c.keys) << c.name;
  // A terminal whose description gives no keypad keys at all.
  EXPECT_EQ(KeysOf({{"\x1bOu\x1bOM"}}, {}), (std::vector<std::string>{"5", "\r"}));
}

// Until the bytes can no longer grow into a longer key, nothing is taken;
// once nothing more can come, the shorter key is what was sent.
TEST(KeyDecoder, TheLongestKeyWinsAndAShorterOneWaitsForTheDelay) {
  const std::vector<KeySequence> keys = {{"\x1bOP", KEY_F(1)}, {"\x1bOPx", KEY_F(2)}};
  EXPECT_EQ(KeysOf({{"\x1bOPx"}}, keys), std::vector<std::string>{Extended(60)});
  EXPECT_EQ(KeysOf({{"\x1bOP"}, {"x"}}, keys), std::vector<std::string>{Extended(60)});
  EXPECT_EQ(KeysOf({{"\x1bOP", true}, {"x"}}, keys), (std::vector<std::string>{Extended(59), "x"}));
  EXPECT_EQ(KeysOf({{"\x1bOPy"}}, keys), (std::vector<std::string>{Extended(59), "y"}));

  KeyDecoder decoder(keys);
  decoder.Add("\x1bOP");
  EXPECT_EQ(decoder.Next(false), "");
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Next(true), Extended(59));
  EXPECT_FALSE(decoder.HasPending());
}

// A terminal that ignores the keypad-transmit string sends its cursor keys
// in the other mode: they are the same keys. A key the table gives another
// meaning keeps it, and only cursor keys, Home and End have a twin.
TEST(KeyDecoder, CursorKeysOfTheOtherModeAreTheSameKeys) {
  std::vector<KeySequence> keys = {{"\x1bOA", KEY_UP},  {"\x1bOB", KEY_DOWN}, {"\x1b[B", KEY_F(5)},
                                   {"\x1b[F", KEY_END}, {"\x1bOP", KEY_F(1)}, {"\x1b[Z", KEY_BTAB}};
  AddOtherCursorMode(keys);
  EXPECT_EQ(KeysOf({{"\x1b[A\x1bOA\x1b[B\x1bOB\x1bOF\x1b[F"}}, keys),
            (std::vector<std::string>{Extended(72), Extended(72), Extended(63), Extended(80),
                                      Extended(79), Extended(79)}));
  // Esc [ P and Esc O Z are no keys of the table: passed over.
  EXPECT_EQ(KeysOf({{"a\x1b[P\x1bOZb"}}, keys), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(keys.size(), 8u);
}

// The table is read from the terminal's description: each kind of key
// capability, the function keys beyond F12 too, and nothing for a key the
// description leaves out.
TEST(KeyDecoder, TheSequencesComeFromTheTerminalsDescription) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Expected {
    const char* type;
    std::vector<KeySequence> present;
    int absentCode;
  };
  const Expected terminals[] = {
      {"xterm",
       {{"\x1bOA", KEY_UP},
        {"\x1b[A", KEY_UP},
        {"\x1b[H", KEY_HOME},
        {"\x1b[21~", KEY_F(10)},
        {"\x7f", KEY_BACKSPACE},
        {"\x1bOM", KEY_ENTER},
        {"\x1b[Z", KEY_BTAB},
        {"\x1b[3~", KEY_DC},
        {"\x1b[1;2P", KEY_F(13)}},
       KEY_F(0)},
      {"linux",
       {{"\x1b[[A", KEY_F(1)}, {"\x1b[A", KEY_UP}, {"\x1bOA", KEY_UP}, {"\x1b[1~", KEY_HOME}},
       KEY_ENTER},
  };
  for (const Expected& t : terminals) {
    SCOPED_TRACE(t.type);
    ASSERT_TRUE(LoadTerminfoEntry(t.type, fd));
    const std::vector<KeySequence> got = TerminalKeySequences();
    FreeTerminfoEntry();
    for (const KeySequence& key : t.present)
      EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&key](const KeySequence& k) {
        return k.bytes == key.bytes && k.code == key.code;
      })) << key.code;
    EXPECT_TRUE(std::none_of(got.begin(), got.end(),
                             [&t](const KeySequence& k) { return k.code == t.absentCode; }));
    EXPECT_TRUE(
        std::none_of(got.begin(), got.end(), [](const KeySequence& k) { return k.bytes.empty(); }));
  }
  EXPECT_FALSE(LoadTerminfoEntry("no-such-terminal", fd));
  ::close(fd);
}

}  // namespace
}  // namespace hunchly
