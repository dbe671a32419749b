// The client configuration exchange: the request's fields, the answer's reading, the cache file
// and the listeners. Answers are encoded by hand here, field by field, apart from the product's
// message runtime.
#include "session/config/config_push.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace putinfo = nsvyra::im::cs::longconn::putinfo;

// ---- a small protobuf writer of our own ----
std::string Varint(uint64_t v) {
  std::string out;
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (v);
  return out;
}
std::string VarintField(uint32_t number, uint64_t v) { return Varint(number << 3) + Varint(v); }
std::string BytesField(uint32_t number, const std::string& bytes) {
  return Varint((number << 3) | 2) + Varint(bytes.size()) + bytes;
}

std::string Head(int type, uint32_t result, const std::string& cookie = "",
                 const std::string& error = "") {
  std::string head = VarintField(1, type) + VarintField(2, 77);
  head += VarintField(5, result);
  if (!error.empty()) head += BytesField(6, error);
  if (!cookie.empty()) head += BytesField(7, cookie);
  return head;
}

std::string Numbered(uint32_t count, uint32_t base) {
  std::string out;
  for (uint32_t i = 1; i <= count; ++i) out += VarintField(i, base + i);
  return out;
}

std::string FullConfig() {
  std::string body = VarintField(2, 0);  // no local log
  body += BytesField(3, "ignored");
  body += BytesField(4, Numbered(16, 100));
  body += BytesField(5, Numbered(11, 200));
  body += VarintField(6, (1ull << 1) | (1ull << 33) | (1ull << 35));
  body += BytesField(7, Numbered(15, 300));
  std::string point = Numbered(4, 400) + BytesField(6, "first") + VarintField(7, 7) +
                      VarintField(8, 8) + VarintField(9, 9) + VarintField(10, 10) +
                      BytesField(12, "second");
  body += BytesField(8, point);
  body += BytesField(9, VarintField(1, 1) + BytesField(2, "alpha"));
  body += BytesField(9, VarintField(1, 2) + BytesField(2, "beta"));
  body += BytesField(10, Numbered(8, 500));
  return body;
}

std::string Answer(const std::string& head, const std::string& body) {
  std::string out = BytesField(1, head);
  if (!body.empty()) out += BytesField(2, body);
  return out;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<const ConfigSysSt*> g_heard;
void Listener(const ConfigSysSt* config) { g_heard.push_back(config); }

class ConfigPushTest : public testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    S2CConfigInfoPBProtocol clearsTheCookie;
  }
  testsupport::TempFolder folder_;
};

TEST_F(ConfigPushTest, WithoutAnswerOrCacheTheDefaultsHold) {
  ConfigPBProtocol protocol(folder_.path());
  const ConfigSysSt* config = protocol.GetConfig();
  EXPECT_FALSE(config->valid);
  EXPECT_TRUE(config->m_bIsWriteLocalLog);
  EXPECT_FALSE(config->bIsBeConfig);
  for (uint32_t bit : {0u, 2u, 3u, 4u}) EXPECT_TRUE(config->SwitchBit(bit)) << bit;
  for (uint32_t bit : {1u, 5u, 33u, 35u}) EXPECT_FALSE(config->SwitchBit(bit)) << bit;
  EXPECT_FALSE(config->HowlingSuppressionOn());
  EXPECT_FALSE(config->NoiseSuppressionNetworkOn());
}

TEST_F(ConfigPushTest, AnAcceptedAnswerFillsTheRecordIsCachedAndHeard) {
  ConfigPBProtocol protocol(folder_.path());
  protocol.AddListener(&Listener);
  protocol.AddListener(&Listener);  // once only
  const std::string answer = Answer(Head(putinfo::kHeadTypeAnswer, 0, "c00kie"), FullConfig());
  ASSERT_EQ(protocol.UnpackResponse(Bytes(answer)), 0u);
  ASSERT_EQ(g_heard.size(), 1u);
  const ConfigSysSt& c = *g_heard[0];
  EXPECT_TRUE(c.valid);
  EXPECT_FALSE(c.m_bIsWriteLocalLog);
  ASSERT_TRUE(c.cameraInfoPresent);
  EXPECT_EQ(c.m_cameraInfo[0], 101u);
  EXPECT_EQ(c.m_cameraInfo[9], 110u);
  ASSERT_TRUE(c.engineInfoPresent);
  EXPECT_EQ(c.m_duskKeldInfo[7], 208u);
  EXPECT_TRUE(c.bIsBeConfig);
  EXPECT_TRUE(c.HowlingSuppressionOn());
  EXPECT_TRUE(c.NoiseSuppressionNetworkOn());
  EXPECT_TRUE(c.SwitchBit(1));
  EXPECT_FALSE(c.SwitchBit(0));  // the answer's bits replace the defaults
  ASSERT_TRUE(c.m_audioPointInfo.present);
  EXPECT_EQ(c.m_audioPointInfo.first[3], 404u);
  EXPECT_EQ(c.m_audioPointInfo.firstText, "first");
  EXPECT_EQ(c.m_audioPointInfo.second[0], 7u);
  EXPECT_EQ(c.m_audioPointInfo.secondText, "second");
  ASSERT_EQ(c.transferBuffers.size(), 2u);
  EXPECT_EQ(c.transferBuffers[1].type, 2u);
  EXPECT_EQ(c.transferBuffers[1].content, "beta");
  EXPECT_EQ(ConfigSessionCookie(), "c00kie");
  EXPECT_EQ(testsupport::ReadWholeFile(protocol.CachePath()), answer);

  // The next start reads the cache, cookie included.
  S2CConfigInfoPBProtocol clearsTheCookie;
  ConfigPBProtocol restarted(folder_.path());
  const ConfigSysSt* cached = restarted.GetConfig();
  EXPECT_TRUE(cached->valid);
  EXPECT_TRUE(cached->NoiseSuppressionNetworkOn());
  EXPECT_EQ(cached->transferBuffers.size(), 2u);
  EXPECT_EQ(ConfigSessionCookie(), "c00kie");

  // A later answer starts from the defaults again.
  const std::string second = Answer(Head(putinfo::kHeadTypeAnswer, 0), VarintField(6, 1ull << 33));
  ASSERT_EQ(protocol.UnpackResponse(Bytes(second)), 0u);
  EXPECT_FALSE(protocol.GetConfig()->cameraInfoPresent);
  EXPECT_TRUE(protocol.GetConfig()->transferBuffers.empty());
  EXPECT_FALSE(protocol.GetConfig()->NoiseSuppressionNetworkOn());
  EXPECT_EQ(ConfigSessionCookie(), "c00kie");  // an answer without one keeps it
}

TEST_F(ConfigPushTest, RejectedAnswersChangeNothing) {
  ConfigPBProtocol protocol(folder_.path());
  protocol.AddListener(&Listener);
  ASSERT_EQ(protocol.UnpackResponse(Bytes(Answer(Head(2, 0, "first"), FullConfig()))), 0u);
  g_heard.clear();
  const std::string cache = testsupport::ReadWholeFile(protocol.CachePath());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not protobuf", std::string("\xff\xff\xff", 3)},
      {"no head", BytesField(2, FullConfig())},
      {"no result", Answer(VarintField(1, 2), FullConfig())},
      {"an error result", Answer(Head(2, 5, "other", "server says no"), FullConfig())},
      {"a request head", Answer(Head(1, 0, "other"), FullConfig())},
      {"no type", Answer(VarintField(5, 0), FullConfig())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protocol.UnpackResponse(Bytes(c.bytes)), 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(ConfigSessionCookie(), "first") << c.what;
  }
  // A good head without a body keeps its cookie and is otherwise refused.
  EXPECT_EQ(protocol.UnpackResponse(Bytes(Answer(Head(2, 0, "second"), ""))), 0xFFFFFFFFu);
  EXPECT_EQ(ConfigSessionCookie(), "second");
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(testsupport::ReadWholeFile(protocol.CachePath()), cache);
  EXPECT_TRUE(protocol.GetConfig()->cameraInfoPresent);
}

TEST_F(ConfigPushTest, AnAnswerTooLongToReadBackIsNotCached) {
  ConfigPBProtocol protocol(folder_.path());
  ASSERT_EQ(protocol.UnpackResponse(Bytes(Answer(Head(2, 0), FullConfig()))), 0u);
  ASSERT_TRUE(testsupport::PathExists(protocol.CachePath()));
  const std::string big =
      Answer(Head(2, 0), BytesField(9, VarintField(1, 1) + BytesField(2, std::string(5000, 'x'))));
  ASSERT_EQ(protocol.UnpackResponse(Bytes(big)), 0u);
  EXPECT_EQ(protocol.GetConfig()->transferBuffers.size(), 1u);
  EXPECT_FALSE(testsupport::PathExists(protocol.CachePath()));
  ConfigPBProtocol restarted(folder_.path());
  EXPECT_FALSE(restarted.GetConfig()->valid);
}

AVClientInfo Client(uint32_t osCode) {
  AVClientInfo info;
  info.app_text = "1400000001";
  info.os_code = osCode;
  info.hardware_values = {5, 1, 0};
  info.sdk_version = 0x025B0000;
  info.system_text = "Windows 6.1";
  info.device_text = "DESKTOP-7";
  info.client_value = 3;
  return info;
}

putinfo::ReqBody Unpacked(ConfigPBProtocol& protocol, size_t capacity = 256) {
  std::vector<uint8_t> buffer(capacity);
  uint32_t written = 0;
  EXPECT_EQ(protocol.Pack(buffer, &written), 0u);
  putinfo::ReqBody request;
  EXPECT_TRUE(request.ParseFromArray(std::span<const uint8_t>(buffer.data(), written)));
  return request;
}

TEST_F(ConfigPushTest, TheRequestDescribesTheClient) {
  ConfigPBProtocol protocol(folder_.path());
  protocol.SetRequestInfo(0x1122334455ull, Client(2));
  putinfo::ReqBody request = Unpacked(protocol);
  EXPECT_EQ(request.head.type, putinfo::kHeadTypeRequest);
  EXPECT_EQ(request.head.request_param, 0x1122334455ull);
  EXPECT_EQ(request.head.app_text, "1400000001");
  EXPECT_LE(request.head.request_number, 32767u);
  EXPECT_TRUE(request.head.HasField(7));
  EXPECT_EQ(request.body.os_code, 2u);
  EXPECT_EQ(request.body.client_value, 3u);
  EXPECT_EQ(request.body.constant, 12009u);
  EXPECT_TRUE(request.body.HasField(4));
  EXPECT_EQ(request.body.app_version, "");
  EXPECT_EQ(request.body.device_name, "Apple iPhone3G");
  EXPECT_EQ(request.body.hardware.values, (std::array<uint32_t, 4>{5, 1, 0, 0}));
  EXPECT_TRUE(request.body.video.HasField(4));
  EXPECT_EQ(request.body.os_family, "IOS-UnKnow");
  EXPECT_EQ(request.body.sdk_version, 0x025B0000u);
  EXPECT_EQ(request.body.system_text, "Windows 6.1");

  const struct {
    uint32_t os;
    const char* device;
    const char* family;
  } cases[] = {{150, "", "IOS-UnKnow"},
               {199, "Apple iPADLater", "IOS-UnKnow"},
               {201, "DESKTOP-7", "Android-UnKnow"},
               {301, "DESKTOP-7", "WP8-UnKnow"},
               {500, "DESKTOP-7", "Simulator-UnKnow"},
               {0, "DESKTOP-7", "UnKnow"}};
  for (const auto& c : cases) {
    protocol.SetRequestInfo(1, Client(c.os));
    request = Unpacked(protocol);
    EXPECT_EQ(request.body.device_name, c.device) << c.os;
    EXPECT_EQ(request.body.os_family, c.family) << c.os;
  }
  protocol.SetRequestParam(9);
  EXPECT_EQ(Unpacked(protocol).head.request_param, 9u);

  std::vector<uint8_t> small(20);
  uint32_t written = 0;
  EXPECT_EQ(protocol.Pack(small, &written), 0xFFFFFFFFu);
}

TEST_F(ConfigPushTest, ACookieTooLongForTheRequestIsGivenUp) {
  ConfigPBProtocol protocol(folder_.path());
  protocol.SetRequestInfo(1, Client(0));
  ASSERT_EQ(protocol.UnpackResponse(Bytes(Answer(Head(2, 0, "short"), FullConfig()))), 0u);
  EXPECT_EQ(Unpacked(protocol).head.session_cookie, "short");
  const std::string huge(300, 'k');
  ASSERT_EQ(protocol.UnpackResponse(Bytes(Answer(Head(2, 0, huge), FullConfig()))), 0u);
  // Every later request still goes out, without the cookie.
  EXPECT_EQ(Unpacked(protocol).head.session_cookie, "");
  EXPECT_EQ(Unpacked(protocol).head.session_cookie, "");
  EXPECT_EQ(ConfigSessionCookie(), "");
}

}  // namespace

namespace {

TEST(ConfigPushCacheTest, ABrokenCacheIsIgnoredAndTriedAgainLater) {
  testsupport::TempFolder folder;
  ConfigPBProtocol protocol(folder.path() + "/");
  testsupport::WriteWholeFile(protocol.CachePath(), "\x0a\x05garbage");
  EXPECT_FALSE(protocol.GetConfig()->valid);
  EXPECT_TRUE(protocol.GetConfig()->SwitchBit(0));
  // The file is read again on the next call: a good one written meanwhile is taken.
  const std::string good = BytesField(1, VarintField(1, 2) + VarintField(5, 0)) +
                           BytesField(2, VarintField(6, 1ull << 35));
  testsupport::WriteWholeFile(protocol.CachePath(), good);
  EXPECT_TRUE(protocol.GetConfig()->NoiseSuppressionNetworkOn());
}

}  // namespace
