/* Preloaded into vantlepack by its tests: the first flock of the run waits
 * SLOW_LOCK_MS milliseconds before it is made, so that a test can act while
 * the program stands between making its output and locking it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>

int flock(int fd, int operation) {
  static int delayed;
  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  const char* ms = getenv("SLOW_LOCK_MS");
  if (!delayed && ms != NULL) {
    const long n = strtol(ms, NULL, 10);
    struct timespec pause;
    delayed = 1;
    pause.tv_sec = n / 1000;
    pause.tv_nsec = n % 1000 * 1000000L;
    nanosleep(&pause, NULL);
  }
  return real == NULL ? -1 : real(fd, operation);
}
