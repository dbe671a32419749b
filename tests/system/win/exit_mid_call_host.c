/* A game that quits while another of its threads is inside a call of the library: the process
 * must end promptly all the same, with nothing left waiting in the library's unload.
 *
 *   exit_mid_call_host MODE
 *
 * starts itself as a child in MODE and measures the time from the child's last moment before
 * exit() to the end of the child process. Modes of the child:
 *   room       enters a room of the loopback services with the devices on, then a second
 *              thread polls messages, levels, the room state and the quality text without
 *              pause, and the main thread calls exit() while it does
 *   teardown   a second thread starts, switches on and stops the library without pause, and
 *              the main thread calls exit() while that thread is inside Uninitialize
 * Exits 0 when the child reached its exit and ended within the deadline with exit code 0. */
#include <windows.h>
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_library.h"

#define APP_ID 1400000001u
#define APP_ID_TEXT "1400000001"
#define AUTH_KEY "5ecre7k3y0fr00m5"
#define OPEN_ID "7001"
#define ROOM_ID "exit-mid-call"
#define ENTER_DEADLINE_MS 60000
#define READY_DEADLINE_MS 90000
#define EXIT_DEADLINE_MS 5000
/* Calls the second thread has made before the main thread may exit. */
#define CALLS_BEFORE_EXIT 200

static volatile LONG calls = 0;
static volatile LONG in_uninitialize = 0;

static DWORD WINAPI Poll(LPVOID unused) {
  (void)unused;
  for (;;) {
    unsigned int time = 0, type = 0, code = 0;
    char text1[256], text2[256];
    VAVEZUR_GetMessage(&time, &type, &code, text1, sizeof text1, text2, sizeof text2);
    VAVEZUR_GetRoomState();
    VAVEZUR_GetAudioCaptureDeviceLevel();
    VAVEZUR_GetAudioPlayoutDeviceLevel();
    VAVEZUR_GetAudioRecvStreamLevel("7002");
    VAVEZUR_SetSelfPosition((int)calls, 0, 0);
    VAVEZUR_GetQualityTips();
    InterlockedIncrement(&calls);
  }
  return 0;
}

static DWORD WINAPI StartAndStop(LPVOID unused) {
  (void)unused;
  for (;;) {
    VAVEZUR_Initialize();
    VAVEZUR_EnableAudioCaptureDevice(true);
    VAVEZUR_EnableAudioPlayoutDevice(true);
    VAVEZUR_EnableAudioSendStream(true);
    VAVEZUR_EnableAudioRecvStream(true);
    InterlockedIncrement(&calls);
    InterlockedExchange(&in_uninitialize, 1);
    VAVEZUR_Uninitialize();
    InterlockedExchange(&in_uninitialize, 0);
  }
  return 0;
}

static int EnterRoom(void) {
  char auth[1024];
  if (VAVEZUR_GenAuthBuffer(APP_ID, ROOM_ID, OPEN_ID, AUTH_KEY, auth, sizeof auth) <= 0) {
    printf("child: no authentication buffer\n");
    return 0;
  }
  VAVEZUR_Initialize();
  VAVEZUR_EnableAudioCaptureDevice(true);
  VAVEZUR_EnableAudioPlayoutDevice(true);
  VAVEZUR_EnableAudioSendStream(true);
  VAVEZUR_EnableAudioRecvStream(true);
  VAVEZUR_EnterRoom(APP_ID_TEXT, auth, OPEN_ID, ROOM_ID);
  for (DWORD waited = 0; waited < ENTER_DEADLINE_MS; waited += 20) {
    HostMessage m;
    while (HostNextMessage(&m)) {
      if (m.type == VYRA_MSG_ERROR) printf("child: error %u: %s\n", m.code, m.text);
    }
    if (VAVEZUR_GetRoomState() == VYRA_ROOM_ENTERED) return 1;
    Sleep(20);
  }
  printf("child: the room was not entered\n");
  return 0;
}

static int Child(const char* mode, const char* event_name) {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
  if (!ready) {
    printf("child: no event %s\n", event_name);
    return 2;
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const int room = strcmp(mode, "room") == 0;
  if (room && !EnterRoom()) return 3;
  HANDLE worker = CreateThread(NULL, 0, room ? Poll : StartAndStop, NULL, 0, NULL);
  if (!worker) return 4;
  while (InterlockedCompareExchange(&calls, 0, 0) < CALLS_BEFORE_EXIT) Sleep(1);
  if (!room) {
    while (InterlockedCompareExchange(&in_uninitialize, 0, 0) == 0) {
    }
  }
  printf("child: exit after %ld calls of the second thread\n", (long)calls);
  fflush(stdout);
  SetEvent(ready);
  exit(0);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "child") == 0) return Child(argv[2], argv[3]);
  if (argc != 2) {
    printf("usage: exit_mid_call_host room|teardown\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IONBF, 0);
  char event_name[64];
  snprintf(event_name, sizeof event_name, "vz_exit_mid_call_%lu", GetCurrentProcessId());
  HANDLE ready = CreateEventA(NULL, TRUE, FALSE, event_name);
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  char command[3 * MAX_PATH];
  snprintf(command, sizeof command, "\"%s\" child %s %s", self, argv[1], event_name);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  /* The child writes into this program's output. */
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
    printf("CreateProcess failed: error %lu\n", GetLastError());
    return 1;
  }
  HANDLE both[2] = {ready, child.hProcess};
  const DWORD first = WaitForMultipleObjects(2, both, FALSE, READY_DEADLINE_MS);
  if (first != WAIT_OBJECT_0) {
    printf(first == WAIT_OBJECT_0 + 1 ? "the child ended before its exit\n"
                                      : "the child never reached its exit\n");
    TerminateProcess(child.hProcess, 9);
    return 1;
  }
  LARGE_INTEGER frequency, from, to;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&from);
  const DWORD waited = WaitForSingleObject(child.hProcess, EXIT_DEADLINE_MS);
  QueryPerformanceCounter(&to);
  const double ms = 1000.0 * (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
  if (waited != WAIT_OBJECT_0) {
    printf("%s: the child had not ended %d ms after its exit()\n", argv[1], EXIT_DEADLINE_MS);
    TerminateProcess(child.hProcess, 9);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  printf("%s: the child ended %.0f ms after its exit(), exit code %lu\n", argv[1], ms, code);
  return code == 0 ? 0 : 1;
}
