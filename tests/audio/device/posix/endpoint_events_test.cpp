// The native stand-in for the system's endpoint events: an active registration hears each event
// with its data flow and names; a stopped or destroyed one hears nothing more.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/device/device_notification.h"
#include "audio/device/posix/endpoint_events.h"

namespace {

class Receiver final : public IDeviceNotification {
 public:
  int32_t OnNewDeviceAdded(int32_t flow, const wchar_t* name, const wchar_t*) override {
    return Note("added", flow, name);
  }
  int32_t OnCurrentDeviceUnuseable(int32_t flow, const wchar_t* name, const wchar_t*) override {
    return Note("unusable", flow, name);
  }
  int32_t OnDefaultDeviceChanged(int32_t flow, const wchar_t* name, const wchar_t*) override {
    return Note("default", flow, name);
  }
  int32_t OnPropertyValueChanged(int32_t flow, const wchar_t* name, const wchar_t*,
                                 int32_t) override {
    return Note("property", flow, name);
  }
  std::vector<std::string> heard;

 private:
  int32_t Note(const char* what, int32_t flow, const wchar_t* name) {
    heard.push_back(std::string(what) + " " + std::to_string(flow) + " " +
                    (name && name[0] == L'M' ? "M" : "?"));
    return 0;
  }
};

TEST(EndpointEventsTest, ActiveRegistrationsHearEachEventUntilTheyEnd) {
  Receiver first, second;
  auto watch = std::make_unique<DeviceChangeWatch>();
  DeviceChangeWatch other;
  ASSERT_EQ(watch->Start(&first), 0);
  ASSERT_EQ(other.Start(&second), 0);
  DeliverEndpointEvent(EndpointEvent::kUnusable, kDataFlowCapture, L"Mic", L"id");
  DeliverEndpointEvent(EndpointEvent::kAdded, kDataFlowRender, L"Mic", L"id");
  DeliverEndpointEvent(EndpointEvent::kDefaultChanged, kDataFlowCapture, L"Mic", L"id");
  const std::vector<std::string> all = {"unusable 1 M", "added 0 M", "default 1 M"};
  EXPECT_EQ(first.heard, all);
  EXPECT_EQ(second.heard, all);

  // Stopped, then destroyed without a stop: neither hears the next event.
  EXPECT_EQ(other.Stop(), 0);
  EXPECT_EQ(other.Stop(), -1);
  watch.reset();
  DeliverEndpointEvent(EndpointEvent::kAdded, kDataFlowCapture, L"Mic", L"id");
  EXPECT_EQ(first.heard.size(), 3u);
  EXPECT_EQ(second.heard.size(), 3u);

  // A new start replaces the registration: the receiver hears an event once.
  ASSERT_EQ(other.Start(&second), 0);
  ASSERT_EQ(other.Start(&second), 0);
  DeliverEndpointEvent(EndpointEvent::kAdded, kDataFlowCapture, L"Mic", L"id");
  EXPECT_EQ(second.heard.size(), 4u);
}

}  // namespace
