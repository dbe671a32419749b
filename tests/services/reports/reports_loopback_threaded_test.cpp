// Both reports of a visit on their production road, as the gateway reads them: through the IM
// channel over real TLS to the loopback gateway, which unwraps the quality-report request and
// reads the inner report with the real protobuf library. The text it reads is the fixture's,
// whose protoc encoding the report tests compare our bytes with.
#include <gtest/gtest.h>

#include <json/json.h>

#include <optional>
#include <string>

#include "platform/sysinfo/scripted_probe.h"
#include "report_test_support.h"
#include "report_visits.h"
#include "services/http/http_worker.h"
#include "services/loopback/loopback_services.h"
#include "services/reports/im_channel_report_sender.h"
#include "services/services_test_support.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"

namespace nsvyra::av {
namespace {

using replay::kAppId;
using replay::kOpenId;

class ReportsLoopbackThreaded : public reporttest::ReportFixture {
 protected:
  void SetUp() override {
    std::optional<loopback::State> state = loopback::ReadState();
    if (!state) GTEST_SKIP() << "no loopback services: run the tests through ctest";
    state_ = *state;
    ASSERT_TRUE(loopback::BeginCase(state_));
    threads_before_ = WinHttpClient::LiveThreads();
  }
  void TearDown() override {
    if (state_.control_port == 0) return;
    EXPECT_TRUE(
        services_test::WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
    loopback::StopUsingLoopbackTransport();
  }

  // What the gateway read of the one request that reached it.
  Json::Value TheReport() {
    Json::Value requests;
    EXPECT_TRUE(services_test::WaitFor([&] {
      requests = loopback::Requests(state_, "api");
      return requests.size() == 1;
    }));
    const Json::Value& request = requests[0];
    EXPECT_EQ(request["command"].asString(), "QualitySvc.Report");
    EXPECT_EQ(request["app_id"].asUInt(), kAppId);
    EXPECT_EQ(request["identifier"].asString(), kOpenId);
    return request["report"];
  }

  loopback::State state_;
  int threads_before_ = 0;
};

TEST_F(ReportsLoopbackThreaded, TheGatewayReadsTheNodeReport) {
  replay::NodeVisit visit(clock, log, pool);
  AVScopePtr<AVNodeReportImpl> report = visit.MakeReport(&IMChannelReportSender());
  visit.Enter(true);
  visit.FeedQuality();
  visit.Exit();
  report->ReportPartRoom(kAppId, kOpenId);

  const Json::Value wrapper = TheReport();
  EXPECT_TRUE(wrapper["serialized_again_equal"].asBool());
  EXPECT_EQ(wrapper["short_id"].asString(), "10001");
  EXPECT_EQ(wrapper["report_content"]["report_type"].asUInt(), kReportTypeNodeReport);
  const Json::Value& inner = wrapper["inner"];
  EXPECT_EQ(inner["type"].asString(), "nsvyra.av.plinth.node.report.node_report");
  EXPECT_TRUE(inner["serialized_again_equal"].asBool()) << inner["error"].asString();
  EXPECT_EQ(inner["text"].asString(), reporttest::ReadDataFile("services/node_report_visit.txt"));
}

TEST_F(ReportsLoopbackThreaded, TheGatewayReadsTheQualityReport) {
  ScriptedProbe probe;
  CpuUsage cpu(probe, clock);
  auto stats = MakeRef<ZUNQualityStatistics>(
      QualityStatisticsSources{&IMChannelReportSender(), probe, cpu, clock, log});
  replay::QualityVisit(*stats, clock).Visit();
  stats->Report(kAppId, kOpenId);

  const Json::Value wrapper = TheReport();
  EXPECT_EQ(wrapper["report_content"]["report_type"].asUInt(), kReportTypeQualityStatistics);
  const Json::Value& inner = wrapper["inner"];
  EXPECT_EQ(inner["type"].asString(), "nsvyra.av.quality.report.AllReportContent");
  EXPECT_TRUE(inner["serialized_again_equal"].asBool()) << inner["error"].asString();
  EXPECT_EQ(inner["text"].asString(),
            reporttest::ReadDataFile("services/quality_report_visit.txt"));
}

}  // namespace
}  // namespace nsvyra::av
