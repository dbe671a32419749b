#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pack/bi_array.h"
#include "platform/pack/bi_bundler.h"
#include "platform/pack/bi_serialize.h"

namespace {

using Bytes = std::vector<uint8_t>;

AVScopePtr<bi_bundler_impl> NewBundle() {
  AVScopePtr<bi_bundler_impl> bundle;
  EXPECT_TRUE(bi_create_bundler(&bundle));
  return bundle;
}

AVScopePtr<bi_array_impl> NewArray() {
  AVScopePtr<bi_array_impl> array;
  EXPECT_TRUE(bi_create_array(&array));
  return array;
}

template <class Container>
Bytes Form(const Container& container) {
  Bytes form;
  EXPECT_TRUE(container.Serialize(&form));
  return form;
}

// A record kind of the layers above: an object that a container holds by reference.
class MemberRecord : public bi_object {
 public:
  bool IsKindOf(const char* name) const override {
    return std::string_view(name) == "member" || bi_object::IsKindOf(name);
  }
};

uint32_t RefCount(bi_object* object) {
  const uint32_t count = object->AddRef() - 1;
  object->Release();
  return count;
}

TEST(BinaryForm, TheByteVectorsHold) {
  auto bundle = NewBundle();
  ASSERT_TRUE(bundle->Put<int16_t>("k", 258));
  EXPECT_EQ(Form(*bundle),
            (Bytes{0x01, 0x00, 0x42, 0x48, 0x01, 0x00, 0x00, 0x00, 0x6B, 0,    0,    0,    0,
                   0,    0,    0,    0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x01}));
  EXPECT_EQ(Form(*NewArray()), (Bytes{0x01, 0x00, 0x41, 0x48, 0x00, 0x00, 0x00, 0x00}));
}

TEST(BinaryForm, NestedContainersCarryTheirOwnFormAndSize) {
  auto bundle = NewBundle();
  auto list = bundle->CreateArray("list");
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->Insert<uint8_t>(bi_array_impl::kAtEnd, 0xAA));
  const Bytes form = Form(*bundle);
  const Bytes expected = {0x01, 0x00, 0x42, 0x48, 1, 0, 0, 0,         // bundle magic, one entry
                          'l',  'i',  's',  't',  0, 0, 0, 0,         // key
                          14,   0,    0,    0,                        // type: array
                          17,   0,    0,    0,                        // its form is 17 bytes
                          0x01, 0x00, 0x41, 0x48, 1, 0, 0, 0,         // array magic, one element
                          3,    0,    0,    0,    1, 0, 0, 0, 0xAA};  // type 3, length 1, the byte
  EXPECT_EQ(form, expected);
  // An object reference is written as a bare header.
  auto objects = NewArray();
  auto member = MakeRef<MemberRecord>();
  objects->InsertObject(bi_array_impl::kAtEnd, member.get());
  EXPECT_EQ(Form(*objects), (Bytes{0x01, 0x00, 0x41, 0x48, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BinaryForm, EveryKindSurvivesTheRoundTrip) {
  auto bundle = NewBundle();
  const uint8_t run[] = {0, 1, 2, 0xFF};
  auto member = MakeRef<MemberRecord>();
  ASSERT_TRUE(bundle->Put<int8_t>("i8", -2));
  ASSERT_TRUE(bundle->Put<uint8_t>("u8", 200));
  ASSERT_TRUE(bundle->Put<bool>("flag", true));
  ASSERT_TRUE(bundle->Put<int16_t>("i16", -300));
  ASSERT_TRUE(bundle->Put<uint16_t>("u16", 60000));
  ASSERT_TRUE(bundle->Put<int32_t>("i32", -70000));
  ASSERT_TRUE(bundle->Put<uint32_t>("u32", 4000000000u));
  ASSERT_TRUE(bundle->Put<int64_t>("i64", -5000000000LL));
  ASSERT_TRUE(bundle->Put<uint64_t>("uin12345", 0x8877665544332211ULL));
  ASSERT_TRUE(bundle->PutText("name", "Ann"));
  ASSERT_TRUE(bundle->PutText("empty", ""));
  ASSERT_TRUE(bundle->PutBytes("run", run));
  ASSERT_TRUE(bundle->PutObject("who", member.get()));
  auto users = bundle->CreateArray("users");
  users->Insert<uint64_t>(bi_array_impl::kAtEnd, 10001);
  users->CreateBundle(bi_array_impl::kAtEnd)->PutText("room", "r1");
  const Bytes form = Form(*bundle);

  auto copy = NewBundle();
  ASSERT_TRUE(copy->Deserialize(form));
  EXPECT_EQ(Form(*copy), form);
  int8_t i8 = 0;
  uint8_t u8 = 0;
  bool flag = false;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t uin = 0;
  EXPECT_TRUE(copy->Get("i8", &i8) && i8 == -2);
  EXPECT_TRUE(copy->Get("u8", &u8) && u8 == 200);
  EXPECT_TRUE(copy->Get("flag", &flag) && flag);
  EXPECT_TRUE(copy->Get("i16", &i16) && i16 == -300);
  EXPECT_TRUE(copy->Get("u16", &u16) && u16 == 60000);
  EXPECT_TRUE(copy->Get("i32", &i32) && i32 == -70000);
  EXPECT_TRUE(copy->Get("u32", &u32) && u32 == 4000000000u);
  EXPECT_TRUE(copy->Get("i64", &i64) && i64 == -5000000000LL);
  EXPECT_TRUE(copy->Get("uin12345", &uin) && uin == 0x8877665544332211ULL);
  std::string_view text;
  EXPECT_TRUE(copy->GetText("name", &text) && text == "Ann");
  EXPECT_EQ(text.data()[3], '\0');
  EXPECT_TRUE(copy->GetText("empty", &text) && text.empty());
  tag_bi_buf bytes;
  EXPECT_TRUE(copy->GetBytes("run", &bytes));
  EXPECT_EQ(Bytes(bytes.bytes().begin(), bytes.bytes().end()), Bytes(run, run + 4));
  // The reference comes back as an entry without an object.
  AVScopePtr<bi_object> who = member;
  BiType type = BiType::kNone;
  EXPECT_TRUE(copy->GetObject("who", &who));
  EXPECT_FALSE(who);
  EXPECT_TRUE(copy->GetType("who", &type));
  EXPECT_EQ(type, BiType::kObject);
  AVScopePtr<bi_array_impl> list;
  ASSERT_TRUE(copy->GetArray("users", &list));
  ASSERT_EQ(list->GetCount(), 2);
  AVScopePtr<bi_bundler_impl> inner;
  ASSERT_TRUE(list->GetBundle(1, &inner));
  EXPECT_TRUE(inner->GetText("room", &text) && text == "r1");
}

TEST(Bundle, KeysHoldAtMostEightBytes) {
  auto bundle = NewBundle();
  uint32_t value = 0;
  BiType type;
  EXPECT_TRUE(bundle->Put<uint32_t>("eightchr", 8));
  EXPECT_TRUE(bundle->Get("eightchr", &value));
  EXPECT_EQ(value, 8u);
  const char* refused[] = {"ninechars", nullptr};
  for (const char* key : refused) {
    EXPECT_FALSE(bundle->Put<uint32_t>(key, 9));
    EXPECT_FALSE(bundle->PutText(key, "x"));
    EXPECT_FALSE(bundle->CreateArray(key));
    EXPECT_FALSE(bundle->Get(key, &value));
    EXPECT_FALSE(bundle->GetType(key, &type));
    EXPECT_FALSE(bundle->Remove(key, BiType::kUInt32));
  }
  EXPECT_EQ(bundle->count(), 1);
  BiEntryInfo info;
  ASSERT_TRUE(bundle->GetEntry(0, &info));
  EXPECT_EQ(std::string(info.key, 16), std::string("eightchr\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(info.type, BiType::kUInt32);
  EXPECT_EQ(info.length, 4u);
  EXPECT_FALSE(bundle->GetEntry(1, &info));
  EXPECT_FALSE(bundle->GetEntry(-1, &info));
}

TEST(Bundle, AKeyKeepsItsTypeAndItsPlace) {
  auto bundle = NewBundle();
  ASSERT_TRUE(bundle->Put<int32_t>("a", 1));
  ASSERT_TRUE(bundle->Put<int32_t>("b", 2));
  EXPECT_FALSE(bundle->Put<uint32_t>("a", 3));  // same width, another kind
  uint32_t unsigned_value = 0;
  EXPECT_FALSE(bundle->Get("a", &unsigned_value));
  EXPECT_TRUE(bundle->Put<int32_t>("a", 4));
  int32_t value = 0;
  EXPECT_TRUE(bundle->Get("a", &value));
  EXPECT_EQ(value, 4);
  BiEntryInfo first;
  ASSERT_TRUE(bundle->GetEntry(0, &first));
  EXPECT_STREQ(first.key, "a");
  EXPECT_EQ(bundle->count(), 2);

  EXPECT_FALSE(bundle->Remove("a", BiType::kUInt32));
  EXPECT_TRUE(bundle->Remove("a", BiType::kInt32));
  ASSERT_TRUE(bundle->GetEntry(0, &first));
  EXPECT_STREQ(first.key, "b");
  EXPECT_FALSE(bundle->Remove("a", BiType::kInt32));
}

TEST(Bundle, HoldsOneReferenceOnEachObject) {
  auto member = MakeRef<MemberRecord>();
  auto bundle = NewBundle();
  ASSERT_TRUE(bundle->PutObject("m", member.get()));
  ASSERT_TRUE(bundle->PutObject("n", member.get()));
  EXPECT_EQ(RefCount(member.get()), 3u);
  {
    AVScopePtr<bi_object> got;
    ASSERT_TRUE(bundle->GetObject("m", &got));
    EXPECT_EQ(got.get(), member.get());
    EXPECT_TRUE(got->IsKindOf("member"));
    EXPECT_EQ(RefCount(member.get()), 4u);
  }
  ASSERT_TRUE(bundle->PutObject("m", nullptr));  // replaced: the old reference goes
  EXPECT_EQ(RefCount(member.get()), 2u);
  bundle->Clear();
  EXPECT_EQ(RefCount(member.get()), 1u);
  EXPECT_EQ(bundle->count(), 0);

  auto nested = bundle->CreateBundle("sub");
  ASSERT_TRUE(nested);
  EXPECT_EQ(RefCount(nested.get()), 2u);
  EXPECT_FALSE(bundle->PutBundle("none", nullptr));
}

TEST(Array, InsertsByPositionAndRefusesEmptyValues) {
  auto array = NewArray();
  for (uint32_t v : {10u, 20u, 30u}) ASSERT_TRUE(array->Insert<uint32_t>(bi_array_impl::kAtEnd, v));
  EXPECT_TRUE(array->Insert<uint32_t>(100, 40));  // beyond the count: appended as element 3
  EXPECT_TRUE(array->Insert<uint32_t>(0, 5));
  EXPECT_FALSE(array->Insert<uint32_t>(-2, 1));
  std::vector<uint32_t> values;
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    uint32_t v = 0;
    ASSERT_TRUE(array->Get(i, &v));
    values.push_back(v);
  }
  EXPECT_EQ(values, (std::vector<uint32_t>{5, 10, 20, 30, 40}));
  uint32_t v = 0;
  EXPECT_FALSE(array->Get(5, &v));
  EXPECT_FALSE(array->Get(-1, &v));

  EXPECT_FALSE(array->InsertText(bi_array_impl::kAtEnd, ""));
  EXPECT_FALSE(array->InsertBytes(bi_array_impl::kAtEnd, {}));
  EXPECT_EQ(array->GetCount(), 5);
  EXPECT_FALSE(array->Remove(0, BiType::kInt32));
  EXPECT_TRUE(array->Remove(0, BiType::kUInt32));
  ASSERT_TRUE(array->Get(0, &v));
  EXPECT_EQ(v, 10u);
}

TEST(Array, AnswersItsKindsAndHoldsReferences) {
  auto array = NewArray();
  auto member = MakeRef<MemberRecord>();
  ASSERT_TRUE(array->InsertObject(bi_array_impl::kAtEnd, member.get()));
  EXPECT_EQ(RefCount(member.get()), 2u);
  EXPECT_TRUE(array->Remove(0, BiType::kObject));
  EXPECT_EQ(RefCount(member.get()), 1u);

  auto bundle = NewBundle();
  struct Case {
    bi_object* object;
    const char* name;
    bool answer;
  };
  const Case cases[] = {
      {array.get(), "bi_object", true},     {array.get(), "bi_array", true},
      {array.get(), "bi_array_read", true}, {array.get(), "bi_bundler", false},
      {bundle.get(), "bi_bundler", true},   {bundle.get(), "bi_bundler_read", true},
      {bundle.get(), "bi_array", false},    {member.get(), "bi_object", true},
      {member.get(), "member", true},       {member.get(), "bi_bundler", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.object->IsKindOf(c.name), c.answer) << c.name;
}

TEST(BinaryForm, MalformedInputIsRefusedAndLeavesTheContainerEmpty) {
  auto source = NewBundle();
  source->Put<uint32_t>("n", 7);
  source->PutText("t", "text");
  source->CreateArray("a")->InsertText(bi_array_impl::kAtEnd, "x");
  const Bytes form = Form(*source);

  // Every truncation of a good form.
  auto bundle = NewBundle();
  for (size_t cut = 0; cut < form.size(); ++cut) {
    bundle->Put<uint32_t>("old", 1);
    EXPECT_FALSE(bundle->Deserialize({form.data(), cut})) << cut;
    EXPECT_EQ(bundle->count(), 0) << cut;
  }

  auto with_count = [](uint32_t magic, uint32_t count) {
    Bytes b(8);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(magic >> (8 * i));
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(count >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    Bytes form;
  };
  Bytes long_value = with_count(kBiArrayMagic, 1);
  long_value.insert(long_value.end(), {12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
  const Case cases[] = {
      {"a count the input cannot hold", with_count(kBiArrayMagic, 0x7FFFFFFF)},
      {"a negative count", with_count(kBiArrayMagic, 0x80000000)},
      {"a value longer than the input", long_value},
      {"a bundle's form", form},
  };
  auto array = NewArray();
  for (const Case& c : cases) {
    array->Insert<uint8_t>(bi_array_impl::kAtEnd, 1);
    EXPECT_FALSE(array->Deserialize(c.form)) << c.name;
    EXPECT_EQ(array->GetCount(), 0) << c.name;
  }
}

TEST(BinaryForm, AWrongMagicLeavesTheCursorWhereTheFormBegan) {
  const Bytes form = Form(*NewBundle());
  bi_serialize_impl cursor(form);
  auto array = NewArray();
  EXPECT_FALSE(array->ReadFrom(cursor, 1));
  EXPECT_EQ(cursor.GetPosition(), 0u);
  auto bundle = NewBundle();
  EXPECT_TRUE(bundle->ReadFrom(cursor, 1));
  EXPECT_EQ(cursor.GetPosition(), 8u);
}

TEST(BinaryForm, NestingIsLimitedOnBothSides) {
  // Arrays nested one in another, each form wrapping the next.
  auto nested_form = [](int depth) {
    Bytes form = {0x01, 0x00, 0x41, 0x48, 0, 0, 0, 0};
    for (int level = 1; level < depth; ++level) {
      Bytes outer = {0x01, 0x00, 0x41, 0x48, 1, 0, 0, 0, 14, 0, 0, 0};
      const auto size = static_cast<uint32_t>(form.size());
      for (int i = 0; i < 4; ++i) outer.push_back(static_cast<uint8_t>(size >> (8 * i)));
      outer.insert(outer.end(), form.begin(), form.end());
      form = std::move(outer);
    }
    return form;
  };
  auto array = NewArray();
  const Bytes deepest = nested_form(kBiMaxNestingDepth);
  ASSERT_TRUE(array->Deserialize(deepest));
  EXPECT_EQ(Form(*array), deepest);
  EXPECT_FALSE(array->Deserialize(nested_form(kBiMaxNestingDepth + 1)));
  EXPECT_FALSE(array->Deserialize(nested_form(1000)));

  // A container that holds itself cannot be written (and is then let go again).
  auto loop = NewArray();
  ASSERT_TRUE(loop->InsertArray(bi_array_impl::kAtEnd, loop.get()));
  Bytes form;
  EXPECT_FALSE(loop->Serialize(&form));
  loop->Clear();
}

TEST(BinaryForm, UnknownCodesAndOddWidthsAreKeptAsBytes) {
  Bytes form = {0x01, 0x00, 0x42, 0x48, 2, 0, 0, 0};
  const Bytes unknown = {'x', 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 2, 0, 0, 0, 0xAB, 0xCD};
  const Bytes narrow = {'w', 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x02};
  form.insert(form.end(), unknown.begin(), unknown.end());
  form.insert(form.end(), narrow.begin(), narrow.end());
  auto bundle = NewBundle();
  ASSERT_TRUE(bundle->Deserialize(form));
  BiType type = BiType::kNone;
  EXPECT_TRUE(bundle->GetType("x", &type));
  EXPECT_EQ(static_cast<uint32_t>(type), 99u);
  uint32_t value = 0;
  EXPECT_FALSE(bundle->Get("w", &value));  // a four-byte kind with two bytes
  EXPECT_EQ(Form(*bundle), form);
}

TEST(Cursor, MeasuresWritesAndReadsWithinItsBlock) {
  bi_serialize_impl measure;
  measure.WriteUInt32(1);
  measure.WriteBlob(Bytes{1, 2, 3});
  EXPECT_EQ(measure.GetPosition(), 11u);
  EXPECT_TRUE(measure.Detach().empty());

  bi_serialize_impl writer(6);
  writer.WriteUInt32(0x04030201);
  writer.Write(Bytes{5, 6, 7, 8});  // two of them fit
  EXPECT_EQ(writer.GetPosition(), 8u);
  EXPECT_TRUE(writer.Seek(bi_serialize_impl::Origin::kCurrent, -8));
  EXPECT_TRUE(writer.ExpectUInt32(0x04030201, /*consume=*/false));
  EXPECT_EQ(writer.GetPosition(), 0u);
  EXPECT_FALSE(writer.ExpectUInt32(7, /*consume=*/true));
  EXPECT_TRUE(writer.ExpectUInt32(0x04030201, /*consume=*/true));
  EXPECT_EQ(writer.GetPosition(), 4u);
  EXPECT_TRUE(writer.Seek(bi_serialize_impl::Origin::kEnd, 0));
  EXPECT_EQ(writer.GetPosition(), 6u);
  EXPECT_FALSE(writer.Seek(bi_serialize_impl::Origin::kCurrent, -7));
  EXPECT_FALSE(writer.Seek(static_cast<bi_serialize_impl::Origin>(3), 0));
  uint32_t position = 0;
  EXPECT_EQ(writer.Detach(&position), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(writer.size(), 0u);

  const Bytes input = {3, 0, 0, 0, 'a', 'b', 'c', 9, 0, 0, 0, 'z'};
  bi_serialize_impl reader(input);
  std::span<const uint8_t> blob;
  ASSERT_TRUE(reader.ReadBlob(blob));
  EXPECT_EQ(Bytes(blob.begin(), blob.end()), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(reader.GetPosition(), 4u);  // just after the length field
  EXPECT_TRUE(reader.Seek(bi_serialize_impl::Origin::kBegin, 7));
  EXPECT_FALSE(reader.ReadBlob(blob));  // claims 9 bytes, 1 follows
  EXPECT_EQ(reader.GetPosition(), 7u);
  uint8_t rest[6];
  EXPECT_FALSE(reader.Read(rest));  // five are left
  EXPECT_EQ(reader.GetPosition(), 7u);
  EXPECT_TRUE(reader.Read(std::span(rest, 5)));
  EXPECT_EQ(rest[4], 'z');
}

}  // namespace
