// The file decoders of the accompaniment and sound-effect players: a probe that tells the type
// of a sound file, the decoder interface, and the one decoder that plays, for 16-bit PCM WAV.
// The players call a decoder from their control operations and their decoding thread; reads and
// seeks hold the decoder's lock, opening and closing are never concurrent with a read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/engine/accompaniment/wav_reader.h"
#include "platform/os/lock.h"

// What AnalysisDecoderType finds at a path.
enum AudioFileType : int {
  kAudioFileUnreadable = -1,
  kAudioFileOther = 0,
  kAudioFileAac = 1,
  kAudioFileMp3 = 2,
  kAudioFileWav = 3,
  kAudioFileIsoMedia = 4,  // bytes 4 to 7 are "ftyp"
};

// Probes the file at the UTF-8 path: by its "ftyp" box, else by its extension (any case).
int AnalysisDecoderType(const char* path);

inline constexpr uint32_t kDecoderFailed = 0xFFFFFFFFu;
inline constexpr int32_t kDecoderFrameMs = 20;

struct AudioFileFormat {
  uint32_t sampleRate;  // Hz
  uint32_t channels;
  uint32_t bitsPerSample;
};

// A decoder hands out the file's audio in 20 ms frames of interleaved 16-bit samples.
class CAudioFileDecoder {
 public:
  virtual ~CAudioFileDecoder() = default;
  // 0, or kDecoderFailed when a file is already open or this one cannot be played.
  virtual uint32_t OpenFile(const char* path) = 0;
  // 0, or kDecoderFailed when nothing is open.
  virtual uint32_t Close() = 0;
  virtual uint32_t GetTotalFrames() = 0;
  // Fills `buffer` (`size` bytes) with the next frame; returns the bytes written, 0 at the end
  // of the data or for a buffer smaller than a frame, kDecoderFailed when nothing is open.
  virtual uint32_t ReadData(uint8_t* buffer, uint32_t size) = 0;
  virtual void GetFormat(AudioFileFormat* out) = 0;
  // Moves to `ms` from the start, in whole frames; returns the milliseconds moved (negative
  // backwards).
  virtual int32_t SeekTo(int32_t ms) = 0;
  virtual int32_t SetIndex(int32_t /*index*/) { return 0; }
  virtual int32_t SetLookAhead(int32_t /*frames*/) { return 0; }
};

// The decoder of 16-bit little-endian PCM WAV files, mono to eight channels, 8 to 192 kHz.
class CAudioWaveDecoder : public CAudioFileDecoder {
 public:
  static constexpr uint32_t kDefaultRateHz = 48000;
  static constexpr uint32_t kDefaultChannels = 2;
  static constexpr uint32_t kDefaultBits = 16;

  CAudioWaveDecoder();
  ~CAudioWaveDecoder() override;

  uint32_t OpenFile(const char* path) override;
  uint32_t Close() override;
  uint32_t GetTotalFrames() override;
  uint32_t ReadData(uint8_t* buffer, uint32_t size) override;
  void GetFormat(AudioFileFormat* out) override;
  int32_t SeekTo(int32_t ms) override;

  // Discards up to `count` frames (after reopening the file when `reopen`); returns how many.
  int32_t IgnoreFrame(bool reopen, int32_t count);

  uint32_t frame_bytes() const { return frameBytes_; }
  double position_ms() const { return positionMs_; }

 private:
  uint32_t ReadFrameLocked(uint8_t* buffer);

  std::unique_ptr<WavReader> wav_;
  uint32_t sampleRate_ = kDefaultRateHz;
  uint32_t channels_ = kDefaultChannels;
  uint32_t bits_ = kDefaultBits;
  uint32_t frameBytes_;
  uint32_t totalFrames_ = 0;
  uint32_t dataLeft_ = 0;
  double positionMs_ = 0;
  CKYBLock lock_;
  std::string path_;
};
