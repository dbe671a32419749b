// The runtime against the protocol compiler: the message of tests/data/message/all_types.txt,
// built field by field, must encode to what protoc encodes and decode to what protoc prints.
// protoc's encoding is checked in (all_types.bin), so the comparison also runs where protoc
// cannot be started; where it can, protoc is run on our bytes as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "platform/message/message_lite.h"
#include "support/hex.h"
#include "support/test_messages.h"

namespace {

namespace fs = std::filesystem;
using vztest::AllTypes;
using vztest::Leaf;

// The same message as all_types.txt.
void FillAllTypes(AllTypes& m) {
  m.f_double = -1.5e300;
  m.f_float = 3.25f;
  m.f_int64 = -9000000000;
  m.f_uint64 = std::numeric_limits<uint64_t>::max();
  m.f_int32 = -1;
  m.f_fixed64 = 1234605616436508552u;
  m.f_fixed32 = 4294967295u;
  m.f_bool = true;
  m.f_string = "h\303\251llo, world";
  m.f_message.value = 150;
  m.f_message.label = "leaf";
  m.f_message.SetHasBit(1);
  m.f_message.SetHasBit(2);
  m.f_bytes = std::string("\000\001\377\n", 4);
  m.f_uint32 = 0;
  m.f_enum = vztest::kColourNegative;
  m.f_sfixed32 = std::numeric_limits<int32_t>::min();
  m.f_sfixed64 = -2;
  m.f_sint32 = -64;
  m.f_sint64 = std::numeric_limits<int64_t>::max();
  for (uint32_t number = 1; number <= 18; ++number) m.SetHasBit(number);

  m.r_double.Add(0);
  m.r_double.Add(-std::numeric_limits<double>::infinity());
  m.r_float.Add(1e-30f);
  m.r_float.Add(-0.0f);
  m.r_int64.Add(1);
  m.r_int64.Add(std::numeric_limits<int64_t>::min());
  m.r_uint64.Add(300);
  m.r_int32.Add(std::numeric_limits<int32_t>::max());
  m.r_int32.Add(-300);
  m.r_fixed64.Add(0);
  m.r_fixed32.Add(7);
  m.r_fixed32.Add(0);
  m.r_bool.Add(false);
  m.r_bool.Add(true);
  m.r_string.Add("");
  m.r_string.Add("second");
  m.r_message.Add();
  Leaf* leaf = m.r_message.Add();
  leaf->value = -7;
  leaf->SetHasBit(1);
  m.r_bytes.Add("\377");
  m.r_uint32.Add(1);
  m.r_uint32.Add(128);
  m.r_uint32.Add(16384);
  m.r_enum.Add(vztest::kColourRed);
  m.r_enum.Add(vztest::kColourNegative);
  m.r_sfixed32.Add(-1);
  m.r_sfixed64.Add(5);
  m.r_sint32.Add(std::numeric_limits<int32_t>::min());
  m.r_sint32.Add(std::numeric_limits<int32_t>::max());
  m.r_sint64.Add(-1);

  AllTypes* child = m.children.Add();
  child->f_uint32 = 9;
  child->SetHasBit(13);
  AllTypes* grandchild = child->children.Add();
  grandchild->f_string = "grandchild";
  grandchild->SetHasBit(9);
  grandchild->r_uint32.Add(4);
  m.children.Add();
}

fs::path DataDir() {
  const char* dir = std::getenv("VZ_TEST_DATA");
  return dir ? fs::path(dir) / "message" : fs::path();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// A scratch folder of its own, removed at the end.
class ProtocRunner {
 public:
  ProtocRunner() {
    folder_ = fs::temp_directory_path() / ("vz_protoc_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  ~ProtocRunner() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // True when `protoc --version` runs and names the compiler.
  bool Available() {
    const fs::path out = folder_ / "version.txt";
    std::system(("protoc --version > " + Quoted(out) + " 2>&1").c_str());
    return ReadFile(out).rfind("libprotoc", 0) == 0;
  }

  // Runs protoc with `mode` ("--encode" or "--decode") over `input`; answers its output.
  bool Run(const std::string& mode, const std::string& input, std::string* output) {
    const fs::path in = folder_ / "in", out = folder_ / "out", err = folder_ / "err";
    WriteFile(in, input);
    const std::string command = "protoc -I " + Quoted(DataDir()) + " " + mode +
                                "=vztest.AllTypes " + Quoted(DataDir() / "test_messages.proto") +
                                " < " + Quoted(in) + " > " + Quoted(out) + " 2> " + Quoted(err);
    const int status = std::system(command.c_str());
    *output = ReadFile(out);
    if (status != 0) ADD_FAILURE() << "protoc failed: " << ReadFile(err);
    return status == 0;
  }

 private:
  fs::path folder_;
};

class MessageProtocTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DataDir().empty()) << "VZ_TEST_DATA is not set";
    fixture_bytes_ = ReadFile(DataDir() / "all_types.bin");
    fixture_text_ = ReadFile(DataDir() / "all_types.txt");
    ASSERT_FALSE(fixture_bytes_.empty());
    ASSERT_FALSE(fixture_text_.empty());
    FillAllTypes(message_);
    ASSERT_TRUE(message_.SerializeToString(&bytes_));
  }

  AllTypes message_;
  std::string bytes_;
  std::string fixture_bytes_;
  std::string fixture_text_;
  ProtocRunner protoc_;
};

TEST_F(MessageProtocTest, EncodesAsProtocDid) {
  EXPECT_EQ(testhex::Hex(bytes_), testhex::Hex(fixture_bytes_));
}

TEST_F(MessageProtocTest, ParsesProtocsEncoding) {
  AllTypes parsed;
  ASSERT_TRUE(parsed.ParseFromString(fixture_bytes_));
  EXPECT_EQ(parsed.f_double, -1.5e300);
  EXPECT_EQ(parsed.f_int32, -1);
  EXPECT_EQ(parsed.f_enum, vztest::kColourNegative);
  EXPECT_EQ(parsed.f_sint32, -64);
  EXPECT_EQ(parsed.f_bytes, std::string("\000\001\377\n", 4));
  EXPECT_EQ(parsed.f_message.label, "leaf");
  EXPECT_TRUE(std::isinf(parsed.r_double[1]));
  EXPECT_TRUE(std::signbit(parsed.r_float[1]));
  EXPECT_EQ(parsed.r_sint32[0], std::numeric_limits<int32_t>::min());
  ASSERT_EQ(parsed.children.size(), 2);
  EXPECT_EQ(parsed.children[0].children[0].f_string, "grandchild");
  EXPECT_FALSE(parsed.children[1].HasField(13));

  std::string again;
  ASSERT_TRUE(parsed.SerializeToString(&again));
  EXPECT_EQ(testhex::Hex(again), testhex::Hex(fixture_bytes_));
}

TEST_F(MessageProtocTest, ProtocDecodesOurBytes) {
  if (!protoc_.Available()) GTEST_SKIP() << "protoc cannot be started here";
  std::string text;
  ASSERT_TRUE(protoc_.Run("--decode", bytes_, &text));
  EXPECT_EQ(text, fixture_text_);
}

TEST_F(MessageProtocTest, ProtocEncodesTheTextAsWeDo) {
  if (!protoc_.Available()) GTEST_SKIP() << "protoc cannot be started here";
  std::string encoded;
  ASSERT_TRUE(protoc_.Run("--encode", fixture_text_, &encoded));
  EXPECT_EQ(testhex::Hex(encoded), testhex::Hex(bytes_));
}

}  // namespace
