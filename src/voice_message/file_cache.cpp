/*
 * Keeps shared voice buffers in memory under a lock and drops the oldest closed ones first. The
 * map and the queue must hold the same keys, so each insertion or removal touches both. Open
 * counts live apart from them, and a key has a count only while it is open.
 */
#include "voice_message/file_cache.h"

#include <utility>

PTTFileCache& PTTFileCache::GetInstance() {
  // Never destroyed: worker threads may still read it while the process ends.
  static PTTFileCache* cache = new PTTFileCache;
  return *cache;
}

void PTTFileCache::Add(const std::string& key, VoiceFileBuffer buffer) {
  if (!buffer) return;
  ScopedLock hold(lock_);
  // Checked before both insertions: a key queued twice would break the match between queue and
  // map.
  if (entries_.count(key)) return;
  entries_.emplace(key, std::move(buffer));
  queue_.push_back(key);
  if (queue_.size() > kMaxEntries) EvictOneLocked();
}

void PTTFileCache::EvictOneLocked() {
  // One pass at most, so the loop ends even if all are open. With A open, the queue A, B, C frees
  // B and becomes C, A. If 20 are open, the newly added 21st is itself evicted.
  for (size_t tries = queue_.size(); tries > 0; --tries) {
    std::string key = std::move(queue_.front());
    queue_.pop_front();
    if (IsOpenLocked(key)) {
      queue_.push_back(std::move(key));
      continue;
    }
    entries_.erase(key);
    return;
  }
}

VoiceFileBuffer PTTFileCache::Open(const std::string& key) {
  ScopedLock hold(lock_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return nullptr;
  ++opened_[key];
  return found->second;
}

void PTTFileCache::Close(const std::string& key) {
  ScopedLock hold(lock_);
  const auto found = opened_.find(key);
  if (found == opened_.end()) return;
  // Nested opens of one key each need their own Close.
  if (--found->second == 0) opened_.erase(found);
}

bool PTTFileCache::Holds(const VoiceFileBuffer& buffer) {
  if (!buffer) return false;
  ScopedLock hold(lock_);
  for (const auto& [key, held] : entries_) {
    if (held == buffer) return true;
  }
  return false;
}

void PTTFileCache::Clear() {
  ScopedLock hold(lock_);
  std::deque<std::string> kept;
  for (std::string& key : queue_) {
    if (IsOpenLocked(key)) {
      kept.push_back(std::move(key));
    } else {
      entries_.erase(key);
    }
  }
  queue_ = std::move(kept);
}

size_t PTTFileCache::size() {
  ScopedLock hold(lock_);
  return entries_.size();
}

bool PTTFileCache::Contains(const std::string& key) {
  ScopedLock hold(lock_);
  return entries_.count(key) != 0;
}
