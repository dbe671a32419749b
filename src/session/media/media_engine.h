// The session's view of the media engine, the bridge to the audio engine: its records (the
// audio parameter record that the server's QoS push produces, the audio information the
// engine describes itself with, the audio statistics of one read) and the two interfaces
// between the engine bridge and the session.
//
// Threads: the session calls IMultiMediaEngine on the task thread; the bridge calls
// IMediaEngineSink on the engine's threads (uplink packets on its network-sink thread, notices
// and retransmission requests on its audio threads).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "room/logic/room_logic.h"

// The stream header in front of every voice packet between the bridge and the session
// (kStreamHeaderBytes long): the capture time, then the stream type at this offset.
inline constexpr size_t kStreamTypeOffset = 4;
inline constexpr uint8_t kStreamTypeAudio = kStreamKindVoice;

// The audio parameters one QoS push (or the room's special parameters) asks the engine for.
// Compared and copied as a whole.
struct AudioParamRecord {
  uint32_t format_a = 0;
  uint32_t codec = 0;
  uint32_t format_b = 0;
  uint32_t bit_rate = 0;
  uint32_t packet_span = 0;
  uint32_t fec_value = 0;  // expected packet loss, 0 to 100
  uint32_t rs_n = 0;
  uint32_t rs_m = 0;
  uint32_t reserved_c = 0;
  uint32_t reserved_d = 0;
  uint8_t aec = 0;
  uint8_t agc = 0;
  uint8_t ns = 0;
  uint8_t dtx = 0;
  uint8_t vad = 0;
  uint8_t fb = 0;
  uint16_t dsp_max_volume_x1000 = 0;
  uint8_t dsp_vad_kind = 0;
  uint8_t dsp_agc_dy = 0;
  uint32_t jitter1 = 0;
  uint32_t jitter2 = 0;
  uint32_t jitter3 = 0;
  uint32_t jitter0 = 0;
  uint8_t rs_switch = 0;
  uint32_t k_threshold = 0;
  uint8_t arq_switch = 0;
  uint8_t arq_mode = 0;
  uint32_t arq_unused = 0;
  // ARQ variance, average, factor, delay, request count, hold factor, gap, jitter delay.
  std::array<uint32_t, 8> arq_words{};
  bool operator==(const AudioParamRecord&) const = default;
};

// The processor as the engine bridge describes it in the ability option.
struct AudioDeviceLimit {
  std::array<uint32_t, 6> numbers{};  // MHz, id low, id high, count, cache L2, cache L3
  std::array<std::string, 6> texts;
};

// What the engine bridge tells about itself: the device record and two byte blobs, the first
// being the encoder capability blob.
struct AudioInfoRecord {
  AudioDeviceLimit device;
  std::vector<uint8_t> capability_blob;
  std::vector<uint8_t> second_blob;
};

// The audio statistics of one read.
struct AudioStatInfo {
  static constexpr size_t kStreamWords = 44;
  using StreamEntry = std::array<uint32_t, kStreamWords>;

  uint32_t expected = 0;
  uint32_t received = 0;
  uint32_t arq_extra = 0;
  uint32_t fourth_word = 0;
  uint32_t recv_bit_rate = 0;  // kbit/s
  uint32_t jitter = 0;
  uint32_t seventh_word = 0;
  uint32_t score1 = 0;
  uint32_t score2 = 0;
  std::vector<StreamEntry> streams;
  uint8_t score_valid = 0;
  uint32_t quality_flags = 0;
  uint32_t arq_value = 0;
  uint32_t send_bit_rate = 0;         // kbit/s
  uint32_t send_packet_bit_rate = 0;  // kbit/s
  // Engine information values 1 to 17 at indices 0 to 16.
  std::array<uint32_t, 17> engine_info{};
  // The engine's decoders: how many of the six slots below are filled, and for each its codec,
  // rate, channels and member id halves.
  static constexpr size_t kEngineDecoders = 6;
  using DecoderWords = std::array<uint32_t, kEngineDecoders>;
  uint32_t decoder_count = 0;
  DecoderWords decoder_codec{}, decoder_rate{}, decoder_channels{}, decoder_user_low{},
      decoder_user_high{};
};

// What the engine bridge tells the session. Calls come on the engine's threads.
class IMediaEngineSink : public CRefCountSafe {
 public:
  // One uplink packet: the stream header and the payload.
  virtual void SendAudioData(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                             uint32_t capture_time_ms, bool* ok) = 0;
  virtual void OnMEEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1) = 0;
  // The retransmission request of one member.
  virtual void SendNackList(uint64_t member, uint8_t kind, std::span<const uint32_t> items) = 0;
};

// Media-engine events.
inline constexpr uint32_t kMEEventMemberSpeaking = 13;
inline constexpr uint32_t kMEEventSelfSpeaking = 14;
inline constexpr uint32_t kMEEventEngineReady = 18;
inline constexpr uint32_t kMEEventAudioDataNull = 19;
inline constexpr uint32_t kMEEventAudioDataLess = 20;
inline constexpr uint32_t kMEEventFurther = 21;

class IMultiMediaEngine : public AVObject {
 public:
  virtual bool SetSink(IMediaEngineSink* sink) = 0;
  virtual bool SetSelfUin(uint64_t uin) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual uint32_t EnableMic(bool on) = 0;
  virtual uint32_t EnableNetStream(bool on) = 0;
  virtual void GetAudParam(AudioInfoRecord* out) = 0;
  // False when the record equals the one applied last.
  virtual bool SetAudParam(const AudioParamRecord* record) = 0;
  virtual bool ReceiveNetData(uint64_t member, uint32_t seq, std::span<const uint8_t> data,
                              uint32_t send_seq) = 0;
  virtual bool GetEngineStatText(char* text, uint32_t size) = 0;
  virtual void GetAudioStat(AudioStatInfo* out, bool full) = 0;
  virtual void SetArqParam(uint32_t value, uint16_t extra) = 0;
  virtual uint32_t GetKThreshold() = 0;
  virtual bool GetSmallStat(uint32_t out[4]) = 0;
  virtual void GetQualityHistograms(uint64_t* a, uint64_t* b, uint64_t* c) = 0;
};

// How others reach the session's media engine without keeping it: the session clears the
// pointer before it lets the engine go.
class MediaEngineHandle final : public CRefCountSafe {
 public:
  explicit MediaEngineHandle(IMultiMediaEngine* engine) : engine_(engine) {}
  AVScopePtr<IMultiMediaEngine> Get() {
    ScopedLock hold(lock_);
    return AVScopePtr<IMultiMediaEngine>::Retain(engine_);
  }
  void Clear() {
    ScopedLock hold(lock_);
    engine_ = nullptr;
  }

 private:
  CKYBLock lock_;
  IMultiMediaEngine* engine_;
};
