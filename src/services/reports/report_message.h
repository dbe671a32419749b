// What the report messages share on top of the table-driven message runtime: the type name and
// New() of each class, field rows computed for runs of same-typed fields held in one array (the
// node times of a path, the buckets of a histogram), joining row lists into one table, and
// assigning a field together with its has-bit.
//
// The report messages are filled by one thread and then serialised; like every message they
// are not thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/message/field_table.h"
#include "platform/message/message_lite.h"

namespace nsvyra::av {

// The base of a report message class: Derived names itself with `kTypeName`.
template <class Derived>
class ReportMessage : public MessageLite {
 public:
  std::string_view GetTypeName() const final { return Derived::kTypeName; }
  std::unique_ptr<MessageLite> New() const final { return std::make_unique<Derived>(); }
};

namespace report_message_detail {

template <auto Array, size_t Index>
void* LocateElement(MessageLite* message) {
  using Traits = field_table_detail::MemberPointer<decltype(Array)>;
  return &(static_cast<typename Traits::Class*>(message)->*Array)[Index];
}

template <auto Array, size_t... Index>
consteval auto ElementRows(uint32_t first, FieldType type, std::index_sequence<Index...>) {
  using Traits = field_table_detail::MemberPointer<decltype(Array)>;
  using Element = typename Traits::Member::value_type;
  if (!field_table_detail::Holds<Element>(type)) throw "the array does not hold this field type";
  return std::array<FieldTableRow, sizeof...(Index)>{FieldTableRow{
      first + static_cast<uint32_t>(Index), type, &LocateElement<Array, Index>, nullptr}...};
}

}  // namespace report_message_detail

// One singular field per element of a std::array member, numbered from `first` on.
template <auto Array>
consteval auto ElementRows(uint32_t first, FieldType type) {
  using Traits = field_table_detail::MemberPointer<decltype(Array)>;
  constexpr size_t kCount = std::tuple_size_v<typename Traits::Member>;
  return report_message_detail::ElementRows<Array>(first, type, std::make_index_sequence<kCount>());
}

// The rows of several lists, in order; the field numbers must keep ascending.
template <size_t... N>
consteval auto JoinRows(const std::array<FieldTableRow, N>&... lists) {
  std::array<FieldTableRow, (N + ...)> table{};
  size_t at = 0;
  auto append = [&](const auto& list) {
    for (const FieldTableRow& row : list) {
      if (at > 0 && row.number <= table[at - 1].number) {
        throw "rows go in ascending field-number order";
      }
      table[at++] = row;
    }
  };
  (append(lists), ...);
  if (at > kMaxFieldRows) throw "a table has at most 128 rows";
  return table;
}

// Assigns a singular field and marks it present.
template <class T, class V>
void SetField(MessageLite& message, uint32_t number, T& field, V value) {
  field = static_cast<T>(value);
  message.SetHasBit(number);
}

}  // namespace nsvyra::av
