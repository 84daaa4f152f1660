/*
 * Runs libtelnet between line bytes and door bytes. Offer, Receive and Send point line_ at the
 * caller's buffer, call the library, and clear it again; during that call the library reports back
 * through Dispatch to OnEvent, which appends outgoing bytes to line_ or passes received data to
 * Keys. Negotiated binary mode, a CR awaiting its partner and the unreadable state last from one
 * call to the next.
 */
#include "drivers/serial/telnet_line.h"

#include <libtelnet.h>

#include <new>

namespace hunchly {

namespace {

// The second column is what this side agrees to do, the third what it accepts of the far end: echo
// is done here and refused there. The -1 entry ends the list.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void Dispatch(telnet_t*, telnet_event_t* event, void* user) {
  static_cast<TelnetLine*>(user)->OnEvent(*event);
}

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kNul = 0;

}  // namespace

TelnetLine::TelnetLine() : telnet_(telnet_init(kOptions, Dispatch, 0, this)) {
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetLine::~TelnetLine() {
  telnet_free(telnet_);
}

void TelnetLine::Offer(LineBytes& toLine) {
  line_ = &toLine;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  line_ = nullptr;
}

std::size_t TelnetLine::Receive(std::span<const std::uint8_t> in, std::uint8_t* keys,
                                LineBytes& toLine) {
  if (unreadable_) return 0;
  line_ = &toLine;
  keys_ = keys;
  keyCount_ = 0;
  telnet_recv(telnet_, reinterpret_cast<const char*>(in.data()), in.size());
  line_ = nullptr;
  keys_ = nullptr;
  return keyCount_;
}

void TelnetLine::Send(std::span<const std::uint8_t> data, LineBytes& toLine) {
  line_ = &toLine;
  const char* bytes = reinterpret_cast<const char*>(data.data());
  std::size_t from = 0;
  // Until binary is agreed, a bare CR goes out as CR NUL: A CR B becomes A CR NUL B, while CR LF
  // passes unchanged.
  if (!transmitBinary_) {
    for (std::size_t i = 0; i < data.size(); ++i) {
      // A CR at the very end counts as bare: the LF that may follow in the
      // next batch then reads as CR NUL LF, which shows the same.
      if (data[i] != kCr || (i + 1 < data.size() && data[i + 1] == '\n')) continue;
      telnet_send(telnet_, bytes + from, i + 1 - from);
      telnet_send(telnet_, reinterpret_cast<const char*>(&kNul), 1);
      from = i + 1;
    }
  }
  if (from < data.size()) telnet_send(telnet_, bytes + from, data.size() - from);
  line_ = nullptr;
}

void TelnetLine::Keys(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    // afterCr_ outlives the call, so a CR ending one read still swallows the LF or NUL that starts
    // the next; CR LF yields one CR.
    if (afterCr_) {
      afterCr_ = false;
      if (byte == '\n' || byte == kNul) continue;
    }
    if (byte == kCr) afterCr_ = true;
    if (keys_ != nullptr) keys_[keyCount_++] = byte;
  }
}

void TelnetLine::OnEvent(const telnet_event_t& event) {
  // Compression can begin in the middle of a telnet_recv, so events after it in the same call are
  // dropped too.
  if (unreadable_) return;
  switch (event.type) {
    case TELNET_EV_DATA:
      Keys(reinterpret_cast<const std::uint8_t*>(event.data.buffer), event.data.size);
      break;
    case TELNET_EV_SEND:
      if (line_ != nullptr) line_->Append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) transmitBinary_ = true;
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) transmitBinary_ = false;
      break;
    case TELNET_EV_COMPRESS:
      if (event.compress.state != 0) unreadable_ = true;
      break;
    default:
      // Sub-negotiations of options we refused, commands such as NOP, GA
      // or AYT, and libtelnet's complaints about malformed sequences carry
      // nothing the door acts on.
      break;
  }
}

}  // namespace hunchly
