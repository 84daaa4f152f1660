/*
 * Picks the user's shell and runs it as a child process, blocking until it ends. SIGINT and
 * SIGQUIT are ignored in the parent from before the fork until the child is reaped, then get their
 * earlier handling back.
 */
#include "drivers/dos/command_shell.h"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace hunchly {

namespace {

// Only absolute paths pass, since execl does not search PATH; this also guarantees the slash that
// RunCommandInterpreter cuts the name at.
bool Runnable(const char* path) {
  return path != nullptr && path[0] == '/' && ::access(path, X_OK) == 0;
}

}  // namespace

std::string CommandInterpreter() {
  if (const char* shell = std::getenv("SHELL"); Runnable(shell)) return shell;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && Runnable(pw->pw_shell))
    return pw->pw_shell;
  return "/bin/sh";
}

int RunCommandInterpreter() {
  const std::string shell = CommandInterpreter();
  const auto slash = shell.rfind('/');
  const std::string name = shell.substr(slash + 1);

  // As system() does: the keyboard's signals reach the shell, not us.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {
  }, oldQuit{};
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  const pid_t child = ::fork();
  if (child == 0) {
    // The shell starts with every signal as a new program expects it: ours
    // ignores SIGPIPE, and threads may have signals blocked.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU})
      ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(shell.c_str(), name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int result = -1;
  if (child > 0) {
    int status = 0;
    pid_t done;
    do {
      // A signal handled meanwhile can interrupt the wait; giving up then would leave the shell
      // running beside the door.
      done = ::waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    // A failed fork, a shell killed by a signal and the child's 127 after a failed execl all leave
    // -1.
    if (done == child && WIFEXITED(status) && WEXITSTATUS(status) != 127)
      result = WEXITSTATUS(status);
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace hunchly
