// The HTTPS client with its worker thread, over a scripted transport: one result per request
// that ran, in the order the worker serves them, on the worker thread; nothing for what was
// cancelled, refused or left queued; no thread left once the client has gone.
#include "services/http/https_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/thread.h"
#include "services/http/http_worker.h"
#include "services/http/scripted_transport.h"
#include "services/services_test_support.h"
#include "support/temp_folder.h"

namespace {
using http_test::ScriptedReply;
using services_test::WaitFor;

struct Result {
  uint32_t code;
  std::string text;
  uint32_t thread;
};

// Keeps every result with the text read inside the call, as sinks must.
class RecordingSink final : public nsvyra::av::IHttpClientSink {
 public:
  explicit RecordingSink(AVHttpsClient* client) : client_(client) {}
  void OnDownloadComplete(void* reserved, uint32_t code) override {
    const char* text = nullptr;
    uint32_t length = 0;
    client_->GetResponse(&text, &length);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      results_.push_back({code, std::string(text, length), kybthread_id()});
      EXPECT_EQ(client_->GetStatusCode(), code);
    }
    if (then) then();
  }
  std::vector<Result> results() {
    std::lock_guard<std::mutex> hold(mutex_);
    return results_;
  }
  size_t count() { return results().size(); }

  std::function<void()> then;

 private:
  AVHttpsClient* client_;
  std::mutex mutex_;
  std::vector<Result> results_;
};

ScriptedReply Reply(std::string body, uint32_t status = 200) {
  ScriptedReply reply;
  reply.status = status;
  reply.chunks = {std::move(body)};
  return reply;
}

class HttpsClientThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    threads_before_ = WinHttpClient::LiveThreads();
    ASSERT_TRUE(AVHttpsClient::CreateWithTransport(&client_, transport_));
    sink_ = std::make_unique<RecordingSink>(client_.get());
    client_->SetSink(sink_.get());
  }
  void TearDown() override {
    client_.reset();
    // Every worker ends by itself once its client has gone.
    EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
  }
  bool Upload(const std::string& body) {
    return client_->Upload(CKYBString("https://gw.test/cmd"), body.data(),
                           static_cast<uint32_t>(body.size()));
  }

  // Read while no result can be under way.
  std::string Response() {
    const char* text = nullptr;
    uint32_t length = 0;
    client_->GetResponse(&text, &length);
    return std::string(text, length);
  }

  int threads_before_ = 0;
  AVScopePtr<http_test::ScriptedTransport> transport_ = http_test::MakeScriptedTransport();
  AVScopePtr<AVHttpsClient> client_;
  std::unique_ptr<RecordingSink> sink_;
};

TEST_F(HttpsClientThreaded, EachRequestReportsOnceInOrderOnTheWorker) {
  transport_->Script(Reply("first"));
  transport_->Script(Reply("second", 500));
  ASSERT_TRUE(Upload("a"));
  ASSERT_TRUE(Upload("b"));
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 2; }));
  const std::vector<Result> results = sink_->results();
  EXPECT_EQ(results[0].code, 0u);
  EXPECT_EQ(results[0].text, "first");
  EXPECT_EQ(results[1].code, 500u);
  EXPECT_EQ(results[1].text, "Internet response failed...");
  EXPECT_NE(results[0].thread, kybthread_id());
  EXPECT_EQ(results[0].thread, results[1].thread);
  const std::vector<http_test::SeenRequest> seen = transport_->Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, "a");
  EXPECT_EQ(seen[1].body, "b");
}

TEST_F(HttpsClientThreaded, TimeoutsReachTheTransport) {
  client_->SetTimeout(1500, 2500, 1);
  transport_->Script(Reply("ok"));
  Upload("x");
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 1; }));
  EXPECT_EQ(transport_->Seen().at(0).timeouts.connect_ms, 1500u);
  EXPECT_EQ(transport_->Seen().at(0).timeouts.send_receive_ms, 2500u);
}

TEST_F(HttpsClientThreaded, EveryFileUploadRuns) {
  testsupport::TempFolder folder;
  const std::string first = folder.Child("a.zip");
  const std::string second = folder.Child("b.zip");
  testsupport::WriteWholeFile(first, "first archive");
  testsupport::WriteWholeFile(second, "second archive");
  // The first upload waits at the gate so that the second is issued while it is pending.
  http_test::Gate gate;
  ScriptedReply held = Reply("one");
  held.on_send = [&] { gate.Wait(); };
  transport_->Script(held);
  transport_->Script(Reply("two"));
  EXPECT_TRUE(client_->UploadFileToBrin("https://store.test/up", first, "t"));
  EXPECT_TRUE(client_->UploadFileToBrin("https://store.test/up", second, "t"));
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 2; }));
  const std::vector<http_test::SeenRequest> seen = transport_->Seen();
  EXPECT_NE(seen.at(0).body.find("first archive"), std::string::npos);
  EXPECT_NE(seen.at(1).body.find("second archive"), std::string::npos);
}

TEST_F(HttpsClientThreaded, TextPostsGoBeforeOtherKindsWaitingWithThem) {
  http_test::Gate gate;
  ScriptedReply held = Reply("held");
  held.on_send = [&] { gate.Wait(); };
  transport_->Script(held);
  Upload("holds the worker");
  ASSERT_TRUE(WaitFor([&] { return transport_->Seen().size() == 1; }));
  // While the worker is busy a buffer upload, a download and a text post are queued.
  transport_->Script(Reply("post"));
  transport_->Script(Reply("head"));
  transport_->Script(Reply("file"));
  transport_->Script(Reply("buffer"));
  CBIBuffer data;
  data.Assign("d", 1);
  client_->UploadFileToBrin("https://store.test/up", data, "t");
  client_->DownloadFile("https://store.test/file", "t");
  Upload("later post");
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 4; }));
  std::vector<std::string> methods;
  for (const auto& seen : transport_->Seen()) methods.push_back(seen.method + " " + seen.version);
  EXPECT_EQ(methods, (std::vector<std::string>{"POST HTTP/1.1", "POST HTTP/1.1", "HEAD HTTP/1.1",
                                               "GET HTTP/1.1", "POST HTTP/1.0"}));
}

TEST_F(HttpsClientThreaded, CancelSilencesUntilTheNextRequest) {
  http_test::Gate gate;
  ScriptedReply held = Reply("cancelled");
  held.on_send = [&] { gate.Wait(); };
  transport_->Script(held);
  transport_->Script(Reply("reported"));
  Upload("a");
  ASSERT_TRUE(WaitFor([&] { return transport_->Seen().size() == 1; }));
  client_->Cancel();
  gate.Open();
  // The cancelled result is kept, only not reported.
  ASSERT_TRUE(WaitFor([&] { return Response() == "cancelled"; }));
  Upload("b");
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 1; }));
  EXPECT_EQ(sink_->results()[0].text, "reported");
}

TEST_F(HttpsClientThreaded, OperationResultsAsCallersKnowThem) {
  EXPECT_FALSE(client_->UploadFileToS3("https://s3.test/up", "/tmp/x", {{"region", "r"}}));
  transport_->Script(Reply("{\"config\":1}"));
  // Download answers false, yet runs and reports.
  EXPECT_FALSE(client_->Download(CKYBWString("https://cfg.test/fennel?a=1")));
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 1; }));
  EXPECT_EQ(sink_->results()[0].text, "{\"config\":1}");
  EXPECT_EQ(transport_->Seen().at(0).method, "GET");
  // The S3 download reports on the calling thread before it returns.
  transport_->Script(Reply("s3 body"));
  EXPECT_TRUE(client_->DownloadFromS3("https://s3.test/v", {{"signature", "s"}}, "id"));
  ASSERT_EQ(sink_->count(), 2u);
  EXPECT_EQ(sink_->results()[1].thread, kybthread_id());
  EXPECT_EQ(sink_->results()[1].text, "s3 body");
}

TEST_F(HttpsClientThreaded, WithoutASinkNothingIsReportedButTheResultIsKept) {
  client_->SetSink(nullptr);
  transport_->Script(Reply("kept"));
  Upload("x");
  ASSERT_TRUE(WaitFor([&] { return Response() == "kept"; }));
  EXPECT_EQ(sink_->count(), 0u);
}

TEST_F(HttpsClientThreaded, ReleasedClientReportsNothingMoreAndItsWorkerEnds) {
  http_test::Gate gate;
  ScriptedReply held = Reply("running");
  held.on_send = [&] { gate.Wait(); };
  transport_->Script(held);
  Upload("running");
  ASSERT_TRUE(WaitFor([&] { return transport_->Seen().size() == 1; }));
  Upload("queued 1");
  Upload("queued 2");
  const int live = WinHttpClient::LiveThreads();
  client_.reset();
  // The client goes on the task thread; its worker finishes the running request unreported.
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == live - 1; }));
  EXPECT_EQ(sink_->count(), 0u);
  EXPECT_EQ(transport_->Seen().size(), 1u);
}

TEST_F(HttpsClientThreaded, SinkMayReleaseTheClientInsideItsCallback) {
  AVHttpsClient* raw = client_.Detach();
  sink_->then = [raw] { raw->Release(); };
  transport_->Script(Reply("last"));
  raw->Upload(CKYBString("https://gw.test/cmd"), "x", 1);
  ASSERT_TRUE(WaitFor([&] { return sink_->count() == 1; }));
  EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
}

TEST_F(HttpsClientThreaded, TheWaitForRequestsCoversQueueRunAndDeliveryAndEndsAtItsBound) {
  http_test::Gate gate;
  ScriptedReply held = Reply("first");
  held.on_send = [&] { gate.Wait(); };
  transport_->Script(held);
  transport_->Script(Reply("second"));
  // What earlier tests left queued goes as their workers end.
  ASSERT_TRUE(WaitForHttpRequests(10000));
  ASSERT_TRUE(WaitForStoppedHttpWorkers(10000));
  Upload("first");
  Upload("second");
  ASSERT_TRUE(WaitFor([&] { return transport_->Seen().size() == 1; }));
  EXPECT_EQ(WinHttpClient::OutstandingRequests(), 2);
  EXPECT_FALSE(WaitForHttpRequests(50)) << "a request is still running";
  gate.Open();
  ASSERT_TRUE(WaitForHttpRequests(10000));
  EXPECT_EQ(sink_->count(), 2u) << "both were delivered when the wait ended";

  // Requests that a released client leaves queued are dropped, and no longer waited for.
  http_test::Gate second_gate;
  ScriptedReply second_held = Reply("running");
  second_held.on_send = [&] { second_gate.Wait(); };
  transport_->Script(second_held);
  Upload("running");
  ASSERT_TRUE(WaitFor([&] { return transport_->Seen().size() == 3; }));
  Upload("queued");
  client_.reset();
  EXPECT_EQ(WinHttpClient::StoppedThreads(), 1) << "its worker is still running the request";
  second_gate.Open();
  EXPECT_TRUE(WaitForHttpRequests(10000));
  EXPECT_EQ(WinHttpClient::OutstandingRequests(), 0);
  EXPECT_EQ(transport_->Seen().size(), 3u);
  // The stopped worker's thread ends by itself, and is waited for.
  EXPECT_TRUE(WaitForStoppedHttpWorkers(10000));
  EXPECT_EQ(WinHttpClient::StoppedThreads(), 0);
}

}  // namespace
