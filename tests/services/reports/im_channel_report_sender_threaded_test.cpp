// The production road of a report: through the process's IM channel to the gateway's URL, over
// a scripted transport.
#include "services/reports/im_channel_report_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/gateway/sso_test_support.h"
#include "services/http/http_transport.h"
#include "services/http/http_worker.h"
#include "services/http/scripted_transport.h"
#include "services/services_test_support.h"
#include "services/settings/region_hosts.h"

namespace nsvyra::av {
namespace {

TEST(IMChannelReportSenderThreaded, AReportIsPostedToTheChannelHost) {
  services_test::SettingsFile settings(sso_test::SettingsWithKey(R"({"default_api": "gw.test"})"));
  const int threads_before = WinHttpClient::LiveThreads();
  AVScopePtr<http_test::ScriptedTransport> transport = http_test::MakeScriptedTransport();
  http_test::ScriptedReply reply;
  reply.status = 200;
  reply.chunks = {sso_test::ReplyFrame("ok")};
  transport->Script(reply);
  InstallDefaultHttpTransport(transport);
  SetCurrentRegion("DEFAULT");

  CBIBuffer report;
  report.Assign("node report bytes", 17);
  IMChannelReportSender().SendQualityReport(1400012345, "10001", kReportTypeNodeReport, report);
  // The request is seen once it is opened; its body only once it was sent.
  ASSERT_TRUE(services_test::WaitFor([&] {
    const std::vector<http_test::SeenRequest> seen = transport->Seen();
    return seen.size() == 1 && seen[0].sent;
  }));
  const http_test::SeenRequest seen = transport->Seen()[0];
  EXPECT_EQ(seen.host, "gw.test");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/");
  EXPECT_GT(seen.body.size(), report.length());

  EXPECT_TRUE(
      services_test::WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before; }));
  InstallDefaultHttpTransport(nullptr);
}

}  // namespace
}  // namespace nsvyra::av
