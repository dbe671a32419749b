// The pieces of streaming recognition: while a recording streams, each record is gathered,
// and a piece leaves each time more than 1800 bytes are pending (about once a second at
// 15 kbit/s); the first piece begins with the file's header, so the pieces together are the
// voice file. The last piece is the final request, which ends the stream. Pieces are numbered
// 0, 1, 2 ... over pieces and final.
//
// Records arrive on the engine's capture thread; the requests are posted to the task thread
// "sdk_task_default" in the order the pieces were cut, so the capture thread starts no thread.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/os/lock.h"
#include "platform/task/thread_bound.h"
#include "voice_message/speech_service.h"

class PTTStreamChunks final : public nsvyra::av::AVMainThreadObject {
 public:
  static constexpr uint32_t kPendingBytes = 4000;
  static constexpr uint32_t kSendAboveBytes = 1800;

  explicit PTTStreamChunks(PTTSpeechService* service) : service_(service) {}

  // A new stream: nothing pending but the file's header, the next piece numbered 0.
  void Begin();
  // One record of the recording (capture thread). A record that would overflow the pending
  // piece is dropped.
  void OnStreamData(const uint8_t* bytes, uint32_t length);
  // The end of the recording: the rest leaves as the final request, with the whole recording
  // to be cached under the id the service answers. `recorderResult` is the recording's code.
  void Finish(std::shared_ptr<const CBIBuffer> recorded, int32_t recorderResult);
  // The next piece's number.
  int32_t sequence();

  // Ends the object on the task thread, after the requests it has posted.
  void Destroy() override;

 private:
  ~PTTStreamChunks() override = default;

  PTTSpeechService* service_;
  CKYBLock lock_;
  uint8_t pending_[kPendingBytes] = {};  // under lock_
  uint32_t pendingLength_ = 0;           // under lock_
  int32_t sequence_ = 0;                 // under lock_
};
