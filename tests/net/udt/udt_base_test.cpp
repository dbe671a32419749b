#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/udt/rate_counter.h"
#include "net/udt/send/rtt_estimator.h"
#include "net/udt/udt_clock.h"
#include "net/udt/udt_log.h"
#include "platform/os/clock.h"

namespace {

std::vector<std::string>* g_lines = nullptr;

void CollectLine(int level, const char*, const char*, int, const char*, const char* format,
                 va_list args) {
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  g_lines->push_back(std::to_string(level) + " " + text);
}

TEST(UdtClock, ReadsZeroUntilASourceIsInstalled) {
  UDTSetTickSource(nullptr);
  EXPECT_EQ(UDTGetTickCount(), 0u);
  EXPECT_EQ(UdtClock().Now(), 0u);

  ManualClock manual(1000);
  const ClockTickCount shifted(manual, 0xFFFFFFFFull - 1000 + 1);  // reads 2^32 at start
  UDTSetTickSource(&shifted);
  EXPECT_EQ(UDTGetTickCount(), 0u);
  manual.Advance(5);
  EXPECT_EQ(UDTGetTickCount(), 5u);
  UDTSetTickSource(nullptr);

  // An object's own source wins over the process-wide one.
  EXPECT_EQ(UdtClock(shifted).Now(), 5u);
  EXPECT_TRUE(UdtTimeAfter(5, 0xFFFFFFF0u));
  EXPECT_EQ(UdtElapsed(5, 0xFFFFFFF0u), 21u);
  EXPECT_EQ(UdtElapsed(0xFFFFFFF0u, 5), 0u);
}

TEST(UdtLog, SilentWithoutHookAndForwardedWithOne) {
  std::vector<std::string> lines;
  g_lines = &lines;
  UDTSetLogHook(nullptr);
  // A format that would crash if it were ever formatted.
  UDTLog(1, "tag", "src", 1, "fn", "%s", reinterpret_cast<const char*>(1));
  UDTSetLogHook(&CollectLine);
  UDTLog(3, "tag", "src", 1, "fn", "seq %u", 7u);
  UDTSetLogHook(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"3 seq 7"});
  g_lines = nullptr;
}

TEST(UdtRateCounter, WindowsCloseOnEachBitRateReading) {
  ManualClock manual(1000);
  const ClockTickCount ticks(manual);
  UDTRateCounter full(10, UdtClock(ticks));
  for (int i = 0; i < 10; ++i) full.Add(128);  // 1280 bytes in 100 ms: 100 kbit/s
  manual.Advance(100);
  EXPECT_EQ(full.GetPacketRate(), 100u);
  EXPECT_EQ(full.GetBitRate(), 100u);
  EXPECT_EQ(full.GetPacketRate(), 0u);  // the reading reset the counts

  // A second reading in the same millisecond keeps the rate and drops what was counted.
  full.Add(1000);
  EXPECT_EQ(full.GetBitRate(), 100u);
  manual.Advance(100);
  EXPECT_EQ(full.GetBitRate(), 0u);

  // Weight 4: 0.4 of the new sample plus 0.6 of the old rate.
  UDTRateCounter smooth(4, UdtClock(ticks));
  smooth.Add(1280);
  manual.Advance(100);
  EXPECT_EQ(smooth.GetBitRate(), 40u);
  smooth.Add(1280);
  manual.Advance(100);
  EXPECT_EQ(smooth.GetBitRate(), 40u + 24u);
}

TEST(UdtRtt, SmoothsSamplesAndPrefersAMuchLongerHello) {
  CZUNRTT rtt;
  EXPECT_EQ(rtt.EffectiveRTT(), 0u);
  rtt.AddRTT(100);
  EXPECT_EQ(rtt.rtt(), 100u);
  EXPECT_EQ(rtt.rttd(), 0u);
  rtt.AddRTT(200);
  EXPECT_EQ(rtt.rtt(), 140u);
  EXPECT_EQ(rtt.rttd(), 24u);
  EXPECT_EQ(rtt.RTO(), 4 * 24u + 140u);

  CZUNRTT hello;
  hello.AddRTT(200);
  hello.SetHelloRTT(240);
  EXPECT_EQ(hello.EffectiveRTT(), 200u);  // must exceed the RTT by more than 50
  hello.SetHelloRTT(251);
  EXPECT_EQ(hello.EffectiveRTT(), 251u);
}

}  // namespace
