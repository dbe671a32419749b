// Four host threads call randomly chosen exports with hostile arguments: null, empty, over-long
// and unterminated texts, negative, zero and huge sizes and counts, wrong ids, and Initialize
// and Uninitialize among them, as any host thread may. Every answer must be one that the
// header documents for that export, every text handed out must end within its area (each area
// is exactly its size on the heap, so a write past it is caught), and the library must come out
// of it whole: uninitialised, with its queue of messages intact.
//
// The run is seeded and timed. By default it takes a few seconds with a fixed seed; a longer
// run of the same program: VZ_HOSTILE_SECONDS=600 VZ_HOSTILE_SEED=7 api_tests
// --gtest_filter='*Hostile*'.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log_writer.h"
#include "support/temp_folder.h"
#include "vavezur/vavezur.h"
#include "vavezur/vavezur_interface.h"

namespace {

constexpr int kThreads = 4;
constexpr double kDefaultSeconds = 3.0;
constexpr uint64_t kDefaultSeed = 20260;
// One call in this many is Initialize or Uninitialize, so that most calls meet a running
// library and some meet one that starts or stops under them.
constexpr int kLifeCycleOneIn = 150;
constexpr size_t kLongTextBytes = 256 * 1024;

double EnvDouble(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtod(text, nullptr) : fallback;
}

uint64_t EnvSeed() {
  const char* text = std::getenv("VZ_HOSTILE_SEED");
  return text && *text ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

// What one thread hands the library: each value is drawn from a set of hostile forms.
class Hostile {
 public:
  Hostile(uint64_t seed, const std::string& folder) : rng_(seed), folder_(folder) {
    long_text_.assign(kLongTextBytes, 'a');
    for (size_t i = 0; i < long_text_.size(); i += 97) long_text_[i] = static_cast<char>(0x80 | i);
  }

  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool Flag() { return Below(2) == 0; }

  int Int() {
    static constexpr int kForms[] = {0,       1,       2,           3,           4,      5,  10,
                                     100,     101,     200,         201,         -1,     -2, -100,
                                     INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, 0x10000};
    if (Below(4) == 0) return static_cast<int>(static_cast<uint32_t>(rng_()));
    return kForms[Below(std::size(kForms))];
  }

  // A size or count: negative, zero, small, at the edges of 32 bits.
  int Size() {
    static constexpr int kForms[] = {INT_MIN, -1000, -1, 0, 1, 2, 3, 9, 10, 11, 21, 64, INT_MAX};
    return kForms[Below(std::size(kForms))];
  }

  // A zero-terminated text that stays valid while the thread draws at most seven more.
  const char* Text() {
    static constexpr const char* kForms[] = {
        nullptr,      "",        "\xff\xfe\x80 not UTF-8 \xc3", "-1", "18446744073709551616999",
        "1400000001", "%s%n%x%s"};
    const uint32_t form = Below(std::size(kForms) + 2);
    if (form < std::size(kForms)) return kForms[form];
    if (form == std::size(kForms)) return long_text_.c_str();
    std::string& text = texts_[next_text_++ % std::size(texts_)];
    text.assign(1 + Below(40), 'x');
    for (char& c : text) c = static_cast<char>(1 + Below(255));
    return text.c_str();
  }

  // A user id: valid-looking, wrong, or hostile.
  const char* OpenId() {
    static constexpr const char* kForms[] = {"1001", "0", "4294967296", "-7", "abc"};
    if (Flag()) return kForms[Below(std::size(kForms))];
    return Text();
  }

  // A path inside the run's own folder (or no path at all), so that nothing is written anywhere
  // else: the log folder and the play file are created and opened there.
  const char* Path() {
    switch (Below(5)) {
      case 0:
        return nullptr;
      case 1:
        return "";
      case 2:
        path_ = folder_ + "/" + std::string(300, 'p');
        break;
      case 3:
        path_ = folder_ + "/missing.wav";
        break;
      default:
        path_ = folder_ + "/logs" + std::to_string(Below(3));
        break;
    }
    return path_.c_str();
  }

  // An area of exactly `bytes` bytes on the heap, filled with a non-zero byte.
  char* Area(size_t bytes) {
    area_.assign(bytes, '\x5a');
    return area_.data();
  }
  std::vector<char>& area() { return area_; }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
  std::string folder_;
  std::string long_text_;
  std::string texts_[8];
  size_t next_text_ = 0;
  std::string path_;
  std::vector<char> area_;
};

// Texts that the library wrote into an area must end inside it.
bool TerminatedWithin(const char* area, size_t bytes) {
  return bytes == 0 || std::memchr(area, '\0', bytes) != nullptr;
}

// A delegate that sees and mixes nothing; the test only adds and removes it.
class SilentDelegate final : public IVyraAudioDelegate {
 public:
  int OnRecording(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned int) override {
    return 0;
  }
  int OnSend(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned int) override {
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
  int OnPlay(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned int) override {
    return 0;
  }
  int OnMixIntoPlayout(unsigned char*, unsigned int*, unsigned int*, unsigned int*,
                       unsigned int*) override {
    return 0;
  }
  int OnMixIntoCapture(unsigned char*, unsigned int*, unsigned int*, unsigned int*,
                       unsigned int*) override {
    return 0;
  }
};

class CountingDelegate final : public IWUBDelegate {
 public:
  void OnEvent(int, const char* text) override {
    if (text == nullptr || std::memchr(text, '\0', 1024) == nullptr) bad.fetch_add(1);
    events.fetch_add(1);
  }
  std::atomic<int> events{0};
  std::atomic<int> bad{0};
};

struct Shared {
  // Counts a text that did not end within its area, and keeps the export's name.
  void Unterminated(const char* name) {
    const char* none = nullptr;
    first_unterminated.compare_exchange_strong(none, name);
    unterminated.fetch_add(1);
  }
  SilentDelegate delegate;
  CountingDelegate events;
  std::atomic<int> unterminated{0};
  std::atomic<const char*> first_unterminated{nullptr};
};

// One export called with hostile arguments; answers what it answered.
struct Row {
  const char* name;
  int (*call)(Hostile&, Shared&);
  // The answers the header documents; empty: any value (gains read back, sizes, levels are
  // checked by the row itself).
  std::initializer_list<int> allowed;
};

constexpr int kNotInit = VYRA_ERR_NOT_INITIALISED;
constexpr int kInvalid = VYRA_ERR_INVALID_ARGUMENT;

// A level or a flag: out of range is reported as -9999, which no row allows.
int InRange(int value, int low, int high) { return value >= low && value <= high ? 0 : -9999; }
// A device count, or the refusal of a stopped library.
int CountOrRefusal(int value) { return value == kNotInit ? kNotInit : InRange(value, 0, 64); }

int GetMessageRow(Hostile& h, Shared& s) {
  unsigned int time = 0, type = 0, code = 0;
  const int size1 = h.Flag() ? static_cast<int>(1 + h.Below(64)) : h.Size();
  const int size2 = h.Flag() ? static_cast<int>(1 + h.Below(64)) : h.Size();
  std::vector<char> text1(std::clamp(size1, 0, 4096));
  std::vector<char> text2(std::clamp(size2, 0, 4096));
  const bool null_text1 = h.Below(8) == 0;
  const int result = VAVEZUR_GetMessage(
      &time, &type, &code, null_text1 ? nullptr : text1.data(), size1 > 4096 ? 4096 : size1,
      h.Flag() ? nullptr : text2.data(), size2 > 4096 ? 4096 : size2);
  if (result == 0 && (!TerminatedWithin(text1.data(), text1.size()) ||
                      !TerminatedWithin(text2.data(), text2.size()))) {
    s.Unterminated("GetMessage");
  }
  return result;
}

int GetMicListRow(Hostile& h, Shared&) {
  const int count = h.Size();
  // The library fills at most the devices it has, never beyond count: an area of four devices
  // holds whatever a huge count lets through natively, where there are none.
  std::vector<DeviceInfo> list(static_cast<size_t>(std::clamp(count, 0, 4)));
  const int claimed = count > 4 ? 4 : count;
  return h.Flag() ? VAVEZUR_GetMicList(h.Below(4) == 0 ? nullptr : list.data(), claimed)
                  : VAVEZUR_GetSpeakerList(h.Below(4) == 0 ? nullptr : list.data(), claimed);
}

int CurrentDeviceRow(Hostile& h, Shared& s) {
  auto* info = new DeviceInfo;
  std::memset(info, 0x5a, sizeof *info);
  const bool null_out = h.Below(4) == 0;
  const int result = h.Flag() ? VAVEZUR_GetCurrentMicDeviceInfo(null_out ? nullptr : info)
                              : VAVEZUR_GetCurrentSpeakerDeviceInfo(null_out ? nullptr : info);
  if (result == 0 && (!TerminatedWithin(info->name, sizeof info->name) ||
                      !TerminatedWithin(info->id, sizeof info->id))) {
    s.Unterminated("GetCurrentDeviceInfo");
  }
  delete info;
  return result;
}

int SetRouteRow(Hostile& h, Shared&) {
  // Each slot full to its last byte, without a terminating zero: read within the slot or not
  // at all.
  const int send_count = h.Size();
  const int recv_count = h.Size();
  std::vector<char> send(
      static_cast<size_t>(std::clamp(send_count, 0, 10)) * VAVEZUR_ROUTE_ENTRY_BYTES, '7');
  std::vector<char> recv(
      static_cast<size_t>(std::clamp(recv_count, 0, 10)) * VAVEZUR_ROUTE_ENTRY_BYTES, '8');
  return VAVEZUR_SetServerAudioRoute(
      static_cast<int>(h.Below(7)) - 1, send.empty() || h.Below(6) == 0 ? nullptr : send.data(),
      send_count, static_cast<int>(h.Below(7)) - 1,
      recv.empty() || h.Below(6) == 0 ? nullptr : recv.data(), recv_count);
}

int GetRouteRow(Hostile& h, Shared& s) {
  // The library writes at most ten entries whatever the counts say.
  std::vector<char> send(VAVEZUR_ROUTE_MAX_ENTRIES * VAVEZUR_ROUTE_ENTRY_BYTES, '\x5a');
  std::vector<char> recv(VAVEZUR_ROUTE_MAX_ENTRIES * VAVEZUR_ROUTE_ENTRY_BYTES, '\x5a');
  int send_type = 0, recv_type = 0;
  int send_count = std::max(h.Size(), -1);
  int recv_count = std::max(h.Size(), -1);
  if (send_count > VAVEZUR_ROUTE_MAX_ENTRIES && h.Flag()) send_count = INT_MAX;
  const int result =
      VAVEZUR_GetServerAudioRoute(h.Below(8) == 0 ? nullptr : &send_type, send.data(), &send_count,
                                  &recv_type, h.Below(8) == 0 ? nullptr : recv.data(), &recv_count);
  if (result == 0 && (send_count < 0 || send_count > VAVEZUR_ROUTE_MAX_ENTRIES || recv_count < 0 ||
                      recv_count > VAVEZUR_ROUTE_MAX_ENTRIES)) {
    return -9999;
  }
  if (result == 0) {
    for (int i = 0; i < send_count; ++i) {
      if (!TerminatedWithin(send.data() + i * VAVEZUR_ROUTE_ENTRY_BYTES,
                            VAVEZUR_ROUTE_ENTRY_BYTES)) {
        s.Unterminated("GetServerAudioRoute");
      }
    }
  }
  return result;
}

int GenAuthBufferRow(Hostile& h, Shared& s) {
  const char* key = h.Flag() ? "0123456789abcdef" : h.Text();
  const char* room = h.Text();
  const char* open_id = h.OpenId();
  const int size = h.Flag() ? static_cast<int>(h.Below(1024)) : h.Size();
  const auto area_size = static_cast<unsigned int>(std::clamp(size, 0, 1 << 20));
  char* out = h.Below(6) == 0 ? nullptr : h.Area(area_size);
  const int length =
      VAVEZUR_GenAuthBuffer(static_cast<unsigned int>(h.Int()), room, open_id, key, out, area_size);
  if (length < 0) return -9999;
  // A text that fits is written whole and terminated; a key that is not a key writes nothing.
  if (out && length > 0 && static_cast<unsigned int>(length) < area_size &&
      (out[length] != '\0' || std::strlen(out) != static_cast<size_t>(length))) {
    s.Unterminated("GenAuthBuffer");
  }
  return 0;
}

int FileDirRow(Hostile& h, Shared& s) {
  const int size = h.Size();
  const size_t bytes = static_cast<size_t>(std::clamp(size, 0, 4096));
  char* area = h.Below(5) == 0 ? nullptr : h.Area(bytes);
  const int length = VAVEZUR_PTT_GetFileDir(area, size > 4096 ? 4096 : size);
  if (length < 0 || (length > 0 && (area == nullptr || static_cast<size_t>(length) >= bytes))) {
    return -9999;
  }
  if (length > 0 && !TerminatedWithin(area, bytes)) s.Unterminated("PTT_GetFileDir");
  return 0;
}

int PluginRow(Hostile& h, Shared& s) {
  const auto object = static_cast<unsigned long long>(h.Below(4) == 0 ? h.rng()() : h.Below(3));
  switch (h.Below(4)) {
    case 0:
      VAVEZUR_ReceivePlugin_SetReceiveOpenIDWithGameObjectID(object, h.OpenId());
      return 0;
    case 1: {
      const int size = h.Size();
      const size_t bytes = static_cast<size_t>(std::clamp(size, 0, 64));
      char* area = h.Below(5) == 0 ? nullptr : h.Area(bytes);
      VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(object, area, size > 64 ? 64 : size);
      if (area && bytes > 0 && size >= 1 && !TerminatedWithin(area, bytes)) {
        s.Unterminated("ReceivePlugin_GetReceiveOpenID");
      }
      return 0;
    }
    case 2:
      VAVEZUR_SendPlugin_EnableLoopbackWithGameObjectID(object, h.Int());
      return 0;
    default: {
      int out = 0;
      VAVEZUR_SendPlugin_GetEnableLoopbackWithGameObjectID(object, h.Flag() ? nullptr : &out);
      return 0;
    }
  }
}

// The C++ interface: the same functions behind the context's objects.
int InterfaceRow(Hostile& h, Shared& s) {
  IWUBContext* context = IWUBContextGetInstance();
  if (context == nullptr) return -9999;
  switch (h.Below(12)) {
    case 0:
      return context->Poll();
    case 1:
      return context->SetWUBDelegate(h.Flag() ? &s.events : nullptr);
    case 2:
      return context->EnterRoom(h.Text(), h.Text(), h.OpenId(), h.Text(), h.Int());
    case 3:
      return context->ExitRoom();
    case 4:
      return context->IsRoomEntered() ? 0 : 0;
    case 5: {
      const int position[3] = {h.Int(), h.Int(), h.Int()};
      return context->GetRoom()->SetSelfPosition(position);
    }
    case 6:
      return context->GetRoom()->SetRangeAudioRecvRange(h.Int());
    case 7:
      return context->GetAudioCtrl()->EnableMic(h.Flag());
    case 8:
      return context->GetAudioCtrl()->EnableSpeaker(h.Flag());
    case 9:
      return context->GetAudioCtrl()->GetRecvStreamLevel(h.OpenId()) >= 0 ? 0 : -9999;
    case 10:
      return context->GetAudioEffectCtrl()->StartAccompany(h.Path(), h.Flag(), h.Int());
    default:
      return context->GetPTT()->StopRecording();
  }
}

#define CALL(expr)                   \
  [](Hostile& h, Shared& s) -> int { \
    (void)h;                         \
    (void)s;                         \
    return static_cast<int>(expr);   \
  }
#define VOID_CALL(expr)              \
  [](Hostile& h, Shared& s) -> int { \
    (void)h;                         \
    (void)s;                         \
    expr;                            \
    return 0;                        \
  }

// Voice-message answers that reach the host as results.
#define PTT_RESULTS \
  { 0, kNotInit, 4100, 4104, 4105, 4112 }

const Row kRows[] = {
    // Life cycle and settings (Initialize and Uninitialize are drawn apart).
    {"IsInitialized", CALL(VAVEZUR_IsInitialized() ? 1 : 0), {0, 1}},
    {"GetSDKVersion", CALL(std::strlen(VAVEZUR_GetSDKVersion()) > 0), {1}},
    {"SetAppVersion", CALL(VAVEZUR_SetAppVersion(h.Text())), {0}},
    {"SetTestEnv", CALL(VAVEZUR_SetTestEnv(h.Flag())), {0}},
    {"SetLogLevel", CALL(VAVEZUR_SetLogLevel(h.Int(), h.Int())), {0}},
    {"SetLogPath", CALL(VAVEZUR_SetLogPath(h.Path())), {0}},
    {"EnableEncryptLog", CALL(VAVEZUR_EnableEncryptLog(h.Flag())), {0}},
    {"WriteLog",
     VOID_CALL(VAVEZUR_WriteLog(h.Int(), h.Text(), h.Text(), h.Int(), h.Text(), h.Text())),
     {0}},
    {"Pause", CALL(VAVEZUR_Pause()), {0, kNotInit}},
    {"Resume", CALL(VAVEZUR_Resume()), {0, kNotInit}},
    {"SetRegion", VOID_CALL(VAVEZUR_SetRegion(h.Flag() ? "SG" : h.Text())), {0}},
    {"HookAllocFunction", CALL(VAVEZUR_HookAllocFunction(&h, nullptr, &s)), {0}},
    {"DumpMemleak", CALL(VAVEZUR_DumpMemleak()), {0}},
    // Credentials.
    {"SetAppID", CALL(VAVEZUR_SetAppID(h.Text())), {0}},
    {"SetAuthKey", CALL(VAVEZUR_SetAuthKey(h.Flag() ? "0123456789abcdef" : h.Text())), {0}},
    {"SetUserID", CALL(VAVEZUR_SetUserID(h.OpenId())), {0}},
    {"SetRoomID", CALL(VAVEZUR_SetRoomID(h.Text())), {0}},
    {"GenAuthBuffer", GenAuthBufferRow, {0}},
    // Room.
    {"EnterRoom", CALL(VAVEZUR_EnterRoom(h.Text(), h.Text(), h.OpenId(), h.Text())), {0, kNotInit}},
    {"ExitRoom", CALL(VAVEZUR_ExitRoom()), {0, kNotInit}},
    {"GetRoomState", CALL(InRange(VAVEZUR_GetRoomState(), 0, 3)), {0}},
    {"GetQualityTips", CALL(VAVEZUR_GetQualityTips() != nullptr), {1}},
    {"SetAudioStreamProfile", CALL(VAVEZUR_SetAudioStreamProfile(h.Int())), {0, kNotInit}},
    {"SetServerAudioRoute", SetRouteRow, {0, kNotInit, kInvalid}},
    {"GetServerAudioRoute", GetRouteRow, {0, kNotInit, kInvalid}},
    {"AddAudioBlackList", CALL(VAVEZUR_AddAudioBlackList(h.OpenId())), {0, kNotInit}},
    {"RemoveAudioBlackList", CALL(VAVEZUR_RemoveAudioBlackList(h.OpenId())), {0, kNotInit}},
    {"SetRangeAudioTeamID", CALL(VAVEZUR_SetRangeAudioTeamID(h.Int())), {0, kNotInit}},
    {"SetRangeAudioTeamMode", CALL(VAVEZUR_SetRangeAudioTeamMode(h.Int())), {0, kNotInit}},
    {"SetRangeAudioRecvRange", CALL(VAVEZUR_SetRangeAudioRecvRange(h.Int())), {0, kNotInit}},
    {"SetSelfPosition", CALL(VAVEZUR_SetSelfPosition(h.Int(), h.Int(), h.Int())), {0, kNotInit}},
    // Streams.
    {"EnableAudioSendStream", CALL(VAVEZUR_EnableAudioSendStream(h.Flag())), {0, kNotInit}},
    {"EnableAudioRecvStream", CALL(VAVEZUR_EnableAudioRecvStream(h.Flag())), {0, kNotInit}},
    {"IsAudioSendStreamEnabled", CALL(VAVEZUR_IsAudioSendStreamEnabled() ? 1 : 0), {0, 1}},
    {"IsAudioRecvStreamEnabled", CALL(VAVEZUR_IsAudioRecvStreamEnabled() ? 1 : 0), {0, 1}},
    {"RefEnableSendStream", CALL(VAVEZUR_RefEnableSendStream(h.Flag())), {0, kNotInit}},
    {"RefEnableRecvStream", CALL(VAVEZUR_RefEnableRecvStream(h.Flag())), {0, kNotInit}},
    {"GetAudioSendStreamLevel", CALL(InRange(VAVEZUR_GetAudioSendStreamLevel(), 0, 100)), {0}},
    {"GetAudioRecvStreamLevel",
     CALL(InRange(VAVEZUR_GetAudioRecvStreamLevel(h.OpenId()), 0, 100)),
     {0}},
    // Devices.
    {"EnableAudioCaptureDevice",
     CALL(VAVEZUR_EnableAudioCaptureDevice(h.Flag())),
     {0, kNotInit, VYRA_PTT_RECORDING}},
    {"EnableAudioPlayoutDevice",
     CALL(VAVEZUR_EnableAudioPlayoutDevice(h.Flag())),
     {0, kNotInit, VYRA_PTT_RECORDING}},
    {"IsAudioCaptureDeviceEnabled", CALL(VAVEZUR_IsAudioCaptureDeviceEnabled() ? 1 : 0), {0, 1}},
    {"IsAudioPlayoutDeviceEnabled", CALL(VAVEZUR_IsAudioPlayoutDeviceEnabled() ? 1 : 0), {0, 1}},
    {"RefEnableAudioCaptureDevice",
     CALL(VAVEZUR_RefEnableAudioCaptureDevice(h.Flag())),
     {0, kNotInit, VYRA_PTT_RECORDING}},
    {"RefEnableAudioPlayoutDevice",
     CALL(VAVEZUR_RefEnableAudioPlayoutDevice(h.Flag())),
     {0, kNotInit, VYRA_PTT_RECORDING}},
    {"RefEnableAudioCaptureDeviceForPTT",
     CALL(VAVEZUR_RefEnableAudioCaptureDeviceForPTT(h.Flag())),
     {0, kNotInit}},
    {"SetAudioCaptureDeviceGain", CALL(VAVEZUR_SetAudioCaptureDeviceGain(h.Int())), {0, kNotInit}},
    {"SetAudioPlayoutDeviceGain", CALL(VAVEZUR_SetAudioPlayoutDeviceGain(h.Int())), {0, kNotInit}},
    {"GetAudioCaptureDeviceGain", CALL((VAVEZUR_GetAudioCaptureDeviceGain(), 0)), {0}},
    {"GetAudioPlayoutDeviceGain", CALL((VAVEZUR_GetAudioPlayoutDeviceGain(), 0)), {0}},
    {"GetAudioCaptureDeviceLevel",
     CALL(InRange(VAVEZUR_GetAudioCaptureDeviceLevel(), 0, 100)),
     {0}},
    {"GetAudioPlayoutDeviceLevel",
     CALL(InRange(VAVEZUR_GetAudioPlayoutDeviceLevel(), 0, 100)),
     {0}},
    // Under Wine the engine finds the run's devices: counts above 0, and choices that work.
    {"GetMicCount", CALL(CountOrRefusal(VAVEZUR_GetMicCount())), {0, kNotInit}},
    {"GetSpeakerCount", CALL(CountOrRefusal(VAVEZUR_GetSpeakerCount())), {0, kNotInit}},
    {"GetMicList/GetSpeakerList", GetMicListRow, {0, kNotInit, kInvalid}},
    {"GetCurrentDeviceInfo", CurrentDeviceRow, {0, kNotInit, kInvalid}},
    // 0, 1001, -1 (no such device, no engine), or the device's own error.
    {"SelectMicDevice", CALL(VAVEZUR_SelectMicDevice(h.Int())), {}},
    {"SelectSpeakerDevice", CALL(VAVEZUR_SelectSpeakerDevice(h.Int())), {}},
    {"SelectMicDeviceByDevId", CALL(VAVEZUR_SelectMicDeviceByDevId(h.Text())), {}},
    {"MuteHardwarePlayoutDevice", CALL(VAVEZUR_MuteHardwarePlayoutDevice(h.Flag())), {0, kNotInit}},
    {"SetAudioDeviceProfile", CALL(VAVEZUR_SetAudioDeviceProfile(h.Int(), h.Int())), {0, kNotInit}},
    {"SetAudioFormat",
     CALL(VAVEZUR_SetAudioFormat(static_cast<unsigned int>(h.Int()), h.Int(), h.Int())),
     {0, kNotInit}},
    {"SetNumSamplesPerFrame",
     CALL(VAVEZUR_SetNumSamplesPerFrame(h.Int())),
     {VYRA_ERR_NOT_SUPPORTED, kNotInit}},
    {"EnableBluetoothCapture", CALL(VAVEZUR_EnableBluetoothCapture(h.Flag())), {0, kNotInit}},
    {"EnableLoopBack", CALL(VAVEZUR_EnableLoopBack(h.Flag())), {0, kNotInit}},
    // Effects and accompaniment.
    {"SetVoiceChangeType", CALL(VAVEZUR_SetVoiceChangeType(h.Int())), {0, kNotInit}},
    {"SetKaraokeType", CALL(VAVEZUR_SetKaraokeType(h.Int())), {0, kNotInit}},
    {"StartPlayFile", CALL(VAVEZUR_StartPlayFile(h.Path(), h.Int())), {0, kNotInit}},
    {"StopPlayFile", CALL(VAVEZUR_StopPlayFile()), {0, kNotInit}},
    {"PausePlayFile", CALL(VAVEZUR_PausePlayFile()), {0, kNotInit}},
    {"ResumePlayFile", CALL(VAVEZUR_ResumePlayFile()), {0, kNotInit}},
    {"SetPlayFileGain", CALL(VAVEZUR_SetPlayFileGain(h.Int())), {0, kNotInit}},
    {"GetPlayFileGain", CALL((VAVEZUR_GetPlayFileGain(), 0)), {0}},
    {"SetPlayFileRoute", CALL(VAVEZUR_SetPlayFileRoute(h.Flag(), h.Flag())), {0, kNotInit}},
    // Voice messages.
    {"PTT_StartRecording", CALL(VAVEZUR_PTT_StartRecording()), PTT_RESULTS},
    {"PTT_StartRecordingWithRecognition", CALL(VAVEZUR_PTT_StartRecordingWithRecognition(h.Text())),
     PTT_RESULTS},
    {"PTT_StopRecording", CALL(VAVEZUR_PTT_StopRecording()), PTT_RESULTS},
    {"PTT_PlayRecordFile", CALL(VAVEZUR_PTT_PlayRecordFile(h.Path())), PTT_RESULTS},
    {"PTT_StopPlayFile", CALL(VAVEZUR_PTT_StopPlayFile()), PTT_RESULTS},
    {"PTT_SpeechToText", CALL(VAVEZUR_PTT_SpeechToText(h.Text(), h.Text(), h.Text())), PTT_RESULTS},
    {"PTT_GetFileSize", CALL(VAVEZUR_PTT_GetFileSize(h.Path()) >= 0), {1}},
    {"PTT_GetVoiceFileDuration", CALL(VAVEZUR_PTT_GetVoiceFileDuration(h.Text())), PTT_RESULTS},
    {"PTT_GetFileDir", FileDirRow, {0}},
    {"PTT_ClearCache", CALL(VAVEZUR_PTT_ClearCache()), {0}},
    {"PTT_GetPTTState", CALL(VAVEZUR_PTT_GetPTTState(h.Int())), {0, 1}},
    {"PTT_GetMicLevel", CALL(InRange(VAVEZUR_PTT_GetMicLevel(), 0, 100)), {0}},
    {"PTT_SetMicVolume", CALL(VAVEZUR_PTT_SetMicVolume(h.Int())), {0, 4100}},
    {"PTT_GetMicVolume", CALL((VAVEZUR_PTT_GetMicVolume(), 0)), {0}},
    {"PTT_GetSpeakerLevel", CALL(InRange(VAVEZUR_PTT_GetSpeakerLevel(), 0, 100)), {0}},
    {"PTT_SetSpeakerVolume", CALL(VAVEZUR_PTT_SetSpeakerVolume(h.Int())), {0, 4100}},
    {"PTT_GetSpeakerVolume", CALL((VAVEZUR_PTT_GetSpeakerVolume(), 0)), {0}},
    // Messages, delegates, plug-ins and the C++ interface.
    {"GetMessage", GetMessageRow, {0, VYRA_NO_MESSAGE, kInvalid}},
    {"RegisterAudioDelegate",
     CALL(VAVEZUR_RegisterAudioDelegate(h.Flag() ? &s.delegate : nullptr)),
     {0}},
    {"UnregisterAudioDelegate",
     CALL(VAVEZUR_UnregisterAudioDelegate(h.Flag() ? &s.delegate : nullptr)),
     {0}},
    {"Plugins", PluginRow, {0}},
    {"IWUBContext", InterfaceRow, {}},
};

struct Tally {
  std::vector<std::atomic<uint64_t>> calls = std::vector<std::atomic<uint64_t>>(std::size(kRows));
  std::atomic<uint64_t> life_cycle{0};
  std::atomic<uint64_t> refused{0};
  std::atomic<int> first_bad_row{-1};
  std::atomic<int> first_bad_result{0};
};

bool Allowed(const Row& row, int result) {
  if (row.allowed.size() == 0) return result != -9999;
  return std::find(row.allowed.begin(), row.allowed.end(), result) != row.allowed.end();
}

void Hammer(uint64_t seed, const std::string& folder, std::chrono::steady_clock::time_point end,
            Shared& shared, Tally& tally) {
  Hostile h(seed, folder);
  while (std::chrono::steady_clock::now() < end) {
    if (h.Below(kLifeCycleOneIn) == 0) {
      const int result = h.Flag() ? VAVEZUR_Initialize() : VAVEZUR_Uninitialize();
      if (result != 0) tally.refused.fetch_add(1);
      tally.life_cycle.fetch_add(1);
      continue;
    }
    const size_t index = h.Below(static_cast<uint32_t>(std::size(kRows)));
    const int result = kRows[index].call(h, shared);
    tally.calls[index].fetch_add(1, std::memory_order_relaxed);
    if (!Allowed(kRows[index], result)) {
      int none = -1;
      if (tally.first_bad_row.compare_exchange_strong(none, static_cast<int>(index))) {
        tally.first_bad_result = result;
      }
    }
  }
}

TEST(ThreadedHostileExports, FourThreadsCallEveryExportWithHostileArguments) {
  const double seconds = EnvDouble("VZ_HOSTILE_SECONDS", kDefaultSeconds);
  const uint64_t seed = EnvSeed();
  testsupport::TempFolder folder;
  Shared shared;
  Tally tally;

  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(Hammer, seed * kThreads + static_cast<uint64_t>(i), folder.path(), end,
                         std::ref(shared), std::ref(tally));
  }
  for (std::thread& t : threads) t.join();

  const int bad = tally.first_bad_row.load();
  EXPECT_EQ(bad, -1) << kRows[bad < 0 ? 0 : bad].name << " answered " << tally.first_bad_result;
  EXPECT_EQ(shared.unterminated.load(), 0)
      << "first from "
      << (shared.first_unterminated.load() ? shared.first_unterminated.load() : "");
  EXPECT_EQ(shared.events.bad.load(), 0);
  EXPECT_EQ(tally.refused.load(), 0u);
  uint64_t total = tally.life_cycle.load();
  for (size_t i = 0; i < std::size(kRows); ++i) {
    EXPECT_GT(tally.calls[i].load(), 0u) << kRows[i].name << " was never called";
    total += tally.calls[i].load();
  }
  std::printf("hostile exports: seed %llu, %.0f s, %llu calls, %llu life-cycle calls\n",
              static_cast<unsigned long long>(seed), seconds,
              static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(tally.life_cycle.load()));

  // The library comes out whole: it stops, answers as a stopped library does, and its queue
  // hands out only well-formed records.
  IWUBContextGetInstance()->SetWUBDelegate(nullptr);
  VAVEZUR_UnregisterAudioDelegate(&shared.delegate);
  EXPECT_EQ(VAVEZUR_Uninitialize(), 0);
  EXPECT_FALSE(VAVEZUR_IsInitialized());
  EXPECT_EQ(VAVEZUR_Pause(), kNotInit);
  unsigned int time = 0, type = 0, code = 0;
  char text1[256];
  char text2[256];
  // Requests to the services that were under way at the stop still end with their messages:
  // the queue is taken until it has stayed empty for a while, so that none reaches a later test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < std::chrono::seconds(1) &&
         std::chrono::steady_clock::now() < give_up) {
    if (VAVEZUR_GetMessage(&time, &type, &code, text1, sizeof text1, text2, sizeof text2) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    quiet_since = std::chrono::steady_clock::now();
    EXPECT_TRUE(type == VYRA_MSG_ERROR ||
                (type >= VYRA_MSG_ROOM_STATE && type <= VYRA_MSG_AUDIO_ROUTE))
        << type;
  }
  // The voice messages go back to those of a fresh library: the hammering threads could have
  // started them again with a credential and set their gains while the library was down (both
  // are allowed then). Started once more, they are stopped by a last teardown, which puts the
  // gains back to 100, ends any playback and drops the account.
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  VAVEZUR_SetAppID("1400000001");
  VAVEZUR_SetUserID("hostile-clean-up");
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  // The process-wide settings go back to those of a fresh library for the tests after this one.
  VAVEZUR_SetAppID(nullptr);
  VAVEZUR_SetAuthKey(nullptr);
  VAVEZUR_SetUserID(nullptr);
  VAVEZUR_SetRoomID(nullptr);
  VAVEZUR_SetRegion("DEFAULT");
  VAVEZUR_SetAppVersion("Unknown");
  VAVEZUR_SetTestEnv(false);
}

// A start that meets a stop in progress waits for it, and then starts a whole library: its log
// on, not switched off by the end of the stop it overtook. The stop's wait for the task thread
// leaves a window of several milliseconds between the flag going down and the log closing.
TEST(ThreadedHostileExports, InitializeDuringUninitializeEndsWithAWholeLibrary) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(VAVEZUR_Initialize(), 0);
    std::thread stopper([] { EXPECT_EQ(VAVEZUR_Uninitialize(), 0); });
    while (VAVEZUR_IsInitialized()) std::this_thread::yield();
    EXPECT_EQ(VAVEZUR_Initialize(), 0);
    stopper.join();
    EXPECT_TRUE(VAVEZUR_IsInitialized()) << round;
    EXPECT_TRUE(LogWriter::GetInstance()->enabled()) << round;
  }
  EXPECT_EQ(VAVEZUR_Uninitialize(), 0);
  EXPECT_FALSE(LogWriter::GetInstance()->enabled());
}

}  // namespace
