/* The floor the door's start-up and memory are measured against: a bare C
 * door, plain read() and write() and nothing else. It takes the door's
 * command line (a configuration name, then PORT= a device or "-" for
 * standard input and output), greets the caller, and echoes each key until
 * "q" or the line goes.
 *
 * With $FLOOR_WAIT set to "poll" or "epoll" it waits before each read() as
 * a door that also hears its sysop must: in poll() or epoll_wait() on the
 * line, standard input and an eventfd (nothing else ever makes those two
 * readable), to show what that wait costs on its own.
 *
 *   floor_door bench.cfg PORT=/dev/pts/N
 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

enum Wait { kRead, kPoll, kEpoll };

int main(int argc, char** argv) {
  int in = 0, out = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "PORT=", 5) == 0 && strcmp(argv[i] + 5, "-") != 0) {
      in = out = open(argv[i] + 5, O_RDWR | O_NOCTTY);
      if (in < 0) return 1;
    }
  }
  const char* waitName = getenv("FLOOR_WAIT");
  enum Wait wait = kRead;
  if (waitName != NULL && strcmp(waitName, "poll") == 0) {
    wait = kPoll;
  } else if (waitName != NULL && strcmp(waitName, "epoll") == 0) {
    wait = kEpoll;
  } else if (waitName != NULL && waitName[0] != '\0') {
    /* A misspelt wait must not pass for the plain floor. */
    fprintf(stderr, "floor_door: FLOOR_WAIT is poll or epoll, not %s\n", waitName);
    return 2;
  }
  /* With the caller on standard input there is no other keyboard to hear. */
  struct pollfd fds[3] = {{in, POLLIN, 0}, {in == 0 ? -1 : 0, POLLIN, 0}, {-1, POLLIN, 0}};
  int epoll = -1;
  if (wait != kRead) {
    fds[2].fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fds[2].fd < 0) return 1;
  }
  if (wait == kEpoll) {
    epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return 1;
    for (int i = 0; i < 3; ++i) {
      struct epoll_event e = {.events = EPOLLIN, .data.fd = fds[i].fd};
      if (fds[i].fd >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i].fd, &e) != 0) return 1;
    }
  }
  static const char greeting[] = "Bare door. Press q to quit.\r\n";
  if (write(out, greeting, sizeof greeting - 1) < 0) return 1;
  char key;
  for (;;) {
    if (wait == kPoll && poll(fds, 3, -1) < 0) return 1;
    if (wait == kEpoll) {
      struct epoll_event got[3];
      if (epoll_wait(epoll, got, 3, -1) < 0) return 1;
    }
    if (read(in, &key, 1) != 1 || key == 'q') break;
    /* A backspace is echoed as every door echoes it: back, blank, back. */
    const char* echo = key == '\b' ? "\b \b" : &key;
    const size_t size = key == '\b' ? 3 : 1;
    if (write(out, echo, size) != (ssize_t)size) return 1;
  }
  return 0;
}
