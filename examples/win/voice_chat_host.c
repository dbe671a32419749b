/* A small game host: enters a voice room, sends the microphone and plays the room, prints the
 * library's messages and the levels as they come, and can save what it heard as a WAV file.
 *
 *   voice_chat_host APPID AUTHKEY OPENID ROOMID [SECONDS] [HEARD.wav|-] [ptt]
 *
 * AUTHKEY is the application's 16-character key (or a ready authentication buffer in
 * hexadecimal). The host polls the library once a frame, as a game loop would. With "ptt" it
 * also records a voice message of three seconds, then plays it back from the service and asks
 * for its text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <winsock2.h> /* before windows.h, which would bring the older winsock.h */

#include <windows.h>

#include "vavezur/vavezur.h"

/* ---- What the host heard: the mixed room audio, written as a 16-bit PCM WAV file. ---- */

typedef struct Recorder {
  IVyraAudioDelegate base; /* first: the library calls through it */
  FILE* file;
  unsigned long bytes;
  unsigned int rate;
  unsigned int channels;
  volatile long frames;
} Recorder;

static void PutU32(unsigned char* at, unsigned long v) {
  at[0] = (unsigned char)v;
  at[1] = (unsigned char)(v >> 8);
  at[2] = (unsigned char)(v >> 16);
  at[3] = (unsigned char)(v >> 24);
}

static void WriteWavHeader(Recorder* r) {
  unsigned char h[44];
  memcpy(h, "RIFF", 4);
  PutU32(h + 4, 36 + r->bytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  h[20] = 1; /* PCM */
  h[21] = 0;
  h[22] = (unsigned char)r->channels;
  h[23] = 0;
  PutU32(h + 24, r->rate);
  PutU32(h + 28, r->rate * r->channels * 2);
  h[32] = (unsigned char)(r->channels * 2);
  h[33] = 0;
  h[34] = 16;
  h[35] = 0;
  memcpy(h + 36, "data", 4);
  PutU32(h + 40, r->bytes);
  fseek(r->file, 0, SEEK_SET);
  fwrite(h, 1, sizeof h, r->file);
  fseek(r->file, 0, SEEK_END);
}

/* Called on the library's audio thread with the room's voices mixed. */
static int OnMixReceiving(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                          unsigned int rate, unsigned int channels, unsigned int bits) {
  Recorder* r = (Recorder*)self;
  if (r->file && bits == 16) {
    r->rate = rate;
    r->channels = channels;
    r->bytes += (unsigned long)fwrite(data, 1, bytes, r->file);
  }
  r->frames++;
  return 0; /* 0: leave the frame as it is */
}

static int Ignore5(IVyraAudioDelegate* self, unsigned char* data, unsigned int bytes,
                   unsigned int rate, unsigned int channels, unsigned int bits) {
  (void)self, (void)data, (void)bytes, (void)rate, (void)channels, (void)bits;
  return 0;
}
static int IgnoreReceiving(IVyraAudioDelegate* self, const char* sender, unsigned char* data,
                           unsigned int bytes, unsigned int rate, unsigned int channels,
                           unsigned int bits) {
  (void)sender;
  return Ignore5(self, data, bytes, rate, channels, bits);
}
static int NothingToMix(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                        unsigned int* rate, unsigned int* channels, unsigned int* bits) {
  (void)self, (void)data, (void)bytes, (void)rate, (void)channels, (void)bits;
  return 0; /* 0: add nothing */
}
static void Reserved(IVyraAudioDelegate* self) { (void)self; }

static const IVyraAudioDelegateVtbl kRecorderTable = {Reserved,        Ignore5,        Ignore5,
                                                      IgnoreReceiving, OnMixReceiving, Ignore5,
                                                      NothingToMix,    NothingToMix};

/* ---- The game loop. ---- */

/* A recorded voice message, once uploaded: fetched back and played, and read as text. */
static void OnVoiceMessageRecorded(const char* fileId) {
  printf("voice message %s recorded; playing it from the service\n", fileId);
  VAVEZUR_PTT_ClearCache(); /* so that it comes down again */
  VAVEZUR_PTT_PlayRecordFile(fileId);
  VAVEZUR_PTT_SpeechToText(fileId, "en-US", "en-US");
}

static void PrintMessages(int* entered, int* failed) {
  unsigned int time, type, code;
  char text[1024], extra[1024];
  while (VAVEZUR_GetMessage(&time, &type, &code, text, sizeof text, extra, sizeof extra) == 0) {
    printf("message type=%u code=%u text=%s", type, code, text);
    if (extra[0]) printf(" text2=%s", extra);
    printf("\n");
    if (type == VYRA_MSG_ROOM_STATE && code == VYRA_ROOM_ENTERED) *entered = 1;
    if (type == VYRA_MSG_ERROR && code != VYRA_ERR_CANNOT_CONNECT) *failed = 1;
    if (type == VYRA_MSG_PTT_RECORDED && code == 0 && text[0]) OnVoiceMessageRecorded(text);
  }
  fflush(stdout);
}

int main(int argc, char** argv) {
  printf("library %s\n", VAVEZUR_GetSDKVersion());
  fflush(stdout);
  if (argc < 5) {
    fprintf(stderr, "usage: %s APPID AUTHKEY OPENID ROOMID [SECONDS] [HEARD.wav|-] [ptt]\n",
            argv[0]);
    return 2;
  }
  const int seconds = argc > 5 ? atoi(argv[5]) : 20;
  Recorder recorder = {{&kRecorderTable}, NULL, 0, 48000, 2, 0};
  const int ptt = argc > 7 && strcmp(argv[7], "ptt") == 0;
  if (argc > 6 && strcmp(argv[6], "-") != 0) {
    recorder.file = fopen(argv[6], "wb+");
    if (!recorder.file) {
      fprintf(stderr, "cannot write %s\n", argv[6]);
      return 2;
    }
    WriteWavHeader(&recorder);
  }

  /* The host owns Winsock: the library opens its sockets on it and never starts it itself. */
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    fprintf(stderr, "cannot start Winsock\n");
    if (recorder.file) fclose(recorder.file);
    return 2;
  }
  VAVEZUR_Initialize();
  VAVEZUR_RegisterAudioDelegate(&recorder.base);
  if (ptt) {
    /* Voice messages take the credentials from the setters, not from the room's entry. Set
       them before switching a stream on: a credential that changes while a stream is on
       re-enters the room. */
    VAVEZUR_SetAppID(argv[1]);
    VAVEZUR_SetUserID(argv[3]);
    VAVEZUR_SetAuthKey(argv[2]);
  }
  VAVEZUR_EnableAudioCaptureDevice(true);
  VAVEZUR_EnableAudioPlayoutDevice(true);
  VAVEZUR_EnableAudioSendStream(true);
  VAVEZUR_EnableAudioRecvStream(true);
  VAVEZUR_EnterRoom(argv[1], argv[2], argv[3], argv[4]);

  int entered = 0, failed = 0;
  for (int tick = 0; tick < seconds * 50 && !failed; ++tick) { /* 20 ms a frame */
    PrintMessages(&entered, &failed);
    if (ptt && tick == 5 * 50) {
      printf("voice message: recording %d\n", VAVEZUR_PTT_StartRecording());
    } else if (ptt && tick == 8 * 50) {
      printf("voice message: stopped %d\n", VAVEZUR_PTT_StopRecording());
    }
    if (tick % 25 == 0) {
      printf("levels mic=%d speaker=%d send=%d\n", VAVEZUR_GetAudioCaptureDeviceLevel(),
             VAVEZUR_GetAudioPlayoutDeviceLevel(), VAVEZUR_GetAudioSendStreamLevel());
      fflush(stdout);
    }
    Sleep(20);
  }

  VAVEZUR_ExitRoom();
  VAVEZUR_UnregisterAudioDelegate(&recorder.base);
  VAVEZUR_Uninitialize();
  WSACleanup();
  PrintMessages(&entered, &failed);
  if (recorder.file) {
    WriteWavHeader(&recorder);
    fclose(recorder.file);
    printf("heard %lu bytes of audio\n", recorder.bytes);
  }
  return entered && !failed ? 0 : 1;
}
