#include "platform/message/message_lite.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/message/field_table.h"
#include "support/hex.h"
#include "support/test_messages.h"

namespace {

using testhex::Bytes;
using testhex::Hex;
using vztest::AllTypes;
using vztest::Leaf;

// A number and a byte run, the message of the smallest wire examples.
struct Pair final : MessageLite {
  uint32_t id = 0;
  std::string data;

  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "vztest.Pair"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<Pair>(); }
};
constexpr auto kPairFields = FieldTable({
    Field<&Pair::id>(1, kUInt32),
    Field<&Pair::data>(2, kBytes),
});
std::span<const FieldTableRow> Pair::GetFieldTable() const { return kPairFields; }

// A message whose field 1 is required.
struct Keyed final : MessageLite {
  uint32_t key = 0;
  Leaf leaf;

  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "vztest.Keyed"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<Keyed>(); }
  bool IsInitialized() const override { return HasField(1); }
};
constexpr auto kKeyedFields = FieldTable({
    Field<&Keyed::key>(1, kUInt32),
    Field<&Keyed::leaf>(2, kMessage),
});
std::span<const FieldTableRow> Keyed::GetFieldTable() const { return kKeyedFields; }

std::string Serialized(const MessageLite& message) {
  std::string out;
  EXPECT_TRUE(message.SerializeToString(&out));
  EXPECT_EQ(message.ByteSizeByTable(), out.size());
  return out;
}

// The tag and length of a children element around `content`.
std::string AsChild(const std::string& content) {
  std::string out = Bytes("c2 02");
  for (size_t n = content.size();; n >>= 7) {
    out.push_back(static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
    if (n < 0x80) break;
  }
  return out + content;
}

TEST(MessageLiteTest, WritesExactlyTheFieldsWhoseHasBitIsSet) {
  struct Case {
    const char* name;
    std::function<void(Pair&)> fill;
    const char* hex;
  };
  const Case cases[] = {
      {"nothing present, values set", [](Pair& m) { m.id = 5, m.data = "ab"; }, ""},
      {"both present",
       [](Pair& m) {
         m.id = 5, m.data = "ab";
         m.SetHasBit(1), m.SetHasBit(2);
       },
       "08 05 12 02 61 62"},
      {"only the bytes",
       [](Pair& m) {
         m.id = 5, m.data = "ab";
         m.SetHasBit(2);
       },
       "12 02 61 62"},
      {"a present zero", [](Pair& m) { m.SetHasBit(1); }, "08 00"},
      {"a present empty run", [](Pair& m) { m.SetHasBit(2); }, "12 00"},
      {"unknown number marks nothing", [](Pair& m) { m.SetHasBit(3); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair message;
    c.fill(message);
    EXPECT_EQ(Hex(Serialized(message)), c.hex);
  }

  AllTypes negative;
  negative.f_int32 = -1;
  negative.SetHasBit(5);
  EXPECT_EQ(Hex(Serialized(negative)), "28 ff ff ff ff ff ff ff ff ff 01");
}

TEST(MessageLiteTest, EmptyInputParsesToAnEmptyMessage) {
  AllTypes message;
  message.f_uint32 = 3;
  message.SetHasBit(13);
  EXPECT_TRUE(message.ParseFromString(""));
  EXPECT_FALSE(message.HasField(13));
  EXPECT_EQ(message.f_uint32, 0u);
  EXPECT_EQ(Serialized(message), "");
}

TEST(MessageLiteTest, DropsFieldsThatTheTableDoesNotList) {
  // Field 13 (uint32 3) and field 9 (string "x") between unknown fields 50 to 55 of every wire
  // type, a group with a nested unknown varint among them.
  const std::string input = Bytes(
      "90 03 96 01  68 03  99 03 01 02 03 04 05 06 07 08  a2 03 02 aa bb  4a 01 78"
      "ab 03 b0 03 01 ac 03  bd 03 01 02 03 04");
  AllTypes message;
  ASSERT_TRUE(message.ParseFromString(input));
  EXPECT_EQ(message.f_uint32, 3u);
  EXPECT_EQ(message.f_string, "x");
  EXPECT_EQ(Hex(Serialized(message)), "4a 01 78 68 03");
}

TEST(MessageLiteTest, FieldsInAForeignEncodingAreDroppedAsUnknown) {
  struct Case {
    const char* name;
    const char* hex;
    uint32_t number;
  };
  const Case cases[] = {
      {"uint32 sent length-delimited", "6a 02 01 02", 13},
      {"uint32 sent as fixed32", "6d 01 02 03 04", 13},
      {"string sent as a varint", "48 05", 9},
      {"message sent as a varint", "58 05", 11},
      {"double sent as fixed32", "0d 00 00 80 3f", 1},
      {"enum sent as fixed64", "71 01 00 00 00 00 00 00 00", 14},
      {"bool sent as a group", "43 08 01 44", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllTypes message;
    // The field that follows in its own encoding is still read.
    ASSERT_TRUE(message.ParseFromString(Bytes(c.hex) + Bytes("28 07")));
    EXPECT_FALSE(message.HasField(c.number));
    EXPECT_EQ(Hex(Serialized(message)), "28 07");
  }

  // Repeated fields: strings and messages need a length, numbers their own encoding or a run.
  AllTypes message;
  ASSERT_TRUE(message.ParseFromString(Bytes("f8 01 05  e8 01 01  dd 01 01 00 00 00  ea 01 00")));
  EXPECT_EQ(message.r_message.size(), 0);
  EXPECT_EQ(message.r_string.size(), 1);
  EXPECT_EQ(message.r_fixed32.size(), 1);
  EXPECT_EQ(Hex(Serialized(message)), "dd 01 01 00 00 00 ea 01 00");
}

TEST(MessageLiteTest, RepeatedNumbersReadPackedOrNotAndAreWrittenOneTagEach) {
  AllTypes message;
  // uint32: 1, a packed run of 2 and 128, then 5. fixed32: a packed run of two. bool: packed.
  // enum: one value and a packed run with a negative value.
  ASSERT_TRUE(message.ParseFromString(
      Bytes("88 02 01  8a 02 03 02 80 01  88 02 05  da 01 08 01 00 00 00 02 00 00 00"
            "e2 01 02 00 01  90 02 02  92 02 0a fd ff ff ff ff ff ff ff ff 01")));
  EXPECT_EQ(std::vector<uint32_t>(message.r_uint32.begin(), message.r_uint32.end()),
            (std::vector<uint32_t>{1, 2, 128, 5}));
  EXPECT_EQ(std::vector<uint32_t>(message.r_fixed32.begin(), message.r_fixed32.end()),
            (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(std::vector<bool>(message.r_bool.begin(), message.r_bool.end()),
            (std::vector<bool>{false, true}));
  EXPECT_EQ(std::vector<int32_t>(message.r_enum.begin(), message.r_enum.end()),
            (std::vector<int32_t>{2, -3}));
  EXPECT_EQ(Hex(Serialized(message)),
            "dd 01 01 00 00 00 dd 01 02 00 00 00 e0 01 00 e0 01 01 "
            "88 02 01 88 02 02 88 02 80 01 88 02 05 "
            "90 02 02 90 02 fd ff ff ff ff ff ff ff ff 01");
}

TEST(MessageLiteTest, RejectsMalformedInput) {
  const struct {
    const char* name;
    const char* hex;
  } cases[] = {
      {"input ends inside a varint", "68 80"},
      {"input ends inside a fixed32", "3d 01 02"},
      {"input ends inside a string", "4a 05 61 62"},
      {"a sub-message longer than the input", "5a 05 08 01"},
      {"a packed run longer than the input", "8a 02 03 01"},
      {"a packed fixed32 run cut inside a value", "da 01 03 01 02 03"},
      {"a varint of eleven bytes", "68 ff ff ff ff ff ff ff ff ff ff 01"},
      {"a length beyond the input limit", "4a ff ff ff ff 0f"},
      {"a zero tag inside the data", "68 01 00 68 02"},
      {"an end-group tag at the top", "68 01 94 03"},
      {"an end-group tag inside a sub-message", "5a 01 1c"},
      {"a zero tag inside a sub-message", "5a 02 00 00"},
      {"wire type 6", "6e"},
      {"an unknown group that never ends", "ab 03 b0 03 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AllTypes message;
    EXPECT_FALSE(message.ParseFromString(Bytes(c.hex)));
  }
}

TEST(MessageLiteTest, NestingIsLimitedToOneHundredLevels) {
  std::string hundred;
  for (int depth = 0; depth < 100; ++depth) hundred = AsChild(hundred);

  AllTypes message;
  ASSERT_TRUE(message.ParseFromString(hundred));
  int depth = 0;
  for (const AllTypes* m = &message; m->children.size() == 1; m = &m->children[0]) ++depth;
  EXPECT_EQ(depth, 100);
  EXPECT_EQ(Serialized(message), hundred);

  EXPECT_FALSE(message.ParseFromString(AsChild(hundred)));
}

TEST(MessageLiteTest, ParsingAgainLeavesOnlyTheNewFieldsAndReusesStorage) {
  AllTypes message;
  // f_uint32 3, f_string "abc", f_message {value 1}, two r_message elements, r_string "x".
  ASSERT_TRUE(message.ParseFromString(
      Bytes("68 03 4a 03 61 62 63 5a 02 08 01 fa 01 02 08 01 fa 01 00 ea 01 01 78")));
  ASSERT_EQ(message.r_message.size(), 2);
  const Leaf* first_element = &message.r_message[0];

  // f_bool true, one r_message element {label "y"}.
  ASSERT_TRUE(message.ParseFromString(Bytes("40 01 fa 01 03 12 01 79")));
  EXPECT_TRUE(message.HasField(8));
  EXPECT_FALSE(message.HasField(13));
  EXPECT_FALSE(message.HasField(9));
  EXPECT_FALSE(message.HasField(11));
  EXPECT_EQ(message.f_uint32, 0u);
  EXPECT_EQ(message.f_string, "");
  EXPECT_EQ(message.f_message.value, 0);
  EXPECT_FALSE(message.f_message.HasField(1));
  EXPECT_EQ(message.r_string.size(), 0);
  ASSERT_EQ(message.r_message.size(), 1);
  EXPECT_EQ(&message.r_message[0], first_element);
  EXPECT_EQ(message.r_message[0].value, 0);
  EXPECT_FALSE(message.r_message[0].HasField(1));
  EXPECT_EQ(message.r_message[0].label, "y");
  EXPECT_EQ(message.r_message.allocated(), 2);
  EXPECT_EQ(Hex(Serialized(message)), "40 01 fa 01 03 12 01 79");
}

TEST(MessageLiteTest, ClearResetsEveryFieldRecursively) {
  AllTypes message;
  ASSERT_TRUE(message.ParseFromString(Bytes(
      "09 00 00 00 00 00 00 f0 3f 40 01 4a 01 61 5a 04 08 05 12 00 88 02 01 c2 02 02 68 01")));
  message.ClearByTable();
  EXPECT_EQ(message.ByteSizeByTable(), 0u);
  EXPECT_EQ(message.f_double, 0.0);
  EXPECT_FALSE(message.f_bool);
  EXPECT_EQ(message.f_string, "");
  EXPECT_EQ(message.f_message.value, 0);
  EXPECT_FALSE(message.f_message.HasField(2));
  EXPECT_EQ(message.r_uint32.size(), 0);
  EXPECT_EQ(message.children.size(), 0);
  EXPECT_EQ(message.children.allocated(), 1);
}

TEST(MessageLiteTest, MissingRequiredFieldFailsTheParse) {
  Keyed message;
  EXPECT_FALSE(message.ParseFromString(Bytes("12 02 08 01")));
  EXPECT_TRUE(message.ParseFromString(Bytes("08 09 12 02 08 01")));
  EXPECT_EQ(message.key, 9u);
  EXPECT_EQ(message.leaf.value, 1);
  EXPECT_EQ(message.InitializationErrorString(),
            "(cannot determine missing fields for lite message)");
}

TEST(MessageLiteTest, SerializeToArrayNeedsRoomForTheWholeMessage) {
  Pair message;
  message.id = 300;
  message.data = "abc";
  message.SetHasBit(1);
  message.SetHasBit(2);
  std::vector<uint8_t> buffer(message.ByteSizeByTable() + 1, 0xEE);
  ASSERT_EQ(buffer.size(), 9u);

  EXPECT_FALSE(message.SerializeToArray({buffer.data(), 7}));
  ASSERT_TRUE(message.SerializeToArray({buffer.data(), 8}));
  EXPECT_EQ(Hex(buffer), "08 ac 02 12 03 61 62 63 ee");

  const Pair empty;
  EXPECT_TRUE(empty.SerializeToArray({}));
}

TEST(MessageLiteTest, AMessageChangedAfterSizingIsNotWritten) {
  AllTypes message;
  message.r_uint32.Add(1);
  std::vector<uint8_t> buffer(16);
  ASSERT_EQ(message.ByteSizeByTable(), 3u);
  EXPECT_TRUE(message.SerializeWithCachedSizesToArray(buffer.data()));

  message.r_uint32.Add(2);
  EXPECT_FALSE(message.SerializeWithCachedSizesToArray(buffer.data()));
  message.r_uint32.Clear();
  EXPECT_FALSE(message.SerializeWithCachedSizesToArray(buffer.data()));
}

TEST(MessageLiteTest, InputIsLimitedTo64MiB) {
  constexpr size_t kLimit = size_t{64} << 20;
  // One bytes field filling the input: tag, a four-byte length, the bytes.
  auto input = [](size_t total) {
    const size_t length = total - 5;
    std::string bytes = Bytes("62");
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<char>(((length >> (7 * i)) & 0x7F) | (i < 3 ? 0x80 : 0)));
    }
    return bytes + std::string(length, 'x');
  };
  AllTypes message;
  EXPECT_TRUE(message.ParseFromString(input(kLimit)));
  EXPECT_EQ(message.f_bytes.size(), kLimit - 5);
  EXPECT_FALSE(message.ParseFromString(input(kLimit + 1)));
}

TEST(MessageLiteTest, CopiesAreDeep) {
  AllTypes original;
  ASSERT_TRUE(original.ParseFromString(Bytes("68 03 fa 01 02 08 01 c2 02 02 68 04")));
  AllTypes copy = original;
  original.r_message[0].value = 9;
  original.children[0].f_uint32 = 9;
  original.f_uint32 = 9;
  EXPECT_EQ(Hex(Serialized(copy)), "68 03 fa 01 02 08 01 c2 02 02 68 04");
  EXPECT_EQ(copy.New()->GetTypeName(), "vztest.AllTypes");
}

}  // namespace
