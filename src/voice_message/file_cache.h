// The voice files held in memory, each under a key: the file id that the storage service gave
// a recording, or the file id a download was fetched for. Nothing is written to disk. Playback
// and duration measurement read the cached bytes between Open and Close; an open entry is
// never evicted or cleared. At most 20 entries that are not open are kept: each Add beyond
// that evicts the oldest entry that is not open.
//
// Buffers are shared: the cache keeps its own reference, so a former owner simply lets go of
// its reference (what the cache does not hold is then freed). Every operation takes the lock
// for its whole run; the cache's lock is the innermost lock of the voice messages. Thread-safe.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/os/lock.h"
#include "platform/pack/byte_buffer.h"

using VoiceFileBuffer = std::shared_ptr<const CBIBuffer>;

class PTTFileCache {
 public:
  static constexpr size_t kMaxEntries = 20;

  PTTFileCache() = default;
  PTTFileCache(const PTTFileCache&) = delete;
  PTTFileCache& operator=(const PTTFileCache&) = delete;

  // The process's cache, made on first use.
  static PTTFileCache& GetInstance();

  // Keeps the buffer under the key. A key already present keeps its first buffer. A null
  // buffer is ignored.
  void Add(const std::string& key, VoiceFileBuffer buffer);
  // The buffer under the key, which counts as open until the matching Close; null when absent.
  VoiceFileBuffer Open(const std::string& key);
  // Ends one Open of the key; a key that is not open is ignored.
  void Close(const std::string& key);
  // True when the cache holds exactly this buffer.
  bool Holds(const VoiceFileBuffer& buffer);
  // Removes every entry that is not open; open entries keep their order.
  void Clear();

  size_t size();
  bool Contains(const std::string& key);

 private:
  bool IsOpenLocked(const std::string& key) const { return opened_.count(key) != 0; }
  // Frees the oldest entry that is not open; keys that are open go to the back of the queue.
  void EvictOneLocked();

  CKYBLock lock_;
  std::map<std::string, VoiceFileBuffer> entries_;
  std::deque<std::string> queue_;  // insertion order, oldest first
  std::map<std::string, uint32_t> opened_;
};
