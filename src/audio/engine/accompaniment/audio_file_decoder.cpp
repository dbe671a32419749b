/*
 * Tells the type of a sound file and plays 16-bit PCM WAV files in 20 ms frames. OpenFile has
 * wav_read_open parse the header, checks the result with Playable and derives the frame size from
 * it. ReadData and IgnoreFrame both move on through ReadFrameLocked, which keeps dataLeft_ and
 * positionMs_ in step with the file. SeekTo goes forwards by discarding frames, and backwards by
 * reopening the file and discarding from its start.
 */
#include "audio/engine/accompaniment/audio_file_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/graph/log.h"

namespace {

constexpr size_t kProbeBytes = 8;
constexpr size_t kExtensionChars = 4;
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kPlayableBits = 16;
constexpr uint32_t kBytesPerSample = kPlayableBits / 8;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMinRateHz = 8000;
constexpr uint32_t kMaxRateHz = 192000;
constexpr int32_t kMsPerSecond = 1000;

struct Extension {
  const char* text;
  int type;
};
constexpr std::array<Extension, 3> kExtensions = {{
    {".mp3", kAudioFileMp3},
    {".wav", kAudioFileWav},
    {".aac", kAudioFileAac},
}};

// Lower-cases the last four characters and looks them up, so "SONG.MP3" gives ".mp3" and
// kAudioFileMp3. The fifth byte of tail stays 0, which strcmp needs.
int TypeOfExtension(const char* path) {
  const size_t length = std::strlen(path);
  if (length < kExtensionChars) return kAudioFileOther;
  std::array<char, kExtensionChars + 1> tail{};
  for (size_t i = 0; i < kExtensionChars; ++i) {
    // tolower is undefined for negative values, which bytes above 0x7F in a UTF-8 path become
    // where char is signed.
    tail[i] = static_cast<char>(
        std::tolower(static_cast<unsigned char>(path[length - kExtensionChars + i])));
  }
  for (const Extension& extension : kExtensions) {
    if (std::strcmp(tail.data(), extension.text) == 0) return extension.type;
  }
  return kAudioFileOther;
}

// Only what the decoder truly plays is accepted: anything else would be read as noise, or its
// sizes would divide by zero or overrun a frame.
bool Playable(const WavReader& wav) {
  return (wav.formatTag == kFormatPcm || wav.formatTag == kFormatExtensible) &&
         wav.bitsPerSample == kPlayableBits && wav.channels >= 1 && wav.channels <= kMaxChannels &&
         wav.sampleRate >= kMinRateHz && wav.sampleRate <= kMaxRateHz &&
         wav.blockAlign == wav.channels * kBytesPerSample && wav.dataLength >= wav.blockAlign;
}

}  // namespace

int AnalysisDecoderType(const char* path) {
  KybFile file = kybfile_open_read(path);
  if (!file) {
    KELD_LOG(kKeldWarning, "Error opening file: %s\n", path ? path : "(null)");
    return kAudioFileUnreadable;
  }
  std::array<char, kProbeBytes> head{};
  if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
    KELD_LOG(kKeldWarning, "Read 8 bit error!!");
    return kAudioFileUnreadable;
  }
  // The content goes before the name: a file with "ftyp" at byte 4 is ISO media even when it is
  // called .mp3.
  if (std::memcmp(head.data() + 4, "ftyp", 4) == 0) return kAudioFileIsoMedia;
  return TypeOfExtension(path);
}

CAudioWaveDecoder::CAudioWaveDecoder()
    : frameBytes_(kDefaultRateHz * kDecoderFrameMs / kMsPerSecond * kDefaultChannels *
                  kBytesPerSample) {}

CAudioWaveDecoder::~CAudioWaveDecoder() = default;

uint32_t CAudioWaveDecoder::OpenFile(const char* path) {
  if (wav_) return kDecoderFailed;
  auto wav = wav_read_open(path);
  if (!wav) {
    KELD_LOG(kKeldInfo, "wav_read_open file failed!!");
    return kDecoderFailed;
  }
  KELD_LOG(kKeldInfo,
           "CAudioWaveDecoder, format: %u, channels: %u, sample_rate: %u, bits_per_sample: %u, "
           "data_length: %u",
           wav->formatTag, wav->channels, wav->sampleRate, wav->bitsPerSample, wav->dataLength);
  if (!Playable(*wav)) {
    KELD_LOG(kKeldWarning, "[ERROR] format not support: (%u,%u-%u), data_length: %u",
             wav->sampleRate, wav->channels, wav->bitsPerSample, wav->dataLength);
    return kDecoderFailed;
  }
  sampleRate_ = wav->sampleRate;
  channels_ = wav->channels;
  bits_ = wav->bitsPerSample;
  // Dividing before multiplying by the channels keeps whole samples in a frame: 44100 Hz stereo
  // gives 882 * 2 * 2 = 3528 bytes, and 11025 Hz rounds 220.5 down to 220 samples.
  frameBytes_ = sampleRate_ * kDecoderFrameMs / kMsPerSecond * channels_ * kBytesPerSample;
  // Counts samples per channel, not 20 ms frames.
  totalFrames_ = wav->dataLength / (channels_ * kBytesPerSample);
  dataLeft_ = wav->dataLength;
  positionMs_ = 0;
  path_ = path;
  // Set last, since a non-null wav_ marks the decoder as open; the failures above leave the
  // members as they were.
  wav_ = std::move(wav);
  return 0;
}

uint32_t CAudioWaveDecoder::Close() {
  ScopedLock hold(lock_);
  if (!wav_) return kDecoderFailed;
  wav_.reset();
  dataLeft_ = 0;
  return 0;
}

uint32_t CAudioWaveDecoder::GetTotalFrames() { return totalFrames_; }

// Needs lock_ held and room for frameBytes_ bytes. The last frame may be short: with 1000 bytes
// left and a frame of 3840, it returns 1000 and the next call returns 0.
uint32_t CAudioWaveDecoder::ReadFrameLocked(uint8_t* buffer) {
  const uint32_t want = std::min(frameBytes_, dataLeft_);
  const uint32_t got =
      want == 0 ? 0 : static_cast<uint32_t>(std::fread(buffer, 1, want, wav_->file.get()));
  // A file that shrank under us ends here rather than being read again.
  dataLeft_ = got < want ? 0 : dataLeft_ - got;
  positionMs_ += kDecoderFrameMs;
  return got;
}

uint32_t CAudioWaveDecoder::ReadData(uint8_t* buffer, uint32_t size) {
  ScopedLock hold(lock_);
  if (!wav_) return kDecoderFailed;
  if (!buffer || size < frameBytes_) {
    KELD_LOG(kKeldWarning, "[ERROR] buffer of %u bytes, frame of %u", size, frameBytes_);
    return 0;
  }
  return ReadFrameLocked(buffer);
}

void CAudioWaveDecoder::GetFormat(AudioFileFormat* out) {
  if (!out) return;
  *out = {sampleRate_, channels_, bits_};
}

int32_t CAudioWaveDecoder::SeekTo(int32_t ms) {
  KELD_LOG(kKeldInfo, "CAudioWaveDecoder %s, cur: %.2f -> %d ", __func__, positionMs_, ms);
  const double before = positionMs_;
  const int32_t delta = static_cast<int32_t>(ms - positionMs_);
  // From 1000 ms to 490 ms in a long enough file, 490 / 20 = 24 frames are discarded after the
  // reopen, the position becomes 480 and the result is -520. Forwards from 100 ms to 175 ms, 75 /
  // 20 = 3 frames give 60.
  if (delta < 0) {
    const int32_t skipped = IgnoreFrame(true, ms / kDecoderFrameMs);
    positionMs_ = static_cast<double>(kDecoderFrameMs) * skipped;
    return static_cast<int32_t>(positionMs_ - before);
  }
  return kDecoderFrameMs * IgnoreFrame(false, delta / kDecoderFrameMs);
}

int32_t CAudioWaveDecoder::IgnoreFrame(bool reopen, int32_t count) {
  ScopedLock hold(lock_);
  if (reopen) {
    // If the reopen fails, wav_ stays null: ReadData then answers kDecoderFailed and OpenFile may
    // be called again.
    wav_.reset();
    auto wav = wav_read_open(path_.c_str());
    // The file may have been replaced meanwhile: only the same format is read on.
    if (!wav || !Playable(*wav) || wav->sampleRate != sampleRate_ || wav->channels != channels_) {
      KELD_LOG(kKeldWarning, "%s, OpenFile failed!!", __func__);
      dataLeft_ = 0;
      positionMs_ = 0;
      return 0;
    }
    wav_ = std::move(wav);
    dataLeft_ = wav_->dataLength;
    totalFrames_ = wav_->dataLength / (channels_ * kBytesPerSample);
    positionMs_ = 0;
  }
  // Tested after the reopen, so a backward seek to 0 still rewinds the file although it skips no
  // frame.
  if (count <= 0) {
    KELD_LOG(kKeldWarning, "[ERROR] wrong frame: %d", count);
    return 0;
  }
  if (!wav_) return 0;
  std::vector<uint8_t> discard(frameBytes_);
  int32_t skipped = 0;
  while (skipped < count && dataLeft_ > 0) {
    ReadFrameLocked(discard.data());
    ++skipped;
  }
  return skipped;
}
