/* One player of a voice room, driven through the DLL's C API alone:
 *
 *   room_player_host OPENID ROOMID SECONDS LOGDIR [OPTION...]
 *
 * enters ROOMID with its microphone and speakers on, sends and receives for SECONDS, prints
 * every message as it comes, and leaves. Options:
 *   capture-tone=HZ   the audio delegate adds a sine of HZ into what is captured and sent
 *   playout-tone=HZ   the audio delegate adds a sine of HZ into what is played
 *   accompany=PATH    plays the WAV file in a loop, into the sent voice only
 *   loopback          the player hears its own microphone
 *   playout-gain=N    the speakers' gain in percent
 *   no-send           the send stream stays off
 *   blacklist=OPENID  once entered, the voice of that user is not played here
 *   pause             the engine is paused once the room is entered
 *   profile=N         the stream profile (room type) N is set before the room is entered
 *   tips-every=MS     the quality tips are printed every MS while in the room
 *   leave-by-uninitialize
 *                     the player does not leave the room itself: VAVEZUR_Uninitialize does,
 *                     and main returns right after it
 *   reenter-on-profile
 *                     once entered, waits for the served profile to reach the control cache in
 *                     LOGDIR, leaves and enters again: the profile is fetched in the background
 *                     when the room is first entered and only a later entry is sure to use it
 * The log files go to LOGDIR, unscrambled, at the most detailed level. The room key comes in
 * as an authentication buffer made from the key below. Exits 0 when the room was entered and
 * left without an error message. Before it leaves it prints the quality tips, once the room
 * record behind them has been refreshed. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_library.h"
#include "host_os.h"

#define APP_ID 1400000001u
#define APP_ID_TEXT "1400000001"
#define AUTH_KEY "5ecre7k3y0fr00m5"
#define FRAME_MS 20
#define TONE_LEVEL 6000.0

typedef struct Player {
  IVyraAudioDelegate base; /* first: the library calls through it */
  double capture_hz;
  double playout_hz;
  double capture_phase;
  double playout_phase;
} Player;

/* Writes a sine into a zeroed area of 16-bit frames; answers 1 (mix it) when it wrote one. */
static int AddTone(double hz, double* phase, unsigned char* data, const unsigned int* bytes,
                   const unsigned int* rate, const unsigned int* channels,
                   const unsigned int* bits) {
  if (hz <= 0 || *bits != 16 || *rate == 0 || *channels == 0) return 0;
  short* samples = (short*)data;
  const unsigned int frames = *bytes / 2 / *channels;
  const double step = 2 * 3.14159265358979 * hz / *rate;
  for (unsigned int i = 0; i < frames; ++i) {
    const short v = (short)(TONE_LEVEL * sin(*phase));
    for (unsigned int c = 0; c < *channels; ++c) samples[i * *channels + c] = v;
    *phase += step;
  }
  *phase = fmod(*phase, 2 * 3.14159265358979);
  return 1;
}

static int MixIntoPlayout(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                          unsigned int* rate, unsigned int* channels, unsigned int* bits) {
  Player* p = (Player*)self;
  return AddTone(p->playout_hz, &p->playout_phase, data, bytes, rate, channels, bits);
}
static int MixIntoCapture(IVyraAudioDelegate* self, unsigned char* data, unsigned int* bytes,
                          unsigned int* rate, unsigned int* channels, unsigned int* bits) {
  Player* p = (Player*)self;
  return AddTone(p->capture_hz, &p->capture_phase, data, bytes, rate, channels, bits);
}
static const IVyraAudioDelegateVtbl kPlayerTable = {
    HostDelegateReserved, HostKeepFrame, HostKeepFrame,  HostKeepReceivedFrame,
    HostKeepFrame,        HostKeepFrame, MixIntoPlayout, MixIntoCapture};

static int g_exited; /* the last room state message was VYRA_ROOM_EXITED */

static void PrintMessages(int* entered, int* failed) {
  HostMessage m;
  while (HostNextMessage(&m)) {
    printf("message type=%u code=%u text=%s\n", m.type, m.code, m.text);
    if (m.type == VYRA_MSG_ROOM_STATE) g_exited = m.code == VYRA_ROOM_EXITED;
    if (m.type == VYRA_MSG_ROOM_STATE && m.code == VYRA_ROOM_ENTERED) *entered = 1;
    if (m.type == VYRA_MSG_ERROR && m.code != VYRA_ERR_CANNOT_CONNECT) *failed = 1;
  }
  fflush(stdout);
}

static const char* Option(int argc, char** argv, const char* name) {
  const size_t n = strlen(name);
  for (int i = 5; i < argc; ++i) {
    if (strncmp(argv[i], name, n) == 0 && (argv[i][n] == '=' || argv[i][n] == 0))
      return argv[i][n] == '=' ? argv[i] + n + 1 : "";
  }
  return NULL;
}

/* Whether the configuration service's profile has been stored in the control cache: it is
 * written only after the downloaded document was taken in. */
static int ProfileCached(const char* logDir) {
  char path[1024];
  snprintf(path, sizeof path, "%s%cvavezur_control_%s.config", logDir, kHostPathSeparator,
           APP_ID_TEXT);
  return HostFileExists(path);
}

/* Leaves the room and enters it again, as the same user. Answers 0 when the room was left. */
static int EnterAgain(const char* openId, const char* roomId, const char* auth, int* entered,
                      int* failed) {
  g_exited = 0;
  VAVEZUR_ExitRoom();
  for (int tick = 0; tick < 5000 / FRAME_MS && !g_exited; ++tick) {
    HostSleepMs(FRAME_MS);
    PrintMessages(entered, failed);
  }
  if (!g_exited) return 1;
  *entered = 0;
  printf("entering again\n");
  fflush(stdout);
  VAVEZUR_EnterRoom(APP_ID_TEXT, auth, openId, roomId);
  return 0;
}

/* The room record behind the quality tips is refreshed by the session's statistics pass, every
 * 2 s while the room is entered, and names the time of the pass before it: answers that time, 0
 * when the tips name none. */
static unsigned long long RecordTime(const char* tips) {
  const char* basic = strstr(tips, "Basic:[");
  if (!basic) return 0;
  const char* current = strchr(basic, '-');
  return current ? strtoull(current + 1, NULL, 10) : 0;
}

/* The quality tips once the room record has been refreshed after this call, so that they tell
 * the state at the end of the run and not that of a pass made while the room was still being
 * entered; the tips as they stand when no refresh comes within the bound. */
static const char* FreshTips(int* entered, int* failed) {
  const char* tips = VAVEZUR_GetQualityTips();
  const unsigned long long before = RecordTime(tips);
  for (int tick = 0; tick < 15000 / FRAME_MS && strstr(tips, "Basic:["); ++tick) {
    HostSleepMs(FRAME_MS);
    PrintMessages(entered, failed);
    tips = VAVEZUR_GetQualityTips();
    if (RecordTime(tips) != before) break;
  }
  return tips;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s OPENID ROOMID SECONDS LOGDIR [OPTION...]\n", argv[0]);
    return 2;
  }
  const char* openId = argv[1];
  const char* roomId = argv[2];
  const int seconds = atoi(argv[3]);
  Player player = {{&kPlayerTable}, 0, 0, 0, 0};
  const char* capture = Option(argc, argv, "capture-tone");
  const char* playout = Option(argc, argv, "playout-tone");
  const char* accompany = Option(argc, argv, "accompany");
  const char* gain = Option(argc, argv, "playout-gain");
  if (capture) player.capture_hz = atof(capture);
  if (playout) player.playout_hz = atof(playout);

  char auth[1024];
  if (VAVEZUR_GenAuthBuffer(APP_ID, roomId, openId, AUTH_KEY, auth, sizeof auth) <= 0) {
    printf("no authentication buffer\n");
    return 1;
  }
  printf("auth=%s\n", auth); /* for the check that no log holds it */
  fflush(stdout);            /* a player that prints nothing never ran */
  VAVEZUR_SetLogPath(argv[4]);
  VAVEZUR_SetLogLevel(4, 0);
  VAVEZUR_Initialize();
  VAVEZUR_EnableEncryptLog(false);
  VAVEZUR_RegisterAudioDelegate(&player.base);
  if (gain) VAVEZUR_SetAudioPlayoutDeviceGain(atoi(gain));
  VAVEZUR_EnableAudioCaptureDevice(true);
  VAVEZUR_EnableAudioPlayoutDevice(true);
  VAVEZUR_EnableAudioSendStream(Option(argc, argv, "no-send") == NULL);
  VAVEZUR_EnableAudioRecvStream(true);
  if (Option(argc, argv, "loopback")) VAVEZUR_EnableLoopBack(true);
  const char* profile = Option(argc, argv, "profile");
  if (profile) printf("profile %d\n", VAVEZUR_SetAudioStreamProfile(atoi(profile)));
  VAVEZUR_EnterRoom(APP_ID_TEXT, auth, openId, roomId);

  const char* blacklist = Option(argc, argv, "blacklist");
  const int reenter = Option(argc, argv, "reenter-on-profile") != NULL;
  const char* tipsEvery = Option(argc, argv, "tips-every");
  const int tipsTicks = tipsEvery && atoi(tipsEvery) >= FRAME_MS ? atoi(tipsEvery) / FRAME_MS : 0;
  int entered = 0, failed = 0, accompanying = 0, paused = 0, listed = 0, reentered = 0;
  for (int tick = 0; tick < seconds * 1000 / FRAME_MS && !failed; ++tick) {
    PrintMessages(&entered, &failed);
    if (reenter && entered && !reentered && ProfileCached(argv[4])) {
      printf("profile cached\n");
      if (EnterAgain(openId, roomId, auth, &entered, &failed) != 0) {
        printf("the room was not left\n");
        failed = 1;
      }
      reentered = 1;
    }
    /* The blacklist belongs to the room's session: it is set once the room is entered. */
    if (blacklist && entered && !listed) {
      printf("blacklist %d\n", VAVEZUR_AddAudioBlackList(blacklist));
      listed = 1;
    }
    if (Option(argc, argv, "pause") && entered && !paused) {
      printf("pause %d\n", VAVEZUR_Pause());
      paused = 1;
    }
    if (accompany && entered && !accompanying) {
      VAVEZUR_SetPlayFileRoute(false, true);
      printf("accompaniment %d\n", VAVEZUR_StartPlayFile(accompany, -1));
      accompanying = 1;
    }
    if (tipsTicks && entered && tick % tipsTicks == 0) {
      printf("%s", VAVEZUR_GetQualityTips());
      fflush(stdout);
    }
    HostSleepMs(FRAME_MS);
  }
  if (accompanying) VAVEZUR_StopPlayFile();
  if (paused) VAVEZUR_Resume();
  /* A room entered again late in the run may still be on its way in. */
  for (int tick = 0; reentered && !entered && !failed && tick < 20000 / FRAME_MS; ++tick) {
    HostSleepMs(FRAME_MS);
    PrintMessages(&entered, &failed);
  }
  if (Option(argc, argv, "leave-by-uninitialize")) {
    VAVEZUR_UnregisterAudioDelegate(&player.base);
    VAVEZUR_Uninitialize();
    printf("entered=%d failed=%d\n", entered, failed);
    fflush(stdout);
    return entered && !failed ? 0 : 1;
  }
  printf("%s", FreshTips(&entered, &failed));
  VAVEZUR_ExitRoom();
  for (int tick = 0; tick < 50; ++tick) {
    PrintMessages(&entered, &failed);
    HostSleepMs(FRAME_MS);
  }
  VAVEZUR_UnregisterAudioDelegate(&player.base);
  VAVEZUR_Uninitialize();
  if (reenter && !reentered) printf("the served profile never reached the control cache\n");
  printf("entered=%d failed=%d\n", entered, failed);
  fflush(stdout);
  return entered && !failed && (!reenter || reentered) ? 0 : 1;
}
