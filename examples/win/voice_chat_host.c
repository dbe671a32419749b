/* A small game host: enters a voice room, sends the microphone and plays the room, prints the
 * library's messages and the levels as they come, and can save what it heard as a WAV file.
 *
 *   voice_chat_host APPID AUTHKEY OPENID ROOMID [SECONDS] [HEARD.wav]
 *
 * AUTHKEY is the application's 16-character key (or a ready authentication buffer in
 * hexadecimal). The host polls the library once a frame, as a game loop would. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

static void PrintMessages(int* entered, int* failed) {
  unsigned int time, type, code;
  char text[1024], extra[1024];
  while (VAVEZUR_GetMessage(&time, &type, &code, text, sizeof text, extra, sizeof extra) == 0) {
    printf("message type=%u code=%u text=%s\n", type, code, text);
    if (type == VYRA_MSG_ROOM_STATE && code == VYRA_ROOM_ENTERED) *entered = 1;
    if (type == VYRA_MSG_ERROR && code != VYRA_ERR_CANNOT_CONNECT) *failed = 1;
  }
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s APPID AUTHKEY OPENID ROOMID [SECONDS] [HEARD.wav]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 5 ? atoi(argv[5]) : 20;
  Recorder recorder = {{&kRecorderTable}, NULL, 0, 48000, 2, 0};
  if (argc > 6) {
    recorder.file = fopen(argv[6], "wb+");
    if (!recorder.file) {
      fprintf(stderr, "cannot write %s\n", argv[6]);
      return 2;
    }
    WriteWavHeader(&recorder);
  }

  printf("library %s\n", VAVEZUR_GetSDKVersion());
  VAVEZUR_Initialize();
  VAVEZUR_RegisterAudioDelegate(&recorder.base);
  VAVEZUR_EnableAudioCaptureDevice(true);
  VAVEZUR_EnableAudioPlayoutDevice(true);
  VAVEZUR_EnableAudioSendStream(true);
  VAVEZUR_EnableAudioRecvStream(true);
  VAVEZUR_EnterRoom(argv[1], argv[2], argv[3], argv[4]);

  int entered = 0, failed = 0;
  for (int tick = 0; tick < seconds * 50 && !failed; ++tick) { /* 20 ms a frame */
    PrintMessages(&entered, &failed);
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
  PrintMessages(&entered, &failed);
  if (recorder.file) {
    WriteWavHeader(&recorder);
    fclose(recorder.file);
    printf("heard %lu bytes of audio\n", recorder.bytes);
  }
  return entered && !failed ? 0 : 1;
}
