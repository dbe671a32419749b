// The request kinds over a scripted transport: the exact bytes and headers sent, and the code
// and text of every way a request can end.
#include "services/http/http_request_kinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "services/http/scripted_transport.h"
#include "services/services_test_support.h"
#include "support/temp_folder.h"

namespace {
using http_test::ScriptedReply;
using http_test::SeenRequest;

constexpr HttpTimeouts kTimeouts{3000, 4000};

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class RequestKindsTest : public ::testing::Test {
 protected:
  HttpResult Post(const std::string& url, const std::string& body,
                  const std::string& id = "Upload") {
    return HttpRequestKinds(*transport_, kTimeouts).AsyncPostTextToURL(url, Bytes(body), id);
  }
  HttpResult PostBuffer(const std::string& data, const std::string& token = "tok") {
    return HttpRequestKinds(*transport_, kTimeouts)
        .AsyncPostBufferToURL("https://store.test/up", Bytes(data), token, "UploadFileToBrin");
  }
  HttpResult Download(const std::string& token = "tok") {
    return HttpRequestKinds(*transport_, kTimeouts)
        .AsyncDownloadFileFromURL("https://store.test/file", token, "downlaod");
  }
  void Script(ScriptedReply reply) { transport_->Script(std::move(reply)); }
  std::vector<SeenRequest> Seen() { return transport_->Seen(); }

  AVScopePtr<http_test::ScriptedTransport> transport_ = http_test::MakeScriptedTransport();
};

ScriptedReply Reply(uint32_t status, std::vector<std::string> chunks = {}) {
  ScriptedReply reply;
  reply.status = status;
  reply.chunks = std::move(chunks);
  return reply;
}

TEST_F(RequestKindsTest, TextPostSendsTheServiceHeadersAndReturnsTheWholeReply) {
  // A reply that arrives in several reads is one reply.
  Script(Reply(200, {"hel", "lo ", "world"}));
  const HttpResult result = Post("https://gw.test:8443/cmd?seq=7", "body bytes");
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.text, "hello world");
  const std::vector<SeenRequest> seen = Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, "gw.test");
  EXPECT_EQ(seen[0].port, 8443);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/cmd?seq=7");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_TRUE(seen[0].secure);
  EXPECT_FALSE(seen[0].keep_connection);
  EXPECT_EQ(seen[0].timeouts.connect_ms, 3000u);
  EXPECT_EQ(seen[0].timeouts.send_receive_ms, 4000u);
  ASSERT_EQ(seen[0].headers.size(), 1u);
  EXPECT_EQ(seen[0].headers[0].first,
            "Content-Length:10\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Encodin: gzip\r\nConnection: Keep-Alive\r\n");
  EXPECT_EQ(seen[0].headers[0].second, HttpHeaderMode::kCoalesce);
  EXPECT_EQ(seen[0].body, "body bytes");
}

TEST_F(RequestKindsTest, TextPostWithTheDownloadIdIsAPlainGet) {
  Script(Reply(200, {"{}"}));
  EXPECT_EQ(Post("http://config.test/fennel?x=1", "", kDownloadRequestId).text, "{}");
  const SeenRequest seen = Seen().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.port, 80);
  EXPECT_FALSE(seen.secure);
  EXPECT_TRUE(seen.keep_connection);
  EXPECT_EQ(seen.headers.at(0).first.rfind("Content-Length:0\r\n", 0), 0u);
}

TEST_F(RequestKindsTest, TextPostReportsTheStatusOrTheFailureOfEachStep) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool fail_open, fail_connect;
    const char* url;
    uint32_t code;
    std::string text;
  };
  const std::string big(10240, 'x');
  ScriptedReply cut = Reply(200, {"half"});
  cut.content_length = 8;
  ScriptedReply unreadable = Reply(200);
  unreadable.status.reset();
  ScriptedReply read_fails = Reply(200, {"par"});
  read_fails.fail_read_at_end = true;
  ScriptedReply no_request;
  no_request.fail_open_request = true;
  ScriptedReply no_headers;
  no_headers.fail_headers = true;
  ScriptedReply no_send;
  no_send.fail_send = true;
  const std::vector<Case> cases = {
      {"created", Reply(201, {"ok"}), false, false, "https://h/", 0, "ok"},
      {"longest reply", Reply(200, {std::string(10239, 'y')}), false, false, "https://h/", 0,
       std::string(10239, 'y')},
      {"no content", Reply(204), false, false, "https://h/", 204, "Internet response failed..."},
      {"server error", Reply(500, {"oops"}), false, false, "https://h/", 500,
       "Internet response failed..."},
      {"unreadable status", unreadable, false, false, "https://h/", 7001,
       "Internet response failed..."},
      {"reply at the limit", Reply(200, {big.substr(0, 5000), big.substr(5000)}), false, false,
       "https://h/", 200, "Internet send request failed..."},
      {"cut-off body", cut, false, false, "https://h/", 200, "Internet send request failed..."},
      {"failed read", read_fails, false, false, "https://h/", 200,
       "Internet send request failed..."},
      {"not a url", Reply(200), false, false, "gw.test/cmd", 7001, "Inter net not a url...."},
      {"no session", Reply(200), true, false, "https://h/", 7001, "Internet Open failed...."},
      {"no connection", Reply(200), false, true, "https://h/", 7001, "Internet connect failed..."},
      {"no request", no_request, false, false, "https://h/", 7001,
       "Internet open request failed..."},
      {"no headers", no_headers, false, false, "https://h/", 7001,
       "Internet add request header failed..."},
      {"no send", no_send, false, false, "https://h/", 7001, "Internet send request failed..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = http_test::MakeScriptedTransport();
    transport_->fail_open = c.fail_open;
    transport_->fail_connect = c.fail_connect;
    Script(c.reply);
    const HttpResult result = Post(c.url, "b");
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.text, c.text);
  }
}

TEST_F(RequestKindsTest, UploadWritesTheMultipartBodyItAnnounces) {
  Script(Reply(200, {"stored"}));
  const HttpResult result = PostBuffer("abc", "secret-token");
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.text, "stored");
  const SeenRequest seen = Seen().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.version, "HTTP/1.0");
  const std::string b = "-----------------------------67491722032265";
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"op\"\r\n\r\nupload\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"sha\"\r\n\r\n"
      "a9993e364706816aba3e25717850c26c9cd0d89d\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"biz_attr\"\r\n\r\n\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"filecontent\"; filename=\"nop.silk\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nabc\r\n--" +
      b + "--\r\n";
  EXPECT_EQ(seen.body, expected);
  ASSERT_TRUE(seen.announced_length.has_value());
  EXPECT_EQ(*seen.announced_length, expected.size());
  const std::vector<std::pair<std::string, HttpHeaderMode>> headers = {
      {"Connection: Keep-Alive", HttpHeaderMode::kAddOrReplace},
      {"Authorization: secret-token", HttpHeaderMode::kAddOrReplace},
      {"Content-Type: multipart/form-data; boundary=" + b, HttpHeaderMode::kAddOrReplace}};
  EXPECT_EQ(seen.headers, headers);
}

TEST_F(RequestKindsTest, UploadSucceedsOnlyWhenTheStoreTookItWhole) {
  ScriptedReply write_fails = Reply(200);
  write_fails.fail_write = true;
  ScriptedReply end_fails = Reply(200);
  end_fails.fail_end = true;
  ScriptedReply unreadable = Reply(200);
  unreadable.status.reset();
  ScriptedReply reply_fails = Reply(200, {"x"});
  reply_fails.fail_read_at_end = true;
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string token;
    uint32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"server error", Reply(500, {"<html>error</html>"}), "t", 7001,
       "Internet response failed...."},
      {"failed write", write_fails, "t", 7001, "Internet write file failed...."},
      {"failed end", end_fails, "t", 7001, "Internet end request failed...."},
      {"unreadable status", unreadable, "t", 7001, "Internet response failed...."},
      {"failed reply read", reply_fails, "t", 7001, "Internet read reply failed...."},
      {"token with a line break", Reply(200), "t\r\nX-Evil: 1", 7001,
       "Header value holds CR or LF...."},
      {"no token", Reply(200, {"ok"}), "", 0, "ok"},
      // Only the head of a long reply is kept; the upload itself went through.
      {"long reply", Reply(200, {std::string(20000, 'r')}), "t", 0, std::string(10240, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = http_test::MakeScriptedTransport();
    Script(c.reply);
    const HttpResult result = PostBuffer("log archive", c.token);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.text, c.text);
  }
  // A refused token never reaches the network, and an empty one sends no Authorization.
  transport_ = http_test::MakeScriptedTransport();
  PostBuffer("x", "bad\ntoken");
  EXPECT_EQ(transport_->opens(), 0);
  Script(Reply(200));
  PostBuffer("x", "");
  const SeenRequest tokenless = Seen().at(0);
  for (const auto& header : tokenless.headers) {
    EXPECT_EQ(header.first.find("Authorization"), std::string::npos);
  }
}

TEST_F(RequestKindsTest, FileUploadReadsTheFileAndRefusesEmptyOrMissingOnes) {
  testsupport::TempFolder folder;
  const std::string file = folder.Child("logs.zip");
  testsupport::WriteWholeFile(file, "abc");
  const std::string empty = folder.Child("empty.zip");
  testsupport::WriteWholeFile(empty, "");
  auto upload = [&](const std::string& path) {
    return HttpRequestKinds(*transport_, kTimeouts)
        .AsyncPostFileToURL("https://store.test/up", path, "tok", "UploadFileToBrin");
  };
  Script(Reply(200, {"ok"}));
  EXPECT_EQ(upload(file).code, 0u);
  EXPECT_NE(Seen().at(0).body.find("\r\n\r\nabc\r\n--"), std::string::npos);
  EXPECT_NE(Seen().at(0).body.find("a9993e364706816aba3e25717850c26c9cd0d89d"), std::string::npos);
  EXPECT_EQ(upload(empty).text, "Internet alloc mem failed....");
  const int opens = transport_->opens();
  EXPECT_EQ(upload(folder.Child("missing.zip")).text, "Open File failed....");
  EXPECT_EQ(transport_->opens(), opens);
}

TEST_F(RequestKindsTest, DownloadAsksForTheHeadThenTheFile) {
  ScriptedReply head = Reply(200);
  head.content_length = 6;
  ScriptedReply get = Reply(200, {std::string("\0\1bin", 5), "!"});
  get.content_length = 6;
  Script(head);
  Script(get);
  const HttpResult result = Download("dl-token");
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.text, std::string("\0\1bin!", 6));
  const std::vector<SeenRequest> seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[1].method, "GET");
  for (const SeenRequest& s : seen) {
    EXPECT_EQ(s.version, "HTTP/1.1");
    ASSERT_EQ(s.headers.size(), 2u);
    EXPECT_EQ(s.headers[0].first, "Connection: Keep-Alive");
    EXPECT_EQ(s.headers[1].first, "Authorization: dl-token");
  }
}

TEST_F(RequestKindsTest, DownloadHoldsTheMegabyteLimitOnHeadAndFile) {
  const std::string mib(kDownloadLimitBytes, 'm');
  auto head = [](std::optional<uint64_t> length, uint32_t status = 200) {
    ScriptedReply reply = Reply(status);
    reply.content_length = length;
    return reply;
  };
  auto get = [](std::vector<std::string> chunks, std::optional<uint64_t> length,
                uint32_t status = 200) {
    ScriptedReply reply = Reply(status, std::move(chunks));
    reply.content_length = length;
    return reply;
  };
  ScriptedReply read_fails = get({"part"}, std::nullopt);
  read_fails.fail_read_at_end = true;
  ScriptedReply head_unreadable = head(std::nullopt);
  head_unreadable.status.reset();
  struct Case {
    const char* name;
    ScriptedReply head, get;
    uint32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", head(kDownloadLimitBytes), get({mib}, kDownloadLimitBytes), 0, mib},
      {"head above the limit", head(kDownloadLimitBytes + 1), get({}, std::nullopt), 7001,
       "File is too big...."},
      {"file above the limit", head(10), get({mib + "x"}, kDownloadLimitBytes + 1), 7001,
       "File is too big...."},
      {"file longer than its head said", head(10), get({mib, "x"}, std::nullopt), 7001,
       "File is too big...."},
      {"no length anywhere", head(std::nullopt), get({mib, mib}, std::nullopt), 0, mib + mib},
      {"head refused", head(10, 404), get({}, std::nullopt), 7001,
       "Internet request header code failed...."},
      {"head status unreadable", head_unreadable, get({}, std::nullopt), 7001,
       "Internet request header failed...."},
      {"file refused", head(10), get({}, 10, 403), 7001, "File body request code failed...."},
      {"failed read", head(std::nullopt), read_fails, 7001, "File body request failed...."},
      {"cut-off file", head(std::nullopt), get({"short"}, 100), 7001,
       "File body request failed...."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = http_test::MakeScriptedTransport();
    Script(c.head);
    Script(c.get);
    const HttpResult result = Download();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.text.size(), c.text.size());
    EXPECT_TRUE(result.text == c.text);
  }
}

TEST_F(RequestKindsTest, S3DownloadSignsWithTheGivenFieldsAndHasNoLimit) {
  const std::string large(kDownloadLimitBytes + 100, 's');
  Script(Reply(200, {large}));
  HttpRequestKinds kinds(*transport_, kTimeouts);
  const HttpResult result = kinds.AsyncDownloadFileFromS3(
      "https://bucket.test/voice", {{"signature", "AWS4 sig"}, {"date", "20260101T000000Z"}}, "s3");
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.text.size(), large.size());
  std::vector<std::string> lines;
  const std::vector<SeenRequest> seen = Seen();
  for (const auto& header : seen.at(0).headers) lines.push_back(header.first);
  EXPECT_EQ(lines, (std::vector<std::string>{"Connection: Keep-Alive", "Authorization: AWS4 sig",
                                             "x-amz-date: 20260101T000000Z",
                                             "x-amz-content-sha256: UNSIGNED-PAYLOAD"}));
  // Without a signature: no Authorization, the other headers still go.
  Script(Reply(200, {"v"}));
  kinds.AsyncDownloadFileFromS3("https://bucket.test/voice", {{"date", "d"}}, "s3");
  lines.clear();
  const SeenRequest unsigned_request = Seen().at(1);
  for (const auto& header : unsigned_request.headers) lines.push_back(header.first);
  EXPECT_EQ(lines, (std::vector<std::string>{"Connection: Keep-Alive", "x-amz-date: d",
                                             "x-amz-content-sha256: UNSIGNED-PAYLOAD"}));
  EXPECT_EQ(
      kinds.AsyncDownloadFileFromS3("https://bucket.test/v", {{"date", "d\r\nX: y"}}, "s3").text,
      "Header value holds CR or LF....");
}

TEST_F(RequestKindsTest, AnUnsetHostFailsWithWhatTheSettingsMiss) {
  services_test::SettingsFile settings(R"({"hosts": {}, "keys": {}})");
  const HttpResult result = Post("https://default-api.invalid?seq=1", "b");
  EXPECT_EQ(result.code, 7001u);
  EXPECT_EQ(result.text, "vavezur_services.json names no host \"hosts.default_api\"");
  EXPECT_EQ(transport_->opens(), 0);
}

}  // namespace

namespace {

TEST_F(RequestKindsTest, ARequestThatRunsOutOfMemoryEndsInItsFailure) {
  struct Case {
    const char* name;
    std::function<HttpResult()> run;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"text post", [this] { return Post("https://gw.test/", "b"); },
       "Internet send request failed..."},
      {"upload", [this] { return PostBuffer("abc"); }, "Internet alloc mem failed...."},
      {"download", [this] { return Download(); }, "create file mem failed...."},
      {"S3-style download",
       [this] {
         return HttpRequestKinds(*transport_, kTimeouts)
             .AsyncDownloadFileFromS3("https://bucket.test/v", {{"date", "d"}}, "s3");
       },
       "create file mem failed...."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = http_test::MakeScriptedTransport();
    ScriptedReply reply = Reply(200, {"reply"});
    reply.on_send = [] { throw std::bad_alloc(); };
    Script(reply);
    const HttpResult result = c.run();
    EXPECT_EQ(result.code, 7001u);
    EXPECT_EQ(result.text, c.text);
  }
}

}  // namespace
