// The configuration that fixes the encoder: the role table and the parameters read from a
// role profile, the log level of "av_config.json", and the control configuration with its
// cache file, read on the task thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account_config.h"
#include "app/app_room.h"
#include "app/control_config.h"
#include "app/encoder_params.h"
#include "app/json_text.h"
#include "app/log_config.h"
#include "platform/log/log_writer.h"
#include "room/room_task.h"
#include "services/loopback/loopback_services.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace nsvyra::av {
namespace {

AVConfigValue Json(const std::string& text) {
  AVConfigValue value;
  EXPECT_TRUE(ParseJsonText(text, &value)) << text;
  return value;
}

TEST(EncoderParamsTest, RoleTable) {
  const struct {
    uint32_t room_type;
    bool sending;
    uint32_t role;
    const char* name;
  } rows[] = {{1, true, 1, "esports"}, {1, false, 4, "Raudience"}, {2, true, 2, "Werewolf"},
              {2, false, 3, "Rhost"},  {3, true, 5, "host"},       {3, false, 6, "audience"},
              {0, true, 1, "esports"}, {9, false, 1, "esports"}};
  for (const auto& r : rows) {
    EXPECT_EQ(RoleTypeOf(r.room_type, r.sending), r.role) << r.room_type << r.sending;
    EXPECT_EQ(RoleName(r.role), r.name);
  }
  EXPECT_EQ(RoleName(0), "esports");
  EXPECT_EQ(RoleName(7), "esports");
}

TEST(EncoderParamsTest, SpecialAudioParametersFromTheAudioObject) {
  const SpecialAudioParams p = SpecialAudioParamsOf(Json(
      R"({"codec_prof": 4108, "sample_rate": 48000, "channel": 2, "frame": 40, "kbps": 64,
          "aec": 1, "agc": -1, "ans": "1", "silence_detect": 1, "anti_dropout": 0,
          "min_antishake": 400, "max_antishake_max": 1000, "max_antishake_min": 600})"));
  EXPECT_EQ(p.codec, 4129u);  // whatever the profile names
  EXPECT_EQ(p.sample_rate, 48000u);
  EXPECT_EQ(p.channels, 2u);
  EXPECT_EQ(p.frame_ms, 40u);
  EXPECT_EQ(p.bit_rate, 64000u);
  EXPECT_EQ(p.aec, 1u);
  EXPECT_EQ(p.agc, 0u);  // -1
  EXPECT_EQ(p.ns, 0u);   // not an integer
  EXPECT_EQ(p.vad, 1u);
  EXPECT_EQ(p.jitter_min, 400u);
  EXPECT_EQ(p.jitter_max_upper, 1000u);
  EXPECT_EQ(p.jitter_max_lower, 600u);
  EXPECT_EQ(p.fourteenth, 100u);
  EXPECT_EQ(SpecialAudioParamsOf(Json(R"({"sample_rate": 16000})")).bit_rate, 0u);
}

TEST(EncoderParamsTest, UdtRecordFromTheNetObject) {
  const uint32_t kNone = 0xFFFFFFFF;
  const tagUDTParamRecord r =
      UdtParamsOf(Json(R"({"rc_anti_dropout": 1, "rc_init_delay": 300, "rc_max_delay": 200})"));
  EXPECT_EQ(r.dwRecvq, 200u);
  EXPECT_EQ(r.dwTimelineDelta, 200u);
  EXPECT_EQ(r.dwFlag, 1u);
  EXPECT_EQ(r.dwSwitch, 1u);
  EXPECT_EQ(r.dwFourteenth, 0u);
  for (uint32_t w : {r.dwSendq, r.dwMinResend, r.dwMaxResend, r.dwRtt, r.dwReget1, r.dwReget2,
                     r.dwTimeout, r.dwResendCnt, r.dwTimerResendCnt}) {
    EXPECT_EQ(w, kNone);
  }
  const tagUDTParamRecord unset =
      UdtParamsOf(Json(R"({"rc_init_delay": 300, "rc_max_delay": -1})"));
  EXPECT_EQ(unset.dwRecvq, kNone);
  EXPECT_EQ(unset.dwTimelineDelta, kNone);
  EXPECT_EQ(unset.dwFlag, kNone);  // missing
  const tagUDTParamRecord none = UdtParamsOf(AVConfigValue());
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(none.Words()[i], i == 11 ? 1u : kNone) << i;
}

class LogConfigTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) {
    testsupport::WriteWholeFile(folder_.path() + "/" + kLogConfigFileName, text);
  }
  testsupport::TempFolder folder_;
};

TEST_F(LogConfigTest, LevelFromTheFile) {
  AVLogConfig config;
  EXPECT_FALSE(config.Load(folder_.path()));  // no file
  EXPECT_FALSE(config.HasLevel());
  EXPECT_EQ(config.GetLevelText(), "error");  // the built-in default
  const struct {
    const char* file;
    bool loads;
    bool has_level;
    int level;
  } cases[] = {
      {R"({"log": {"Level": "debug"}})", true, true, 3},
      {R"({"log": {"Level": "verbose"}, "x": 1})", true, true, 4},
      {R"({"log": {"Level": "warning"}})", true, true, 0},
      {R"({"log": {}})", true, false, 1},
      {R"({"log": {"Level": 5}})", true, false, 1},  // a number is no level
      {R"({"log": "debug"})", false, false, 1},
      {R"([1, 2])", false, false, 1},
      {"not json", false, false, 1},
  };
  for (const auto& c : cases) {
    Write(c.file);
    AVLogConfig fresh;
    EXPECT_EQ(fresh.Load(folder_.path()), c.loads) << c.file;
    EXPECT_EQ(fresh.HasLevel(), c.has_level) << c.file;
    EXPECT_EQ(fresh.GetLevel(), c.level) << c.file;
  }
}

TEST_F(LogConfigTest, LongOrDeepFilesLoadNothing) {
  Write(R"({"log": {"Level": "debug"}, "pad": ")" + std::string(1100, 'x') + "\"}");
  AVLogConfig cut;
  EXPECT_FALSE(cut.Load(folder_.path()));  // cut at 1024 bytes, no longer JSON
  Write(std::string(100000, '[') + std::string(100000, ']'));
  AVLogConfig deep;
  EXPECT_FALSE(deep.Load(folder_.path()));
}

TEST_F(LogConfigTest, ALevelInTheFileWinsOverTheHost) {
  Write(R"({"log": {"Level": "debug"}})");
  LogWriter* log = LogWriter::GetInstance();
  const uint32_t file_level = log->file_level();
  const uint32_t debug_level = log->debug_output_level();
  AppRoomSettings settings;
  settings.config_folder = folder_.path();
  auto room = MakeRef<AppRoom>(settings);
  EXPECT_EQ(log->file_level(), 3u);
  EXPECT_EQ(log->debug_output_level(), 3u);
  room->SetLogLevel(1, 1);
  EXPECT_EQ(log->file_level(), 3u);
  log->SetLogLevel(file_level, debug_level);
}

// Runs the control configuration's operations and waits for each answer.
class ControlConfigTest : public ::testing::Test {
 protected:
  AVScopePtr<AVControlConfig> Make(const std::string& app_id = "1400") {
    return MakeRef<AVControlConfig>(app_id, "123456", folder_.path());
  }
  int32_t Wait(void (AVControlConfig::*op)(AVScopePtr<AVCallback>), AVControlConfig& config) {
    auto result = std::make_shared<std::atomic<int32_t>>(-1);
    (config.*op)(MakeCallback([result](int32_t r, const std::string&) { result->store(r); }));
    EXPECT_TRUE(WaitFor([&] { return result->load() != -1; }));
    return result->load();
  }
  std::string CachePath() { return folder_.path() + "/vavezur_control_1400.config"; }

  testsupport::TempFolder folder_;
};

TEST_F(ControlConfigTest, WithoutACacheTheDefaultDocumentHoldsTheSixRoles) {
  auto config = Make();
  EXPECT_EQ(Wait(&AVControlConfig::Read, *config), 0);
  const AVConfigValue document = config->GetValue();
  ASSERT_TRUE(AVControlConfig::IsValidDocument(document));
  const struct {
    const char* role;
    int32_t kbps;
    int32_t rc_max_delay;
  } roles[] = {{"esports", 30, 0},    {"Rhost", 64, 200}, {"Raudience", 30, 0},
               {"Werewolf", 64, 200}, {"host", 64, 200},  {"audience", 64, 200}};
  for (const auto& r : roles) {
    EXPECT_EQ(AVControlConfig::FindRoleConfig(document, r.role).GetMember("role").AsText(), r.role);
    EXPECT_EQ(AVControlConfig::GetAudioConfig(document, r.role).GetMember("kbps").AsInteger(),
              r.kbps);
    EXPECT_EQ(AVControlConfig::GetNetConfig(document, r.role).GetMember("rc_max_delay").AsInteger(),
              r.rc_max_delay);
  }
  // An unknown role answers the default profile.
  EXPECT_EQ(AVControlConfig::FindRoleConfig(document, "nobody").GetMember("role").AsText(),
            "esports");
  EXPECT_EQ(AVControlConfig::GetRoleName(0), "esports");
  // A second read with a callback does not look at the file again.
  testsupport::WriteWholeFile(CachePath(), "garbage");
  EXPECT_EQ(Wait(&AVControlConfig::Read, *config), 0);
  EXPECT_EQ(config->GetValue(), document);
}

TEST_F(ControlConfigTest, TheCacheIsWrittenOnceBitReversedAndReadBack) {
  EXPECT_EQ(AVControlConfig::PermuteByte(0x01), 0x80);
  EXPECT_EQ(AVControlConfig::PermuteByte(0x7B), 0xDE);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(AVControlConfig::PermuteByte(AVControlConfig::PermuteByte(static_cast<uint8_t>(b))),
              b);
  }
  auto config = Make();
  Wait(&AVControlConfig::Read, *config);
  EXPECT_EQ(Wait(&AVControlConfig::Write, *config), 0);
  std::string bytes = testsupport::ReadWholeFile(CachePath());
  ASSERT_FALSE(bytes.empty());
  for (char& c : bytes)
    c = static_cast<char>(AVControlConfig::PermuteByte(static_cast<uint8_t>(c)));
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(bytes.find('\n'), bytes.size() - 1);  // one line
  AVConfigValue stored;
  ASSERT_TRUE(ParseJsonText(bytes, &stored));
  EXPECT_EQ(stored, config->GetValue());  // arrays stored as index objects read back the same
  // Written once: a later write answers 0 without touching the file.
  testsupport::WriteWholeFile(CachePath(), "");
  EXPECT_EQ(Wait(&AVControlConfig::Write, *config), 0);
  EXPECT_EQ(testsupport::ReadWholeFile(CachePath()), "");
}

TEST_F(ControlConfigTest, BrokenCachesGiveTheDefault) {
  auto reference = Make("1");
  Wait(&AVControlConfig::Read, *reference);
  const AVConfigValue defaults = reference->GetValue();
  const auto permuted = [](std::string text) {
    for (char& c : text)
      c = static_cast<char>(AVControlConfig::PermuteByte(static_cast<uint8_t>(c)));
    return text;
  };
  const std::string cases[] = {
      permuted("{\"data\": {\"conf\": []}}"),  // no profiles
      permuted("{\"data\": 5}"),               // wrong type
      permuted(std::string(20000, '[')),       // cut, and too deep
      permuted("{\"data\": {\"conf\": [{}]}, \"x\": \"") + permuted(std::string(17000, 'x')),
      "plain json that was not permuted",
  };
  for (const std::string& bytes : cases) {
    testsupport::WriteWholeFile(CachePath(), bytes);
    auto config = Make();
    EXPECT_EQ(Wait(&AVControlConfig::Read, *config), 0);
    EXPECT_EQ(config->GetValue(), defaults);
  }
  // A valid cache wins over the default.
  testsupport::WriteWholeFile(CachePath(),
                              permuted(R"({"data": {"sequence": 9, "conf": [{"role": "host"}]}})"));
  auto cached = Make();
  Wait(&AVControlConfig::Read, *cached);
  EXPECT_EQ(cached->GetValue().GetMember("data").GetMember("sequence").AsInteger(), 9);
}

TEST_F(ControlConfigTest, TheDownloadAddressEncodesTheIds) {
  auto config = MakeRef<AVControlConfig>("14 00", "a&b=c", folder_.path());
  Wait(&AVControlConfig::Read, *config);
  const std::string url = config->UpdateUrl();
  EXPECT_NE(url.find("host_appid=14+00&sdk_version=115&interface=Voice_Profile_Fetch&"
                     "identifier=a%26b%3Dc&last_update_sequence=0&platform=0"),
            std::string::npos)
      << url;
}

TEST_F(ControlConfigTest, OneControlConfigurationAndOneRequestPerAccount) {
  auto made = std::make_shared<std::atomic<int>>(0);
  const std::string folder = folder_.path();
  auto account =
      MakeRef<AppAccount>([made, folder](const std::string& app, const std::string& open) {
        ++*made;
        return MakeRef<AVControlConfig>(app, open, folder);
      });
  EXPECT_EQ(made->load(), 1);  // the engine's first, for no account
  const auto on_task = [](std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    RoomTaskClosure::Run(RoomTask(), [body, done] {
      body();
      done->store(true);
    });
    EXPECT_TRUE(WaitFor([&] { return done->load(); }));
  };
  on_task([&] {
    account->SetAccount(2400, "123456");
    account->SetAccount(2400, "123456");
  });
  EXPECT_EQ(made->load(), 2);
  EXPECT_EQ(account->extension().RequestsForTest(), 1u);
  AVScopePtr<AVFennelEngine> engine;
  ASSERT_TRUE(account->GetFennelEngine(&engine));
  const std::string path = engine->ControlConfigForTest()->CachePath();
  EXPECT_EQ(path.substr(path.size() - 27), "vavezur_control_2400.config") << path;
  // The first read of a new account finds no cache: the default, and the read flag.
  EXPECT_TRUE(WaitFor([&] { return (engine->flags() & kFennelReadOk) != 0; }));
  std::string name;
  engine->GetRoleName(&name, 9);
  EXPECT_EQ(name, "esports");
  on_task([&] { account->SetAccount(2400, "654321"); });
  EXPECT_EQ(made->load(), 3);
  EXPECT_EQ(account->extension().RequestsForTest(), 2u);
  // The app id names the cache in signed decimal, as the service knows it.
  on_task([&] { account->SetAccount(3000000000u, "654321"); });
  ASSERT_TRUE(account->GetFennelEngine(&engine));
  const std::string high = engine->ControlConfigForTest()->CachePath();
  EXPECT_NE(high.find("vavezur_control_-1294967296.config"), std::string::npos) << high;
}

// The download from the loopback configuration service.
class ControlConfigDownloadThreadedTest : public ControlConfigTest {
 protected:
  void SetUp() override {
    state_ = loopback::ReadState();
    if (!state_) GTEST_SKIP() << "no loopback services";
    loopback::UseLoopbackTransport(*state_);
    Serve(R"({"op": "reset"})");
  }
  void TearDown() override {
    if (state_) loopback::StopUsingLoopbackTransport();
  }
  void Serve(const std::string& json) {
    Json::Value command;
    ASSERT_TRUE(Json::Reader().parse(json, command));
    loopback::Command(*state_, command);
  }
  std::vector<std::string> FetchPaths() {
    std::vector<std::string> out;
    for (const Json::Value& r : loopback::Requests(*state_, "api")) {
      const std::string path = r["path"].asString();
      // Only this test's account: downloads of earlier tests may still arrive.
      if (path.rfind("/fennel?host_appid=1400&", 0) == 0) out.push_back(path);
    }
    return out;
  }
  std::optional<loopback::State> state_;
};

TEST_F(ControlConfigDownloadThreadedTest, AServedProfileReplacesTheDocumentAndReachesTheCache) {
  Serve(R"({"op": "fennel_reply", "reply": {"data": {"sequence": 7, "conf": [
            {"role": "esports", "is_default": 1, "audio": {"kbps": 48}, "net": {}}]}}})");
  auto config = Make();
  Wait(&AVControlConfig::Read, *config);
  EXPECT_FALSE(config->IsUpdated());
  EXPECT_EQ(Wait(&AVControlConfig::Update, *config), 0);
  EXPECT_TRUE(config->IsUpdated());
  EXPECT_EQ(
      AVControlConfig::GetAudioConfig(config->GetValue(), "esports").GetMember("kbps").AsInteger(),
      48);
  EXPECT_EQ(Wait(&AVControlConfig::Write, *config), 0);
  // A new configuration of the account starts from the cache and sends its sequence.
  auto restarted = Make();
  Wait(&AVControlConfig::Read, *restarted);
  EXPECT_EQ(restarted->GetValue(), config->GetValue());
  Serve(R"({"op": "fennel_reply", "reply": {"code": 0}})");
  // Nothing newer: success, and the document stays.
  EXPECT_EQ(Wait(&AVControlConfig::Update, *restarted), 0);
  EXPECT_EQ(restarted->GetValue(), config->GetValue());
  const std::vector<std::string> paths = FetchPaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].find("last_update_sequence=0&"), paths[0].find("last_update_sequence="));
  EXPECT_NE(paths[1].find("last_update_sequence=7&platform=0"), std::string::npos);
}

TEST_F(ControlConfigDownloadThreadedTest, FailedDownloadsAnswerOneAndKeepTheDocument) {
  auto config = Make();
  Wait(&AVControlConfig::Read, *config);
  const AVConfigValue before = config->GetValue();
  // The faults are for this account's downloads: one of an earlier test's may still arrive.
  Json::Value rule;
  rule["path"] = "/fennel?host_appid=1400&";
  rule["status"] = 500;
  loopback::Script(*state_, rule);
  EXPECT_EQ(Wait(&AVControlConfig::Update, *config), 1);
  rule = Json::Value();
  rule["path"] = "/fennel?host_appid=1400&";
  rule["body"] = "7b7b7b";  // "{{{": not JSON
  loopback::Script(*state_, rule);
  EXPECT_EQ(Wait(&AVControlConfig::Update, *config), 1);
  EXPECT_TRUE(config->IsUpdated());
  EXPECT_EQ(config->GetValue(), before);
}

}  // namespace
}  // namespace nsvyra::av
