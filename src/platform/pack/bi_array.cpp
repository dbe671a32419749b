/*
 * Keeps typed values in one vector and serves them by index. Inserts build a BiValue and pass it
 * to InsertValue, which picks the position; the typed getters find the element through At and
 * check its stored type before handing anything out. Text and byte views point into the element's
 * own storage, while object, bundle and array getters take a further reference for the caller.
 * WriteTo and ReadFrom mirror each other at a cursor. Releasing a held object can call back into
 * the array, so values leave the vector before they are destroyed.
 */
#include "platform/pack/bi_array.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/pack/bi_bundler.h"
#include "platform/pack/bi_serialize.h"
#include "platform/pack/byte_order.h"

namespace {
// Type and length: the least an element of the binary form can take.
constexpr uint32_t kElementHeaderSize = 8;
}  // namespace

// Clearing here, while elements_ is still a live member, lets a release that reaches back into the
// array find a usable vector.
bi_array_impl::~bi_array_impl() { Clear(); }

bool bi_array_impl::IsKindOf(const char* type_name) const {
  if (type_name != nullptr &&
      (std::strcmp(type_name, "bi_array") == 0 || std::strcmp(type_name, "bi_array_read") == 0)) {
    return true;
  }
  return bi_object::IsKindOf(type_name);
}

// Null for a negative index or one at or past the count. The pointer goes into the vector, so it
// must not be kept across an insert, a removal or Clear.
const BiValue* bi_array_impl::At(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return &elements_[static_cast<size_t>(index)];
}

// Indexes below kAtEnd are refused, not clamped. With 3 elements, index -1, 3 or 9 appends at
// position 3, while index 1 puts the value before the second element.
bool bi_array_impl::InsertValue(int32_t index, BiValue value) {
  if (index < kAtEnd || value.length == 0) return false;
  const size_t at =
      index == kAtEnd || index >= GetCount() ? elements_.size() : static_cast<size_t>(index);
  try {
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The result is set to kNone before the lookup, so a bad index leaves a defined type behind as
// well as answering false.
bool bi_array_impl::GetType(int32_t index, BiType* type) const {
  if (type == nullptr) return false;
  *type = BiType::kNone;
  const BiValue* found = At(index);
  if (found == nullptr) return false;
  *type = found->type;
  return true;
}

// The size limit is one lower than for bytes, which leaves room for the zero byte stored after a
// text. The try block is needed although InsertValue has its own, because the value is built
// before InsertValue is entered.
bool bi_array_impl::InsertText(int32_t index, std::string_view text) {
  if (text.empty() || text.size() >= UINT32_MAX) return false;
  try {
    return InsertValue(index, BiValue::Text(text.data(), static_cast<uint32_t>(text.size())));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool bi_array_impl::GetText(int32_t index, std::string_view* text) const {
  const BiValue* found = At(index);
  if (text == nullptr || found == nullptr || found->type != BiType::kText) return false;
  *text = {reinterpret_cast<const char*>(found->bytes.data()), found->length};
  return true;
}

bool bi_array_impl::InsertBytes(int32_t index, std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return false;
  try {
    return InsertValue(index, BiValue::Bytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool bi_array_impl::GetBytes(int32_t index, std::span<const uint8_t>* bytes) const {
  const BiValue* found = At(index);
  if (bytes == nullptr || found == nullptr || found->type != BiType::kBytes) return false;
  *bytes = {found->bytes.data(), found->length};
  return true;
}

// An empty run counts as success and leaves the record untouched; otherwise the result is that of
// the copy made by Assign.
bool bi_array_impl::GetBytes(int32_t index, tag_bi_buf* bytes) const {
  std::span<const uint8_t> run;
  if (bytes == nullptr || !GetBytes(index, &run)) return false;
  return run.empty() || bytes->Assign(run);
}

// The type comparison is what makes the downcast valid, so callers must pass the BiType that
// belongs to T. The out pointer is reset before the lookup because dropping its old object may
// change this array and would leave an earlier element pointer dangling.
template <class T>
bool bi_array_impl::GetReference(int32_t index, BiType type, AVScopePtr<T>* out) const {
  if (out == nullptr) return false;
  out->reset();
  const BiValue* found = At(index);
  if (found == nullptr || found->type != type || found->length != kBiReferenceWidth) return false;
  *out = AVScopePtr<T>::Retain(static_cast<T*>(found->object.get()));
  return true;
}

bool bi_array_impl::InsertObject(int32_t index, bi_object* object) {
  BiValue value = BiValue::Reference(BiType::kObject, object);
  if (object != nullptr && !value.object) return false;  // already being destroyed
  return InsertValue(index, std::move(value));
}

bool bi_array_impl::GetObject(int32_t index, AVScopePtr<bi_object>* object) const {
  return GetReference(index, BiType::kObject, object);
}

// The object in the value is empty for a null bundle as well as for one already being destroyed,
// so this single test refuses both. InsertObject differs in that it lets a null pointer through to
// InsertValue.
bool bi_array_impl::InsertBundle(int32_t index, bi_bundler_impl* bundle) {
  BiValue value = BiValue::Reference(BiType::kBundle, bundle);
  if (!value.object) return false;
  return InsertValue(index, std::move(value));
}

bool bi_array_impl::GetBundle(int32_t index, AVScopePtr<bi_bundler_impl>* bundle) const {
  return GetReference(index, BiType::kBundle, bundle);
}

bool bi_array_impl::InsertArray(int32_t index, bi_array_impl* array) {
  BiValue value = BiValue::Reference(BiType::kArray, array);
  if (!value.object) return false;
  return InsertValue(index, std::move(value));
}

bool bi_array_impl::GetArray(int32_t index, AVScopePtr<bi_array_impl>* array) const {
  return GetReference(index, BiType::kArray, array);
}

// The local pointer holds the first reference and the array takes its own. When the insert fails,
// the local one is the last and the new bundle goes away on return.
AVScopePtr<bi_bundler_impl> bi_array_impl::CreateBundle(int32_t index) {
  auto bundle = MakeRef<bi_bundler_impl>();
  return InsertBundle(index, bundle.get()) ? bundle : nullptr;
}

AVScopePtr<bi_array_impl> bi_array_impl::CreateArray(int32_t index) {
  auto array = MakeRef<bi_array_impl>();
  return InsertArray(index, array.get()) ? array : nullptr;
}

// The caller names the type it expects, and a mismatch removes nothing. Removing index 1 of three
// elements moves the former index 2 to index 1.
bool bi_array_impl::Remove(int32_t index, BiType type) {
  const BiValue* found = At(index);
  if (found == nullptr || found->type != type) return false;
  // Released after the table is consistent again: the release may reach this array.
  BiValue removed = std::move(elements_[static_cast<size_t>(index)]);
  elements_.erase(elements_.begin() + index);
  return true;
}

void bi_array_impl::Clear() {
  // Releasing a held object may add elements to this array: repeat until none are left.
  while (!elements_.empty()) {
    // The detached values are destroyed at the end of each pass, when elements_ is already empty,
    // so whatever a release inserts lands in the fresh vector and is picked up by the next pass.
    std::vector<BiValue> detached = std::move(elements_);
    elements_.clear();
  }
}

// The plain writes are not checked one by one; overflowed() is asked once at the end. An empty
// array still writes its magic and a count of 0.
bool bi_array_impl::WriteTo(bi_serialize_impl& cursor, int depth) const {
  if (depth > kBiMaxNestingDepth) return false;
  cursor.WriteUInt32(kBiArrayMagic);
  cursor.WriteUInt32(static_cast<uint32_t>(elements_.size()));
  for (const BiValue& element : elements_) {
    if (!BiWriteValue(cursor, element, depth)) return false;
  }
  return !cursor.overflowed();
}

// Elements are appended to what the array already holds, so start from an empty one. A failure
// midway keeps the elements read so far. A depth equal to kBiMaxNestingDepth is still accepted.
bool bi_array_impl::ReadFrom(bi_serialize_impl& cursor, int depth) {
  if (depth > kBiMaxNestingDepth) return false;
  if (!cursor.ExpectUInt32(kBiArrayMagic, /*consume=*/true)) return false;
  uint32_t count = 0;
  if (!cursor.ReadUInt32(count)) return false;
  // A count that the rest of the input cannot hold is refused before anything is allocated.
  if (count > INT32_MAX || count > cursor.remaining() / kElementHeaderSize) return false;
  // With 20 bytes left, at most 20 / 8 = 2 elements got past the test above. It divides because
  // count * 8 could wrap in 32 bits: 0x20000000 * 8 gives 0.
  elements_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    BiValue element;
    if (!BiReadValue(cursor, &element, depth)) return false;
    elements_.push_back(std::move(element));
  }
  return true;
}

bool bi_array_impl::Serialize(std::vector<uint8_t>* form) const {
  return BiSerializeForm(*this, form);
}

bool bi_array_impl::Deserialize(std::span<const uint8_t> form) {
  return BiDeserializeForm(*this, form);
}

bool bi_create_array(AVScopePtr<bi_array_impl>* out) {
  if (out == nullptr) return false;
  *out = MakeRef<bi_array_impl>();
  return true;
}
