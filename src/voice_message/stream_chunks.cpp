/*
 * Cuts the record stream into numbered requests. The pending bytes, their length and the next
 * number form one state under the lock; Begin resets it, so it has to run before a stream's first
 * record. A cut copies the pending bytes into the posted task, because the buffer is emptied
 * before that task runs.
 */
#include "voice_message/stream_chunks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "voice_message/voice_file.h"

void PTTStreamChunks::Begin() {
  ScopedLock hold(lock_);
  std::memset(pending_, 0, sizeof pending_);
  std::memcpy(pending_, kVoiceFileMagic.data(), kVoiceFileHeaderBytes);
  pendingLength_ = kVoiceFileHeaderBytes;
  sequence_ = 0;
}

void PTTStreamChunks::OnStreamData(const uint8_t* bytes, uint32_t length) {
  ScopedLock hold(lock_);
  // Tested before the new record is added, so a full piece waits for the next record or for
  // Finish. Afterwards at most 1800 bytes are pending, which leaves room for a record of up to
  // 2199 bytes.
  if (pendingLength_ > kSendAboveBytes) {
    std::vector<uint8_t> piece(pending_, pending_ + pendingLength_);
    const int32_t seq = sequence_++;
    PostToTaskThreadLater("SendStreamPiece", [this, seq, piece = std::move(piece)] {
      service_->SendStreamPiece(seq, piece.data(), static_cast<uint32_t>(piece.size()));
    });
    pendingLength_ = 0;
    std::memset(pending_, 0, sizeof pending_);
  }
  if (bytes && pendingLength_ + length < kPendingBytes) {
    std::memcpy(pending_ + pendingLength_, bytes, length);
    pendingLength_ += length;
  }
}

void PTTStreamChunks::Finish(std::shared_ptr<const CBIBuffer> recorded, int32_t recorderResult) {
  ScopedLock hold(lock_);
  // Posted even with nothing pending, since this request also carries the recording and its code.
  std::vector<uint8_t> piece(pending_, pending_ + pendingLength_);
  const int32_t seq = sequence_++;
  PostToTaskThreadLater("SendStreamFinal", [this, seq, piece = std::move(piece),
                                            recorded = std::move(recorded), recorderResult] {
    service_->SendStreamFinal(seq, piece.data(), static_cast<uint32_t>(piece.size()), recorded,
                              recorderResult);
  });
  pendingLength_ = 0;
  std::memset(pending_, 0, sizeof pending_);
}

int32_t PTTStreamChunks::sequence() {
  ScopedLock hold(lock_);
  return sequence_;
}

void PTTStreamChunks::Destroy() {
  PostToTaskThreadLater("Destroy", [this] { delete this; });
}
