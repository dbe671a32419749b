// The HTTPS client and the IM channel against the loopback services, over the real transport
// (WinINet under Wine, libcurl natively) and real TLS: each request kind, refused certificates,
// the size limits, a refused upload, a stalled server, and the gateway reading our frames and
// reports with its own cipher and the real protobuf library. Each request gets exactly one
// result, and no worker thread is left behind.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/crypto/md5.h"
#include "services/gateway/im_channel.h"
#include "services/http/http_worker.h"
#include "services/http/https_client.h"
#include "services/loopback/loopback_services.h"
#include "services/services_test_support.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"
#include "support/temp_folder.h"

namespace {
using services_test::WaitFor;

struct Result {
  uint32_t code;
  std::string text;
};

class Sink final : public nsvyra::av::IHttpClientSink {
 public:
  explicit Sink(AVHttpsClient* client) : client_(client) {}
  void OnDownloadComplete(void*, uint32_t code) override {
    const char* text = nullptr;
    uint32_t length = 0;
    client_->GetResponse(&text, &length);
    std::lock_guard<std::mutex> hold(mutex_);
    results_.push_back({code, std::string(text, length)});
  }
  std::vector<Result> results() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results_;
  }

 private:
  AVHttpsClient* client_;
  std::mutex mutex_;
  std::vector<Result> results_;
};

std::string FileBytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string Header(const Json::Value& request, const std::string& name) {
  for (const Json::Value& header : request["headers"]) {
    std::string key = header[0].asString();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return header[1].asString();
  }
  return "<none>";
}

class HttpsLoopbackThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<loopback::State> state = loopback::ReadState();
    if (!state) GTEST_SKIP() << "no loopback services: run the tests through ctest";
    state_ = *state;
    ASSERT_TRUE(loopback::BeginCase(state_));
    threads_before_ = WinHttpClient::LiveThreads();
    ASSERT_TRUE(AVHttpsClient::Create(&client_));
    sink_ = std::make_unique<Sink>(client_.get());
    client_->SetSink(sink_.get());
    client_->SetTimeout(10000, 10000, 0);
  }
  void TearDown() override {
    if (!client_) return;
    client_->SetSink(nullptr);
    client_.reset();
    EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
    Json::Value release;
    release["op"] = "release_stalls";
    loopback::Command(state_, release);
    loopback::StopUsingLoopbackTransport();
  }

  std::string Url(const std::string& path, uint16_t port = 0) {
    return "https://localhost:" + std::to_string(port ? port : state_.api_port) + path;
  }
  // Waits for the next result; every request reports exactly once.
  Result Next() {
    const size_t want = ++expected_;
    EXPECT_TRUE(WaitFor([&] { return sink_->results().size() >= want; }, std::chrono::seconds(60)));
    const std::vector<Result> results = sink_->results();
    EXPECT_EQ(results.size(), want);
    return results.size() >= want ? results[want - 1] : Result{0xFFFFFFFF, "no result"};
  }
  Json::Value Requests(const std::string& service = "api") {
    return loopback::Requests(state_, service);
  }

  loopback::State state_;
  int threads_before_ = 0;
  AVScopePtr<AVHttpsClient> client_;
  std::unique_ptr<Sink> sink_;
  size_t expected_ = 0;
};

TEST_F(HttpsLoopbackThreaded, EachRequestKindRunsAgainstTheStore) {
  client_->Download(CKYBWString(Url("/file/300?app=1")));
  Result r = Next();
  EXPECT_EQ(r.code, 0u);
  EXPECT_TRUE(r.text == FileBytes(300));

  client_->DownloadFile(Url("/file/5000"), "download-token");
  r = Next();
  EXPECT_EQ(r.code, 0u);
  EXPECT_TRUE(r.text == FileBytes(5000));

  EXPECT_TRUE(client_->DownloadFromS3(Url("/s3/64"), {{"signature", "sig"}, {"date", "d8"}}, "x"));
  r = Next();
  EXPECT_EQ(r.code, 0u);
  EXPECT_TRUE(r.text == FileBytes(64));

  CBIBuffer voice;
  voice.Assign("#!SILK_V3 voice", 15);
  client_->UploadFileToBrin(Url("/upload/voice"), voice, "upload-token");
  r = Next();
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.text, "{\"code\":0}");

  testsupport::TempFolder folder;
  const std::string archive = folder.Child("logs.zip");
  testsupport::WriteWholeFile(archive, "PK archive bytes");
  client_->UploadFileToBrin(Url("/upload/logs"), archive, "log-token");
  r = Next();
  EXPECT_EQ(r.code, 0u);

  const Json::Value requests = Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/file/300?app=1");
  EXPECT_EQ(Header(requests[0], "content-encodin"), "gzip");
  EXPECT_EQ(Header(requests[0], "content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Header(requests[0], "user-agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0");
  EXPECT_EQ(requests[1]["method"].asString(), "HEAD");
  EXPECT_EQ(requests[2]["method"].asString(), "GET");
  EXPECT_EQ(Header(requests[2], "authorization"), "download-token");
  EXPECT_EQ(Header(requests[3], "x-amz-date"), "d8");
  EXPECT_EQ(Header(requests[3], "authorization"), "sig");
  for (int i : {4, 5}) {
    EXPECT_EQ(requests[i]["version"].asString(), "HTTP/1.0");
    EXPECT_TRUE(requests[i]["upload_ok"].asBool()) << requests[i]["upload_error"].asString();
  }
  EXPECT_EQ(requests[4]["authorization"].asString(), "upload-token");
  EXPECT_EQ(requests[4]["file"].asString(), "232153494c4b5f563320766f696365");
  EXPECT_EQ(requests[5]["authorization"].asString(), "log-token");
}

TEST_F(HttpsLoopbackThreaded, UntrustedOrWronglyNamedCertificatesAreRefused) {
  client_->Download(CKYBWString(Url("/", state_.untrusted_port)));
  EXPECT_EQ(Next().code, 7001u);
  client_->DownloadFile(Url("/", state_.wrong_name_port), "t");
  EXPECT_EQ(Next().code, 7001u);
  EXPECT_EQ(Requests("untrusted").size(), 0u);
  EXPECT_EQ(Requests("wrong_name").size(), 0u);
}

TEST_F(HttpsLoopbackThreaded, SizeLimitsHold) {
  client_->Download(CKYBWString(Url("/file/10239")));
  EXPECT_EQ(Next().code, 0u);
  client_->Download(CKYBWString(Url("/file/10240")));
  Result r = Next();
  EXPECT_EQ(r.code, 200u);
  EXPECT_EQ(r.text, "Internet send request failed...");

  client_->DownloadFile(Url("/file/1048576"), "t");
  r = Next();
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.text.size(), 1048576u);
  client_->DownloadFile(Url("/file/1048577"), "t");
  EXPECT_EQ(Next().text, "File is too big....");
  // A head that understates the file: the file itself is held to the limit.
  Json::Value lie;
  lie["path"] = "/file/";
  lie["head_length"] = 10;
  loopback::Script(state_, lie);
  client_->DownloadFile(Url("/file/1048577"), "t");
  EXPECT_EQ(Next().text, "File is too big....");
}

TEST_F(HttpsLoopbackThreaded, RefusedOrBrokenRepliesFail) {
  Json::Value refuse;
  refuse["path"] = "/upload/";
  refuse["status"] = 500;
  loopback::Script(state_, refuse);
  CBIBuffer data;
  data.Assign("log archive", 11);
  client_->UploadFileToBrin(Url("/upload/logs"), data, "t");
  Result r = Next();
  EXPECT_EQ(r.code, 7001u);
  EXPECT_EQ(r.text, "Internet response failed....");

  Json::Value cut;
  cut["path"] = "/file/";
  cut["announce_extra"] = 100;
  loopback::Script(state_, cut);
  client_->Download(CKYBWString(Url("/file/500")));
  EXPECT_NE(Next().code, 0u);

  Json::Value drop;
  drop["path"] = "/file/";
  drop["drop"] = true;
  loopback::Script(state_, drop);
  client_->DownloadFile(Url("/file/10"), "t");
  EXPECT_EQ(Next().code, 7001u);
}

TEST_F(HttpsLoopbackThreaded, AStalledServerIsGivenUpAfterTheTimeout) {
  Json::Value stall;
  stall["path"] = "/file/";
  stall["stall"] = true;
  loopback::Script(state_, stall);
  client_->SetTimeout(1000, 1000, 0);
  client_->Download(CKYBWString(Url("/file/10")));
  const Result r = Next();
  EXPECT_EQ(r.code, 7001u);
  EXPECT_EQ(r.text, "Internet send request failed...");
  const Json::Value requests = Requests();
  EXPECT_EQ(requests.size(), 1u) << requests.toStyledString();
}

TEST_F(HttpsLoopbackThreaded, SignedLogQueryIsAccepted) {
  const std::string query =
      "vyraVersion=2.5.11&localTime=1767225600&localTimeZone=UTC8&openId=42"
      "&hostAppId=1400000001&systemType=windows&systemVersion=Windows7"
      "&time=1767225600";
  auto md5_hex = [](const std::string& text) {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    std::array<uint8_t, kMd5DigestBytes> digest;
    Md5Final(digest, context);
    std::string hex;
    for (uint8_t b : digest) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    return hex;
  };
  const std::string sign = md5_hex(md5_hex(query + state_.log_key));
  const std::string base = GetLogReportUrl();
  client_->Upload(CKYBString(base + query + "&sign=" + sign), "{}", 2);
  Result r = Next();
  EXPECT_EQ(r.code, 0u);
  EXPECT_NE(r.text.find("\"code\": 0"), std::string::npos);
  std::string forged = sign;
  forged[0] = forged[0] == '0' ? '1' : '0';
  client_->Upload(CKYBString(base + query + "&sign=" + forged), "{}", 2);
  EXPECT_EQ(Next().code, 403u);
  const Json::Value requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0]["signature_ok"].asBool());
  EXPECT_FALSE(requests[1]["signature_ok"].asBool());
  EXPECT_EQ(requests[0]["body"].asString(), "7b7d");
}

class Recorder final : public nsvyra::av::MultiVideoCsCmdCallback {
 public:
  void OnSuccess(const CBIBuffer& reply) override {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(std::string(reinterpret_cast<const char*>(reply.data()), reply.length()));
  }
  void OnError(int32_t code, const std::string& text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back("error " + std::to_string(code) + " " + text);
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }

 private:
  ~Recorder() override = default;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST_F(HttpsLoopbackThreaded, GatewayReadsOurFramesAndReports) {
  Json::Value reply;
  reply["op"] = "reply";
  reply["command"] = "quenby_main.videoapp";
  reply["body"] = "726f6f6d2073657276657273";  // "room servers"
  loopback::Command(state_, reply);
  AVScopePtr<nsvyra::av::IMChannel> channel;
  ASSERT_TRUE(nsvyra::av::IMChannel::GetInstance(&channel));
  auto recorder = MakeRef<Recorder>();
  CBIBuffer command;
  command.Assign("application command", 19);
  channel->RequestCmd(1400000001, "1234567890123", &command, recorder.get());
  ASSERT_TRUE(WaitFor([&] { return recorder->texts().size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(recorder->texts()[0], "room servers");

  CBIBuffer report;
  const uint8_t inner_report[] = {0x08, 0x01, 0x12, 0x03, 0x61, 0x62};
  report.Assign(inner_report, sizeof(inner_report));
  channel->SendQualityReport(1400000001, "0x1F", 2, &report, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Requests().size() == 2; }, std::chrono::seconds(60)));
  const Json::Value requests = Requests();
  const Json::Value& cmd = requests[0];
  EXPECT_EQ(cmd["frame_error"].asString(), "");
  EXPECT_EQ(cmd["command"].asString(), "quenby_main.videoapp");
  EXPECT_EQ(cmd["app_id"].asUInt(), 1400000001u);
  EXPECT_EQ(cmd["identifier"].asString(), "1234567890123");
  EXPECT_EQ(cmd["payload"].asString(), "6170706c69636174696f6e20636f6d6d616e64");
  EXPECT_EQ(cmd["path"].asString().rfind("/?seq=", 0), 0u);
  const Json::Value& quality = requests[1];
  EXPECT_EQ(quality["command"].asString(), "QualitySvc.Report");
  const Json::Value& body = quality["report"];
  EXPECT_TRUE(body["serialized_again_equal"].asBool());
  EXPECT_EQ(body["app_id"].asUInt(), 1400000001u);
  EXPECT_EQ(body["short_id"].asString(), "31");
  EXPECT_EQ(body["common_info"]["device_info"]["kind"].asInt(), 2);
  EXPECT_EQ(body["common_info"]["network_info"]["kind"].asInt(), 5);
  EXPECT_EQ(body["report_content"]["report_type"].asUInt(), 2u);
  // protobuf's JSON form writes bytes in Base64.
  EXPECT_EQ(body["report_content"]["content"].asString(), "CAESA2Fi");
  EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_ + 1; }));
}

}  // namespace
