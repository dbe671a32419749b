// An array: an ordered list of typed values addressed by index, with a binary form (magic
// 0x48410001, element count, then per element type, length and value, all in host byte
// order). The room and audio logic keep member records (as object references) and user
// numbers (as uint64_t) in arrays.
//
//   AVScopePtr<bi_array_impl> members;
//   bi_create_array(&members);
//   members->Insert<uint64_t>(bi_array_impl::kAtEnd, user_number);
//
// Inserting at kAtEnd, or at an index beyond the count, appends; later elements move down. An
// empty text or run cannot be inserted. Every operation answers false and changes nothing on
// failure. Objects, nested bundles and arrays are held by one reference each.
// AddRef and Release may be called from any thread; everything else belongs to one thread at a
// time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/object/object.h"
#include "platform/pack/bi_object.h"
#include "platform/pack/bi_records.h"
#include "platform/pack/bi_value.h"

class bi_bundler_impl;
class bi_serialize_impl;

inline constexpr uint32_t kBiArrayMagic = 0x48410001;

class bi_array_impl : public bi_object {
 public:
  static constexpr int32_t kAtEnd = -1;

  bi_array_impl() = default;

  bool IsKindOf(const char* type_name) const override;

  int32_t GetCount() const { return static_cast<int32_t>(elements_.size()); }
  bool GetType(int32_t index, BiType* type) const;

  template <BiScalar T>
  bool Insert(int32_t index, std::type_identity_t<T> value) {
    return InsertValue(index, BiValue::Of<T>(value));
  }
  template <BiScalar T>
  bool Get(int32_t index, T* value) const {
    const BiValue* found = At(index);
    return found != nullptr && found->Read(value);
  }

  bool InsertText(int32_t index, std::string_view text);
  bool GetText(int32_t index, std::string_view* text) const;
  bool InsertBytes(int32_t index, std::span<const uint8_t> bytes);
  bool GetBytes(int32_t index, std::span<const uint8_t>* bytes) const;
  bool GetBytes(int32_t index, tag_bi_buf* bytes) const;

  bool InsertObject(int32_t index, bi_object* object);
  bool GetObject(int32_t index, AVScopePtr<bi_object>* object) const;
  bool InsertBundle(int32_t index, bi_bundler_impl* bundle);
  bool GetBundle(int32_t index, AVScopePtr<bi_bundler_impl>* bundle) const;
  bool InsertArray(int32_t index, bi_array_impl* array);
  bool GetArray(int32_t index, AVScopePtr<bi_array_impl>* array) const;
  AVScopePtr<bi_bundler_impl> CreateBundle(int32_t index);
  AVScopePtr<bi_array_impl> CreateArray(int32_t index);

  // Removes the element when it has this type; later elements move up.
  bool Remove(int32_t index, BiType type);
  void Clear();

  bool Serialize(std::vector<uint8_t>* form) const;
  bool Deserialize(std::span<const uint8_t> form);

  // The binary form at a cursor, for an enclosing container.
  bool WriteTo(bi_serialize_impl& cursor, int depth) const;
  bool ReadFrom(bi_serialize_impl& cursor, int depth);

 protected:
  ~bi_array_impl() override;

 private:
  const BiValue* At(int32_t index) const;
  bool InsertValue(int32_t index, BiValue value);
  template <class T>
  bool GetReference(int32_t index, BiType type, AVScopePtr<T>* out) const;

  std::vector<BiValue> elements_;
};

// A new empty array with one reference for the caller. False for a null `out`.
bool bi_create_array(AVScopePtr<bi_array_impl>* out);

namespace nsvyra::av {
using ::bi_array_impl;
using ::bi_create_array;
}  // namespace nsvyra::av
