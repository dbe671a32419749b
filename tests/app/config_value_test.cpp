#include "app/config_value.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace nsvyra::av {
namespace {

Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
  return root;
}

std::string Write(const Json::Value& json) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, json);
}

TEST(ConfigValue, MemberBuildsAndGetMemberOnlyReads) {
  AVConfigValue value;
  value.Member("a");
  EXPECT_EQ(value.kind(), AVConfigValue::kObject);
  EXPECT_EQ(value.GetMemberNames(), std::vector<std::string>{"a"});
  EXPECT_EQ(value.GetMember("a").kind(), AVConfigValue::kNone);

  EXPECT_EQ(value.GetMember("missing").kind(), AVConfigValue::kNone);
  EXPECT_EQ(value.GetMemberNames().size(), 1u) << "GetMember inserts nothing";

  value.Member("b").Member("c") = AVConfigValue("deep");
  EXPECT_EQ(value.GetMember("b").GetMember("c").AsText(), "deep");
  EXPECT_EQ(AVConfigValue::ElementName(7), "index007");
  EXPECT_EQ(AVConfigValue::ElementName(1234), "index1234");
  value.Element(7) = AVConfigValue::Integer(3);
  EXPECT_EQ(value.GetMember("index007").AsInteger(), 3);
  EXPECT_EQ(value.GetMemberNames(), (std::vector<std::string>{"a", "b", "index007"}));
}

TEST(ConfigValue, KindsCopiesAndClear) {
  EXPECT_EQ(AVConfigValue(uint32_t{1}).kind(), AVConfigValue::kBoolean);
  EXPECT_EQ(AVConfigValue(uint32_t{2}).AsText(), "");
  EXPECT_EQ(AVConfigValue(uint32_t{5}).GetMemberNames().size(), 0u);
  EXPECT_EQ(AVConfigValue(uint32_t{6}).kind(), AVConfigValue::kNone);

  AVConfigValue original;
  original.Member("list").Element(0) = AVConfigValue("x");
  AVConfigValue copy = original;
  copy.Member("list").Element(0) = AVConfigValue("changed");
  copy.Member("extra");
  EXPECT_EQ(original.GetMember("list").GetMember("index000").AsText(), "x");
  EXPECT_EQ(original.GetMemberNames().size(), 1u);

  copy = copy;
  EXPECT_EQ(copy.GetMember("list").GetMember("index000").AsText(), "changed");
  // Assigning a child to its own parent must not read freed memory.
  copy = copy.Member("list");
  EXPECT_EQ(copy.GetMember("index000").AsText(), "changed");
  copy.Clear();
  EXPECT_EQ(copy.kind(), AVConfigValue::kNone);
  EXPECT_EQ(copy, AVConfigValue());
}

TEST(ConfigValue, FromJsonConvertsEachKind) {
  AVConfigValue value;
  AVConfigValue::FromJson(Parse(R"({"i":3,"r":2.5,"b":true,"s":"t","n":null,"big":4294967295,
                "w":3.0,"e":1e3,"huge":1e10,"arr":[1,null,"x"],"obj":{"k":{"z":false}}})"),
                          value);
  EXPECT_EQ(value.GetMember("i").kind(), AVConfigValue::kInteger);
  EXPECT_EQ(value.GetMember("i").AsInteger(), 3);
  EXPECT_EQ(value.GetMember("r").kind(), AVConfigValue::kReal);
  EXPECT_EQ(value.GetMember("r").AsReal(), 2.5);
  // Whole numbers that the reader holds as reals but reports as ints are integers.
  EXPECT_EQ(value.GetMember("w").kind(), AVConfigValue::kInteger);
  EXPECT_EQ(value.GetMember("w").AsInteger(), 3);
  EXPECT_EQ(value.GetMember("e").AsInteger(), 1000);
  EXPECT_EQ(value.GetMember("huge").kind(), AVConfigValue::kReal);
  EXPECT_TRUE(value.GetMember("b").AsBoolean());
  EXPECT_EQ(value.GetMember("s").AsText(), "t");
  const auto names = value.GetMemberNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "n"), 0) << "null members are left out";
  EXPECT_EQ(std::count(names.begin(), names.end(), "big"), 0) << "beyond the int range";
  EXPECT_EQ(value.GetMember("arr").GetMemberNames(),
            (std::vector<std::string>{"index000", "index002"}));
  EXPECT_EQ(value.GetMember("arr").GetMember("index002").AsText(), "x");
  EXPECT_EQ(value.GetMember("obj").GetMember("k").GetMember("z").kind(), AVConfigValue::kBoolean);

  AVConfigValue untouched("kept");
  AVConfigValue::FromJson(Json::Value(), untouched);
  EXPECT_EQ(untouched.AsText(), "kept");
}

TEST(ConfigValue, ToJsonRoundTripsExceptArrays) {
  AVConfigValue value;
  AVConfigValue::FromJson(Parse(R"({"r":2.5,"i":3,"a":[1,"x"],"e":{}})"), value);
  value.Member("none");
  Json::Value json;
  AVConfigValue::ToJson(value, json);
  EXPECT_EQ(Write(json), R"({"a":{"index000":1,"index001":"x"},"e":{},"i":3,"r":2.5})");

  Json::Value stays_null;
  AVConfigValue::ToJson(AVConfigValue(), stays_null);
  EXPECT_TRUE(stays_null.isNull());
}

TEST(ConfigValue, DeepJsonIsCutNotRecursedWithoutEnd) {
  Json::Value deep(1);
  for (int i = 0; i < 200; ++i) {
    Json::Value wrapper(Json::arrayValue);
    wrapper.append(deep);
    deep = wrapper;
  }
  AVConfigValue value;
  AVConfigValue::FromJson(deep, value);
  int depth = 0;
  AVConfigValue at = value;
  while (at.kind() == AVConfigValue::kObject && !at.GetMemberNames().empty()) {
    at = at.GetMember("index000");
    ++depth;
  }
  EXPECT_LE(depth, AVConfigValue::kMaxDepth + 1);
}

TEST(ConfigValueThreaded, LockedValueHandsOutWholeCopies) {
  LockedConfigValue shared;
  AVConfigValue a, b;
  a.Member("x") = AVConfigValue("a");
  a.Member("y") = AVConfigValue("a");
  b.Member("x") = AVConfigValue("b");
  b.Member("y") = AVConfigValue("b");
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) shared.Set(i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    const AVConfigValue seen = shared.Get();
    if (seen.kind() == AVConfigValue::kNone) continue;
    ASSERT_EQ(seen.GetMember("x").AsText(), seen.GetMember("y").AsText());
  }
  writer.join();
}

}  // namespace
}  // namespace nsvyra::av
