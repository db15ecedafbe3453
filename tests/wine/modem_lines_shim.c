/* Preloaded into Wine for the tests that run the Windows programs on a pty.
 * A pty has no modem lines: TIOCMGET fails there, and Wine then ends every
 * wait for a serial event. On a pty this answers TIOCMGET with DSR, CTS and
 * CD on, keeps DTR and RTS as the program set them, and appends each change
 * to the file named by MODEM_LINES_RECORD ("TIOCMBIS DTR RTS", the call and
 * the lines on after it). Other descriptors and requests pass through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int driven_lines; /* DTR and RTS as the program last set them */

static int is_pty(int fd) {
  struct stat status;
  /* Unix98 pty slaves and masters have majors 136 to 143 and 128 to 135. */
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) >= 128 &&
         major(status.st_rdev) <= 143;
}

static void record(const char *call) {
  const char *path = getenv("MODEM_LINES_RECORD");
  FILE *file = path ? fopen(path, "a") : NULL;
  if (!file) return;
  fprintf(file, "%s%s%s\n", call, driven_lines & TIOCM_DTR ? " DTR" : "", driven_lines & TIOCM_RTS ? " RTS" : "");
  fclose(file);
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*next)(int, unsigned long, ...);
  va_list arguments;
  va_start(arguments, request);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if (!next) next = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");

  const int handled = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  if (!handled || !is_pty(fd)) return next(fd, request, argument);

  int *lines = argument;
  if (!lines) {
    errno = EFAULT;
    return -1;
  }
  pthread_mutex_lock(&lock);
  const int wanted = *lines & (TIOCM_DTR | TIOCM_RTS);
  if (request == TIOCMGET) {
    *lines = driven_lines | TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
  } else {
    if (request == TIOCMSET) driven_lines = wanted;
    if (request == TIOCMBIS) driven_lines |= wanted;
    if (request == TIOCMBIC) driven_lines &= ~wanted;
    record(request == TIOCMSET ? "TIOCMSET" : request == TIOCMBIS ? "TIOCMBIS" : "TIOCMBIC");
  }
  pthread_mutex_unlock(&lock);
  return 0;
}
