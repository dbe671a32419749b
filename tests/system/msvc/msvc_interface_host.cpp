// A host built as a game is: compiled for the MSVC target, without its runtime, linked to
// VAVEZUR.dll through an import library made from the .def file. It drives the C++ interface
// and checks that each call reached the method it named (setters read back through their
// getters), that the event delegate hears the library's messages, and that the audio delegate
// receives the engine's frames and the two mix offers. Exits with the number of failures.
#include "vavezur/vavezur_interface.h"

extern "C" {
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);

// What the compiler may call in a program without a runtime.
int _purecall() { return 0; }
void* memset(void* to, int value, unsigned long long size) {
  unsigned char* p = static_cast<unsigned char*>(to);
  while (size--) *p++ = static_cast<unsigned char>(value);
  return to;
}
void* memcpy(void* to, const void* from, unsigned long long size) {
  unsigned char* p = static_cast<unsigned char*>(to);
  const unsigned char* q = static_cast<const unsigned char*>(from);
  while (size--) *p++ = *q++;
  return to;
}
int _fltused = 0;
}

namespace {

constexpr unsigned long kStdOut = static_cast<unsigned long>(-11);
int g_failures = 0;

unsigned Length(const char* text) {
  unsigned n = 0;
  while (text[n]) ++n;
  return n;
}

void Print(const char* text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle(kStdOut), text, Length(text), &written, nullptr);
}

void PrintNumber(long long value) {
  char digits[24];
  int at = 23;
  digits[at] = '\0';
  const bool negative = value < 0;
  unsigned long long v = negative ? static_cast<unsigned long long>(-value) : value;
  do {
    digits[--at] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) digits[--at] = '-';
  Print(digits + at);
}

void Check(bool ok, const char* what, long long got = 0) {
  if (ok) return;
  ++g_failures;
  Print("FAILED: ");
  Print(what);
  Print(" (got ");
  PrintNumber(got);
  Print(")\n");
}

class Events final : public IWUBDelegate {
 public:
  void OnEvent(int type, const char* text) override {
    // The text is the message's file id: empty for a request without one.
    if (type == VYRA_MSG_PTT_TEXT && text && text[0] == '\0') ++speech_text;
  }
  volatile int speech_text = 0;
};

class Frames final : public IVyraAudioDelegate {
 public:
  int OnRecording(unsigned char*, unsigned int bytes, unsigned int rate, unsigned int channels,
                  unsigned int bits) override {
    if (bytes > 0 && rate == 48000 && channels == 2 && bits == 16) ++recording;
    return 0;
  }
  int OnSend(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned int) override {
    ++send;
    return 0;
  }
  int OnReceiving(const char*, unsigned char*, unsigned int, unsigned int, unsigned int,
                  unsigned int) override {
    return 0;
  }
  int OnMixReceiving(unsigned char*, unsigned int, unsigned int, unsigned int,
                     unsigned int) override {
    return 0;
  }
  int OnPlay(unsigned char*, unsigned int bytes, unsigned int, unsigned int,
             unsigned int) override {
    if (bytes > 0) ++play;
    return 0;
  }
  int OnMixIntoPlayout(unsigned char*, unsigned int* bytes, unsigned int*, unsigned int*,
                       unsigned int*) override {
    if (bytes && *bytes > 0) ++mix_playout;
    return 0;
  }
  int OnMixIntoCapture(unsigned char*, unsigned int* bytes, unsigned int*, unsigned int*,
                       unsigned int*) override {
    if (bytes && *bytes > 0) ++mix_capture;
    return 0;
  }
  volatile int recording = 0;
  volatile int send = 0;
  volatile int play = 0;
  volatile int mix_playout = 0;
  volatile int mix_capture = 0;
};

// Polls the context every 20 ms until the condition holds, at most `limit_ms`.
template <class Condition>
bool PollUntil(IWUBContext* context, Condition condition, int limit_ms) {
  for (int waited = 0; waited <= limit_ms; waited += 20) {
    context->Poll();
    if (condition()) return true;
    Sleep(20);
  }
  return false;
}

int Run() {
  IWUBContext* context = IWUBContextGetInstance();
  Check(context != nullptr && context == IWUBContextGetInstance(), "one context");
  if (!context) return g_failures;
  Check(context->GetSDKVersion() == VAVEZUR_GetSDKVersion(), "GetSDKVersion");
  IWUBAudioCtrl* audio = context->GetAudioCtrl();
  IWUBAudioEffectCtrl* effects = context->GetAudioEffectCtrl();
  IWUBRoom* room = context->GetRoom();
  Check(audio && effects && room && context->GetPTT(), "the four parts");

  // Before initialisation: the neutral answers of the methods named.
  Check(context->Pause() == VYRA_ERR_NOT_INITIALISED, "Pause before Init", context->Pause());
  Check(audio->GetMicVolume() == 100, "GetMicVolume before Init", audio->GetMicVolume());
  Check(effects->GetAccompanyVolume() == 100, "GetAccompanyVolume before Init");
  Check(!context->IsRoomEntered(), "IsRoomEntered before Init");

  Check(context->Init() == 0, "Init");
  Check(VAVEZUR_IsInitialized(), "initialised through the interface");
  // Each setter is read back through its getter: a shifted table would read another value.
  Check(audio->SetMicVolume(55) == 0 && audio->GetMicVolume() == 55, "mic volume",
        audio->GetMicVolume());
  Check(audio->SetSpeakerVolume(66) == 0 && audio->GetSpeakerVolume() == 66, "speaker volume",
        audio->GetSpeakerVolume());
  Check(effects->SetAccompanyVolume(70) == 0 && effects->GetAccompanyVolume() == 70,
        "accompaniment volume", effects->GetAccompanyVolume());
  Check(room->SetAudioStreamProfile(1) == 0, "SetAudioStreamProfile");
  const int position[3] = {1, 2, 3};
  Check(room->SetSelfPosition(position) == 0, "SetSelfPosition");
  Check(room->GetQualityTips() != nullptr, "GetQualityTips");

  // The credentials' slots start the voice messages; a refused speech-to-text request then
  // comes back as a message, which the event delegate hears on this thread.
  Events events;
  Check(context->SetWUBDelegate(&events) == 0, "SetWUBDelegate");
  Check(context->SetAppID("1400000001") == 0 && context->SetUserID("1001") == 0 &&
            context->SetAuthKey("0123456789abcdef") == 0,
        "credentials");
  const int stop = context->GetPTT()->StopRecording();
  Check(stop == VYRA_ERR_PTT_NOT_RECORDING, "StopRecording while none records", stop);
  Check(VAVEZUR_PTT_SpeechToText("", nullptr, nullptr) == 0, "SpeechToText");
  Check(PollUntil(
            context, [&] { return events.speech_text > 0; }, 10000),
        "speech-to-text event");

  // The audio delegate receives the engine's frames and both mix offers.
  Frames frames;
  Check(VAVEZUR_RegisterAudioDelegate(&frames) == 0, "RegisterAudioDelegate");
  Check(audio->EnableMic(true) == 0, "EnableMic");
  Check(audio->EnableSpeaker(true) == 0, "EnableSpeaker");
  Check(audio->GetMicState() && audio->GetSpeakerState(), "mic and speaker state");
  // The frame about to be sent comes only while a room sends, and the room was left above.
  const bool heard_frames = PollUntil(
      context,
      [&] {
        return frames.recording > 0 && frames.play > 0 && frames.mix_playout > 0 &&
               frames.mix_capture > 0;
      },
      20000);
  Check(heard_frames, "audio delegate calls", frames.recording);
  Print("frames: recording ");
  PrintNumber(frames.recording);
  Print(" send ");
  PrintNumber(frames.send);
  Print(" play ");
  PrintNumber(frames.play);
  Print(" mix into playout ");
  PrintNumber(frames.mix_playout);
  Print(" mix into capture ");
  PrintNumber(frames.mix_capture);
  Print("\n");
  Check(VAVEZUR_UnregisterAudioDelegate(&frames) == 0, "UnregisterAudioDelegate");
  Check(audio->EnableMic(false) == 0 && audio->EnableSpeaker(false) == 0, "devices off");
  Check(context->Uninit() == 0, "Uninit");
  Check(!VAVEZUR_IsInitialized(), "uninitialised");
  Check(audio->GetMicVolume() == 100, "GetMicVolume after Uninit", audio->GetMicVolume());
  if (g_failures == 0) Print("msvc host: all checks passed\n");
  return g_failures;
}

}  // namespace

extern "C" void HostMain() { ExitProcess(static_cast<unsigned>(Run())); }
