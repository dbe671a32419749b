// The library's file functions: UTF-8 paths, checked arguments, and a diagnostic through kyblog
// (tag "kybfile") for every refusal. Thread-safe.
// Refusals set the thread's error number (errno): 22 for a null argument, 12 for a path that is
// empty or not valid UTF-8. System failures answer -1 with the system's error number.
#pragma once

#include <cstdio>
#include <memory>

struct KybFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file; closing is its destructor's business.
using KybFile = std::unique_ptr<std::FILE, KybFileCloser>;

// Opens the file for appending raw bytes ("ab"), creating it when missing. Null on failure.
KybFile kybfile_open(const char* path);
// Opens an existing file for reading raw bytes ("rb"). Null on failure.
KybFile kybfile_open_read(const char* path);
// Creates the file, or empties an existing one, for writing raw bytes ("wb"). Null on failure.
KybFile kybfile_open_write(const char* path);
// 0, -1 from the system, or the error number of a refusal (22 or 12).
int kybfile_rename(const char* old_path, const char* new_path);
// Removes a file, or a folder when the path names one. 0, -1 from the system (also when nothing
// is there), or the error number of a refusal.
int kybfile_remove(const char* path);
// True unless the system reports that nothing is at the path (so a path that the system refuses
// to look at counts as existing). False for a null or unconvertible path.
bool kybfile_exists(const char* path);
