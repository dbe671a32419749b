#include "platform/message/message_lite.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <climits>
#include <string>

#include "platform/message/repeated_field.h"

namespace {

using google::protobuf::io::ArrayOutputStream;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using Wire = google::protobuf::internal::WireFormatLite;

constexpr size_t kMaxInputBytes = size_t{64} << 20;
constexpr int kMaxNestingDepth = 100;

// Our type codes are protobuf's.
constexpr Wire::WireType WireTypeOf(FieldType type) {
  switch (type) {
    case kDouble:
    case kFixed64:
    case kSFixed64:
      return Wire::WIRETYPE_FIXED64;
    case kFloat:
    case kFixed32:
    case kSFixed32:
      return Wire::WIRETYPE_FIXED32;
    case kString:
    case kBytes:
    case kMessage:
      return Wire::WIRETYPE_LENGTH_DELIMITED;
    case kGroup:
      return Wire::WIRETYPE_START_GROUP;
    default:
      return Wire::WIRETYPE_VARINT;
  }
}

// One scalar field type: the C++ type of its member and the protobuf type that names its
// encoding.
template <typename C, Wire::FieldType D>
struct Scalar {
  using CType = C;
  static constexpr Wire::FieldType kDeclared = D;
  static constexpr Wire::WireType kWireType = WireTypeOf(static_cast<FieldType>(D));
};

// Calls visit(Scalar<...>{}) with the scalar type of `type`. String, bytes, message and group
// are not scalars: they answer a default result.
template <typename Visit>
auto VisitScalar(FieldType type, Visit&& visit)
    -> decltype(visit(Scalar<double, Wire::TYPE_DOUBLE>{})) {
  switch (type) {
    case kDouble:
      return visit(Scalar<double, Wire::TYPE_DOUBLE>{});
    case kFloat:
      return visit(Scalar<float, Wire::TYPE_FLOAT>{});
    case kInt64:
      return visit(Scalar<int64_t, Wire::TYPE_INT64>{});
    case kUInt64:
      return visit(Scalar<uint64_t, Wire::TYPE_UINT64>{});
    case kInt32:
      return visit(Scalar<int32_t, Wire::TYPE_INT32>{});
    case kFixed64:
      return visit(Scalar<uint64_t, Wire::TYPE_FIXED64>{});
    case kFixed32:
      return visit(Scalar<uint32_t, Wire::TYPE_FIXED32>{});
    case kBool:
      return visit(Scalar<bool, Wire::TYPE_BOOL>{});
    case kUInt32:
      return visit(Scalar<uint32_t, Wire::TYPE_UINT32>{});
    case kEnum:
      return visit(Scalar<int32_t, Wire::TYPE_ENUM>{});
    case kSFixed32:
      return visit(Scalar<int32_t, Wire::TYPE_SFIXED32>{});
    case kSFixed64:
      return visit(Scalar<int64_t, Wire::TYPE_SFIXED64>{});
    case kSInt32:
      return visit(Scalar<int32_t, Wire::TYPE_SINT32>{});
    case kSInt64:
      return visit(Scalar<int64_t, Wire::TYPE_SINT64>{});
    case kString:
    case kBytes:
    case kMessage:
    case kGroup:
      break;
  }
  return decltype(visit(Scalar<double, Wire::TYPE_DOUBLE>{}))();
}

template <typename S>
size_t ValueSize(typename S::CType value) {
  constexpr auto kDeclared = S::kDeclared;
  if constexpr (kDeclared == Wire::TYPE_INT32 || kDeclared == Wire::TYPE_ENUM) {
    return Wire::Int32Size(value);  // ten bytes for a negative value
  } else if constexpr (kDeclared == Wire::TYPE_INT64) {
    return Wire::Int64Size(value);
  } else if constexpr (kDeclared == Wire::TYPE_UINT32) {
    return Wire::UInt32Size(value);
  } else if constexpr (kDeclared == Wire::TYPE_UINT64) {
    return Wire::UInt64Size(value);
  } else if constexpr (kDeclared == Wire::TYPE_SINT32) {
    return Wire::SInt32Size(value);
  } else if constexpr (kDeclared == Wire::TYPE_SINT64) {
    return Wire::SInt64Size(value);
  } else if constexpr (kDeclared == Wire::TYPE_BOOL) {
    return Wire::kBoolSize;
  } else if constexpr (S::kWireType == Wire::WIRETYPE_FIXED32) {
    return Wire::kFixed32Size;
  } else {
    static_assert(S::kWireType == Wire::WIRETYPE_FIXED64);
    return Wire::kFixed64Size;
  }
}

template <typename S>
void WriteValue(typename S::CType value, CodedOutputStream& out) {
  constexpr auto kDeclared = S::kDeclared;
  if constexpr (kDeclared == Wire::TYPE_DOUBLE) {
    Wire::WriteDoubleNoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_FLOAT) {
    Wire::WriteFloatNoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_INT64) {
    Wire::WriteInt64NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_UINT64) {
    Wire::WriteUInt64NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_INT32) {
    Wire::WriteInt32NoTag(value, &out);  // sign-extended to 64 bits
  } else if constexpr (kDeclared == Wire::TYPE_FIXED64) {
    Wire::WriteFixed64NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_FIXED32) {
    Wire::WriteFixed32NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_BOOL) {
    Wire::WriteBoolNoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_UINT32) {
    Wire::WriteUInt32NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_ENUM) {
    Wire::WriteEnumNoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_SFIXED32) {
    Wire::WriteSFixed32NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_SFIXED64) {
    Wire::WriteSFixed64NoTag(value, &out);
  } else if constexpr (kDeclared == Wire::TYPE_SINT32) {
    Wire::WriteSInt32NoTag(value, &out);
  } else {
    static_assert(kDeclared == Wire::TYPE_SINT64);
    Wire::WriteSInt64NoTag(value, &out);
  }
}

size_t TagSize(uint32_t number) { return CodedOutputStream::VarintSize32(number << 3); }

bool IsLengthDelimited(FieldType type) {
  return type == kString || type == kBytes || type == kMessage;
}

// Reads the length of a length-delimited value, which must lie inside the input and inside the
// enclosing message.
bool ReadLength(CodedInputStream& in, uint32_t* length) {
  return in.ReadVarint32(length) && *length <= static_cast<uint32_t>(in.BytesUntilLimit());
}

}  // namespace

// The table walks. Friend of MessageLite for its has-bits and cached size.
class MessageTableRuntime {
 public:
  static bool Merge(CodedInputStream& in, MessageLite& message);
  static size_t ByteSize(const MessageLite& message);
  static void Write(const MessageLite& message, CodedOutputStream& out);
  static void Clear(MessageLite& message);

 private:
  // The member of a row inside a message that is only read.
  static const void* MemberOf(const FieldTableRow& row, const MessageLite& message) {
    return row.member(const_cast<MessageLite*>(&message));
  }

  static bool ReadSingular(CodedInputStream& in, const FieldTableRow& row, void* member);
  static bool ReadRepeated(CodedInputStream& in, const FieldTableRow& row, uint32_t tag,
                           void* member);
  static bool ReadMessage(CodedInputStream& in, MessageLite& message);
  static size_t FieldSize(const FieldTableRow& row, const void* member);
  static void WriteField(const FieldTableRow& row, const void* member, CodedOutputStream& out);
  static void ClearField(const FieldTableRow& row, void* member);
};

bool MessageTableRuntime::Merge(CodedInputStream& in, MessageLite& message) {
  const std::span<const FieldTableRow> rows = message.GetFieldTable();
  for (;;) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) return true;  // end of input, of a nested length, or a zero tag
    const uint32_t number = Wire::GetTagFieldNumber(tag);
    const uint32_t wire_type = Wire::GetTagWireType(tag);

    size_t index = 0;
    while (index < rows.size() && rows[index].number != number) ++index;
    if (index == rows.size()) {
      if (wire_type == Wire::WIRETYPE_END_GROUP) return true;
      if (!Wire::SkipField(&in, tag)) return false;
      continue;
    }

    const FieldTableRow& row = rows[index];
    void* member = row.member(&message);
    if (row.repeated()) {
      if (!ReadRepeated(in, row, tag, member)) return false;
    } else if (wire_type == WireTypeOf(row.field_type())) {
      if (!ReadSingular(in, row, member)) return false;
      message.SetHasBitAt(index);
    } else {
      // A singular field in a foreign encoding is not this field: dropped as unknown.
      if (!Wire::SkipField(&in, tag)) return false;
    }
  }
}

bool MessageTableRuntime::ReadSingular(CodedInputStream& in, const FieldTableRow& row,
                                       void* member) {
  switch (row.field_type()) {
    case kString:
    case kBytes:
      return Wire::ReadBytes(&in, static_cast<std::string*>(member));
    case kMessage:
      return ReadMessage(in, *static_cast<MessageLite*>(member));
    default:
      return VisitScalar(row.field_type(), [&]<typename S>(S) {
        return Wire::ReadPrimitive<typename S::CType, S::kDeclared>(
            &in, static_cast<typename S::CType*>(member));
      });
  }
}

bool MessageTableRuntime::ReadRepeated(CodedInputStream& in, const FieldTableRow& row, uint32_t tag,
                                       void* member) {
  const FieldType type = row.field_type();
  const uint32_t wire_type = Wire::GetTagWireType(tag);
  if (IsLengthDelimited(type)) {
    // Elements in another encoding are not elements of this field: dropped as unknown.
    if (wire_type != Wire::WIRETYPE_LENGTH_DELIMITED) return Wire::SkipField(&in, tag);
    if (type == kMessage) return ReadMessage(in, *row.messages->add(member));
    return Wire::ReadBytes(&in, static_cast<RepeatedPtrField<std::string>*>(member)->Add());
  }

  return VisitScalar(type, [&]<typename S>(S) {
    using CType = typename S::CType;
    auto& values = *static_cast<RepeatedField<CType>*>(member);
    CType value{};
    if (wire_type == S::kWireType) {
      if (!Wire::ReadPrimitive<CType, S::kDeclared>(&in, &value)) return false;
      values.Add(value);
      return true;
    }
    if (wire_type != Wire::WIRETYPE_LENGTH_DELIMITED) return Wire::SkipField(&in, tag);
    // A packed run: values back to back up to the run's length.
    uint32_t length = 0;
    if (!ReadLength(in, &length)) return false;
    const CodedInputStream::Limit limit = in.PushLimit(static_cast<int>(length));
    while (in.BytesUntilLimit() > 0) {
      if (!Wire::ReadPrimitive<CType, S::kDeclared>(&in, &value)) return false;
      values.Add(value);
    }
    in.PopLimit(limit);
    return true;
  });
}

bool MessageTableRuntime::ReadMessage(CodedInputStream& in, MessageLite& message) {
  uint32_t length = 0;
  if (!ReadLength(in, &length)) return false;
  if (!in.IncrementRecursionDepth()) return false;
  const CodedInputStream::Limit limit = in.PushLimit(static_cast<int>(length));
  // The nested merge must stop at its own end, not at a zero tag or an end-group tag inside it.
  const bool whole = Merge(in, message) && in.ConsumedEntireMessage();
  in.PopLimit(limit);
  in.DecrementRecursionDepth();
  return whole;
}

size_t MessageTableRuntime::ByteSize(const MessageLite& message) {
  const std::span<const FieldTableRow> rows = message.GetFieldTable();
  size_t total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].repeated() && !message.HasBitAt(i)) continue;
    total += FieldSize(rows[i], MemberOf(rows[i], message));
  }
  message.cached_size_ = static_cast<uint32_t>(total);
  return total;
}

size_t MessageTableRuntime::FieldSize(const FieldTableRow& row, const void* member) {
  const size_t tag_size = TagSize(row.number);
  const FieldType type = row.field_type();
  if (!row.repeated()) {
    switch (type) {
      case kString:
      case kBytes:
        return tag_size + Wire::StringSize(*static_cast<const std::string*>(member));
      case kMessage:
        return tag_size +
               Wire::LengthDelimitedSize(ByteSize(*static_cast<const MessageLite*>(member)));
      default:
        return VisitScalar(type, [&]<typename S>(S) {
          return tag_size + ValueSize<S>(*static_cast<const typename S::CType*>(member));
        });
    }
  }

  size_t total = 0;
  switch (type) {
    case kString:
    case kBytes:
      for (const std::string& s : *static_cast<const RepeatedPtrField<std::string>*>(member)) {
        total += tag_size + Wire::StringSize(s);
      }
      return total;
    case kMessage: {
      void* field = const_cast<void*>(member);
      const int count = row.messages->size(field);
      for (int i = 0; i < count; ++i) {
        total += tag_size + Wire::LengthDelimitedSize(ByteSize(*row.messages->element(field, i)));
      }
      return total;
    }
    default:
      return VisitScalar(type, [&]<typename S>(S) {
        for (auto value : *static_cast<const RepeatedField<typename S::CType>*>(member)) {
          total += tag_size + ValueSize<S>(value);
        }
        return total;
      });
  }
}

void MessageTableRuntime::Write(const MessageLite& message, CodedOutputStream& out) {
  const std::span<const FieldTableRow> rows = message.GetFieldTable();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].repeated() && !message.HasBitAt(i)) continue;
    WriteField(rows[i], MemberOf(rows[i], message), out);
  }
}

void MessageTableRuntime::WriteField(const FieldTableRow& row, const void* member,
                                     CodedOutputStream& out) {
  const int number = static_cast<int>(row.number);
  const FieldType type = row.field_type();
  const Wire::WireType wire_type = WireTypeOf(type);
  auto write_message = [&](const MessageLite& sub) {
    Wire::WriteTag(number, wire_type, &out);
    out.WriteVarint32(sub.GetCachedSize());
    Write(sub, out);
  };
  auto write_string = [&](const std::string& s) {
    Wire::WriteTag(number, wire_type, &out);
    out.WriteVarint32(static_cast<uint32_t>(s.size()));
    out.WriteString(s);
  };

  if (!row.repeated()) {
    switch (type) {
      case kString:
      case kBytes:
        return write_string(*static_cast<const std::string*>(member));
      case kMessage:
        return write_message(*static_cast<const MessageLite*>(member));
      default:
        return VisitScalar(type, [&]<typename S>(S) {
          Wire::WriteTag(number, wire_type, &out);
          WriteValue<S>(*static_cast<const typename S::CType*>(member), out);
        });
    }
  }

  switch (type) {
    case kString:
    case kBytes:
      for (const std::string& s : *static_cast<const RepeatedPtrField<std::string>*>(member)) {
        write_string(s);
      }
      return;
    case kMessage: {
      void* field = const_cast<void*>(member);
      const int count = row.messages->size(field);
      for (int i = 0; i < count; ++i) write_message(*row.messages->element(field, i));
      return;
    }
    default:
      return VisitScalar(type, [&]<typename S>(S) {
        for (auto value : *static_cast<const RepeatedField<typename S::CType>*>(member)) {
          Wire::WriteTag(number, wire_type, &out);
          WriteValue<S>(value, out);
        }
      });
  }
}

void MessageTableRuntime::Clear(MessageLite& message) {
  for (const FieldTableRow& row : message.GetFieldTable()) ClearField(row, row.member(&message));
  message.has_bits_.fill(0);
}

void MessageTableRuntime::ClearField(const FieldTableRow& row, void* member) {
  const FieldType type = row.field_type();
  if (!row.repeated()) {
    switch (type) {
      case kString:
      case kBytes:
        return static_cast<std::string*>(member)->clear();
      case kMessage:
        return Clear(*static_cast<MessageLite*>(member));
      default:
        return VisitScalar(type, [&]<typename S>(S) {
          *static_cast<typename S::CType*>(member) = typename S::CType{};
        });
    }
  }
  switch (type) {
    case kString:
    case kBytes:
      return static_cast<RepeatedPtrField<std::string>*>(member)->Clear();
    case kMessage:
      return row.messages->clear(member);
    default:
      return VisitScalar(type, [&]<typename S>(S) {
        static_cast<RepeatedField<typename S::CType>*>(member)->Clear();
      });
  }
}

std::string MessageLite::InitializationErrorString() const {
  return "(cannot determine missing fields for lite message)";
}

bool MessageLite::ParseFromArray(std::span<const uint8_t> bytes) {
  ClearByTable();
  if (bytes.size() > kMaxInputBytes) return false;
  CodedInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  in.SetRecursionLimit(kMaxNestingDepth);
  if (!MessageTableRuntime::Merge(in, *this)) return false;
  if (!IsInitialized()) {
    GOOGLE_LOG(ERROR) << "Can't parse message of type \"" << GetTypeName()
                      << "\" because it is missing required fields: "
                      << InitializationErrorString();
    return false;
  }
  // A zero tag or an end-group tag ends the merge early; only the true end of the input counts.
  return in.ConsumedEntireMessage();
}

bool MessageLite::ParseFromString(std::string_view bytes) {
  return ParseFromArray({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

size_t MessageLite::ByteSizeByTable() const { return MessageTableRuntime::ByteSize(*this); }

bool MessageLite::SerializeWithCachedSizesToArray(uint8_t* target) const {
  const int size = static_cast<int>(cached_size_);
  bool consistent = false;
  {
    ArrayOutputStream stream(target, size);
    CodedOutputStream out(&stream);
    MessageTableRuntime::Write(*this, out);
    out.Trim();
    consistent = !out.HadError() && out.ByteCount() == size;
  }
  if (!consistent) {
    GOOGLE_LOG(ERROR) << "Protocol message was modified concurrently during serialization.";
  }
  return consistent;
}

bool MessageLite::SerializeToArray(std::span<uint8_t> buffer) const {
  const size_t size = ByteSizeByTable();
  if (size > buffer.size() || size > INT_MAX) return false;
  return SerializeWithCachedSizesToArray(buffer.data());
}

bool MessageLite::SerializeToString(std::string* out) const {
  out->clear();
  const size_t size = ByteSizeByTable();
  if (size > INT_MAX) return false;
  out->resize(size);
  if (!SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(out->data()))) {
    out->clear();
    return false;
  }
  return true;
}

void MessageLite::ClearByTable() { MessageTableRuntime::Clear(*this); }

bool MessageLite::HasField(uint32_t number) const {
  const std::span<const FieldTableRow> rows = GetFieldTable();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].number == number) return HasBitAt(i);
  }
  return false;
}

void MessageLite::SetHasBit(uint32_t number) {
  const std::span<const FieldTableRow> rows = GetFieldTable();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].number == number) return SetHasBitAt(i);
  }
}
