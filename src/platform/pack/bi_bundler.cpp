/*
 * Keeps typed values in insertion order, each under a key packed into one 64-bit integer. Puts and
 * lookups pack the key with BiPackKey and scan entries_ from the front, so a key that cannot be
 * packed fails just as an unknown one does. PutValue is the common end of the put methods and Find
 * the common start of the typed getters, which then check the stored type. WriteTo and ReadFrom
 * carry the entries through a cursor in the same order. As a release may call back into the
 * bundle, old values are destroyed only after entries_ is consistent.
 */
#include "platform/pack/bi_bundler.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/pack/bi_array.h"
#include "platform/pack/bi_serialize.h"
#include "platform/pack/byte_order.h"

namespace {
// Key, type and length: the least an entry of the binary form can take.
constexpr uint32_t kEntryHeaderSize = 16;
}  // namespace

// Releases the values while entries_ is still a live member, since a held object may call back
// into the bundle as it goes.
bi_bundler_impl::~bi_bundler_impl() { Clear(); }

// A null name matches nothing here and is passed to the base, which answers false. The base also
// makes "bi_object" match a bundle.
bool bi_bundler_impl::IsKindOf(const char* type_name) const {
  if (type_name != nullptr && (std::strcmp(type_name, "bi_bundler") == 0 ||
                               std::strcmp(type_name, "bi_bundler_read") == 0)) {
    return true;
  }
  return bi_object::IsKindOf(type_name);
}

// Comparing packed keys takes one integer comparison per entry instead of a string compare. The
// pointer goes into the vector, so the next put, removal or Clear may invalidate it.
const BiValue* bi_bundler_impl::Find(const char* key) const {
  uint64_t packed = 0;
  if (!BiPackKey(key, &packed)) return nullptr;
  for (const Entry& entry : entries_) {
    if (entry.key == packed) return &entry.value;
  }
  return nullptr;
}

// An existing entry keeps its position and its type: putting bytes onto a text entry answers
// false, and the entry must be removed first. A new key goes to the end.
bool bi_bundler_impl::PutValue(const char* key, BiValue value) {
  uint64_t packed = 0;
  if (!BiPackKey(key, &packed)) return false;
  for (Entry& entry : entries_) {
    if (entry.key != packed) continue;
    if (entry.value.type != value.type) return false;
    // The old value (and its reference) goes once the new one is in place.
    std::swap(entry.value, value);
    // After the swap the parameter holds the old value and releases it when the call ends. Leaving
    // the loop at once matters, because that release may change entries_ and invalidate the
    // iteration.
    return true;
  }
  try {
    entries_.push_back({packed, std::move(value)});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool bi_bundler_impl::GetType(const char* key, BiType* type) const {
  if (type == nullptr) return false;
  *type = BiType::kNone;
  const BiValue* found = Find(key);
  if (found == nullptr) return false;
  *type = found->type;
  return true;
}

// Walks the bundle by position, from 0 to count() - 1, for callers that do not know the keys. A
// removal shifts later positions down by one.
bool bi_bundler_impl::GetEntry(int32_t index, BiEntryInfo* info) const {
  if (info == nullptr || index < 0 || index >= count()) return false;
  const Entry& entry = entries_[static_cast<size_t>(index)];
  std::memset(info->key, 0, sizeof(info->key));
  // The key fills bytes 0 to 7 of the 16, so even a key of the full 8 characters is followed by
  // zeros and can be read as a C string.
  StoreLittle(reinterpret_cast<uint8_t*>(info->key), entry.key, 8);
  info->type = entry.value.type;
  info->length = entry.value.length;
  return true;
}

// The try block covers building the value, which happens before PutValue and its own handler are
// entered.
bool bi_bundler_impl::PutText(const char* key, std::string_view text) {
  if (text.data() == nullptr || text.size() >= UINT32_MAX) return false;
  try {
    return PutValue(key, BiValue::Text(text.data(), static_cast<uint32_t>(text.size())));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool bi_bundler_impl::GetText(const char* key, std::string_view* text) const {
  const BiValue* found = Find(key);
  if (text == nullptr || found == nullptr || found->type != BiType::kText) return false;
  *text = {reinterpret_cast<const char*>(found->bytes.data()), found->length};
  return true;
}

// PutValue has no length check, so an empty run is passed on to be stored, whereas an array
// refuses one.
bool bi_bundler_impl::PutBytes(const char* key, std::span<const uint8_t> bytes) {
  if (bytes.size() > UINT32_MAX) return false;
  try {
    return PutValue(key, BiValue::Bytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool bi_bundler_impl::GetBytes(const char* key, std::span<const uint8_t>* bytes) const {
  const BiValue* found = Find(key);
  if (bytes == nullptr || found == nullptr || found->type != BiType::kBytes) return false;
  *bytes = {found->bytes.data(), found->length};
  return true;
}

// False means either no matching entry, with the record untouched, or a failed copy, with the
// record left empty by Assign.
bool bi_bundler_impl::GetBytes(const char* key, tag_bi_buf* bytes) const {
  std::span<const uint8_t> run;
  if (bytes == nullptr || !GetBytes(key, &run)) return false;
  return run.empty() || bytes->Assign(run);
}

// The downcast relies on the type comparison, so each caller pairs T with its own BiType. The
// lookup comes after the reset because releasing the old object may alter this bundle. On success
// the caller owns a reference that outlives the entry.
template <class T>
bool bi_bundler_impl::GetReference(const char* key, BiType type, AVScopePtr<T>* out) const {
  if (out == nullptr) return false;
  out->reset();
  const BiValue* found = Find(key);
  if (found == nullptr || found->type != type || found->length != kBiReferenceWidth) return false;
  *out = AVScopePtr<T>::Retain(static_cast<T*>(found->object.get()));
  return true;
}

bool bi_bundler_impl::PutObject(const char* key, bi_object* object) {
  BiValue value = BiValue::Reference(BiType::kObject, object);
  if (object != nullptr && !value.object) return false;  // already being destroyed
  return PutValue(key, std::move(value));
}

bool bi_bundler_impl::GetObject(const char* key, AVScopePtr<bi_object>* object) const {
  return GetReference(key, BiType::kObject, object);
}

// One test refuses both a null bundle and one that can no longer be retained; only PutObject lets
// null through.
bool bi_bundler_impl::PutBundle(const char* key, bi_bundler_impl* bundle) {
  BiValue value = BiValue::Reference(BiType::kBundle, bundle);
  if (!value.object) return false;
  return PutValue(key, std::move(value));
}

bool bi_bundler_impl::GetBundle(const char* key, AVScopePtr<bi_bundler_impl>* bundle) const {
  return GetReference(key, BiType::kBundle, bundle);
}

bool bi_bundler_impl::PutArray(const char* key, bi_array_impl* array) {
  BiValue value = BiValue::Reference(BiType::kArray, array);
  if (!value.object) return false;
  return PutValue(key, std::move(value));
}

bool bi_bundler_impl::GetArray(const char* key, AVScopePtr<bi_array_impl>* array) const {
  return GetReference(key, BiType::kArray, array);
}

// Under an existing key of bundle type the new empty bundle replaces the old one. If the key holds
// another type the put fails, and the new bundle is dropped with the local pointer.
AVScopePtr<bi_bundler_impl> bi_bundler_impl::CreateBundle(const char* key) {
  auto bundle = MakeRef<bi_bundler_impl>();
  return PutBundle(key, bundle.get()) ? bundle : nullptr;
}

AVScopePtr<bi_array_impl> bi_bundler_impl::CreateArray(const char* key) {
  auto array = MakeRef<bi_array_impl>();
  return PutArray(key, array.get()) ? array : nullptr;
}

// Stops at the first entry with this key, and a type mismatch there answers false without looking
// further.
bool bi_bundler_impl::Remove(const char* key, BiType type) {
  uint64_t packed = 0;
  if (!BiPackKey(key, &packed)) return false;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key != packed) continue;
    if (it->value.type != type) return false;
    // Released after the table is consistent again: the release may reach this bundle.
    BiValue removed = std::move(it->value);
    entries_.erase(it);
    return true;
  }
  return false;
}

void bi_bundler_impl::Clear() {
  // Releasing a held object may add entries to this bundle: repeat until none are left.
  while (!entries_.empty()) {
    // Each pass destroys the detached entries when it ends, with entries_ already empty, so
    // entries added by a release are not lost but handled by the next pass.
    std::vector<Entry> detached = std::move(entries_);
    entries_.clear();
  }
}

// Write results are not examined singly; running out of room shows up in overflowed() at the end.
// A nested value that cannot be written stops the loop at once, leaving a partial form at the
// cursor.
bool bi_bundler_impl::WriteTo(bi_serialize_impl& cursor, int depth) const {
  if (depth > kBiMaxNestingDepth) return false;
  cursor.WriteUInt32(kBiBundleMagic);
  cursor.WriteUInt32(static_cast<uint32_t>(entries_.size()));
  for (const Entry& entry : entries_) {
    uint8_t key[8];
    // The key goes out as 8 bytes, low byte first, ahead of the value's type and length. Those 8 +
    // 4 + 4 bytes make up kEntryHeaderSize.
    StoreLittle(key, entry.key, 8);
    cursor.Write(key);
    if (!BiWriteValue(cursor, entry.value, depth)) return false;
  }
  return !cursor.overflowed();
}

// Appends to the current entries without clearing them, so it expects an empty bundle. After a
// failure the entries read so far remain.
bool bi_bundler_impl::ReadFrom(bi_serialize_impl& cursor, int depth) {
  if (depth > kBiMaxNestingDepth) return false;
  if (!cursor.ExpectUInt32(kBiBundleMagic, /*consume=*/true)) return false;
  uint32_t count = 0;
  if (!cursor.ReadUInt32(count)) return false;
  // A count that the rest of the input cannot hold is refused before anything is allocated.
  if (count > INT32_MAX || count > cursor.remaining() / kEntryHeaderSize) return false;
  // With 40 bytes left, at most 40 / 16 = 2 entries were let through, which keeps this reservation
  // in proportion to the input. Multiplying instead could wrap: 0x10000000 * 16 is 0 in 32 bits.
  entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Entry entry{};
    // The key must be read first, as it precedes the value in the form.
    if (!cursor.ReadUInt64(entry.key) || !BiReadValue(cursor, &entry.value, depth)) return false;
    entries_.push_back(std::move(entry));
  }
  return true;
}

bool bi_bundler_impl::Serialize(std::vector<uint8_t>* form) const {
  return BiSerializeForm(*this, form);
}

bool bi_bundler_impl::Deserialize(std::span<const uint8_t> form) {
  return BiDeserializeForm(*this, form);
}

bool bi_create_bundler(AVScopePtr<bi_bundler_impl>* out) {
  if (out == nullptr) return false;
  *out = MakeRef<bi_bundler_impl>();
  return true;
}
