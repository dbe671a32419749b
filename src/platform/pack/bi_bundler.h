// A bundle: an ordered list of typed values, each named by a key of at most 8 bytes, with a
// binary form (magic 0x48420001, entry count, then per entry key, type, length and value, all
// in host byte order) that holds the bundle and everything nested in it.
//
//   AVScopePtr<bi_bundler_impl> bundle;
//   bi_create_bundler(&bundle);
//   bundle->Put<uint64_t>("uin", user_number);
//   std::vector<uint8_t> form;
//   bundle->Serialize(&form);
//
// Entries keep their insertion order; a put onto an existing key of the same type replaces the
// value in place, onto a key of another type fails. Every operation answers false and changes
// nothing on failure (unknown key, key longer than 8 bytes, type or width mismatch, malformed
// binary input). Objects, nested bundles and arrays are held by one reference each.
// Not thread-safe: a bundle and everything nested in it belong to one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/object/object.h"
#include "platform/pack/bi_object.h"
#include "platform/pack/bi_records.h"
#include "platform/pack/bi_value.h"

class bi_array_impl;
class bi_serialize_impl;

inline constexpr uint32_t kBiBundleMagic = 0x48420001;

// What GetEntry reports of one entry.
struct BiEntryInfo {
  char key[16];  // the 8 key bytes, then zeros
  BiType type;
  uint32_t length;
};

class bi_bundler_impl : public bi_object {
 public:
  bi_bundler_impl() = default;

  bool IsKindOf(const char* type_name) const override;

  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  // The type of the entry (kNone, false when there is none).
  bool GetType(const char* key, BiType* type) const;
  bool GetEntry(int32_t index, BiEntryInfo* info) const;

  // Integers: the C++ type names the kind (see kBiTypeOf), so it is always spelt out:
  // bundle->Put<uint32_t>("n", 5).
  template <BiScalar T>
  bool Put(const char* key, std::type_identity_t<T> value) {
    return PutValue(key, BiValue::Of<T>(value));
  }
  template <BiScalar T>
  bool Get(const char* key, T* value) const {
    const BiValue* found = Find(key);
    return found != nullptr && found->Read(value);
  }

  // A text is stored followed by a zero byte; an empty text is accepted, a null one is not.
  bool PutText(const char* key, std::string_view text);
  // Points into the entry's storage, valid until the entry is replaced or removed.
  bool GetText(const char* key, std::string_view* text) const;
  bool PutBytes(const char* key, std::span<const uint8_t> bytes);
  bool PutBytes(const char* key, const tag_bi_buf& bytes) { return PutBytes(key, bytes.bytes()); }
  bool GetBytes(const char* key, std::span<const uint8_t>* bytes) const;
  // Copies the run into the record; an empty run leaves the record as it was.
  bool GetBytes(const char* key, tag_bi_buf* bytes) const;

  // A reference to any object (null allowed). The getter sets `*object` to null first.
  bool PutObject(const char* key, bi_object* object);
  bool GetObject(const char* key, AVScopePtr<bi_object>* object) const;
  bool PutBundle(const char* key, bi_bundler_impl* bundle);
  bool GetBundle(const char* key, AVScopePtr<bi_bundler_impl>* bundle) const;
  bool PutArray(const char* key, bi_array_impl* array);
  bool GetArray(const char* key, AVScopePtr<bi_array_impl>* array) const;
  // A new empty container stored under the key; null on failure.
  AVScopePtr<bi_bundler_impl> CreateBundle(const char* key);
  AVScopePtr<bi_array_impl> CreateArray(const char* key);

  // Removes the entry when it has this type; later entries move up.
  bool Remove(const char* key, BiType type);
  void Clear();

  // The binary form of the bundle and everything nested in it.
  bool Serialize(std::vector<uint8_t>* form) const;
  // Replaces the contents with those of a binary form; empty on failure.
  bool Deserialize(std::span<const uint8_t> form);

  // The binary form at a cursor, for an enclosing container. A failed read restores nothing
  // but the position of a wrong magic; the caller discards the bundle.
  bool WriteTo(bi_serialize_impl& cursor, int depth) const;
  bool ReadFrom(bi_serialize_impl& cursor, int depth);

 protected:
  ~bi_bundler_impl() override;

 private:
  struct Entry {
    uint64_t key;
    BiValue value;
  };

  const BiValue* Find(const char* key) const;
  bool PutValue(const char* key, BiValue value);
  template <class T>
  bool GetReference(const char* key, BiType type, AVScopePtr<T>* out) const;

  std::vector<Entry> entries_;
};

// A new empty bundle with one reference for the caller. False for a null `out`.
bool bi_create_bundler(AVScopePtr<bi_bundler_impl>* out);

namespace nsvyra::av {
using ::bi_bundler_impl;
using ::bi_create_bundler;
}  // namespace nsvyra::av
