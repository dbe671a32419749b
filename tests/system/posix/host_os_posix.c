/*
 * Implements the hosts' waiting and file check with nanosleep and stat.
 */
#include <sys/stat.h>
#include <time.h>

#include "host_os.h"

const char kHostPathSeparator = '/';

void HostSleepMs(unsigned int ms) {
  struct timespec wait = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  /* A signal leaves the unslept time in wait, so the loop resumes. */
  while (nanosleep(&wait, &wait) != 0) {
  }
}

int HostFileExists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}
