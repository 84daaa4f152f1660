// The telnet protocol between a caller's telnet client and the door, over
// Debian's libtelnet: bytes from the line become the caller's keys and the
// answers we owe the client; the door's bytes become line bytes.
//
// What the door wants from the client is a character-at-a-time terminal
// that leaves echoing to us: we offer WILL ECHO and WILL SUPPRESS-GO-AHEAD
// and ask DO SUPPRESS-GO-AHEAD, accept BINARY either way when asked, and
// refuse everything else (window size, terminal type, environment, ...).
// libtelnet keeps the RFC 1143 state of every option, so an answer to our
// own offer is never answered again and two ends cannot talk in circles.
//
// The client's Enter arrives as CR LF or CR NUL; both are one CR, as the
// door expects from a keyboard. A CR the door sends without LF after it
// goes out as CR NUL unless we transmit binary, since a telnet client may
// otherwise hold it for the LF it announces. Byte 255 goes out as IAC IAC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/serial/line_bytes.h"

struct telnet_t;
union telnet_event_t;

namespace hunchly {

class TelnetLine {
 public:
  // The most line bytes one byte of the door's becomes (IAC IAC, CR NUL).
  static constexpr std::size_t kSendGrowth = 2;
  static constexpr std::size_t kAnswerSlack = 2;

  TelnetLine();
  ~TelnetLine();
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  // What we ask of the client when the line opens.
  void Offer(LineBytes& toLine);

  // Bytes from the client: the caller's keys go to `keys` (never more than
  // in.size()), our answers to `toLine`: one three-byte answer at most for
  // each three-byte request, so no more than in.size() + kAnswerSlack (the
  // last byte of a request cut up by the line brings the whole answer).
  std::size_t Receive(std::span<const std::uint8_t> in, std::uint8_t* keys, LineBytes& toLine);

  // The door's bytes in line form, at most kSendGrowth * data.size().
  void Send(std::span<const std::uint8_t> data, LineBytes& toLine);

  bool TransmitBinary() const { return transmitBinary_; }

  // The client started sending compressed data, which we never agreed to
  // (libtelnet inflates it all the same): nothing it sends from there on
  // can be read as keys, and the line is as good as lost. What came before
  // stands.
  bool Unreadable() const { return unreadable_; }

  // libtelnet's callback; not for other use.
  void OnEvent(const telnet_event_t& event);

 private:
  void Keys(const std::uint8_t* bytes, std::size_t count);

  telnet_t* telnet_ = nullptr;
  LineBytes* line_ = nullptr;
  std::uint8_t* keys_ = nullptr;
  std::size_t keyCount_ = 0;
  bool afterCr_ = false;
  bool transmitBinary_ = false;
  bool unreadable_ = false;
};

}  // namespace hunchly
