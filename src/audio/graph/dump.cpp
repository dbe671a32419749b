/*
 * Writes audio samples to files in a dump folder on the desktop. DumpPcmIfEnabled joins the cached
 * folder prefix and a name, asks IsDumpMarkerPresent whether a file of that path exists, and
 * passes the same path to WritePcmDump, which keeps one open file per path. UpdateDumpFolderPrefix
 * must have found the folder first, since an empty prefix turns DumpPcmIfEnabled and IsDumpEnabled
 * off. File slots, marker caches, prefix and desktop override share one registry and its lock.
 * CloseAllDumps empties the slots and caches but keeps the prefix.
 */
#include "audio/graph/dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/graph/engine_os.h"
#include "platform/os/lock.h"

namespace {

struct DumpSlot {
  char name[kDumpNameChars + 1];
  std::FILE* file;
};

// The dump tables, never destroyed (engine threads may dump while the process exits).
struct DumpRegistry {
  CKYBLock lock;
  DumpSlot slots[kDumpSlots] = {};
  char absent[kDumpSlots][kDumpNameChars + 1] = {};
  char present[kDumpSlots][kDumpNameChars + 1] = {};
  char prefix[kDumpPrefixChars + 1] = "";
  std::string desktopOverride;
  bool overridden = false;
};

DumpRegistry& Registry() {
  static DumpRegistry* registry = new DumpRegistry;
  return *registry;
}

bool Desktop(std::string* out) {
  DumpRegistry& r = Registry();
  {
    ScopedLock hold(r.lock);
    // An empty override counts as having no desktop, whereas a null one clears overridden and
    // falls back to the system's folder.
    if (r.overridden) {
      *out = r.desktopOverride;
      return !out->empty();
    }
  }
  return engine_os::DesktopFolder(out);
}

std::string FolderOf(const std::string& desktop) {
  return desktop + engine_os::PathSeparator() + kDumpFolderName;
}

void CopyCut(char* out, size_t size, const std::string& text) {
  // The size must be at least 1, or size - 1 would wrap. With size 4, "abcdef" becomes "abc" and a
  // terminator.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool Holds(const char* entry, const char* path) { return std::strcmp(entry, path) == 0; }

void Remember(char (&table)[kDumpSlots][kDumpNameChars + 1], const char* path, bool* stored) {
  *stored = false;
  for (auto& entry : table) {
    if (entry[0] == '\0') {
      // Fits because IsDumpMarkerPresent passes only paths of at most kDumpNameChars characters.
      // When the table is full, nothing is stored and *stored stays false.
      std::strcpy(entry, path);
      *stored = true;
      return;
    }
  }
}

// Writes `count` elements of `elementSize` bytes, or fill samples when data is null.
int32_t WriteElements(std::FILE* file, const void* data, uint32_t elementSize, uint32_t count,
                      int16_t fill) {
  if (!file) return 0;
  if (data) return static_cast<int32_t>(std::fwrite(data, elementSize, count, file));
  int16_t samples[kDumpFillSamples];
  for (int16_t& s : samples) s = fill;
  uint32_t written = 0;
  // Fill samples go out in chunks of the stack array: a count of 2.5 times kDumpFillSamples takes
  // two full chunks and a half one. A short write ends the loop, so the result counts only what
  // was written.
  while (written < count) {
    const uint32_t chunk = count - written < kDumpFillSamples ? count - written : kDumpFillSamples;
    const size_t n = std::fwrite(samples, sizeof(int16_t), chunk, file);
    written += static_cast<uint32_t>(n);
    if (n != chunk) break;
  }
  return static_cast<int32_t>(written);
}

}  // namespace

void SetDumpDesktopOverride(const char* path) {
  DumpRegistry& r = Registry();
  ScopedLock hold(r.lock);
  // The cached prefix keeps its old folder until UpdateDumpFolderPrefix runs again.
  r.overridden = path != nullptr;
  r.desktopOverride = path ? path : "";
}

const char* GetDumpFilePath(const char* name, char* out, size_t size) {
  if (!out || size < 1) return nullptr;
  out[0] = '\0';
  const std::string file = name ? name : "";
  std::string desktop;
  if (!Desktop(&desktop)) return nullptr;
  if (desktop.size() + file.size() + 16 > size) return nullptr;
  const std::string folder = FolderOf(desktop);
  switch (engine_os::QueryPath(folder.c_str())) {
    case engine_os::PathKind::kDirectory:
      break;
    case engine_os::PathKind::kOther:
      return nullptr;
    case engine_os::PathKind::kNone:
      // A missing folder is created here, while GetDumpPathIfDirExists fails without one.
      if (!engine_os::MakeDirectory(folder.c_str())) return nullptr;
      break;
  }
  CopyCut(out, size, folder + engine_os::PathSeparator() + file);
  return out;
}

const char* GetDumpPathIfDirExists(const char* name, char* out, size_t size) {
  if (!out || size < 1) return nullptr;
  std::string desktop;
  if (!Desktop(&desktop)) return nullptr;
  const std::string folder = FolderOf(desktop);
  if (engine_os::QueryPath(folder.c_str()) != engine_os::PathKind::kDirectory) return nullptr;
  CopyCut(out, size, folder + engine_os::PathSeparator() + (name ? name : ""));
  return out;
}

const char* GetDumpMarkerPath(const char* name, char (&out)[kDumpMarkerPathBytes]) {
  out[0] = '\0';
  std::string desktop;
  if (!Desktop(&desktop)) return nullptr;
  const std::string path = FolderOf(desktop) + engine_os::PathSeparator() + (name ? name : "");
  // A path that does not fit is refused, not cut. The disk is not asked whether the folder exists.
  if (path.size() >= kDumpMarkerPathBytes) return nullptr;
  CopyCut(out, kDumpMarkerPathBytes, path);
  return out;
}

int32_t IsDumpMarkerPresent(const char* path) {
  if (!path || !*path) return 0;
  DumpRegistry& r = Registry();
  ScopedLock hold(r.lock);
  // A cached answer stands until CloseAllDumps clears both tables, so a marker created or deleted
  // in the meantime goes unnoticed.
  for (uint32_t i = 0; i < kDumpSlots; ++i) {
    if (Holds(r.absent[i], path)) return 0;
    if (Holds(r.present[i], path)) return 1;
  }
  // A path too long for the caches is asked each time.
  const bool cacheable = std::strlen(path) <= kDumpNameChars;
  std::FILE* marker = engine_os::OpenFile(path, "rb");
  bool stored = false;
  if (!marker) {
    if (cacheable) Remember(r.absent, path, &stored);
    return 0;
  }
  std::fclose(marker);
  if (!cacheable) return 0;
  Remember(r.present, path, &stored);
  // With the table of present markers full, a further marker answers 0 even though its file
  // exists, which limits the enabled paths to kDumpSlots.
  return stored ? 1 : 0;
}

int32_t WritePcmDump(const void* data, uint32_t elementSize, uint32_t count, const char* path,
                     int16_t fill) {
  // Fill values are written as 16-bit samples, so the count only makes sense for elements of that
  // size.
  if (!data && elementSize != sizeof(int16_t)) return 0;
  if (!path || std::strlen(path) > kDumpNameChars) return 0;
  DumpRegistry& r = Registry();
  ScopedLock hold(r.lock);
  // Open files are searched first, so later calls append to the file that the first one opened;
  // only a new path needs a free slot.
  for (DumpSlot& slot : r.slots) {
    if (slot.file && Holds(slot.name, path)) {
      return WriteElements(slot.file, data, elementSize, count, fill);
    }
  }
  for (DumpSlot& slot : r.slots) {
    if (slot.name[0] != '\0') continue;
    int hour = 0, minute = 0, second = 0;
    engine_os::LocalTimeOfDay(&hour, &minute, &second);
    char stamp[16];
    // The time is that of the opening: 9:05:07 gives 09-05-07.pcm after the path, 12 characters
    // and a terminator in the 16 bytes.
    std::snprintf(stamp, sizeof(stamp), "%02d-%02d-%02d.pcm", hour, minute, second);
    slot.file = engine_os::OpenFile((std::string(path) + stamp).c_str(), "wb");
    // A dump that cannot be opened keeps no slot, so that it cannot use up the table.
    if (!slot.file) return 0;
    std::strcpy(slot.name, path);
    return WriteElements(slot.file, data, elementSize, count, fill);
  }
  return 0;
}

// <prefix><name>; false when there is no dump folder or the path does not fit, since a cut
// name would be another marker.
static bool MarkerPathOf(const char* name, char (&path)[kDumpNameChars + 1]) {
  if (!GetDumpFolderPrefix(path, sizeof(path))) return false;
  const size_t used = std::strlen(path);
  const int n = std::snprintf(path + used, sizeof(path) - used, "%s", name ? name : "");
  // snprintf returns the length it wanted to write. With 5 bytes left, a name of 4 characters
  // fits, while one of 5 returns 5 and is refused because the terminator has no room.
  return n >= 0 && static_cast<size_t>(n) < sizeof(path) - used;
}

int32_t DumpPcmIfEnabled(const void* data, uint32_t elementSize, uint32_t count, const char* name,
                         int16_t fill) {
  char path[kDumpNameChars + 1];
  if (!MarkerPathOf(name, path) || !IsDumpMarkerPresent(path)) return kDumpDisabled;
  return WritePcmDump(data, elementSize, count, path, fill);
}

bool IsDumpEnabled(const char* name) {
  char path[kDumpNameChars + 1];
  return MarkerPathOf(name, path) && IsDumpMarkerPresent(path) == 1;
}

void CloseAllDumps() {
  DumpRegistry& r = Registry();
  ScopedLock hold(r.lock);
  for (DumpSlot& slot : r.slots) {
    if (slot.file) std::fclose(slot.file);
    // Clearing the name frees the slot, so the next write to that path opens a new file, stamped
    // with the time of that opening.
    slot = DumpSlot{};
  }
  for (auto& entry : r.absent) entry[0] = '\0';
  for (auto& entry : r.present) entry[0] = '\0';
}

void UpdateDumpFolderPrefix() {
  char folder[kDumpMarkerPathBytes] = "";
  std::string prefix;
  // The folder is looked up before the lock is taken below, since Desktop takes the same lock
  // itself.
  if (GetDumpPathIfDirExists("", folder, sizeof(folder))) {
    prefix = folder;
    const char last = prefix.empty() ? '\0' : prefix.back();
    if (last != '/' && last != '\\') prefix += '/';
  }
  // A cut prefix would name some other folder or file; dumps stay off instead.
  if (prefix.size() > kDumpPrefixChars) prefix.clear();
  DumpRegistry& r = Registry();
  ScopedLock hold(r.lock);
  CopyCut(r.prefix, sizeof(r.prefix), prefix);
}

bool GetDumpFolderPrefix(char* out, size_t size) {
  DumpRegistry& r = Registry();
  ScopedLock hold(r.lock);
  CopyCut(out, size, r.prefix);
  return r.prefix[0] != '\0';
}
