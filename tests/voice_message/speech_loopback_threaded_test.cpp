// The speech service and its storage as the loopback services run them, over the real
// transport (WinINet under Wine, libcurl natively) and TLS, in both variants: a recording of
// three seconds goes up as a voice file, comes down again and plays with the talker's pitch
// and envelope, and its scripted text comes back; streaming pieces arrive in order and make the
// file; every bad reply, refused request and dead service gives exactly one result, and the
// next request works.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/loopback/loopback_services.h"
#include "services/services_test_support.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"
#include "support/wait_for.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_http_client.h"
#include "voice_message/speech_service.h"
#include "voice_message/stream_chunks.h"
#include "voice_message/voice_coder.h"
#include "voice_message/voice_test_support.h"

namespace {

struct Outcome {
  std::string kind;
  int32_t code;
  std::string id;
  std::string path;
  int32_t requestType;
  std::string text;
};

class Results final : public IPttRequestResults {
 public:
  void OnUploadResult(int32_t code, const std::string& fileId, uint32_t, uint32_t) override {
    Add({"upload", code, fileId, "", 0, ""});
  }
  void OnDownloadResult(int32_t code, const std::string& filePath, const std::string& fileId,
                        int32_t requestType, uint32_t, uint32_t) override {
    Add({"download", code, fileId, filePath, requestType, ""});
  }
  void OnSpeechToTextResult(int32_t code, const std::string& fileId, const std::string& text,
                            uint32_t) override {
    Add({"text", code, fileId, "", 0, text});
  }
  void OnStreamIntermediate(int32_t code, const std::string& text) override {
    Add({"partial", code, "", "", 0, text});
  }
  void OnStreamFinal(int32_t code, const std::string& voiceUrl, const std::string& text,
                     uint32_t) override {
    Add({"final", code, voiceUrl, "", 0, text});
  }

  // Waits for the next outcome that is not a partial text.
  Outcome Next() {
    const size_t want = ++taken_;
    EXPECT_TRUE(WaitFor([&] { return Finals().size() >= want; }, std::chrono::seconds(60)));
    const std::vector<Outcome> got = Finals();
    EXPECT_EQ(got.size(), want) << "each request gives exactly one result";
    return got.size() >= want ? got[want - 1] : Outcome{"none", -1, "", "", 0, ""};
  }
  std::vector<Outcome> Partials() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Outcome> out;
    for (const Outcome& o : all_) {
      if (o.kind == "partial") out.push_back(o);
    }
    return out;
  }

 private:
  void Add(Outcome o) {
    std::lock_guard<std::mutex> hold(mutex_);
    all_.push_back(std::move(o));
  }
  std::vector<Outcome> Finals() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Outcome> out;
    for (const Outcome& o : all_) {
      if (o.kind != "partial") out.push_back(o);
    }
    return out;
  }
  std::mutex mutex_;
  std::vector<Outcome> all_;
  size_t taken_ = 0;
};

std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string Text(const CBIBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

class SpeechLoopbackThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<loopback::State> state = loopback::ReadState();
    if (!state) GTEST_SKIP() << "no loopback services: run the tests through ctest";
    state_ = *state;
    ASSERT_TRUE(loopback::BeginCase(state_));
    service_ = std::make_unique<PTTSpeechService>(&results_);
    service_->SetAppInfo("1400000001", "player 1&x=y");
    service_->SetAuthBuffer({1, 2, 3, 0xFB, 0xFF});
    PTTFileCache::GetInstance().Clear();
  }
  void TearDown() override {
    if (!service_) return;
    // Every request has reported: nothing may still hold the service.
    service_.reset();
    SetCurrentRegion("DEFAULT");
    loopback::StopUsingLoopbackTransport();
    PTTFileCache::GetInstance().Clear();
  }

  // Three seconds of the talker as a voice file, through the coder.
  std::shared_ptr<const CBIBuffer> Recording(double seconds = 3.0) {
    PTTSilkCoderDecoder coder;
    voice_test::RecordingOwner owner;
    coder.SetOwner(&owner);
    coder.StartRecord();
    const std::vector<int16_t> speech = voice_test::Talker(seconds);
    for (size_t at = 0; at + 320 <= speech.size(); at += 320) {
      coder.OnReceiveData(reinterpret_cast<const uint8_t*>(&speech[at]), 640, 16000, 1, 16);
    }
    coder.StopRecord();
    return std::make_shared<const CBIBuffer>(owner.file);
  }
  Json::Value SpeechFiles() {
    Json::Value command;
    command["op"] = "speech_files";
    return loopback::Command(state_, command)["files"];
  }
  void Script(const std::string& path, Json::Value rule, const std::string& service = "api") {
    rule["path"] = path;
    Json::Value command;
    command["op"] = "script";
    command["service"] = service;
    command["rule"] = rule;
    ASSERT_TRUE(loopback::Command(state_, command)["ok"].asBool());
  }
  Json::Value Requests(const std::string& service = "api") {
    return loopback::Requests(state_, service);
  }

  loopback::State state_;
  Results results_;
  std::unique_ptr<PTTSpeechService> service_;
};

TEST_F(SpeechLoopbackThreaded, MessageGoesUpComesDownPlaysAndIsTextInBothVariants) {
  Json::Value text;
  text["op"] = "speech_text";
  text["text"] = "the north wind and the sun";
  ASSERT_TRUE(loopback::Command(state_, text)["ok"].asBool());
  const std::shared_ptr<const CBIBuffer> recording = Recording();
  ASSERT_GT(recording->length(), 5000u);
  for (const char* region : {"DEFAULT", "AWS"}) {
    SCOPED_TRACE(region);
    SetCurrentRegion(region);
    ASSERT_EQ(service_->UploadRecordedFile(recording), 0);
    const Outcome up = results_.Next();
    ASSERT_EQ(up.code, 0);
    ASSERT_FALSE(up.id.empty());
    // The service holds the very file: "#!SILK_V3" and 150 records.
    const std::string stored = Unhex(SpeechFiles()[up.id].asString());
    EXPECT_EQ(stored, Text(*recording));
    EXPECT_EQ(stored.substr(0, 9), "#!SILK_V3");
    EXPECT_EQ(VoiceFileDurationMs(recording->bytes()), 3000);
    // The recording is cached under its file id.
    EXPECT_TRUE(PTTFileCache::GetInstance().Holds(recording));

    PTTFileCache::GetInstance().Clear();
    ASSERT_EQ(service_->DownloadBrinFile("7", up.id, kRequestPlay), 0);
    const Outcome down = results_.Next();
    EXPECT_EQ(down.kind, "download");
    ASSERT_EQ(down.code, 0);
    EXPECT_EQ(down.id, up.id);
    EXPECT_EQ(down.path, "7");
    EXPECT_EQ(down.requestType, kRequestPlay);
    const VoiceFileBuffer fetched = PTTFileCache::GetInstance().Open(up.id);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(Text(*fetched), Text(*recording));
    PTTFileCache::GetInstance().Close(up.id);

    // It plays with the talker's envelope.
    PTTSilkCoderDecoder player;
    voice_test::RecordingOwner owner;
    player.SetOwner(&owner);
    ASSERT_EQ(player.StartPlayback(up.id), 0);
    std::vector<int16_t> played;
    int16_t frame[320];
    while (player.OnOutputData(reinterpret_cast<uint8_t*>(frame), sizeof frame, 16000, 1) == 0) {
      played.insert(played.end(), frame, frame + 320);
    }
    player.StopPlayback();
    EXPECT_EQ(played.size(), 48000u);
    EXPECT_GT(voice_test::Correlation(voice_test::EnvelopeDb(voice_test::Talker(3.0), 148),
                                      voice_test::EnvelopeDb(played, 148)),
              0.9);

    ASSERT_EQ(service_->SpeechToText(up.id, kDefaultLanguage, kDefaultLanguage), 0);
    const Outcome said = results_.Next();
    EXPECT_EQ(said.code, 0);
    EXPECT_EQ(said.id, up.id);
    EXPECT_EQ(said.text, "the north wind and the sun");
  }

  // What went over the wire: the identity encoded, the account type empty, S3-style signing
  // for the download of the second region.
  bool sawService = false;
  for (const Json::Value& request : Requests()) {
    const std::string query = request["query"].asString();
    if (request["speech_command"].asString() != "get_voice_upload_url") continue;
    sawService = true;
    EXPECT_NE(query.find("hostappid=1400000001&accounttype=&authbuffer="), std::string::npos);
    EXPECT_NE(query.find("&identifier=player+1%26x%3Dy&appidext=1400000001&"), std::string::npos);
    EXPECT_EQ(query.substr(query.size() - 11), "&usehttps=1");
  }
  EXPECT_TRUE(sawService);
  bool sawS3 = false;
  for (const Json::Value& request : Requests("aws_speech")) {
    if (request["speech_command"].asString().rfind("/store/s3/", 0) == 0) sawS3 = true;
  }
  EXPECT_TRUE(sawS3);
}

TEST_F(SpeechLoopbackThreaded, EachBadReplyGivesExactlyOneResultAndTheNextRequestWorks) {
  const std::shared_ptr<const CBIBuffer> recording = Recording(1.0);
  const auto body = [](const std::string& text) {
    Json::Value rule;
    rule["body"] = Hex(text);
    return rule;
  };
  const auto status = [](int code) {
    Json::Value rule;
    rule["status"] = code;
    return rule;
  };
  // A dropped connection is left out: WinINet sends such a request again by itself.
  const std::string token = "/v4/speech_http_svc/get_voice_upload_url";
  struct Case {
    const char* name;
    std::string path;
    Json::Value rule;
    int32_t code;
  } uploads[] = {
      {"token refused", token, status(500), 8196},
      {"token empty", token, body(""), 8196},
      {"token not JSON", token, body("<html>"), 8198},
      {"token not an object", token, body("[0]"), 8198},
      {"token without a code", token, body("{}"), 8198},
      {"token code of the wrong type", token, body(R"({"ErrorCode":"0"})"), 8198},
      {"token error", token, body(R"({"ErrorCode":10003})"), 10003},
      {"token without a URL", token, body(R"({"ErrorCode":0,"upload_token":"t"})"), 4102},
      {"token URL of the wrong type", token, body(R"({"ErrorCode":0,"upload_url":7})"), 4102},
      {"storage refused", "/store/upload/", status(500), 8197},
      {"storage not JSON", "/store/upload/", body("ok"), 8197},
      {"storage not an object", "/store/upload/", body("\"x\""), 8198},
      {"storage empty object", "/store/upload/", body("{}"), 8198},
      {"storage error object", "/store/upload/", body(R"({"error":"quota"})"), 8198},
      {"storage error code", "/store/upload/", body(R"({"code":5})"), 8197},
      {"storage without a file id", "/store/upload/", body(R"({"code":0,"data":{}})"), 8197},
      {"storage file id of the wrong type", "/store/upload/",
       body(R"({"code":0,"data":{"source_url":[1]}})"), 8197},
      {"storage data of the wrong type", "/store/upload/", body(R"({"code":0,"data":"x"})"), 8197},
  };
  for (const Case& c : uploads) {
    SCOPED_TRACE(c.name);
    Script(c.path, c.rule);
    ASSERT_EQ(service_->UploadRecordedFile(recording), 0);
    const Outcome o = results_.Next();
    EXPECT_EQ(o.kind, "upload");
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.id, "");
  }
  // The next recording goes up.
  ASSERT_EQ(service_->UploadRecordedFile(recording), 0);
  const Outcome up = results_.Next();
  ASSERT_EQ(up.code, 0);

  const std::string downloadToken = "/v4/speech_http_svc/get_voice_download_token";
  const std::string text = "/v4/speech_http_svc/convert_voice_to_text?";
  Case others[] = {
      {"download token without a code", downloadToken, body("{}"), 8198},
      {"download token error", downloadToken, body(R"({"ErrorCode":20003})"), 20003},
      {"download token without a URL", downloadToken,
       body(R"({"ErrorCode":0,"download_token":"t"})"), 4102},
      {"download refused", "/store/file/", status(404), 8197},
      {"text without a code", text, body(R"({"text":"x"})"), 8198},
      {"text error", text, body(R"({"ErrorCode":10003,"text":"x"})"), 10003},
      {"text not JSON", text, body("x"), 8198},
      {"text refused", text, status(502), 8196},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    Script(c.path, c.rule);
    if (c.path == text) {
      ASSERT_EQ(service_->SpeechToText(up.id, kDefaultLanguage, kDefaultLanguage), 0);
      const Outcome o = results_.Next();
      EXPECT_EQ(o.kind, "text");
      EXPECT_EQ(o.code, c.code);
      EXPECT_EQ(o.text, "");
    } else {
      ASSERT_EQ(service_->DownloadBrinFile("0", up.id, kRequestMeasure), 0);
      const Outcome o = results_.Next();
      EXPECT_EQ(o.kind, "download");
      EXPECT_EQ(o.code, c.code);
      if (c.path == downloadToken) {
        EXPECT_EQ(o.id, "") << "a token failure reports an empty file id";
      }
    }
  }
  // A text of the wrong type reads as empty; the next requests work.
  Script(text, body(R"({"ErrorCode":0,"text":{"a":1}})"));
  ASSERT_EQ(service_->SpeechToText(up.id, kDefaultLanguage, kDefaultLanguage), 0);
  EXPECT_EQ(results_.Next().code, 0);
  ASSERT_EQ(service_->DownloadBrinFile("0", up.id, kRequestMeasure), 0);
  EXPECT_EQ(results_.Next().code, 0);
  ASSERT_EQ(service_->SpeechToText(up.id, kDefaultLanguage, kDefaultLanguage), 0);
  EXPECT_EQ(results_.Next().text, "hello from the loopback speech service");

  // Without an auth buffer nothing is sent and the result comes at once.
  service_->SetAuthBuffer({});
  EXPECT_EQ(service_->UploadRecordedFile(recording), 4097);
  EXPECT_EQ(results_.Next().code, 4097);
  EXPECT_EQ(service_->UploadRecordedFile(std::make_shared<const CBIBuffer>()), 4113);
  EXPECT_EQ(results_.Next().code, 4113);
}

TEST_F(SpeechLoopbackThreaded, ADeadServiceGivesOneResultEachAndTheServiceWorksAgain) {
  const std::shared_ptr<const CBIBuffer> recording = Recording(1.0);
  {
    // Nothing listens on port 1 of the loopback interface.
    services_test::SettingsFile dead(
        R"({"hosts": {"default_api": "localhost:1", "default_config": "localhost:1"}})");
    ASSERT_EQ(service_->UploadRecordedFile(recording), 0);
    EXPECT_EQ(results_.Next().code, 8196);
    ASSERT_EQ(service_->DownloadBrinFile("0", "vm_x", kRequestPlay), 0);
    const Outcome down = results_.Next();
    EXPECT_EQ(down.code, 8196);
    EXPECT_EQ(down.requestType, kRequestPlay);
    ASSERT_EQ(service_->SpeechToText("vm_x", kDefaultLanguage, kDefaultLanguage), 0);
    EXPECT_EQ(results_.Next().code, 8196);
  }
  SetServiceSettingsPathForTest("");
  ASSERT_EQ(service_->UploadRecordedFile(recording), 0);
  EXPECT_EQ(results_.Next().code, 0);
}

TEST_F(SpeechLoopbackThreaded, StreamingPiecesAreNumberedInOrderAndMakeTheFile) {
  const std::shared_ptr<const CBIBuffer> recording = Recording(3.0);
  PTTStreamChunks* chunks = new PTTStreamChunks(service_.get());
  struct DestroyChunks {
    PTTStreamChunks* chunks;
    ~DestroyChunks() { chunks->Destroy(); }
  } destroyChunks{chunks};
  service_->BeginStream({"STREAM-0001", kDefaultLanguage, kDefaultLanguage});
  chunks->Begin();
  VoiceFileReader reader(recording->bytes());
  uint32_t begin = reader.offset();
  while (reader.Next()) {
    chunks->OnStreamData(recording->data() + begin, reader.offset() - begin);
    begin = reader.offset();
  }
  const int32_t pieces = chunks->sequence();
  EXPECT_GE(pieces, 3) << "about one piece a second";
  chunks->Finish(recording, 0);
  const Outcome final = results_.Next();
  EXPECT_EQ(final.kind, "final");
  ASSERT_EQ(final.code, 0);
  EXPECT_EQ(final.id, "vm_STREAM-0001");
  EXPECT_EQ(final.text, "hello from the loopback speech service");
  EXPECT_TRUE(PTTFileCache::GetInstance().Holds(recording));

  // The pieces: numbered 0, 1, 2 ..., only the last ends, the first starts with the header,
  // and together they are the recording.
  // Each piece travels on a client of its own, so they may arrive in any order.
  std::map<int32_t, Json::Value> bySeq;
  for (const Json::Value& request : Requests()) {
    if (request["speech_command"].asString() != "convert_voice_to_text_stream") continue;
    const std::string query = request["query"].asString();
    const size_t at = query.find("&seq=");
    ASSERT_NE(at, std::string::npos);
    const int32_t seq = std::stoi(query.substr(at + 5));
    EXPECT_TRUE(bySeq.emplace(seq, request).second) << "piece " << seq << " twice";
  }
  ASSERT_EQ(bySeq.size(), static_cast<size_t>(pieces + 1));
  std::string joined;
  int32_t expect = 0;
  for (const auto& [seq, request] : bySeq) {
    EXPECT_EQ(seq, expect);
    const std::string query = request["query"].asString();
    EXPECT_NE(query.find(seq == pieces ? "&end=1&" : "&end=0&"), std::string::npos) << query;
    EXPECT_EQ(request["magic"].asBool(), seq == 0);
    joined += Unhex(request["body"].asString());
    ++expect;
  }
  EXPECT_EQ(joined, Text(*recording));
  EXPECT_EQ(Unhex(SpeechFiles()["vm_STREAM-0001"].asString()), joined);
  // Partial texts came for the pieces, never for an older piece after a newer one.
  // Their replies may come after the final's.
  EXPECT_TRUE(WaitFor([&] { return !results_.Partials().empty(); }, std::chrono::seconds(30)));
  const std::vector<Outcome> partials = results_.Partials();
  int last = -1;
  for (const Outcome& p : partials) {
    EXPECT_EQ(p.code, 0);
    const int seq = std::stoi(p.text.substr(p.text.rfind(' ') + 1));
    EXPECT_GT(seq, last);
    last = seq;
  }

  // A stream without a language has no streaming client: its end gives 8195 at once.
  service_->BeginStream({"STREAM-0002", "", ""});
  EXPECT_EQ(service_->SendStreamFinal(0, recording->data(), 9, recording, 0), 8195);
  EXPECT_EQ(results_.Next().code, 8195);
}

// A requester that lets go of its client inside the client's own report, and one that lets go
// at once after the start: neither loses the report nor touches a freed client.
class DroppingSink final : public PTTHttpClientEvent {
 public:
  void OnFinish(const std::string& data, int32_t code, const std::string&, const uint8_t*,
                uint32_t length, PTTHttpClient* client) override {
    std::lock_guard<std::mutex> hold(mutex);
    held.reset();
    finished.push_back(data + ":" + std::to_string(code) + ":" + std::to_string(length));
  }
  std::mutex mutex;
  AVScopePtr<PTTHttpClient> held;
  std::vector<std::string> finished;
};

TEST_F(SpeechLoopbackThreaded, AClientMayBeReleasedInsideOrRightAfterItsRequest) {
  DroppingSink sink;
  const std::string url = "https://localhost:" + std::to_string(state_.api_port) +
                          "/v4/speech_http_svc/convert_voice_to_text?x=1";
  {
    // The reply waits, so that the sink holds the client before its report comes. No lock that
    // the report takes is held while a client is made: its worker reports under its own lock.
    Json::Value wait;
    wait["delay_ms"] = 500;
    Script("/v4/speech_http_svc/convert_voice_to_text?", wait);
    AVScopePtr<PTTHttpClient> first = PTTHttpClient::Create(&sink);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->PostTextToURL(url, "{\"voice_url\":\"none\"}", "{\"n\":1}\n"), 0);
    std::lock_guard<std::mutex> hold(sink.mutex);
    sink.held = std::move(first);
  }
  AVScopePtr<PTTHttpClient> brief = PTTHttpClient::Create(&sink);
  ASSERT_EQ(brief->PostTextToURL(url, "{}", "{\"n\":2}\n"), 0);
  brief.reset();
  EXPECT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> hold(sink.mutex);
        return sink.finished.size() == 2;
      },
      std::chrono::seconds(60)));
  std::lock_guard<std::mutex> hold(sink.mutex);
  EXPECT_FALSE(sink.held);
  // The user data comes back unchanged; an accepted request that failed has no body.
  std::sort(sink.finished.begin(), sink.finished.end());
  EXPECT_EQ(sink.finished[0].substr(0, 9), "{\"n\":1}\n:");
  EXPECT_EQ(sink.finished[1].substr(0, 9), "{\"n\":2}\n:");
  // Missing arguments are refused without a request.
  AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(&sink);
  CBIBuffer file;
  BeginVoiceFile(file);
  EXPECT_EQ(client->UploadFileToBrin(url, file, "", "{}"), -1);
  EXPECT_EQ(client->DownloadFileFromBrin(url, "", "{}"), -1);
  EXPECT_EQ(client->DownloadFileFromS3("", {}, "{}"), -1);
}

}  // namespace
