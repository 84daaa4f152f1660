/* A file-system fault shim for the end-to-end tests, loaded into the real
 * door with LD_PRELOAD. It makes the file system misbehave for the files
 * whose path matches a pattern, the way a full disk or a read-only folder
 * would, without needing root, a mount or a small partition.
 *
 *   HUNCHLY_FAULT       "full"      writing runs out of room (ENOSPC)
 *                       "readonly"  the files cannot be written, created,
 *                                   renamed or removed (EROFS)
 *                       "nodir"     the folder takes no new names: creating,
 *                                   renaming and removing fail (EACCES), an
 *                                   existing file may still be rewritten, as
 *                                   in a folder without write permission
 *                       "slow"      each write to the files first waits
 *                                   (HUNCHLY_FAULT_PAUSE_MS, default 2000)
 *                                   and logs "slow-write", so that a test's
 *                                   signal lands while the file is written
 *   HUNCHLY_FAULT_PATHS fnmatch patterns, separated by ':', matched against
 *                       the absolute path; a temporary file's name must
 *                       match too ("*DOOR.SYS*" covers ".DOOR.SYS.x1Y2z3")
 *   HUNCHLY_FAULT_ROOM  "full": bytes that still fit in each file opened
 *                       (default 0); a write past them is cut short, the
 *                       next one fails, as on a disk that fills mid-write
 *   HUNCHLY_FAULT_ON    "full": which calls report the error, any of
 *                       "write", "fsync", "close" (default all three);
 *                       "close" alone is the network file system that
 *                       reports a lost write only when the file is closed
 *                       "stale"     a network file system's client holding a
 *                                   name another node replaced a file under:
 *                                   opening and renaming fail with ESTALE, or
 *                                   ENOENT though the file is there:
 *                                   HUNCHLY_FAULT_COUNT calls in a row
 *                                   (default 2), then one that works, and
 *                                   so on
 *                       "kill"      the process kills itself (SIGKILL) at the
 *                                   rename that would end a replacement,
 *                                   leaving the temporary file behind
 *   HUNCHLY_FAULT_ERRNO "stale": "ESTALE" (default) or "ENOENT"
 *   HUNCHLY_FAULT_RENEW "stale": "listing" makes every listing of a folder
 *                       (opendir) start the run of failures over, as a
 *                       GlusterFS client kept a replaced file's identity for
 *                       as long as its folder was being listed
 *   HUNCHLY_FAULT_LOG   file that gets one line per fault injected and per
 *                       rename that succeeded, for the test to read
 *   HUNCHLY_LOCK_LOG    file that gets one line per whole-file write lock
 *                       taken with F_SETLK: "lock WAIT HELD PATH", the
 *                       microseconds from the first refused try to the
 *                       lock (0 when it was free) and from then to the
 *                       close that gave it up; needs no HUNCHLY_FAULT
 *   HUNCHLY_PEAK_LOG    file that gets the door's peak resident memory
 *                       ("VmHWM: ... kB", of this program alone) as it ends;
 *                       needs no HUNCHLY_FAULT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 1024

enum mode { MODE_NONE, MODE_FULL, MODE_READONLY, MODE_NODIR, MODE_SLOW, MODE_STALE, MODE_KILL };

/* Room left in each file descriptor opened on a matching path; -1 for an
 * untracked one. Set up when the library loads, before any thread runs. */
static long room[MAX_FDS];
static int ready;
static enum mode mode;
static long room_per_file;
static long pause_ms = 2000;
static int fail_write = 1, fail_fsync = 1, fail_close = 1;
static int stale_run = 2, stale_seen = 0, stale_errno = ESTALE, stale_renewed_by_listing = 0;

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

__attribute__((constructor)) static void set_up(void) {
  if (ready) return;
  ready = 1;
  for (int i = 0; i < MAX_FDS; ++i) room[i] = -1;
  const char* m = getenv("HUNCHLY_FAULT");
  if (m == NULL) return;
  if (strcmp(m, "full") == 0) mode = MODE_FULL;
  if (strcmp(m, "readonly") == 0) mode = MODE_READONLY;
  if (strcmp(m, "nodir") == 0) mode = MODE_NODIR;
  if (strcmp(m, "slow") == 0) mode = MODE_SLOW;
  if (strcmp(m, "stale") == 0) mode = MODE_STALE;
  if (strcmp(m, "kill") == 0) mode = MODE_KILL;
  const char* c = getenv("HUNCHLY_FAULT_COUNT");
  if (c != NULL) stale_run = atoi(c);
  const char* e = getenv("HUNCHLY_FAULT_ERRNO");
  if (e != NULL && strcmp(e, "ENOENT") == 0) stale_errno = ENOENT;
  const char* renew = getenv("HUNCHLY_FAULT_RENEW");
  stale_renewed_by_listing = renew != NULL && strcmp(renew, "listing") == 0;
  const char* p = getenv("HUNCHLY_FAULT_PAUSE_MS");
  if (p != NULL) pause_ms = atol(p);
  const char* r = getenv("HUNCHLY_FAULT_ROOM");
  if (r != NULL) room_per_file = atol(r);
  const char* on = getenv("HUNCHLY_FAULT_ON");
  if (on != NULL) {
    fail_write = strstr(on, "write") != NULL;
    fail_fsync = strstr(on, "fsync") != NULL;
    fail_close = strstr(on, "close") != NULL;
  }
}

static void note(const char* what, const char* path);
static void lock_closed(int fd);

__attribute__((destructor)) static void note_peak(void) {
  const char* log = getenv("HUNCHLY_PEAK_LOG");
  if (log == NULL) return;
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, "VmHWM:", 6) == 0) {
      line[strcspn(line, "\n")] = '\0';
      note(line, "");
    }
  fclose(status);
}

static void note(const char* what, const char* path) {
  const char* log = getenv(strncmp(what, "VmHWM:", 6) == 0 ? "HUNCHLY_PEAK_LOG" : "HUNCHLY_FAULT_LOG");
  if (log == NULL) return;
  int (*real_open)(const char*, int, ...) = REAL(open);
  ssize_t (*real_write)(int, const void*, size_t) = REAL(write);
  int (*real_close)(int) = REAL(close);
  int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[PATH_MAX + 64];
  int n = snprintf(line, sizeof line, "%s %s\n", what, path);
  if (n > 0) real_write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  real_close(fd);
}

/* The absolute form of a path given relative to `dirfd`. */
static void absolute(int dirfd, const char* path, char* out, size_t size) {
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char base[PATH_MAX] = ".";
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == NULL) snprintf(base, sizeof base, ".");
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    base[n > 0 ? n : 0] = '\0';
  }
  snprintf(out, size, "%s/%s", base, path);
}

static int matches_at(int dirfd, const char* path) {
  set_up();
  const char* patterns = getenv("HUNCHLY_FAULT_PATHS");
  if (mode == MODE_NONE || patterns == NULL || path == NULL) return 0;
  char full[PATH_MAX];
  absolute(dirfd, path, full, sizeof full);
  char list[4096];
  snprintf(list, sizeof list, "%s", patterns);
  for (char *save = NULL, *p = strtok_r(list, ":", &save); p; p = strtok_r(NULL, ":", &save))
    if (fnmatch(p, full, 0) == 0) return 1;
  return 0;
}

static int exists_at(int dirfd, const char* path) {
  struct stat st;
  return fstatat(dirfd, path, &st, 0) == 0;
}

/* "stale": the error of a stale name while any are left. */
static int stale_now(int dirfd, const char* path) {
  if (mode != MODE_STALE || !matches_at(dirfd, path)) return 0;
  if (stale_seen++ % (stale_run + 1) == stale_run) return 0;
  note(stale_errno == ESTALE ? "stale-estale" : "stale-enoent", path);
  return stale_errno;
}

/* Whether opening `path` with `flags` is refused, and with which error. */
static int open_refused(int dirfd, const char* path, int flags) {
  if (!matches_at(dirfd, path)) return 0;
  if (mode == MODE_STALE) return stale_now(dirfd, path);
  const int writing = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
  if (mode == MODE_READONLY && writing) return EROFS;
  if (mode == MODE_NODIR && (flags & O_CREAT) && !exists_at(dirfd, path)) return EACCES;
  return 0;
}

static int track(int fd, int dirfd, const char* path) {
  if (fd >= 0 && fd < MAX_FDS) {
    room[fd] = -1;
    if ((mode == MODE_FULL || mode == MODE_SLOW) && matches_at(dirfd, path))
      room[fd] = room_per_file;
  }
  return fd;
}

static int open_common(int dirfd, const char* path, int flags, mode_t perm) {
  const int refused = open_refused(dirfd, path, flags);
  if (refused) {
    note("refused-open", path);
    errno = refused;
    return -1;
  }
  int (*real_openat)(int, const char*, int, ...) = REAL(openat);
  return track(real_openat(dirfd, path, flags, perm), dirfd, path);
}

int open(const char* path, int flags, ...) {
  mode_t perm = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    perm = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return open_common(AT_FDCWD, path, flags, perm);
}

int open64(const char* path, int flags, ...) {
  mode_t perm = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    perm = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return open_common(AT_FDCWD, path, flags, perm);
}

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t perm = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    perm = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return open_common(dirfd, path, flags, perm);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t perm = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    perm = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return open_common(dirfd, path, flags, perm);
}

int creat(const char* path, mode_t perm) {
  return open_common(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, perm);
}

/* glibc's mkstemp opens the file through an internal call no preload can
 * see, so it is taken over whole. */
int mkostemp(char* tmpl, int flags) {
  set_up();
  if ((mode == MODE_READONLY || mode == MODE_NODIR) && matches_at(AT_FDCWD, tmpl)) {
    note("refused-create", tmpl);
    errno = mode == MODE_READONLY ? EROFS : EACCES;
    return -1;
  }
  int (*real_mkostemp)(char*, int) = REAL(mkostemp);
  return track(real_mkostemp(tmpl, flags), AT_FDCWD, tmpl);
}

int mkstemp(char* tmpl) {
  return mkostemp(tmpl, 0);
}

/* How many of `count` bytes a write to `fd` may put down; -1 with errno set
 * when none. */
static ssize_t allowed(int fd, size_t count) {
  set_up();
  if (fd < 0 || fd >= MAX_FDS || room[fd] < 0 || count == 0) return (ssize_t)count;
  if (mode == MODE_SLOW) {
    note("slow-write", "");
    struct timespec pause = {pause_ms / 1000, (pause_ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    return (ssize_t)count;
  }
  if (!fail_write) return (ssize_t)count;
  if (room[fd] == 0) {
    note("failed-write", "");
    errno = ENOSPC;
    return -1;
  }
  size_t n = count < (size_t)room[fd] ? count : (size_t)room[fd];
  room[fd] -= (long)n;
  return (ssize_t)n;
}

ssize_t write(int fd, const void* data, size_t count) {
  ssize_t n = allowed(fd, count);
  if (n < 0) return -1;
  ssize_t (*real_write)(int, const void*, size_t) = REAL(write);
  return real_write(fd, data, (size_t)n);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  ssize_t n = allowed(fd, count);
  if (n < 0) return -1;
  ssize_t (*real_pwrite)(int, const void*, size_t, off_t) = REAL(pwrite);
  return real_pwrite(fd, data, (size_t)n, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
  return pwrite(fd, data, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  size_t total = 0;
  for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
  set_up();
  if (fd >= 0 && fd < MAX_FDS && room[fd] >= 0 && total > 0) {
    /* Put down what fits, piece by piece, through the write above. */
    ssize_t done = 0;
    for (int i = 0; i < iovcnt; ++i) {
      ssize_t n = write(fd, iov[i].iov_base, iov[i].iov_len);
      if (n < 0) return done > 0 ? done : -1;
      done += n;
      if ((size_t)n < iov[i].iov_len) break;
    }
    return done;
  }
  ssize_t (*real_writev)(int, const struct iovec*, int) = REAL(writev);
  return real_writev(fd, iov, iovcnt);
}

static int tracked(int fd) {
  set_up();
  return mode == MODE_FULL && fd >= 0 && fd < MAX_FDS && room[fd] >= 0;
}

int fsync(int fd) {
  int (*real_fsync)(int) = REAL(fsync);
  if (tracked(fd) && fail_fsync) {
    note("failed-fsync", "");
    errno = ENOSPC;
    return -1;
  }
  return real_fsync(fd);
}

int fdatasync(int fd) {
  int (*real_fdatasync)(int) = REAL(fdatasync);
  if (tracked(fd) && fail_fsync) {
    note("failed-fsync", "");
    errno = ENOSPC;
    return -1;
  }
  return real_fdatasync(fd);
}

int close(int fd) {
  int (*real_close)(int) = REAL(close);
  lock_closed(fd);
  const int fail = tracked(fd) && fail_close;
  if (fd >= 0 && fd < MAX_FDS) room[fd] = -1;
  /* Like a real close that reports a lost write: the descriptor is gone
   * all the same. */
  const int result = real_close(fd);
  if (fail) {
    note("failed-close", "");
    errno = ENOSPC;
    return -1;
  }
  return result;
}

/* HUNCHLY_LOCK_LOG: when each descriptor's lock was first refused and
 * when it was taken, in microseconds; 0 for none. */
static long long lock_asked[MAX_FDS], lock_taken[MAX_FDS];
static char lock_path[MAX_FDS][256];

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void lock_tried(int fd, int cmd, const struct flock* lock, int result) {
  if (getenv("HUNCHLY_LOCK_LOG") == NULL || fd < 0 || fd >= MAX_FDS || cmd != F_SETLK ||
      lock == NULL || lock->l_type != F_WRLCK || lock_taken[fd] != 0)
    return;
  const long long now = now_us();
  if (result != 0) {
    if (lock_asked[fd] == 0) lock_asked[fd] = now;
    return;
  }
  if (lock_asked[fd] == 0) lock_asked[fd] = now;
  lock_taken[fd] = now;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, lock_path[fd], sizeof lock_path[fd] - 1);
  lock_path[fd][n > 0 ? n : 0] = '\0';
}

static void lock_closed(int fd) {
  const char* log = getenv("HUNCHLY_LOCK_LOG");
  if (log == NULL || fd < 0 || fd >= MAX_FDS || lock_taken[fd] == 0) return;
  const long long now = now_us();
  char line[400];
  int n = snprintf(line, sizeof line, "lock %lld %lld %s\n", lock_taken[fd] - lock_asked[fd],
                   now - lock_taken[fd], lock_path[fd]);
  lock_asked[fd] = lock_taken[fd] = 0;
  int (*real_open)(const char*, int, ...) = REAL(open);
  ssize_t (*real_write)(int, const void*, size_t) = REAL(write);
  int (*real_close)(int) = REAL(close);
  int out = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  if (n > 0) real_write(out, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  real_close(out);
}

static int fcntl_common(int (*real)(int, int, ...), int fd, int cmd, va_list ap) {
  switch (cmd) {
    case F_SETLK:
    case F_SETLKW:
    case F_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
    case F_OFD_GETLK: {
      struct flock* lock = va_arg(ap, struct flock*);
      const int result = real(fd, cmd, lock);
      const int error = errno;
      lock_tried(fd, cmd, lock, result);
      errno = error;
      return result;
    }
    case F_GETFD:
    case F_GETFL:
    case F_GETOWN:
    case F_GETSIG:
    case F_GETLEASE:
    case F_GETPIPE_SZ:
    case F_GET_SEALS:
      return real(fd, cmd);
    default:
      return real(fd, cmd, va_arg(ap, long));
  }
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int result = fcntl_common(REAL(fcntl), fd, cmd, ap);
  va_end(ap);
  return result;
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int result = fcntl_common((int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl64"), fd, cmd, ap);
  va_end(ap);
  return result;
}

static int name_change_refused(int dirfd, const char* path) {
  if ((mode == MODE_READONLY || mode == MODE_NODIR) && matches_at(dirfd, path))
    return mode == MODE_READONLY ? EROFS : EACCES;
  return 0;
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to) {
  set_up();
  if (mode == MODE_KILL && matches_at(newdirfd, to)) {
    note("killed-at-rename", to);
    raise(SIGKILL);
  }
  int refused = name_change_refused(olddirfd, from);
  if (!refused) refused = name_change_refused(newdirfd, to);
  if (!refused) refused = stale_now(newdirfd, to);
  if (refused) {
    note("refused-rename", to);
    errno = refused;
    return -1;
  }
  int (*real_renameat)(int, const char*, int, const char*) = REAL(renameat);
  const int result = real_renameat(olddirfd, from, newdirfd, to);
  if (result == 0) {
    char full[PATH_MAX];
    absolute(newdirfd, to, full, sizeof full);
    note("renamed", full);
  }
  return result;
}

int rename(const char* from, const char* to) {
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

DIR* opendir(const char* path) {
  set_up();
  if (mode == MODE_STALE && stale_renewed_by_listing) {
    stale_seen = 0;
    note("listed", path);
  }
  DIR* (*real_opendir)(const char*) = REAL(opendir);
  return real_opendir(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  set_up();
  const int refused = name_change_refused(dirfd, path);
  if (refused) {
    note("refused-unlink", path);
    errno = refused;
    return -1;
  }
  int (*real_unlinkat)(int, const char*, int) = REAL(unlinkat);
  return real_unlinkat(dirfd, path, flags);
}

int unlink(const char* path) {
  return unlinkat(AT_FDCWD, path, 0);
}
