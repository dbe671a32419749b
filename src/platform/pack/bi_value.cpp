/*
 * Builds typed values and turns them into a run of type code, length and bytes, and back.
 * BiWriteValue and BiReadValue handle one value; for a bundle or array they call the container's
 * own WriteTo or ReadFrom with the depth raised by one, so nesting is handled by recursion.
 * BiSerializeForm and BiDeserializeForm start that recursion at depth 1 and turn a failed
 * allocation into false.
 */
#include "platform/pack/bi_value.h"

#include <cstring>
#include <new>

#include "platform/pack/bi_array.h"
#include "platform/pack/bi_bundler.h"
#include "platform/pack/bi_serialize.h"
#include "platform/pack/byte_order.h"

// Keeps the low `width` bytes of the raw number. An int16_t of -2 arrives sign-extended to 64 bits
// and is stored as FE FF; BiFromRaw narrows it back to -2.
BiValue BiValue::Scalar(BiType type, uint64_t raw, uint32_t width) {
  BiValue value;
  value.type = type;
  value.length = width;
  value.bytes.resize(width);
  StoreLittle(value.bytes.data(), raw, static_cast<int>(width));
  return value;
}

BiValue BiValue::Text(const char* text, uint32_t length) {
  BiValue value;
  value.type = BiType::kText;
  value.length = length;
  value.bytes.assign(text, text + length);
  // The zero byte is not counted in the length: "abc" has length 3 and 4 stored bytes.
  value.bytes.push_back(0);
  return value;
}

BiValue BiValue::Bytes(const uint8_t* bytes, uint32_t length) {
  BiValue value;
  value.type = BiType::kBytes;
  value.length = length;
  if (length > 0) value.bytes.assign(bytes, bytes + length);
  return value;
}

BiValue BiValue::Reference(BiType type, bi_object* object) {
  BiValue value;
  value.type = type;
  value.length = kBiReferenceWidth;
  value.object = AVScopePtr<bi_object>::Retain(object);
  return value;
}

bool BiValue::GetScalar(BiType asked, uint32_t width, uint64_t* raw) const {
  // The width is tested here because BiReadValue accepts any length for an integer code: an Int32
  // that came in with 2 bytes is stored, but cannot be got.
  if (type != asked || length != width || bytes.size() < width) return false;
  *raw = LoadLittle(bytes.data(), static_cast<int>(width));
  return true;
}

bool BiPackKey(const char* key, uint64_t* packed) {
  if (key == nullptr) return false;
  uint64_t value = 0;
  // The ninth step only looks for the terminator, so a key of exactly 8 characters passes. "ab"
  // packs to 0x6261 and an empty key to 0. `packed` is written only on success.
  for (int i = 0; i < 9; ++i) {
    const auto c = static_cast<uint8_t>(key[i]);
    if (c == 0) {
      *packed = value;
      return true;
    }
    if (i == 8) break;
    value |= uint64_t{c} << (8 * i);
  }
  return false;  // longer than 8 bytes
}

namespace {
bool WriteNested(bi_serialize_impl& cursor, const BiValue& value, int depth) {
  // The length of a nested form is known only once it is written: leave room, write the form,
  // then go back and fill the length in.
  const uint32_t length_at = cursor.GetPosition();
  // Only a placeholder. With the field at 20 and a form of 30 bytes, the end is 54 and the length
  // filled in below is 54 - 20 - 4 = 30. A measuring cursor takes the same steps, which merely
  // move its position.
  cursor.WriteUInt32(0);
  bool ok = false;
  // The type code alone picks the class for the cast, so it must match the object. A bundle or
  // array value without an object fails the whole write.
  if (value.object) {
    if (value.type == BiType::kBundle) {
      ok = static_cast<const bi_bundler_impl*>(value.object.get())->WriteTo(cursor, depth + 1);
    } else {
      ok = static_cast<const bi_array_impl*>(value.object.get())->WriteTo(cursor, depth + 1);
    }
  }
  if (!ok || cursor.overflowed()) return false;
  const uint32_t end = cursor.GetPosition();
  cursor.Seek(bi_serialize_impl::Origin::kBegin, length_at);
  cursor.WriteUInt32(end - length_at - 4);
  cursor.Seek(bi_serialize_impl::Origin::kBegin, end);
  return true;
}

template <class Container>
bool ReadNested(bi_serialize_impl& cursor, BiType type, BiValue* value, int depth) {
  auto nested = MakeRef<Container>();
  if (!nested->ReadFrom(cursor, depth + 1)) return false;
  *value = BiValue::Reference(type, nested.get());
  return true;
}
}  // namespace

bool BiWriteValue(bi_serialize_impl& cursor, const BiValue& value, int depth) {
  cursor.WriteUInt32(static_cast<uint32_t>(value.type));
  switch (value.type) {
    case BiType::kObject:
      // An object reference has no binary form: a bare header, no value bytes.
      cursor.WriteUInt32(0);
      return true;
    case BiType::kBundle:
    case BiType::kArray:
      return WriteNested(cursor, value, depth);
    default:
      cursor.WriteUInt32(value.length);
      // `bytes` must hold at least `length` bytes. A text goes out without its zero byte, so "abc"
      // takes 4 + 4 + 3 = 11 bytes.
      cursor.Write({value.bytes.data(), value.length});
      return !cursor.overflowed();
  }
}

bool BiReadValue(bi_serialize_impl& cursor, BiValue* value, int depth) {
  uint32_t type = 0;
  uint32_t length = 0;
  if (!cursor.ReadUInt32(type) || !cursor.ReadUInt32(length)) return false;
  switch (static_cast<BiType>(type)) {
    case BiType::kBundle:
      // The nested form is read in place; its length field is not needed.
      return ReadNested<bi_bundler_impl>(cursor, BiType::kBundle, value, depth);
    case BiType::kArray:
      return ReadNested<bi_array_impl>(cursor, BiType::kArray, value, depth);
    case BiType::kObject:
      // Restored without its object.
      *value = BiValue::Reference(BiType::kObject, nullptr);
      return true;
    default:
      break;
  }
  // Any other code, known or not, is kept as its bytes. The length is not held to the type's
  // width: a getter that asks for the width fails instead.
  if (length > cursor.remaining()) return false;
  BiValue read;
  read.type = static_cast<BiType>(type);
  read.length = length;
  // The extra byte for a text stays zero and ends it again. The sum is made in size_t so that the
  // largest 32-bit length cannot wrap to 0.
  read.bytes.resize(size_t{length} + (read.type == BiType::kText ? 1 : 0));
  if (!cursor.Read({read.bytes.data(), length})) return false;
  *value = std::move(read);
  return true;
}

template <class Container>
bool BiSerializeForm(const Container& container, std::vector<uint8_t>* form) {
  if (form == nullptr) return false;
  try {
    bi_serialize_impl measure;
    if (!container.WriteTo(measure, 1) || measure.overflowed()) return false;
    // The container must not change between the two passes, because the block has exactly the
    // measured size. `form` is replaced only after both succeed.
    bi_serialize_impl writer(measure.GetPosition());
    if (!container.WriteTo(writer, 1)) return false;
    *form = writer.Detach();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

template <class Container>
bool BiDeserializeForm(Container& container, std::span<const uint8_t> form) {
  container.Clear();
  bool ok = false;
  try {
    bi_serialize_impl cursor(form);
    ok = container.ReadFrom(cursor, 1);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Drops the values read before the failure, so that no partly filled container is left.
  if (!ok) container.Clear();
  return ok;
}

// The template bodies live in this source file, so another container type needs its own two lines
// here.
template bool BiSerializeForm(const bi_bundler_impl&, std::vector<uint8_t>*);
template bool BiSerializeForm(const bi_array_impl&, std::vector<uint8_t>*);
template bool BiDeserializeForm(bi_bundler_impl&, std::span<const uint8_t>);
template bool BiDeserializeForm(bi_array_impl&, std::span<const uint8_t>);
