/* What the system-test hosts need of the operating system beyond the C library: waiting, and
 * whether a file exists. Written once for Windows (win/) and once natively (posix/). */
#ifndef VAVEZUR_TESTS_SYSTEM_HOST_OS_H_
#define VAVEZUR_TESTS_SYSTEM_HOST_OS_H_

/* The separator of the folders in the paths the host builds. */
extern const char kHostPathSeparator;

void HostSleepMs(unsigned int ms);
/* 1 when PATH names an existing file or folder. */
int HostFileExists(const char* path);

#endif
