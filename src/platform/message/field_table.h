// How a message class writes its field table: each row names its member by a member pointer,
// and the helpers check at compile time that the member's C++ type holds the field type.
//
//   struct Leaf final : MessageLite {
//     uint32_t id = 0;
//     std::string name;
//     RepeatedField<uint32_t> codes;
//     RepeatedPtrField<Leaf> children;
//     ...GetFieldTable(), GetTypeName(), New()...
//   };
//   inline constexpr auto kLeafFields = FieldTable({
//       Field<&Leaf::id>(1, kUInt32),
//       Field<&Leaf::name>(2, kString),
//       Repeated<&Leaf::codes>(3, kUInt32),
//       Repeated<&Leaf::children>(4, kMessage),
//   });
//   inline std::span<const FieldTableRow> Leaf::GetFieldTable() const { return kLeafFields; }
//
// Member types: double, float, int64_t (int64, sint64, sfixed64), uint64_t (uint64, fixed64),
// int32_t (int32, sint32, sfixed32, enum), uint32_t (uint32, fixed32), bool, std::string
// (string, bytes) and a class derived from MessageLite held by value (message; it exists as
// long as its parent). Repeated fields use RepeatedField<number> and RepeatedPtrField<string
// or message>. A table that does not fit these rules does not compile.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/message/message_lite.h"
#include "platform/message/repeated_field.h"

namespace field_table_detail {

template <typename T>
struct MemberPointer;
template <typename C, typename M>
struct MemberPointer<M C::*> {
  using Class = C;
  using Member = M;
};

template <typename T>
struct RepeatedElement {
  using Type = void;
};
template <typename T>
struct RepeatedElement<RepeatedField<T>> {
  using Type = T;
};
template <typename T>
struct RepeatedElement<RepeatedPtrField<T>> {
  using Type = T;
};

template <typename T>
constexpr bool kIsMessage = std::is_base_of_v<MessageLite, T> && !std::is_same_v<T, MessageLite>;

inline constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;

// True when a value of the field type is held in a T.
template <typename T>
constexpr bool Holds(FieldType type) {
  switch (type) {
    case kDouble:
      return std::is_same_v<T, double>;
    case kFloat:
      return std::is_same_v<T, float>;
    case kInt64:
    case kSInt64:
    case kSFixed64:
      return std::is_same_v<T, int64_t>;
    case kUInt64:
    case kFixed64:
      return std::is_same_v<T, uint64_t>;
    case kInt32:
    case kSInt32:
    case kSFixed32:
    case kEnum:
      return std::is_same_v<T, int32_t>;
    case kUInt32:
    case kFixed32:
      return std::is_same_v<T, uint32_t>;
    case kBool:
      return std::is_same_v<T, bool>;
    case kString:
    case kBytes:
      return std::is_same_v<T, std::string>;
    case kMessage:
      return kIsMessage<T>;
    case kGroup:
      return false;
  }
  return false;
}

template <auto Member>
void* Locate(MessageLite* message) {
  using Traits = MemberPointer<decltype(Member)>;
  auto& member = static_cast<typename Traits::Class*>(message)->*Member;
  if constexpr (kIsMessage<typename Traits::Member>) {
    return static_cast<MessageLite*>(&member);
  } else {
    return &member;
  }
}

template <typename T>
inline constexpr RepeatedMessageAccess kRepeatedMessages = {
    [](const void* field) { return static_cast<const RepeatedPtrField<T>*>(field)->size(); },
    [](void* field, int index) -> MessageLite* {
      return &(*static_cast<RepeatedPtrField<T>*>(field))[index];
    },
    [](void* field) -> MessageLite* { return static_cast<RepeatedPtrField<T>*>(field)->Add(); },
    [](void* field) { static_cast<RepeatedPtrField<T>*>(field)->Clear(); },
};

template <auto Member>
consteval void CheckMember(uint32_t number) {
  static_assert(std::is_member_object_pointer_v<decltype(Member)>, "a row names a data member");
  static_assert(kIsMessage<typename MemberPointer<decltype(Member)>::Class>,
                "the member belongs to a message class");
  if (number == 0 || number > kMaxFieldNumber) throw "field numbers run from 1 to 2^29 - 1";
}

}  // namespace field_table_detail

// A singular field.
template <auto Member>
consteval FieldTableRow Field(uint32_t number, FieldType type) {
  namespace d = field_table_detail;
  d::CheckMember<Member>(number);
  using M = typename d::MemberPointer<decltype(Member)>::Member;
  if (!d::Holds<M>(type)) throw "the member's type does not hold this field type";
  return {number, type, &d::Locate<Member>, nullptr};
}

// A repeated field (written unpacked, read packed or unpacked).
template <auto Member>
consteval FieldTableRow Repeated(uint32_t number, FieldType type) {
  namespace d = field_table_detail;
  d::CheckMember<Member>(number);
  using M = typename d::MemberPointer<decltype(Member)>::Member;
  using E = typename d::RepeatedElement<M>::Type;
  constexpr bool kByPointer = d::kIsMessage<E> || std::is_same_v<E, std::string>;
  if (!d::Holds<E>(type) || kByPointer != std::is_same_v<M, RepeatedPtrField<E>>) {
    throw "the member's container does not hold this field type";
  }
  const RepeatedMessageAccess* messages = nullptr;
  if constexpr (d::kIsMessage<E>) messages = &d::kRepeatedMessages<E>;
  return {number, type | kRepeatedFlag, &d::Locate<Member>, messages};
}

// The table of a class: at most kMaxFieldRows rows in ascending field-number order.
template <size_t N>
consteval std::array<FieldTableRow, N> FieldTable(const FieldTableRow (&rows)[N]) {
  static_assert(N <= kMaxFieldRows, "a table has at most 128 rows");
  std::array<FieldTableRow, N> table;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0 && rows[i].number <= rows[i - 1].number) {
      throw "rows go in ascending field-number order";
    }
    table[i] = rows[i];
  }
  return table;
}

// The table of a class without fields.
consteval std::array<FieldTableRow, 0> FieldTable() { return {}; }
