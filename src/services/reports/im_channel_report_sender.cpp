#include "services/reports/im_channel_report_sender.h"

#include "services/gateway/im_channel.h"

namespace nsvyra::av {
namespace {

class ChannelSender final : public IReportSender {
 public:
  void SendQualityReport(uint32_t app_id, const std::string& identifier, uint32_t report_type,
                         const CBIBuffer& report) override {
    AVScopePtr<IMChannel> channel;
    if (!IMChannel::GetInstance(&channel)) return;
    // No completion: a report waits for no answer.
    channel->SendQualityReport(app_id, identifier, report_type, &report, nullptr);
  }
};

}  // namespace

IReportSender& IMChannelReportSender() {
  static ChannelSender sender;
  return sender;
}

}  // namespace nsvyra::av
