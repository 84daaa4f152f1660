/* The floor the door's start-up and memory are measured against: a bare C
 * door, plain read() and write() and nothing else. It takes the door's
 * command line (a configuration name, then PORT= a device or "-" for
 * standard input and output), greets the caller, and echoes each key until
 * "q" or the line goes.
 *
 *   floor_door bench.cfg PORT=/dev/pts/N
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int in = 0, out = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "PORT=", 5) == 0 && strcmp(argv[i] + 5, "-") != 0) {
      in = out = open(argv[i] + 5, O_RDWR | O_NOCTTY);
      if (in < 0) return 1;
    }
  }
  static const char greeting[] = "Bare door. Press q to quit.\r\n";
  if (write(out, greeting, sizeof greeting - 1) < 0) return 1;
  char key;
  while (read(in, &key, 1) == 1 && key != 'q') {
    /* A backspace is echoed as every door echoes it: back, blank, back. */
    const char* echo = key == '\b' ? "\b \b" : &key;
    const size_t size = key == '\b' ? 3 : 1;
    if (write(out, echo, size) != (ssize_t)size) return 1;
  }
  return 0;
}
