/* Loads and frees VAVEZUR.dll over and over, as a game that loads its voice library on demand:
 *
 *   load_cycle_host CYCLES
 *
 * First CYCLES rounds that only ask for the version and poll the message queue: nothing
 * starts a thread of the library, so each FreeLibrary must really unload it. Then CYCLES rounds
 * of LoadLibrary, Initialize, a message poll, Uninitialize and FreeLibrary: once the library
 * has started its task thread it keeps its own code loaded, and every round must find it
 * answering as a fresh library does. The process's threads, handles and private memory must
 * stay flat across the second run of rounds. Prints the measured figures; exits 0 when every
 * check held. */
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdbool.h>

typedef int (*IntFn)(void);
typedef bool (*BoolFn)(void);
typedef const char* (*TextFn)(void);
typedef int (*GetMessageFn)(unsigned int*, unsigned int*, unsigned int*, char*, int, char*, int);

/* Rounds allowed to settle (the first start makes the library's lasting threads) before the
 * counts are taken as the base that later rounds must keep. */
#define SETTLE_ROUNDS 5
#define THREAD_SLACK 1
#define HANDLE_SLACK 16
/* The process's own memory may grow this much over the rounds after the settling ones. */
#define MEMORY_SLACK_BYTES (2 << 20)

typedef struct Library {
  HMODULE module;
  IntFn initialize;
  IntFn uninitialize;
  BoolFn is_initialized;
  TextFn version;
  GetMessageFn get_message;
} Library;

static int failures = 0;

static void Fail(const char* what, int round) {
  if (failures++ < 10) printf("round %d: %s\n", round, what);
}

static FARPROC Need(HMODULE module, const char* name, int round) {
  FARPROC f = GetProcAddress(module, name);
  if (!f) Fail(name, round);
  return f;
}

static int Load(Library* lib, int round) {
  lib->module = LoadLibraryW(L"VAVEZUR.dll");
  if (!lib->module) {
    Fail("LoadLibraryW failed", round);
    return 0;
  }
  lib->initialize = (IntFn)(void*)Need(lib->module, "VAVEZUR_Initialize", round);
  lib->uninitialize = (IntFn)(void*)Need(lib->module, "VAVEZUR_Uninitialize", round);
  lib->is_initialized = (BoolFn)(void*)Need(lib->module, "VAVEZUR_IsInitialized", round);
  lib->version = (TextFn)(void*)Need(lib->module, "VAVEZUR_GetSDKVersion", round);
  lib->get_message = (GetMessageFn)(void*)Need(lib->module, "VAVEZUR_GetMessage", round);
  return lib->initialize && lib->uninitialize && lib->is_initialized && lib->version &&
         lib->get_message;
}

/* Takes every waiting message; answers how many. */
static int Drain(const Library* lib) {
  unsigned int time = 0, type = 0, code = 0;
  char text1[256], text2[256];
  int taken = 0;
  while (lib->get_message(&time, &type, &code, text1, sizeof text1, text2, sizeof text2) == 0) {
    ++taken;
  }
  return taken;
}

static int ThreadCount(void) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

static int HandleCount(void) {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? (int)count : -1;
}

/* The memory committed for the process alone. */
static long long PrivateBytes(void) {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return (long long)counters.PagefileUsage;
}

static double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? atoi(argv[1]) : 200;
  LARGE_INTEGER frequency, start, middle, end;
  QueryPerformanceFrequency(&frequency);
  setvbuf(stdout, NULL, _IONBF, 0);

  /* Rounds that start nothing: the library must leave with each FreeLibrary. */
  const long long memory_before = PrivateBytes();
  QueryPerformanceCounter(&start);
  for (int round = 0; round < cycles && failures == 0; ++round) {
    Library lib;
    if (!Load(&lib, round)) break;
    if (!lib.version() || lib.version()[0] == '\0') Fail("no version text", round);
    if (lib.is_initialized()) Fail("initialised before Initialize", round);
    Drain(&lib);
    if (!FreeLibrary(lib.module)) Fail("FreeLibrary failed", round);
    if (GetModuleHandleW(L"VAVEZUR.dll") != NULL) Fail("still loaded after FreeLibrary", round);
  }
  QueryPerformanceCounter(&middle);
  const long long memory_unloading = PrivateBytes();

  /* Rounds that start and stop the library. */
  int base_threads = -1, base_handles = -1, most_threads = 0, most_handles = 0, messages = 0;
  long long base_memory = -1;
  for (int round = 0; round < cycles && failures == 0; ++round) {
    Library lib;
    if (!Load(&lib, round)) break;
    if (lib.is_initialized()) Fail("initialised before Initialize", round);
    if (lib.initialize() != 0) Fail("Initialize did not answer 0", round);
    if (!lib.is_initialized()) Fail("not initialised after Initialize", round);
    messages += Drain(&lib);
    if (lib.uninitialize() != 0) Fail("Uninitialize did not answer 0", round);
    if (lib.is_initialized()) Fail("initialised after Uninitialize", round);
    messages += Drain(&lib);
    if (!FreeLibrary(lib.module)) Fail("FreeLibrary failed", round);

    const int threads = ThreadCount();
    const int handles = HandleCount();
    if (round == SETTLE_ROUNDS) {
      base_threads = threads;
      base_handles = handles;
      base_memory = PrivateBytes();
    } else if (round > SETTLE_ROUNDS) {
      if (threads > most_threads) most_threads = threads;
      if (handles > most_handles) most_handles = handles;
      if (threads > base_threads + THREAD_SLACK) Fail("threads grow", round);
      /* Wine answers a count of 0: there the threads are the measure. */
      if (base_handles > 0 && handles > base_handles + HANDLE_SLACK) Fail("handles grow", round);
    }
  }
  QueryPerformanceCounter(&end);
  const long long memory_after = PrivateBytes();
  if (base_memory >= 0 && memory_after - base_memory > MEMORY_SLACK_BYTES) {
    Fail("memory grows", cycles);
  }

  printf("unloading rounds: %d in %.2f s\n", cycles, Seconds(start, middle, frequency));
  printf("starting rounds: %d in %.2f s (%.1f ms each), %d messages taken\n", cycles,
         Seconds(middle, end, frequency), 1000 * Seconds(middle, end, frequency) / cycles,
         messages);
  printf(
      "private memory: %.1f MB before, %+.1f MB over the unloading rounds, %+.1f MB over the "
      "starting rounds after round %d\n",
      memory_before / 1048576.0, (memory_unloading - memory_before) / 1048576.0,
      (memory_after - base_memory) / 1048576.0, SETTLE_ROUNDS);
  printf("threads: %d after round %d, at most %d later\n", base_threads, SETTLE_ROUNDS,
         most_threads);
  if (base_handles > 0) {
    printf("handles: %d after round %d, at most %d later\n", base_handles, SETTLE_ROUNDS,
           most_handles);
  } else {
    printf("handles: not counted by this system\n");
  }
  printf("%s\n", failures == 0 ? "every round held" : "FAILED");
  return failures == 0 ? 0 : 1;
}
