// The platform library's own diagnostics. Lower layers (the platform itself, the transport)
// write through kyblog; the logger installs the one hook that carries the lines upward.
// Without a hook nothing is formatted. Thread-safe.
#pragma once

#include <cstddef>

// Platform levels: 0 important, 1 error, 2 warning, 3 notice, 4 debug.
// The hook receives the whole formatted line and the offset of the message within it.
using KybLogHook = void (*)(int level, const char* tag, int line, const char* text,
                            size_t message_offset);

// Installs the hook. Answers false, with thread error number 17, when one is installed already.
bool kyblog_install_hook(KybLogHook hook);
// Test support: removes whatever hook is installed.
void kyblog_remove_hook();
// Test support: puts hook (or none) in place of the installed one and answers the one replaced.
KybLogHook kyblog_swap_hook(KybLogHook hook);

void kyblog(int level, const char* tag, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
