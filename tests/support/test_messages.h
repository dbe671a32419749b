// The messages of tests/data/message/test_messages.proto as table-driven classes, for the
// message runtime's tests and its fuzz target. AllTypes has a field of every type, singular
// and repeated, and nests itself through `children`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/message/field_table.h"
#include "platform/message/message_lite.h"

namespace vztest {

// The negative value covers sign extension: in protobuf's wire format an enum of -3 is widened to
// 64 bits and takes a ten-byte varint.
enum Colour : int32_t {
  kColourNegative = -3,
  kColourNone = 0,
  kColourRed = 1,
  kColourGreen = 2,
};

// The small message that AllTypes nests, once by value and once repeated.
struct Leaf final : MessageLite {
  int32_t value = 0;
  std::string label;

  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "vztest.Leaf"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<Leaf>(); }
};

// Each row ties a member to its field number and wire type. The table follows the struct because
// member pointers such as &Leaf::value need the member declared first; for that reason
// GetFieldTable is only declared in the class and defined below the table.
inline constexpr auto kLeafFields = FieldTable({
    Field<&Leaf::value>(1, kInt32),
    Field<&Leaf::label>(2, kString),
});
inline std::span<const FieldTableRow> Leaf::GetFieldTable() const { return kLeafFields; }

// Several fields share a C++ type and differ only in the kind their row names. For -1, protobuf's
// encoding takes ten bytes as int32, one as sint32 (zigzag) and four as sfixed32, so a row with
// the wrong kind would still compile here but change the bytes.
struct AllTypes final : MessageLite {
  double f_double = 0;
  float f_float = 0;
  int64_t f_int64 = 0;
  uint64_t f_uint64 = 0;
  int32_t f_int32 = 0;
  uint64_t f_fixed64 = 0;
  uint32_t f_fixed32 = 0;
  bool f_bool = false;
  std::string f_string;
  Leaf f_message;
  std::string f_bytes;
  uint32_t f_uint32 = 0;
  int32_t f_enum = 0;  // a Colour
  int32_t f_sfixed32 = 0;
  int64_t f_sfixed64 = 0;
  int32_t f_sint32 = 0;
  int64_t f_sint64 = 0;

  RepeatedField<double> r_double;
  RepeatedField<float> r_float;
  RepeatedField<int64_t> r_int64;
  RepeatedField<uint64_t> r_uint64;
  RepeatedField<int32_t> r_int32;
  RepeatedField<uint64_t> r_fixed64;
  RepeatedField<uint32_t> r_fixed32;
  RepeatedField<bool> r_bool;
  RepeatedPtrField<std::string> r_string;
  RepeatedPtrField<Leaf> r_message;
  RepeatedPtrField<std::string> r_bytes;
  RepeatedField<uint32_t> r_uint32;
  RepeatedField<int32_t> r_enum;
  RepeatedField<int32_t> r_sfixed32;
  RepeatedField<int64_t> r_sfixed64;
  RepeatedField<int32_t> r_sint32;
  RepeatedField<int64_t> r_sint64;

  // Allows nesting to any depth. AllTypes is still incomplete at this point, so a plain member of
  // its own type would not compile.
  RepeatedPtrField<AllTypes> children;

  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "vztest.AllTypes"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<AllTypes>(); }
};

// A repeated field has the number of its singular twin plus 20: f_double is 1 and r_double 21,
// f_sint64 is 18 and r_sint64 38. Numbers 10 and 30 are left out, and children takes 40. The range
// also covers both short and long tags: field 15 still fits a one-byte tag, while 16 shifted left
// by three is 128 and needs two. Keep the numbers in step with the .proto file.
inline constexpr auto kAllTypesFields = FieldTable({
    Field<&AllTypes::f_double>(1, kDouble),
    Field<&AllTypes::f_float>(2, kFloat),
    Field<&AllTypes::f_int64>(3, kInt64),
    Field<&AllTypes::f_uint64>(4, kUInt64),
    Field<&AllTypes::f_int32>(5, kInt32),
    Field<&AllTypes::f_fixed64>(6, kFixed64),
    Field<&AllTypes::f_fixed32>(7, kFixed32),
    Field<&AllTypes::f_bool>(8, kBool),
    Field<&AllTypes::f_string>(9, kString),
    Field<&AllTypes::f_message>(11, kMessage),
    Field<&AllTypes::f_bytes>(12, kBytes),
    Field<&AllTypes::f_uint32>(13, kUInt32),
    Field<&AllTypes::f_enum>(14, kEnum),
    Field<&AllTypes::f_sfixed32>(15, kSFixed32),
    Field<&AllTypes::f_sfixed64>(16, kSFixed64),
    Field<&AllTypes::f_sint32>(17, kSInt32),
    Field<&AllTypes::f_sint64>(18, kSInt64),
    Repeated<&AllTypes::r_double>(21, kDouble),
    Repeated<&AllTypes::r_float>(22, kFloat),
    Repeated<&AllTypes::r_int64>(23, kInt64),
    Repeated<&AllTypes::r_uint64>(24, kUInt64),
    Repeated<&AllTypes::r_int32>(25, kInt32),
    Repeated<&AllTypes::r_fixed64>(26, kFixed64),
    Repeated<&AllTypes::r_fixed32>(27, kFixed32),
    Repeated<&AllTypes::r_bool>(28, kBool),
    Repeated<&AllTypes::r_string>(29, kString),
    Repeated<&AllTypes::r_message>(31, kMessage),
    Repeated<&AllTypes::r_bytes>(32, kBytes),
    Repeated<&AllTypes::r_uint32>(33, kUInt32),
    Repeated<&AllTypes::r_enum>(34, kEnum),
    Repeated<&AllTypes::r_sfixed32>(35, kSFixed32),
    Repeated<&AllTypes::r_sfixed64>(36, kSFixed64),
    Repeated<&AllTypes::r_sint32>(37, kSInt32),
    Repeated<&AllTypes::r_sint64>(38, kSInt64),
    Repeated<&AllTypes::children>(40, kMessage),
});
inline std::span<const FieldTableRow> AllTypes::GetFieldTable() const { return kAllTypesFields; }

}  // namespace vztest
