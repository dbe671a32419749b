#include "system/soak/soak_member.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __lsan_do_leak_check();
#endif

#include "audio/device/device_factory.h"
#include "audio/device/device_notification.h"
#include "audio/dsp/speech_like.h"
#include "audio/packet/send/packetiser.h"
#include "services/loopback/loopback_services.h"
#include "support/scripted_devices.h"
#include "system/soak/member_os.h"
#include "vavezur/vavezur.h"

namespace soak {
namespace {

constexpr unsigned kAppId = 1400000001u;
constexpr const char* kAppIdText = "1400000001";
constexpr const char* kAuthKey = "5ecre7k3y0fr00m5";
constexpr auto kTick = std::chrono::milliseconds(20);
constexpr int kStatusEveryTicks = 2;
// A 20 ms stretch of what the speaker played counts as voice above this RMS; the talker's
// syllables play at thousands, silence and comfort noise at a few tens.
constexpr double kVoiceRms = 200.0;
constexpr size_t kStretchBytes = 48000 / 50 * 2;
constexpr int32_t kNothingUnplugged = -1;
// How the library's message of a failed entry begins.
constexpr const char* kEnterFailed = "enter VYRA room failed";

constexpr const char* kOrderNames[] = {"enter",      "exit",           "talk",    "quiet",
                                       "unplug-mic", "unplug-speaker", "plug-in", "quit"};

// The devices of the running engine. The engine owns them and keeps them while the devices
// are switched on, which this member does from start to end.
struct Devices {
  std::mutex mutex;
  ScriptedCaptureDevice* mic = nullptr;
  ScriptedRenderDevice* speaker = nullptr;
  std::shared_ptr<std::atomic<bool>> talking = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<const std::vector<int16_t>> talk =
      std::make_shared<const std::vector<int16_t>>(dsp_test::SpeechLike(48000, 30.0, 12000.0));
};
Devices& TheDevices() {
  static Devices* devices = new Devices;  // outlives the engine's last device
  return *devices;
}

void InstallDevices() {
  AppendCaptureDeviceFactoryOnce([]() -> std::unique_ptr<CAudCapBase> {
    auto mic = std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
    std::shared_ptr<std::atomic<bool>> talking = TheDevices().talking;
    std::shared_ptr<const std::vector<int16_t>> talk = TheDevices().talk;
    mic->SetFill([talk, talking](int16_t* samples, uint32_t count, uint64_t frame) {
      for (uint32_t i = 0; i < count; ++i) {
        samples[i] = *talking ? (*talk)[(frame * count + i) % talk->size()] : 0;
      }
    });
    std::lock_guard<std::mutex> hold(TheDevices().mutex);
    TheDevices().mic = mic.get();
    return mic;
  });
  AppendRenderDeviceFactoryOnce([]() -> std::unique_ptr<CAudRndBase> {
    auto speaker = std::make_unique<ScriptedRenderDevice>();
    std::lock_guard<std::mutex> hold(TheDevices().mutex);
    TheDevices().speaker = speaker.get();
    return speaker;
  });
  InstallEndpoints();
}

// Reads what the speaker played since the last call, lets go of it, and answers whether a
// stretch of it was voice.
class Ear {
 public:
  bool HeardVoice() {
    std::lock_guard<std::mutex> hold(TheDevices().mutex);
    ScriptedRenderDevice* speaker = TheDevices().speaker;
    if (!speaker) return false;
    std::vector<uint8_t> played = speaker->PlayedFrom(read_);
    read_ += played.size();
    speaker->DropPlayed();
    pending_.insert(pending_.end(), played.begin(), played.end());
    bool voice = false;
    size_t at = 0;
    for (; at + kStretchBytes <= pending_.size(); at += kStretchBytes) {
      double sum = 0;
      for (size_t i = at; i + 1 < at + kStretchBytes; i += 2) {
        const double s = static_cast<int16_t>(pending_[i] | pending_[i + 1] << 8);
        sum += s * s;
      }
      voice = voice || std::sqrt(sum / (kStretchBytes / 2)) > kVoiceRms;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    return voice;
  }

 private:
  size_t read_ = 0;
  std::vector<uint8_t> pending_;
};

void WriteStatus(const std::string& dir, int index, const Status& s) {
  const std::string path = StatusPath(dir, index);
  {
    std::ofstream out(path + ".part");
    out << s.done << ' ' << s.room_state << ' ' << s.heard_ms << ' ' << s.in_use_bytes << ' '
        << s.resident_bytes << ' ' << s.files << ' ' << s.threads << ' ' << s.errors << ' '
        << s.reentries << '\n';
  }
  // A status that cannot replace the last one now (Windows replaces no file that a reader
  // holds open) is written again at the next tick.
  std::error_code ignored;
  std::filesystem::rename(path + ".part", path, ignored);
}

std::optional<std::pair<uint64_t, Order>> ReadOrder(const std::string& dir, int index) {
  std::ifstream in(OrderPath(dir, index));
  uint64_t number = 0;
  std::string name;
  if (!(in >> number >> name)) return std::nullopt;
  for (size_t i = 0; i < std::size(kOrderNames); ++i) {
    if (name == kOrderNames[i]) return std::make_pair(number, static_cast<Order>(i));
  }
  return std::nullopt;
}

// Pulls a device out or puts it back, and tells the library as the system would. Out, the
// microphone stops signalling and cannot be opened; the speaker refuses writes and opening.
void SetPluggedIn(int32_t flow, bool in) {
  {
    std::lock_guard<std::mutex> hold(TheDevices().mutex);
    if (ScriptedCaptureDevice* m = TheDevices().mic; m && flow == kDataFlowCapture) {
      m->failInit = !in;
      m->stall = !in;
    }
    if (ScriptedRenderDevice* s = TheDevices().speaker; s && flow == kDataFlowRender) {
      s->failInit = !in;
      s->failWrite = !in;
    }
  }
  TellEndpoint(flow, in);
}

}  // namespace

void EndProcess(int code) {
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();  // what the exit would have checked
#endif
  std::_Exit(code);
}

const char* OrderName(Order order) { return kOrderNames[static_cast<int>(order)]; }

std::string StatusPath(const std::string& dir, int index) {
  return dir + "/member" + std::to_string(index) + ".status";
}
std::string OrderPath(const std::string& dir, int index) {
  return dir + "/member" + std::to_string(index) + ".order";
}
std::string OpenIdOf(int index) { return std::to_string(7100 + index); }

// The steady clock is the system's monotonic clock on both systems, which every process shares.
uint64_t MonotonicMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::optional<Status> ReadStatus(const std::string& dir, int index) {
  std::ifstream in(StatusPath(dir, index));
  Status s;
  if (!(in >> s.done >> s.room_state >> s.heard_ms >> s.in_use_bytes >> s.resident_bytes >>
        s.files >> s.threads >> s.errors >> s.reentries)) {
    return std::nullopt;
  }
  return s;
}

void WriteOrder(const std::string& dir, int index, uint64_t number, Order order) {
  const std::string path = OrderPath(dir, index);
  std::ofstream(path + ".part") << number << ' ' << OrderName(order) << '\n';
  // Windows replaces no file that a reader holds open: the member reads its orders every tick,
  // so the replacement goes through within a few tries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::error_code error;
    std::filesystem::rename(path + ".part", path, error);
    if (!error || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int RunMember(const std::string& dir, int index, const std::string& room_id) {
  const std::optional<loopback::State> services = loopback::ReadState();
  if (!services) {
    std::printf("member %d: no loopback services\n", index);
    return 2;
  }
  loopback::UseLoopbackTransport(*services);
  InstallDevices();
  SetPacketSequenceStartForTest(0x10000 - kPacketsBeforeWrap - 1);
  const std::string open_id = OpenIdOf(index);
  char auth[1024];
  if (VAVEZUR_GenAuthBuffer(kAppId, room_id.c_str(), open_id.c_str(), kAuthKey, auth,
                            sizeof auth) <= 0) {
    std::printf("member %d: no authentication buffer\n", index);
    return 2;
  }
  const std::string logs = dir + "/logs" + std::to_string(index);
  const uint64_t threads_before = OwnThreadCount();
  VAVEZUR_SetLogPath(logs.c_str());
  VAVEZUR_Initialize();
  VAVEZUR_EnableAudioCaptureDevice(true);
  VAVEZUR_EnableAudioPlayoutDevice(true);
  VAVEZUR_EnableAudioSendStream(true);
  VAVEZUR_EnableAudioRecvStream(true);

  Status status;
  Ear ear;
  int32_t unplugged = kNothingUnplugged;  // the data flow of the device pulled out
  bool wanted_in_room = false;            // entered by order, not yet told to leave
  bool removed = false;                   // the server removed it: enter again once out
  bool reentering = false;                // entering again of its own, not yet entered
  for (uint64_t tick = 0;; ++tick) {
    unsigned time = 0, type = 0, code = 0;
    char text[1024], extra[1024];
    while (VAVEZUR_GetMessage(&time, &type, &code, text, sizeof text, extra, sizeof extra) == 0) {
      if (type != VYRA_MSG_ERROR) continue;
      std::printf("member %d: error %u %s\n", index, code, text);
      std::fflush(stdout);
      // A server that lost the room removes its members: the game enters again, as here.
      if (code == VYRA_ERR_REMOVED && wanted_in_room) {
        removed = true;
        continue;
      }
      // A lost connection that could not be restored ends the room: the game enters again.
      if (code == VYRA_ERR_CONNECTION_LOST && wanted_in_room) removed = true;
      // Entering again while the network is still broken may fail: the game is told to enter.
      if (reentering && std::strncmp(text, kEnterFailed, std::strlen(kEnterFailed)) == 0) {
        std::printf("member %d: its own entry failed\n", index);
        std::fflush(stdout);
        reentering = false;
        continue;
      }
      if (code != VYRA_ERR_CONNECTION_LOST && code != VYRA_ERR_CANNOT_CONNECT) {
        ++status.errors;
        std::printf("member %d: error %u counted (%s in the room)\n", index, code,
                    wanted_in_room ? "wanted" : "not wanted");
      }
    }
    if (removed && VAVEZUR_GetRoomState() == VYRA_ROOM_EXITED) {
      removed = false;
      reentering = true;
      ++status.reentries;
      VAVEZUR_EnterRoom(kAppIdText, auth, open_id.c_str(), room_id.c_str());
    }
    if (const auto order = ReadOrder(dir, index); order && order->first > status.done) {
      switch (order->second) {
        case Order::kEnter:
          wanted_in_room = true;
          reentering = false;
          VAVEZUR_EnterRoom(kAppIdText, auth, open_id.c_str(), room_id.c_str());
          break;
        case Order::kExit:
          wanted_in_room = false;
          removed = false;
          reentering = false;
          VAVEZUR_ExitRoom();
          break;
        case Order::kTalk:
        case Order::kQuiet:
          *TheDevices().talking = order->second == Order::kTalk;
          break;
        case Order::kUnplugMic:
          SetPluggedIn(kDataFlowCapture, false);
          unplugged = kDataFlowCapture;
          break;
        case Order::kUnplugSpeaker:
          SetPluggedIn(kDataFlowRender, false);
          unplugged = kDataFlowRender;
          break;
        case Order::kPlugIn:
          if (unplugged != kNothingUnplugged) SetPluggedIn(unplugged, true);
          unplugged = kNothingUnplugged;
          break;
        case Order::kQuit:
          break;
      }
      status.done = order->first;
      if (order->second == Order::kQuit) break;
    }
    if (reentering && VAVEZUR_GetRoomState() == VYRA_ROOM_ENTERED) reentering = false;
    if (ear.HeardVoice()) status.heard_ms = MonotonicMs();
    if (tick % kStatusEveryTicks == 0) {
      status.room_state = VAVEZUR_GetRoomState();
      const ProcessFigures figures = OwnFigures();
      status.in_use_bytes = figures.in_use_bytes;
      status.resident_bytes = figures.resident_bytes;
      status.files = figures.files;
      status.threads = figures.threads;
      WriteStatus(dir, index, status);
    }
    std::this_thread::sleep_for(kTick);
  }
  VAVEZUR_ExitRoom();
  const bool left = [] {
    for (int i = 0; i < 1500 && VAVEZUR_GetRoomState() != VYRA_ROOM_EXITED; ++i) {
      std::this_thread::sleep_for(kTick);
    }
    return VAVEZUR_GetRoomState() == VYRA_ROOM_EXITED;
  }();
  VAVEZUR_Uninitialize();
  loopback::StopUsingLoopbackTransport();
  status.threads = OwnThreadCount();
  WriteStatus(dir, index, status);
  std::printf("member %d: %u threads after closing, %llu before starting:%s\n", index,
              status.threads, static_cast<unsigned long long>(threads_before),
              OwnThreadNames().c_str());
  if (!left) std::printf("member %d: still in the room 30 s after leaving\n", index);
  return left && status.errors == 0 ? 0 : 1;
}

}  // namespace soak
