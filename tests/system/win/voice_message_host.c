/* A host that uses voice messages through the DLL's C API alone, one step a process:
 *
 *   voice_message_host record REGION SECONDS
 *       records SECONDS of the microphone as a voice message and prints "fileid=ID"
 *   voice_message_host play REGION FILEID HEARD.raw
 *       plays the message from the service, writes what the library played as raw 16-bit PCM
 *       and prints "heard rate=R channels=C", then asks for its duration ("duration=MS") and
 *       its text ("text=TEXT")
 *
 * Every message is printed as it comes. Exits 0 when every step gave its message with code 0
 * in time, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include "host_library.h"

#define APP_ID "1400000001"
#define AUTH_KEY "0123456789abcdef"
#define FRAME_MS 20
/* Each step waits at most this long for its message. */
#define STEP_DEADLINE_MS 30000

typedef struct Heard {
  IVyraAudioDelegate base; /* first: the library calls through it */
  FILE* file;
  volatile LONG rate;
  volatile LONG channels;
  volatile LONG bytes;
} Heard;

/* The mixed frame about to be played: while a message plays, that is the message. */
static int OnMixReceiving(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                          unsigned int rate, unsigned int channels, unsigned int bits) {
  Heard* h = (Heard*)self;
  if (h->file && bits == 16) {
    h->rate = (LONG)rate;
    h->channels = (LONG)channels;
    h->bytes += (LONG)fwrite(data, 1, bytes, h->file);
  }
  return 0;
}
static const IVyraAudioDelegateVtbl kHeardTable = {
    HostDelegateReserved, HostKeepFrame, HostKeepFrame,  HostKeepReceivedFrame,
    OnMixReceiving,       HostKeepFrame, HostMixNothing, HostMixNothing};

/* Polls as a game loop does until a message of `type` arrives; its texts go to text and extra.
 * Answers its code, or -1 when none came in time. */
static int WaitForMessage(unsigned int type, char* text, size_t textSize, char* extra,
                          size_t extraSize) {
  for (int waited = 0; waited < STEP_DEADLINE_MS; waited += FRAME_MS) {
    HostMessage m;
    while (HostNextMessage(&m)) {
      printf("message type=%u code=%u text=%s text2=%s\n", m.type, m.code, m.text, m.extra);
      fflush(stdout);
      if (m.type == type) {
        snprintf(text, textSize, "%s", m.text);
        snprintf(extra, extraSize, "%s", m.extra);
        return (int)m.code;
      }
    }
    Sleep(FRAME_MS);
  }
  printf("no message %u in %d ms\n", type, STEP_DEADLINE_MS);
  return -1;
}

static int Record(int seconds) {
  char id[1024], extra[1024];
  const int started = VAVEZUR_PTT_StartRecording();
  printf("start %d\n", started);
  if (started != 0) return 1;
  Sleep((DWORD)seconds * 1000);
  const int stopped = VAVEZUR_PTT_StopRecording();
  printf("stop %d\n", stopped);
  if (stopped != 0) return 1;
  if (WaitForMessage(VYRA_MSG_PTT_RECORDED, id, sizeof id, extra, sizeof extra) != 0 || !id[0])
    return 1;
  printf("fileid=%s\n", id);
  return 0;
}

static int Play(const char* fileId, const char* heardPath) {
  Heard heard = {{&kHeardTable}, NULL, 0, 0, 0};
  heard.file = fopen(heardPath, "wb");
  if (!heard.file) {
    printf("cannot write %s\n", heardPath);
    return 1;
  }
  char id[1024], extra[1024];
  VAVEZUR_RegisterAudioDelegate(&heard.base);
  const int played = VAVEZUR_PTT_PlayRecordFile(fileId);
  printf("play %d\n", played);
  int failed = played != 0 ||
               WaitForMessage(VYRA_MSG_PTT_PLAYED, id, sizeof id, extra, sizeof extra) != 0 ||
               strcmp(id, fileId) != 0;
  VAVEZUR_UnregisterAudioDelegate(&heard.base);
  fclose(heard.file);
  printf("heard rate=%ld channels=%ld bytes=%ld\n", (long)heard.rate, (long)heard.channels,
         (long)heard.bytes);
  if (failed) return 1;

  if (VAVEZUR_PTT_GetVoiceFileDuration(fileId) != 0 ||
      WaitForMessage(VYRA_MSG_PTT_DURATION, id, sizeof id, extra, sizeof extra) != 0)
    return 1;
  printf("duration=%s\n", extra);
  if (VAVEZUR_PTT_SpeechToText(fileId, "en-US", "en-US") != 0 ||
      WaitForMessage(VYRA_MSG_PTT_TEXT, id, sizeof id, extra, sizeof extra) != 0)
    return 1;
  printf("text=%s\n", extra);
  return 0;
}

int main(int argc, char** argv) {
  const int record = argc == 4 && strcmp(argv[1], "record") == 0;
  const int play = argc == 5 && strcmp(argv[1], "play") == 0;
  if (!record && !play) {
    fprintf(stderr, "usage: %s record REGION SECONDS | play REGION FILEID HEARD.raw\n", argv[0]);
    return 2;
  }
  VAVEZUR_SetRegion(argv[2]);
  VAVEZUR_Initialize();
  VAVEZUR_SetAppID(APP_ID);
  VAVEZUR_SetUserID(record ? "2001" : "2002");
  VAVEZUR_SetAuthKey(AUTH_KEY);
  const int rc = record ? Record(atoi(argv[3])) : Play(argv[3], argv[4]);
  VAVEZUR_Uninitialize();
  fflush(stdout);
  return rc;
}
