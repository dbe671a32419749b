/*
 * Turns capture frames into voice-file records and a cached file's records back into playout
 * frames. Device frames and 20 ms codec frames differ in length, so each direction keeps left-over
 * samples between calls: gathered_ before the encoder, decoded_ behind the decoder. A start
 * prepares this state under the lock and then switches the device; a stop switches the device
 * first and then clears the state. Without a converter the frame methods answer -1, which covers
 * frames that arrive outside a recording or playback.
 */
#include "voice_message/voice_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/log/log_writer.h"

namespace {

constexpr const char* kLogTag = "PTT";
// The encoder leaves room behind its payload for the record's two filler bytes.
constexpr uint32_t kPayloadRoom = 640 - kVoiceRecordCountBytes - kVoiceRecordFillerBytes;

// Atomic because the Installed... functions read the hooks without the coder lock. A start stores
// them and a stop leaves them in place, so an installed hook does not mean that anything is
// running.
std::atomic<VoiceCaptureHook> g_captureHook{nullptr};
std::atomic<VoicePlayoutHook> g_playoutHook{nullptr};

uint32_t PeakOf(std::span<const int16_t> samples) {
  uint32_t peak = 0;
  // std::abs works on the sample promoted to int, so -32768 gives 32768 and does not overflow.
  for (const int16_t s : samples) peak = std::max(peak, static_cast<uint32_t>(std::abs(s)));
  return peak;
}

#define CODER_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

}  // namespace

VoiceCaptureHook InstalledVoiceCaptureHook() { return g_captureHook.load(); }
VoicePlayoutHook InstalledVoicePlayoutHook() { return g_playoutHook.load(); }

PTTSilkCoderDecoder::PTTSilkCoderDecoder() {
  // The init call fills encControl_ with the encoder's status, so the settings have to be written
  // after it.
  SKP_Silk_SDK_InitEncoder(&encoder_, &encControl_);
  encControl_.API_sampleRate = kRateHz;
  encControl_.maxInternalSampleRate = kMaxInternalRateHz;
  // Counted in samples at the API rate: 320 / 16000 is 20 ms, the length of one gathered frame, so
  // one Encode call makes one whole packet.
  encControl_.packetSize = kFrameSamples;
  encControl_.bitRate = kBitRate;
  encControl_.packetLossPercentage = 0;
  encControl_.complexity = kComplexity;
  encControl_.useInBandFEC = 0;
  encControl_.useDTX = 0;
  SKP_Silk_SDK_InitDecoder(&decoder_);
  decControl_.API_sampleRate = kRateHz;
}

PTTSilkCoderDecoder& PTTSilkCoderDecoder::GetInstance() {
  // Never destroyed: the audio threads may call a hook while the process ends.
  static PTTSilkCoderDecoder* coder = new PTTSilkCoderDecoder;
  return *coder;
}

int32_t PTTSilkCoderDecoder::CaptureHook(uint8_t* frame, uint32_t* byteCount, uint32_t rateHz,
                                         uint32_t channels, uint32_t bits) {
  // The count comes as a pointer but is only read; the caller's value stays as it was.
  if (!frame || !byteCount) return -1;
  return GetInstance().OnReceiveData(frame, *byteCount, rateHz, channels, bits);
}

int32_t PTTSilkCoderDecoder::PlayoutHook(uint8_t* frame, uint32_t* byteCount, uint32_t rateHz,
                                         uint32_t channels) {
  if (!frame || !byteCount) return -1;
  return GetInstance().OnOutputData(frame, *byteCount, rateHz, channels);
}

void PTTSilkCoderDecoder::SetDeviceControl(IVoiceDeviceControl* device) {
  ScopedLock hold(lock_);
  device_ = device;
}

void PTTSilkCoderDecoder::SetOwner(CAudioDataChannel* owner) {
  ScopedLock hold(lock_);
  owner_ = owner;
}

void PTTSilkCoderDecoder::SetRecordingGain(uint32_t volume) {
  ScopedLock hold(lock_);
  recordingGain_ = std::min(volume, kMaxVolume);
}

void PTTSilkCoderDecoder::SetPlayingGain(uint32_t volume) {
  ScopedLock hold(lock_);
  playingGain_ = std::min(volume, kMaxVolume);
}

// Recording.

int32_t PTTSilkCoderDecoder::StartRecord() {
  IVoiceDeviceControl* device = nullptr;
  {
    // A capture frame that arrives now waits for the lock and then finds the new converter and an
    // empty gathering buffer, so no samples of the previous recording get into this one.
    ScopedLock hold(lock_);
    g_captureHook.store(&PTTSilkCoderDecoder::CaptureHook);
    captureConverter_.reset();
    captureConverter_.emplace();
    if (!captureConverter_->valid()) captureConverter_.reset();
    gatheredSamples_ = 0;
    // Copied under the lock, used after it is released.
    device = device_;
  }
  if (device) {
    device->SetPttRecording(true);
    device->RefCaptureForPtt(true);
  }
  return 0;
}

int32_t PTTSilkCoderDecoder::StopRecord() {
  IVoiceDeviceControl* device = nullptr;
  {
    ScopedLock hold(lock_);
    device = device_;
  }
  if (device) {
    device->SetPttRecording(false);
    device->RefCaptureForPtt(false);
  }
  // A frame can still be coded between the two locked parts. From here on there is no converter,
  // and a gathered rest shorter than 20 ms is dropped, so no record follows OnRecordFinish.
  ScopedLock hold(lock_);
  captureConverter_.reset();
  gatheredSamples_ = 0;
  if (owner_) owner_->OnRecordFinish(0, 0);
  captureLevel_.store(0, std::memory_order_relaxed);
  return 0;
}

bool PTTSilkCoderDecoder::IsRecording() {
  ScopedLock hold(lock_);
  return captureConverter_.has_value();
}

int32_t PTTSilkCoderDecoder::OnReceiveData(const uint8_t* frame, uint32_t byteCount,
                                           uint32_t rateHz, uint32_t channels, uint32_t bits) {
  ScopedLock hold(lock_);
  if (!captureConverter_) return -1;
  // Computed in 64 bits so that the product of rate and channels cannot wrap; 48 kHz stereo with
  // 16 bits gives 192000. Zero means that the rate, the channels or the bits are missing.
  const uint64_t bytesPerSecond = static_cast<uint64_t>(rateHz) * channels * bits / 8;
  if (bytesPerSecond == 0 || !frame || bits != 16) return -1;
  captureConverter_->SetFormat(rateHz, channels, kRateHz, 1);
  const uint32_t room = static_cast<uint32_t>(sizeof captureBuffer_);
  // The factor 6 is the shrinkage from 48 kHz stereo to 16 kHz mono, 3 for the rate times 2 for
  // the channels: room is 2560 bytes, so at most 15360 input bytes are taken, which become 2560.
  const uint32_t n = captureConverter_->Convert(
      reinterpret_cast<const int16_t*>(frame), std::min(byteCount, room * 6), captureBuffer_, room);
  const std::span<int16_t> converted(captureBuffer_, n / 2);
  captureLevel_.store(PeakOf(converted), std::memory_order_relaxed);
  PcmApplyGain(converted, recordingGain_);
  // The encoder takes whole 20 ms frames, so that no record of the file is empty (playback
  // stops at an empty record) whatever the device's frame length.
  int32_t result = 0;
  for (size_t taken = 0; taken < converted.size();) {
    // gatheredSamples_ is below 320 here, so each step takes at least one sample and the loop
    // ends. A 10 ms frame adds 160 samples, and every second one completes a record; a 30 ms frame
    // adds 480, which makes one record and leaves 160 if nothing was gathered before.
    const size_t step =
        std::min<size_t>(converted.size() - taken, kFrameSamples - gatheredSamples_);
    std::copy_n(converted.data() + taken, step, gathered_ + gatheredSamples_);
    gatheredSamples_ += static_cast<uint32_t>(step);
    taken += step;
    if (gatheredSamples_ == kFrameSamples) {
      // Emptied before encoding, so a frame the encoder refuses is lost alone and gathering goes
      // on from the start of the buffer.
      gatheredSamples_ = 0;
      if (EncodeGatheredLocked() != 0) result = -1;
    }
  }
  return result;
}

int32_t PTTSilkCoderDecoder::EncodeGatheredLocked() {
  // In and out: the encoder is given the room of 636 bytes and writes back the payload's length.
  int16_t payloadBytes = static_cast<int16_t>(kPayloadRoom);
  const int32_t ret = SKP_Silk_SDK_Encode(&encoder_, &encControl_, gathered_, kFrameSamples,
                                          frameBuffer_ + kVoiceRecordCountBytes, &payloadBytes);
  if (ret != 0) {
    CODER_LOG(1, "PTT_silk SKP_Silk_SDK_Encode ret:0x%x", static_cast<unsigned>(ret));
    return -1;
  }
  const uint32_t payload = static_cast<uint32_t>(std::max<int16_t>(payloadBytes, 0));
  // A payload of 40 bytes gives the count 42, stored as 2A 00, and a record of 44 bytes in all.
  const uint32_t count = payload + kVoiceRecordFillerBytes;
  frameBuffer_[0] = static_cast<uint8_t>(count & 0xFF);
  frameBuffer_[1] = static_cast<uint8_t>(count >> 8);
  frameBuffer_[kVoiceRecordCountBytes + payload] = 0;
  frameBuffer_[kVoiceRecordCountBytes + payload + 1] = 0;
  if (owner_) {
    // frameBuffer_ is overwritten by the next record, so the owner has to copy the bytes before it
    // returns.
    owner_->OnEncodedData(1, frameBuffer_, count + kVoiceRecordCountBytes,
                          static_cast<uint32_t>(kVoiceRecordMs));
  }
  return 0;
}

// Playback.

int32_t PTTSilkCoderDecoder::StartPlayback(const std::string& key) {
  IVoiceDeviceControl* device = nullptr;
  {
    ScopedLock hold(lock_);
    VoiceFileBuffer file = PTTFileCache::GetInstance().Open(key);
    if (!file) {
      CODER_LOG(1, "open file:%s  fail", key.c_str());
      return -1;
    }
    if (!IsVoiceFile(file->bytes())) {
      CODER_LOG(1, "%s is not a silk file", key.c_str());
      // Pairs with the Open above; for an accepted file StopPlayback does this.
      PTTFileCache::GetInstance().Close(key);
      return -1;
    }
    // The reader only borrows the bytes, so playingFile_ has to hold them for as long as reader_
    // is used.
    playingFile_ = std::move(file);
    reader_.emplace(playingFile_->bytes());
    playingKey_ = key;
    decodedSamples_ = 0;
    g_playoutHook.store(&PTTSilkCoderDecoder::PlayoutHook);
    playoutConverter_.reset();
    playoutConverter_.emplace();
    if (!playoutConverter_->valid()) playoutConverter_.reset();
    // Set only once the file is accepted, so the stop after a failed first start gives back no
    // device reference that was never taken.
    playbackStarted_ = true;
    device = device_;
  }
  if (device) {
    device->SetPttPlaying(true);
    device->RefPlayout(true);
  }
  return 0;
}

bool PTTSilkCoderDecoder::DecodeNextLocked(bool* ended) {
  *ended = false;
  // The reader moves on before the record is decoded, so after a decoder error the next call tries
  // the following record.
  const std::optional<std::span<const uint8_t>> record = reader_ ? reader_->Next() : std::nullopt;
  if (!record) {
    *ended = true;
    return false;
  }
  int16_t samples = static_cast<int16_t>(kFrameSamples);
  const int32_t ret = SKP_Silk_SDK_Decode(&decoder_, &decControl_, 0, record->data(),
                                          static_cast<int32_t>(record->size()),
                                          decoded_ + decodedSamples_, &samples);
  if (ret != 0) {
    CODER_LOG(1, "PTT_silk SKP_Silk_SDK_Decode ret:0x%x, outSamples:%d", static_cast<unsigned>(ret),
              samples);
    return false;
  }
  const std::span<int16_t> got(decoded_ + decodedSamples_, static_cast<size_t>(samples));
  // Applied to the new samples alone: those already waiting in decoded_ have had their gain.
  PcmApplyGain(got, playingGain_);
  playbackLevel_.store(PeakOf(got), std::memory_order_relaxed);
  decodedSamples_ += static_cast<uint32_t>(samples);
  return true;
}

int32_t PTTSilkCoderDecoder::OnOutputData(uint8_t* frame, uint32_t byteCount, uint32_t rateHz,
                                          uint32_t channels) {
  IVoiceDeviceControl* endedDevice = nullptr;
  int32_t result = 0;
  {
    ScopedLock hold(lock_);
    if (!playoutConverter_) return -1;
    if (!frame || rateHz == 0 || channels == 0) return -1;
    playoutConverter_->SetFormat(kRateHz, 1, rateHz, channels);
    const uint32_t capacity = std::min<uint32_t>(byteCount, sizeof deviceBuffer_);
    const uint64_t deviceSamples = capacity / (2 * channels);
    // The 16 kHz samples that fill the frame, rounded up: 10 ms of 48 kHz stereo are 1920 bytes,
    // 480 samples per channel, so 160 are needed. The limit of 640 protects decoded_: the loop
    // decodes only while fewer are held, so with records of 320 samples it ends at 959 or less,
    // and the buffer holds 960.
    const uint32_t need = static_cast<uint32_t>(
        std::min<uint64_t>((deviceSamples * kRateHz + rateHz - 1) / rateHz, 2 * kFrameSamples));
    bool ended = false;
    bool failed = false;
    while (decodedSamples_ < need && !ended && !failed) {
      failed = !DecodeNextLocked(&ended) && !ended;
    }
    // The end counts only when the FIFO is empty as well. A last rest is still played with result
    // 0, and the next call reports the end.
    if (ended && decodedSamples_ == 0) {
      endedDevice = device_;
      result = -1;
    } else if (failed) {
      result = -1;
    } else {
      const uint32_t take = std::min(need, decodedSamples_);
      const uint32_t written =
          playoutConverter_->Convert(decoded_, take * 2, deviceBuffer_, capacity);
      std::memcpy(frame, deviceBuffer_, written);
      // The kept samples move to the front. The ranges may overlap, as when 160 of 480 are taken,
      // hence memmove.
      std::memmove(decoded_, decoded_ + take, (decodedSamples_ - take) * sizeof(int16_t));
      decodedSamples_ -= take;
    }
  }
  if (endedDevice) {
    // Only the flag falls here; the playout reference and the cached file are given back by
    // StopPlayback.
    endedDevice->SetPttPlaying(false);
    endedDevice->OnPlaybackEnded();
  }
  return result;
}

int32_t PTTSilkCoderDecoder::StopPlayback() {
  IVoiceDeviceControl* device = nullptr;
  bool started = false;
  {
    ScopedLock hold(lock_);
    // Read and cleared under one lock, so of two stops only one gives the device reference back.
    started = playbackStarted_;
    playbackStarted_ = false;
    device = device_;
  }
  if (started && device) {
    device->SetPttPlaying(false);
    device->RefPlayout(false);
  }
  ScopedLock hold(lock_);
  if (started) playoutConverter_.reset();
  if (playingFile_) {
    PTTFileCache::GetInstance().Close(playingKey_);
    playingFile_.reset();
    reader_.reset();
    playingKey_.clear();
  }
  decodedSamples_ = 0;
  playbackLevel_.store(0, std::memory_order_relaxed);
  // Told on every call, even when nothing was started; the recorder relies on this to clear its
  // own state after a failed start.
  if (owner_) owner_->OnPlayDataOK(0, 1);
  return 0;
}

bool PTTSilkCoderDecoder::IsPlaying() {
  ScopedLock hold(lock_);
  return playbackStarted_;
}
