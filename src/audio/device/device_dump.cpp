#include "audio/device/device_dump.h"

#include "audio/graph/dump.h"
#include "audio/graph/engine_os.h"

bool DeviceDumpMarkerPresent(const char* marker) {
  char path[kDumpMarkerPathBytes];
  if (!GetDumpMarkerPath(marker, path)) return false;
  std::FILE* probe = engine_os::OpenFile(path, "rb");
  if (!probe) return false;
  std::fclose(probe);
  return true;
}

std::FILE* OpenDeviceDumpFile(const char* name) {
  char path[kDumpMarkerPathBytes];
  if (!GetDumpFilePath(name, path, sizeof(path))) return nullptr;
  return engine_os::OpenFile(path, "wb");
}

void TimedDumpName(char* out, size_t size, const char* prefix, const char* suffix) {
  int hour = 0, minute = 0, second = 0;
  engine_os::LocalTimeOfDay(&hour, &minute, &second);
  std::snprintf(out, size, "%s%02d-%02d-%02d%s", prefix, hour, minute, second, suffix);
}
