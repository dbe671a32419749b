// The engine's tap for raw PCM: eighteen points of the capture and playback paths (sources) at
// which the layers above register callbacks that receive frames, supply frames to mix in, or
// change frames in place. CKELDDataInterface is what the engine hands out for "keld_do"; the
// engine's own nodes talk to the observer object behind it (data_observer.h).
//
// Frames are 16-bit interleaved PCM of 20 ms (the in-place sources also take 10 ms) at 8000,
// 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, mono or stereo. Callers may use the
// interface from any thread.
#pragma once

#include <cstdint>

// The sources; the value is the id that callbacks receive.
enum DataSrcType : int32_t {
  eMic = 0,              // to host: pre-processed capture frame
  eMixToSend = 1,        // from host: added to the sent audio
  eSend = 2,             // to host: final sent frame
  eMixToPlay = 3,        // from host: added to the played audio
  ePlay = 4,             // to host: mixed played frame
  eNetStream = 5,        // per member: each member's decoded frame
  eVoiceDispose = 6,     // in place: pre-processed capture frame
  eSyncMixtosend = 7,    // in place: a silent frame that callbacks fill, added to the sent audio
  eSrcAACRawStraem = 8,  // to host; nothing in the engine writes it
  eLoopback = 9,         // engine to engine: capture mixed into playout (hearing oneself)
  sSrcExternalCap = 10,  // external capture frames that replace the microphone
  sSrcExternalRnd = 11,  // external render frames; nothing in the engine reads them
  sSrcSpeakerLoopback = 12,  // a switch only
  eSrcSyncMixtoPlay = 13,    // in place: a frame that callbacks fill, added to the played audio
  eSrcSyncMic = 14,          // in place: voice-message recording
  eSrcSyncPlay = 15,         // in place: mixed played frame
  eSrcSyncSend = 16,         // in place: final sent frame
  eSrcSyncSpeaker = 17,      // in place: the frame handed to the render device
};
inline constexpr int32_t kDataSrcCount = 18;

// The source's name, as the logs show it; "unknown" outside 0 to 17.
const char* DataSrcName(int32_t src);

inline constexpr uint32_t kDataObserverFailed = 0xFFFFFFFFu;

class CKELDDataInterface {
 public:
  struct audio_param {
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
  };
  struct extra_param {
    void* user;        // as given at registration
    uint32_t uinHigh;  // the member id for eNetStream, else 0
    uint32_t uinLow;
  };
  // Called with the source id (for in-place sources eSrcSyncMic is passed as 0 and
  // eSrcSyncMixtoPlay as 1), the frame, its length in bytes, its format and the extra record;
  // returns 0 on success. A callback that supplies audio writes it into `data`, sets `*len` to
  // the bytes it wrote and may change rate and channels of `*format` to describe them.
  // Callbacks run with their source's lock held: they return quickly and never register or
  // unregister on their own source.
  using data_callback = int32_t (*)(int32_t src, int16_t* data, uint32_t* len, audio_param* format,
                                    extra_param* extra);

  // 0, or kDataObserverFailed for a bad source or a null callback; a callback already
  // registered on the source keeps its record.
  virtual uint32_t reg(int32_t src, data_callback fcb, void* user, int32_t fadeInMs) = 0;
  virtual uint32_t unreg(int32_t src, data_callback fcb, int32_t fadeOutMs) = 0;
  virtual uint32_t unreg_all(int32_t src) = 0;
  virtual uint32_t enable(int32_t src, bool on) = 0;
  virtual bool isEnabled(int32_t src) = 0;
  virtual uint32_t SetBluetoothCap(bool use) = 0;
  // The member list of eNetStream; other sources fail.
  virtual uint32_t AddUin(int32_t src, uint32_t high, uint32_t low) = 0;
  virtual uint32_t RemoveUin(int32_t src, uint32_t high, uint32_t low) = 0;
  virtual uint32_t ClearUins(int32_t src) = 0;
  virtual uint32_t SetOutputFormat(int32_t src, const audio_param* format) = 0;
  virtual uint32_t GetOutputFormat(int32_t src, audio_param* format) = 0;
  // Linear volume of one callback, 0 to 3.981072 (+12 dB).
  virtual uint32_t SetVolume(int32_t src, data_callback fcb, float volume) = 0;
  virtual uint32_t GetVolume(int32_t src, data_callback fcb, float* volume) = 0;
  // The same as an index 0 to 200 into the volume table (100 is unity).
  virtual uint32_t SetVolumeIndex(int32_t src, data_callback fcb, int32_t index) = 0;
  virtual uint32_t GetVolumeIndex(int32_t src, data_callback fcb, int32_t* index) = 0;
  // Queues external capture audio (16-bit) that replaces the microphone.
  virtual uint32_t ExternalFillCapBuffer(const void* buf, int32_t len, uint32_t rate,
                                         uint32_t channels, uint32_t bits) = 0;
  virtual int32_t GetRingBufSize(int32_t src) = 0;
  virtual int32_t GetBufferedSize(int32_t src) = 0;
  virtual uint32_t EnableExternalCap(bool on) = 0;
  virtual bool IsExternalCapEnabled() = 0;
  virtual uint32_t EnableExternalRnd(bool on) = 0;
  virtual bool IsExternalRndEnabled() = 0;
  // Queues external render audio; the source must already be on.
  virtual uint32_t ExternalPullRndBuffer(const void* buf, int32_t len, uint32_t rate,
                                         uint32_t channels, uint32_t bits) = 0;
  // Voice messages: type 0 records the microphone, type 1 plays into the played audio, both
  // at 16000 Hz mono.
  virtual uint32_t regPTT(int32_t type, data_callback fcb, void* user) = 0;
  virtual uint32_t unregPTT(int32_t type, data_callback fcb) = 0;
  virtual uint32_t muteRealTimeCommnicationSend(bool mute) = 0;
  virtual bool isMuteRealTimeCommnicationSend() = 0;
  virtual uint32_t muteRealTimeCommnicationPlay(bool mute) = 0;
  virtual bool isMuteRealTimeCommnicationPlay() = 0;

 protected:
  ~CKELDDataInterface() = default;
};
