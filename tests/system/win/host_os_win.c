#include <windows.h>

#include "host_os.h"

const char kHostPathSeparator = '\\';

void HostSleepMs(unsigned int ms) { Sleep(ms); }

int HostFileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
