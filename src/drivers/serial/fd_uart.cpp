#include "drivers/serial/fd_uart.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drivers/clock.h"

namespace hunchly {

namespace {

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsPipe(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode);
}

// How long PutBack waits for a slow line to take what the device still
// holds: bytes already counted as sent should reach the caller, but a stuck
// line must not stop the door from ending.
constexpr long kPutBackFlushMs = 1000;

}  // namespace

void MakeRawLine(termios& t) {
  const speed_t in = ::cfgetispeed(&t), out = ::cfgetospeed(&t);
  ::cfmakeraw(&t);
  t.c_cflag |= CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, in);
  ::cfsetospeed(&t, out);
}

FdUart::FdUart(int inFd, int outFd, bool owned, std::size_t outputLimit, std::size_t fifoDepth)
    : Uart8250(outputLimit, fifoDepth),
      in_(inFd),
      out_(outFd),
      owned_(owned),
      inSocket_(IsSocket(inFd)),
      outSocket_(inFd == outFd ? inSocket_ : IsSocket(outFd)),
      outPipe_(IsPipe(outFd)) {}

FdUart::~FdUart() {
  PutBack();
  if (owned_) {
    ::close(in_);
    if (out_ != in_) ::close(out_);
  }
}

void FdUart::EnsureNonBlocking() {
  // Once per use of the descriptors: every wait and every echo ask, and a
  // system call each time would be on the way of every key.
  if (nonBlocking_) return;
  nonBlocking_ = true;
  auto set = [](int fd, int& saved) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return;
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) saved = flags;
  };
  // Sockets are read and written with MSG_DONTWAIT and keep their flags.
  if (!inSocket_ && inFlags_ < 0) set(in_, inFlags_);
  if (!outSocket_ && out_ != in_ && outFlags_ < 0) set(out_, outFlags_);
}

void FdUart::HangUp() {
  hungUp_ = true;
  blocked_ = false;
  directBlocked_ = false;
  DropOutput();
  wireStart_ = wireEnd_ = 0;
}

void FdUart::DiscardOutput() {
  DropOutput();
  wireStart_ = wireEnd_ = 0;
}

void FdUart::PrepareLayers() {
  if (!readBuffer_) readBuffer_ = std::make_unique<std::array<std::uint8_t, kBufferSize>>();
  if (!wire_) wire_ = std::make_unique<std::array<std::uint8_t, 2 * kBufferSize>>();
}

void FdUart::TranslateUtf8() {
  if (!utf8_) utf8_ = std::make_unique<Translation>();
  PrepareLayers();
}

void FdUart::UseProtocol(std::size_t growth, std::size_t answerSlack) {
  protocol_ = true;
  protocolGrowth_ = std::max<std::size_t>(growth, 1);
  answerSlack_ = answerSlack;
  PrepareLayers();
}

std::size_t FdUart::ProtocolReceive(std::span<const std::uint8_t> in, std::uint8_t* out,
                                    LineBytes&) {
  std::memcpy(out, in.data(), in.size());
  return in.size();
}

void FdUart::ProtocolSend(std::span<const std::uint8_t> in, LineBytes& toLine) {
  toLine.Append(in.data(), in.size());
}

LineBytes FdUart::WireRoom() {
  if (!wire_) return {};
  if (wireStart_ == wireEnd_) {
    wireStart_ = wireEnd_ = 0;
  } else if (wireStart_ > 0) {
    std::memmove(wire_->data(), wire_->data() + wireStart_, wireEnd_ - wireStart_);
    wireEnd_ -= wireStart_;
    wireStart_ = 0;
  }
  return {wire_->data() + wireEnd_, wire_->size() - wireEnd_};
}

void FdUart::Stage() {
  const std::span<const std::uint8_t> pending = PendingOutput();
  if (pending.empty()) return;
  const std::size_t growth = (utf8_ ? kUtf8Growth : 1) * protocolGrowth_;
  LineBytes room = WireRoom();
  const std::size_t take = std::min(pending.size(), room.capacity / growth);
  if (take == 0) return;
  std::span<const std::uint8_t> chunk = pending.first(take);
  if (utf8_) {
    std::uint8_t* target = protocol_ ? utf8_->between.data() : room.data;
    chunk = {target, Cp437ToUtf8(chunk, target)};
  }
  if (protocol_)
    ProtocolSend(chunk, room);
  else if (!utf8_)
    room.Append(chunk.data(), chunk.size());
  else
    room.size = chunk.size();  // translated in place
  wireEnd_ += room.size;
  OutputSent(take);
}

int FdUart::WaitFds(pollfd* fds, int max) {
  EnsureNonBlocking();
  if (hungUp_ || max < 2) return 0;
  int n = 0;
  const short out = PendingOutput().empty() && WireEmpty() && !directBlocked_ ? 0 : POLLOUT;
  // With the input buffer full there is nothing to read into; the pass
  // that empties it comes first, so asking would only spin. The same holds
  // while a protocol's answers could not be kept: a client that sends and
  // never reads is not read either.
  const bool noRoom = InputSpace().empty() || (protocol_ && WireRoom().capacity <= answerSlack_);
  const short in = noRoom ? 0 : POLLIN;
  if (in_ == out_) {
    if (in | out) fds[n++] = {in_, static_cast<short>(in | out), 0};
  } else {
    if (in) fds[n++] = {in_, in, 0};
    if (out) fds[n++] = {out_, out, 0};
  }
  return n;
}

int FdUart::WaitFdsFor(int fd, short event, pollfd* fds, int max) {
  pollfd all[2];
  const int n = WaitFds(all, 2);
  int given = 0;
  for (int i = 0; i < n && given < max; ++i)
    if (all[i].fd == fd && (all[i].events & event)) fds[given++] = {fd, event, 0};
  return given;
}

int FdUart::InputFds(pollfd* fds, int max) {
  return WaitFdsFor(in_, POLLIN, fds, max);
}

int FdUart::OutputFds(pollfd* fds, int max) {
  return WaitFdsFor(out_, POLLOUT, fds, max);
}

bool FdUart::CanSendDirect() {
  return directAllowed_ && !Layered() && !hungUp_ && PendingOutput().empty();
}

std::size_t FdUart::SendDirect(std::span<const std::uint8_t> first,
                               std::span<const std::uint8_t> second) {
  EnsureNonBlocking();
  const std::size_t total = first.size() + second.size();
  if (total == 0) return 0;
  iovec parts[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                    {const_cast<std::uint8_t*>(second.data()), second.size()}};
  const int count = second.empty() ? 1 : 2;
  for (;;) {
    ssize_t n;
    if (outSocket_) {
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      n = ::sendmsg(out_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      n = ::writev(out_, parts, count);
    }
    if (n >= 0) {
      const auto taken = static_cast<std::size_t>(n);
      directBlocked_ = taken < total;
      UpdateModemInputs();
      return taken;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      directBlocked_ = true;
      UpdateModemInputs();
      return 0;
    }
    HangUp();  // EPIPE, EIO, ECONNRESET: the bytes go nowhere
    UpdateModemInputs();
    return total;
  }
}

int FdUart::WaitFdsBesideWaiter(pollfd* fds, int max) {
  const int n = WaitFds(fds, max);
  // A socket's peer that has shut its side shows as POLLRDHUP; a pipe's or
  // terminal's far end as POLLHUP, which poll() reports unasked. An input
  // with no room to read into was left out above and stays out: its hang-up
  // could not be read through to the end of what precedes it.
  const short hangUp = inSocket_ ? POLLRDHUP : 0;
  for (int i = 0; i < n; ++i)
    if (fds[i].fd == in_ && (fds[i].events & POLLIN))
      fds[i].events = static_cast<short>((fds[i].events & ~POLLIN) | hangUp);
  return n;
}

void FdUart::AfterWait(const pollfd* fds, int count) {
  for (int i = 0; i < count && !hungUp_; ++i) {
    const short r = fds[i].revents;
    if (fds[i].fd == in_ && (r & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) Fill();
    if (hungUp_) break;
    if (fds[i].fd == out_ && (r & POLLOUT)) blocked_ = directBlocked_ = false;
    // A hang-up seen only on the output side (the reader of a pipe went).
    if (fds[i].fd == out_ && fds[i].fd != in_ && (r & (POLLHUP | POLLERR | POLLNVAL))) HangUp();
  }
  UpdateModemInputs();
}

void FdUart::Fill() {
  std::span<std::uint8_t> room = InputSpace();
  if (room.empty()) return;
  std::uint8_t* target = room.data();
  std::size_t want = room.size();
  if (Layered()) {
    target = readBuffer_->data();
    want = std::min(want, readBuffer_->size());
    if (protocol_) {
      const std::size_t answerRoom = WireRoom().capacity;
      want = answerRoom > answerSlack_ ? std::min(want, answerRoom - answerSlack_) : 0;
    }
    if (want == 0) return;
  }
  for (;;) {
    const ssize_t n =
        inSocket_ ? ::recv(in_, target, want, MSG_DONTWAIT) : ::read(in_, target, want);
    if (n > 0) {
      if (Layered())
        FillTranslated(room.first(static_cast<std::size_t>(n)));
      else
        InputArrived(static_cast<std::size_t>(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    // Level-triggered POLLHUP with nothing left to read would wake the
    // service thread for ever; EOF, EIO and resets all mean the far end
    // is gone.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {in_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
          !(p.revents & POLLIN))
        HangUp();
      return;
    }
    HangUp();
    return;
  }
}

// `room` is as long as what was read into readBuffer_: no layer makes more
// bytes for the registers than it takes in.
void FdUart::FillTranslated(std::span<std::uint8_t> room) {
  std::span<const std::uint8_t> bytes{readBuffer_->data(), room.size()};
  if (protocol_) {
    LineBytes answers = WireRoom();
    std::uint8_t* keys = utf8_ ? utf8_->between.data() : room.data();
    bytes = {keys, ProtocolReceive(bytes, keys, answers)};
    if (!hungUp_) wireEnd_ += answers.size;
  }
  if (utf8_)
    InputArrived(utf8_->decoder.Decode(bytes, room.data()));
  else
    InputArrived(bytes.size());
}

void FdUart::Flush() {
  if (hungUp_) {
    DropOutput();
    wireStart_ = wireEnd_ = 0;
    return;
  }
  for (;;) {
    if (Layered() && WireEmpty()) Stage();
    const std::span<const std::uint8_t> out =
        Layered() ? std::span<const std::uint8_t>(wire_->data() + wireStart_, wireEnd_ - wireStart_)
                  : PendingOutput();
    if (out.empty()) break;
    std::size_t allowed = WriteAllowance();
    if (allowed == 0) {
      blocked_ = true;
      return;
    }
    if (allowed > out.size()) allowed = out.size();
    const ssize_t n = outSocket_ ? ::send(out_, out.data(), allowed, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::write(out_, out.data(), allowed);
    if (n > 0) {
      if (Layered())
        wireStart_ += static_cast<std::size_t>(n);
      else
        OutputSent(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      blocked_ = true;
      return;
    }
    HangUp();  // EPIPE, EIO, ECONNRESET: nobody is listening
    return;
  }
  blocked_ = false;
}

void FdUart::EndPass() {
  Flush();
  UpdateModemInputs();
}

void FdUart::PutBack() {
  const long deadline = MonotonicMs() + kPutBackFlushMs;
  for (;;) {
    Flush();
    if (hungUp_ || (PendingOutput().empty() && WireEmpty())) break;
    const long left = deadline - MonotonicMs();
    if (left <= 0) break;
    struct pollfd p = {out_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) == 0) break;
  }
  if (inFlags_ >= 0) ::fcntl(in_, F_SETFL, inFlags_);
  if (outFlags_ >= 0) ::fcntl(out_, F_SETFL, outFlags_);
  inFlags_ = outFlags_ = -1;
  nonBlocking_ = false;
}

}  // namespace hunchly
