// The typed values of bundles and arrays, and their binary form.
//
// Every value carries a type code (the same codes in memory and in the binary form) and a
// length: the width for integers, the byte count for texts and runs, 8 for references. The
// codes that share a width are distinct kinds: a value is read back only with its own code.
// For use by bi_bundler_impl and bi_array_impl; callers name types through BiType and the
// C++ integer types of kBiTypeOf.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/object/object.h"
#include "platform/pack/bi_object.h"

class bi_serialize_impl;

enum class BiType : uint32_t {
  kNone = 0,
  kObject = 1,  // a reference to a bi_object; no binary form of its own
  kInt8 = 2,
  kUInt8 = 3,
  kBool = 4,
  kInt16 = 5,
  kUInt16 = 6,
  kInt32 = 7,
  kUInt32 = 8,
  kInt64 = 9,
  kUInt64 = 10,  // user numbers
  kText = 11,
  kBytes = 12,
  kBundle = 13,
  kArray = 14,
};

// The width of a reference in memory and in the length field.
inline constexpr uint32_t kBiReferenceWidth = 8;
// Bundles and arrays nested deeper than this are neither written nor read.
inline constexpr int kBiMaxNestingDepth = 100;

// The kind that each C++ integer type stands for. The C++ type names the kind at every call,
// so a value is put and got with the same code.
template <class T>
inline constexpr BiType kBiTypeOf = BiType::kNone;
// clang-format off
template <> inline constexpr BiType kBiTypeOf<int8_t> = BiType::kInt8;
template <> inline constexpr BiType kBiTypeOf<uint8_t> = BiType::kUInt8;
template <> inline constexpr BiType kBiTypeOf<bool> = BiType::kBool;
template <> inline constexpr BiType kBiTypeOf<int16_t> = BiType::kInt16;
template <> inline constexpr BiType kBiTypeOf<uint16_t> = BiType::kUInt16;
template <> inline constexpr BiType kBiTypeOf<int32_t> = BiType::kInt32;
template <> inline constexpr BiType kBiTypeOf<uint32_t> = BiType::kUInt32;
template <> inline constexpr BiType kBiTypeOf<int64_t> = BiType::kInt64;
template <> inline constexpr BiType kBiTypeOf<uint64_t> = BiType::kUInt64;
// clang-format on

template <class T>
concept BiScalar = (kBiTypeOf<T> != BiType::kNone);

template <BiScalar T>
uint64_t BiToRaw(T value) {
  if constexpr (std::same_as<T, bool>) {
    return value ? 1 : 0;
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <BiScalar T>
T BiFromRaw(uint64_t raw) {
  if constexpr (std::same_as<T, bool>) {
    return raw != 0;
  } else {
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(raw));
  }
}

// One stored value.
struct BiValue {
  BiType type = BiType::kNone;
  uint32_t length = 0;
  // Integers (little-endian), texts (with a zero byte after the text) and runs.
  std::vector<uint8_t> bytes;
  // Types kObject, kBundle and kArray: the container's reference.
  AVScopePtr<bi_object> object;

  template <BiScalar T>
  static BiValue Of(T value) {
    return Scalar(kBiTypeOf<T>, BiToRaw(value), sizeof(T));
  }
  static BiValue Scalar(BiType type, uint64_t raw, uint32_t width);
  static BiValue Text(const char* text, uint32_t length);
  static BiValue Bytes(const uint8_t* bytes, uint32_t length);
  static BiValue Reference(BiType type, bi_object* object);

  // The integer, when the value has T's kind and width.
  template <BiScalar T>
  bool Read(T* out) const {
    uint64_t raw = 0;
    if (out == nullptr || !GetScalar(kBiTypeOf<T>, sizeof(T), &raw)) return false;
    *out = BiFromRaw<T>(raw);
    return true;
  }
  bool GetScalar(BiType asked, uint32_t width, uint64_t* raw) const;
};

// A key of at most 8 bytes packed into 64 bits, its first character in the lowest byte.
// False for a null key or a longer one.
bool BiPackKey(const char* key, uint64_t* packed);

// The binary form of one value after its key: type, length, value. `depth` is the nesting of
// the container that holds the value.
bool BiWriteValue(bi_serialize_impl& cursor, const BiValue& value, int depth);
// Reads type, length and value into `value`; false on a short or malformed input.
bool BiReadValue(bi_serialize_impl& cursor, BiValue* value, int depth);

// A whole container to its binary form: measured first, then written into a block of exactly
// that size. False when it nests too deep (or holds itself).
template <class Container>
bool BiSerializeForm(const Container& container, std::vector<uint8_t>* form);
// Replaces a container's contents with those of a binary form; empty on failure.
template <class Container>
bool BiDeserializeForm(Container& container, std::span<const uint8_t> form);
