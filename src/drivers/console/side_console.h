// The sysop's screen and keys on the side, for a door whose standard
// streams belong to the caller (or that has no terminal at all): page 0 of
// video memory, status line included, is offered on a Unix-domain stream
// socket of the node, where `hunchly-sysop` attaches from any terminal.
//
// The socket lives in $XDG_RUNTIME_DIR/hunchly/ when XDG_RUNTIME_DIR names an
// absolute folder, else in /tmp/hunchly-<uid>/; it is named node<N>.sock.
// The folder is made 0700 when missing and used only when it is a real
// folder (no symlink) of this user with no access for others; the socket is
// 0600. Only a peer of the door's own user, or root, is taken. One client at
// a time; a second is told so and closed.
//
// The console never waits and never blocks the door on its client: what
// the client cannot take at once is kept, up to a limit past which the
// client is dropped (the sysop attaches again and gets a whole screen).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "drivers/console/local_devices.h"
#include "drivers/console/side_protocol.h"

namespace hunchly {

class SideConsole final : public ScreenView, public Keyboard {
 public:
  static constexpr std::size_t kDefaultOutputLimit = 64 * 1024;

  // `listenFd` is a listening socket that is taken over (or -1: clients come
  // only through Attach). Clients are added to the wait point's wake
  // sources while attached; the listening socket is the owner's to add.
  explicit SideConsole(int listenFd, int node = 0, std::size_t outputLimit = kDefaultOutputLimit);
  ~SideConsole() override;
  SideConsole(const SideConsole&) = delete;
  SideConsole& operator=(const SideConsole&) = delete;

  // With a client: sends the rows and cursor that changed since the last
  // call (the whole screen after an attach). Without one: nothing at all.
  void Present(const VideoMemory& video) override;
  void Bell() override;
  // Takes waiting clients and the attached client's keys; one key text or "".
  std::string Poll() override;

  // A line for the sysop at the client (shown outside the 80 x 25 area).
  void Notice(std::string_view text);

  // Takes a connected client (non-blocking is set here). Refused, with a
  // message to it and closed, when another client is attached.
  bool Attach(int fd);
  bool Attached() const { return client_ >= 0; }
  int ClientFd() const { return client_; }
  int ListenFd() const { return listen_; }
  // Whether the last key Poll handed out was the client's.
  bool LastKeyFromClient() const { return lastKeyFromClient_; }
  // Closes the client and the listening socket; nothing is done afterwards.
  void Close();

 private:
  void AcceptWaiting();
  void ReadClient();
  void Queue(const std::string& bytes);
  void Flush();
  void Drop();

  int listen_;
  int node_;
  std::size_t outputLimit_;
  int client_ = -1;
  bool wholeScreenDue_ = false;
  std::string out_;
  std::size_t outStart_ = 0;
  std::array<std::uint8_t, kSideScreenBytes> shown_{};
  int shownRow_ = -1, shownColumn_ = -1, shownVisible_ = -1;
  SideKeySplitter splitter_;
  std::deque<std::string> keys_;
  bool lastKeyFromClient_ = false;
};

// The folder and socket path of a node's side console, by the rule above.
std::string SideConsoleDirectory();
std::string SideConsoleSocketPath(int node);
// Both folders the rule may give (the XDG one first when set): a client
// started from another environment than the door's looks in each.
std::string SideConsoleSocketPathIn(const std::string& directory, int node);
std::string FallbackSideConsoleDirectory();

// Opens the node's socket, makes the side console View() and LocalKeyboard(),
// adds it to the wake sources and draws at every wait. False, with nothing
// installed, when the folder is unsafe, the path too long, another live door
// answers on the node's socket, or the socket cannot be made; the reason is
// in SideConsoleProblem(). A socket left by a door that died is replaced.
bool StartSideConsole(int node);
const std::string& SideConsoleProblem();

// True when the last local key the door took came from the side console.
// The side console is installed only when the door has no terminal, so it
// is then the door's one keyboard: a key it did not hand out is no local key.
bool LastKeyFromSideConsole();

// True while the side console is the door's screen and no client watches
// it: what the door shows then is seen by nobody.
bool SideConsoleUnwatched();

// A line shown at the attached client, e.g. why a key cannot be done from
// there (the sysop's shell needs a terminal at the door's side). Nothing
// happens without a side console or client.
void SideConsoleNotice(std::string_view text);

// Closes the client, removes the socket and puts the null devices back (the
// program ends); safe to call twice and without a side console.
void StopSideConsole();

// For a signal handler: unlinks the socket, nothing else (async-signal-safe).
void RemoveSideConsoleSocket();

}  // namespace hunchly
