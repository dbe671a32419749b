/* The answers that docs/integration.md gives for arguments at and beyond their domains, and
 * for the results that look like data, held against the DLL through its public header: one
 * table before initialisation, one after, and the room-state message's texts as a host reads
 * them. Exits 0 when every row holds; prints each row that does not. */
#include <stdio.h>
#include <string.h>

#include <winsock2.h> /* before windows.h, which would bring the older winsock.h */

#include <windows.h>

#include "vavezur/vavezur.h"

static int failures = 0;

/* One row of a table, run where it stands: rows that set a value and rows that read it back
 * follow each other in order. */
static void Expect(const char* call, int got, int expected) {
  if (got != expected) {
    printf("%s: got %d, the guide says %d\n", call, got, expected);
    failures++;
  }
}
#define ROW(call, expected) Expect(#call, (int)(call), (expected))

/* The first message of the type, waited for up to ten seconds; 0 when none came. */
static int WaitForMessage(unsigned int wanted, unsigned int* code, char* text1, int size1,
                          char* text2, int size2) {
  for (int tick = 0; tick < 1000; ++tick) {
    unsigned int time, type;
    while (VAVEZUR_GetMessage(&time, &type, code, text1, size1, text2, size2) == 0) {
      if (type == wanted) return 1;
    }
    Sleep(10);
  }
  return 0;
}

int main(void) {
  /* Before initialisation. */
  /* Results that share their numbers with data. */
  ROW(VAVEZUR_GetMicCount(), 1001);
  ROW(VAVEZUR_GetSpeakerCount(), 1001);
  ROW(VAVEZUR_PTT_GetPTTState(0), 1);
  ROW(VAVEZUR_PTT_GetPTTState(1), 1);
  ROW(VAVEZUR_PTT_GetFileSize("voice.silk"), 4100);
  /* Setters refuse, getters answer their neutral values. */
  ROW(VAVEZUR_SetAudioCaptureDeviceGain(50), 1001);
  ROW(VAVEZUR_GetAudioCaptureDeviceGain(), 100);
  ROW(VAVEZUR_GetPlayFileGain(), 100);
  ROW(VAVEZUR_SetAudioStreamProfile(2), 1001);
  ROW(VAVEZUR_GetRoomState(), 0);
  ROW(VAVEZUR_PTT_SetMicVolume(50), 4100);
  /* Calls that need no initialisation. */
  ROW(VAVEZUR_RegisterAudioDelegate(NULL), 0);
  ROW(VAVEZUR_UnregisterAudioDelegate(NULL), 0);
  ROW(VAVEZUR_GenAuthBuffer(1400000077, "room", "31", "0123456789abcde", NULL, 0), 0);
  ROW(VAVEZUR_GetMessage(NULL, NULL, NULL, NULL, 0, NULL, 0), 1004);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  if (VAVEZUR_Initialize() != 0) return 1;
  /* Initialised. */
  /* Gains beyond their domain are stored as given, and read back so. */
  ROW(VAVEZUR_SetAudioCaptureDeviceGain(-50), 0);
  ROW(VAVEZUR_GetAudioCaptureDeviceGain(), -50);
  ROW(VAVEZUR_SetAudioCaptureDeviceGain(100000), 0);
  ROW(VAVEZUR_GetAudioCaptureDeviceGain(), 100000);
  ROW(VAVEZUR_SetAudioPlayoutDeviceGain(-1), 0);
  ROW(VAVEZUR_GetAudioPlayoutDeviceGain(), -1);
  ROW(VAVEZUR_SetPlayFileGain(-1), 0);
  ROW(VAVEZUR_SetPlayFileGain(1000), 0);
  ROW(VAVEZUR_GetPlayFileGain(), 1000);
  /* Room types, profiles and formats outside their domains act as the defaults. */
  ROW(VAVEZUR_SetAudioStreamProfile(99), 0);
  ROW(VAVEZUR_SetAudioStreamProfile(3), 0);
  ROW(VAVEZUR_SetAudioDeviceProfile(0, 9), 0);
  ROW(VAVEZUR_SetAudioFormat(12345, 7, 8), 0);
  ROW(VAVEZUR_SetAudioFormat(0, 0, 0), 0);
  ROW(VAVEZUR_SetAudioFormat(16000, 1, 16), 0);
  /* Range audio: any team, mode, range and position are taken. */
  ROW(VAVEZUR_SetRangeAudioTeamID(0), 0);
  ROW(VAVEZUR_SetRangeAudioTeamMode(7), 0);
  ROW(VAVEZUR_SetRangeAudioRecvRange(-5), 0);
  ROW(VAVEZUR_SetSelfPosition(-2147483647 - 1, 0, 2147483647), 0);
  /* Log settings outside their domains change nothing. */
  ROW(VAVEZUR_SetLogLevel(9, 1), 0);
  ROW(VAVEZUR_SetLogLevel(-1, 0), 0);
  char folder_before[512], folder_after[512];
  ROW(VAVEZUR_PTT_GetFileDir(folder_before, sizeof folder_before) > 0, 1);
  ROW(VAVEZUR_SetLogPath(""), 0);
  ROW(VAVEZUR_PTT_GetFileDir(folder_after, sizeof folder_after) > 0, 1);
  ROW(strcmp(folder_before, folder_after), 0);
  /* The voice-message state of another "which", and the results of no credentials. */
  ROW(VAVEZUR_PTT_GetPTTState(0), 0);
  ROW(VAVEZUR_PTT_GetPTTState(5), 0);
  ROW(VAVEZUR_PTT_GetFileSize("voice.silk"), 4100);
  ROW(VAVEZUR_PTT_StartRecording(), 4100);
  ROW(VAVEZUR_PTT_StartRecordingWithRecognition(NULL), 4100);
  ROW(VAVEZUR_PTT_StopRecording(), 4100);
  ROW(VAVEZUR_PTT_SetSpeakerVolume(50), 4100);
  /* Counts without a running engine. */
  ROW(VAVEZUR_GetMicCount(), 0);
  ROW(VAVEZUR_GetSpeakerCount(), 0);
  ROW(VAVEZUR_SelectMicDevice(0), -1);
  ROW(VAVEZUR_SelectSpeakerDevice(0), -1);
  /* The documented refusals. */
  ROW(VAVEZUR_SetServerAudioRoute(0, NULL, 0, 1, NULL, 0), 1004);
  ROW(VAVEZUR_SetServerAudioRoute(1, NULL, 11, 1, NULL, 0), 1004);
  ROW(VAVEZUR_SetServerAudioRoute(1, NULL, 0, 3, NULL, 0), 1004);
  ROW(VAVEZUR_GetServerAudioRoute(NULL, NULL, NULL, NULL, NULL, NULL), 1004);
  ROW(VAVEZUR_GetMicList(NULL, 2), 1004);
  ROW(VAVEZUR_GetCurrentSpeakerDeviceInfo(NULL), 1004);
  ROW(VAVEZUR_SetNumSamplesPerFrame(480), 1006);
  /* With credentials, voice-message volumes beyond 0 to 200 are stored capped. */
  VAVEZUR_SetAppID("1400000077");
  VAVEZUR_SetUserID("31");
  VAVEZUR_SetAuthKey("0123456789abcdef");
  ROW(VAVEZUR_PTT_SetMicVolume(500), 0);
  ROW(VAVEZUR_PTT_GetMicVolume(), 200);
  ROW(VAVEZUR_PTT_SetSpeakerVolume(-3), 0);
  ROW(VAVEZUR_PTT_GetSpeakerVolume(), 0);
  ROW(VAVEZUR_PTT_StopRecording(), 4104);
  ROW(VAVEZUR_PTT_StopPlayFile(), 4105);

  /* The room-state message: the first text as the guide gives it, the second empty. */
  char text1[256], text2[256];
  unsigned int code = 0;
  memset(text2, 'x', sizeof text2);
  VAVEZUR_SetAudioStreamProfile(1);
  VAVEZUR_EnterRoom("1400000077", "0123456789abcdef", "31", "arguments");
  if (!WaitForMessage(VYRA_MSG_ROOM_STATE, &code, text1, sizeof text1, text2, sizeof text2)) {
    printf("no room-state message after VAVEZUR_EnterRoom\n");
    failures++;
  } else {
    const char* expected = "room entering: appid=1400000077,openid=31,roomID=arguments";
    if (code != VYRA_ROOM_ENTERING || strcmp(text1, expected) != 0 || text2[0] != '\0') {
      printf(
          "room state: code %u, text1 \"%s\", text2 \"%.40s\"; the guide says %d, \"%s\", "
          "\"\"\n",
          code, text1, text2, VYRA_ROOM_ENTERING, expected);
      failures++;
    }
  }
  VAVEZUR_ExitRoom();
  VAVEZUR_Uninitialize();
  WSACleanup();
  if (failures == 0) printf("every answer is the guide's\n");
  return failures == 0 ? 0 : 1;
}
