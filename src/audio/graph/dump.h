// The engine's debug dumps. A folder "KELD_DBG_DUMP" on the user's desktop holds marker files
// that switch dumps on; nothing is looked up or written unless that folder exists. A node asks
// whether its marker is present (the answer is cached until CloseAllDumps) and, while it is,
// appends its PCM to a dump file named after the marker and the local time of its first write.
// For example a node dumps the stream "mixout" into "mixout14-03-59.pcm" as long as a file
// "mixout" existed in the folder when first checked.
//
// Every function degrades to doing nothing (no desktop, no folder, no marker, a full table, a
// file that does not open) and never stops its caller. Thread-safe: the tables have one lock.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kDumpFolderName = "KELD_DBG_DUMP";
inline constexpr size_t kDumpMarkerPathBytes = 512;
inline constexpr uint32_t kDumpSlots = 50;
inline constexpr size_t kDumpNameChars = 199;
inline constexpr size_t kDumpPrefixChars = 119;
// Samples of the fill buffer written in place of missing data.
inline constexpr uint32_t kDumpFillSamples = 7680;
inline constexpr int32_t kDumpDisabled = -54321;

// <desktop>/KELD_DBG_DUMP/<name>, creating the folder when missing. Null (with an empty out)
// when it does not fit, the folder cannot be made, or a file stands in its place.
const char* GetDumpFilePath(const char* name, char* out, size_t size);
// The same path, only when the folder exists; else null and out unchanged. Cut to size - 1.
const char* GetDumpPathIfDirExists(const char* name, char* out, size_t size);
// The same path without touching the disk; null with an empty out when it does not fit.
const char* GetDumpMarkerPath(const char* name, char (&out)[kDumpMarkerPathBytes]);

// 1 when the file exists (asked once per path), else 0.
int32_t IsDumpMarkerPresent(const char* path);
// Appends `count` elements to the dump of `path`, opened on first use as path + "HH-MM-SS.pcm".
// Without data, 16-bit elements are written as `fill`; other sizes write nothing. Answers the
// elements written.
int32_t WritePcmDump(const void* data, uint32_t elementSize, uint32_t count, const char* path,
                     int16_t fill);
// Dumps into <prefix><name> while its marker is present; kDumpDisabled otherwise (also when the
// dump folder did not exist at engine start, or when the path would be longer than
// kDumpNameChars).
int32_t DumpPcmIfEnabled(const void* data, uint32_t elementSize, uint32_t count, const char* name,
                         int16_t fill);
bool IsDumpEnabled(const char* name);
// Closes every dump and forgets every marker answer.
void CloseAllDumps();

// Called when the engine starts: the dump folder with a trailing "/", or empty when the folder
// does not exist or its path is longer than kDumpPrefixChars.
void UpdateDumpFolderPrefix();
// The current prefix into out (cut to size - 1); false when it is empty.
bool GetDumpFolderPrefix(char* out, size_t size);

// Tests: the folder that stands for the desktop (null restores the user's desktop).
void SetDumpDesktopOverride(const char* path);
