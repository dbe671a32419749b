// The IM quality report's wrapper, byte for byte where the description fixes it.
#include "services/gateway/im_quality_report.h"

#include <gtest/gtest.h>

#include "support/hex.h"

namespace {
using nsvyra::av::im::quality::report::IMQualityReport;
using nsvyra::av::im::quality::report::ReqBody;

TEST(ImQualityReportTest, EveryFieldIsWrittenWithTheFixedClientDescription) {
  const std::string wire = IMQualityReport().BuildReqBody("inner", 2, 1400000001, 0, 1767225600);
  ReqBody parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_EQ(parsed.app_id, 1400000001u);
  EXPECT_TRUE(parsed.HasField(2));  // a short id of 0 is still present
  EXPECT_EQ(parsed.timestamp, 1767225600u);
  EXPECT_LE(parsed.random, 32767u);
  EXPECT_EQ(parsed.report_content.report_type, 2u);
  EXPECT_EQ(parsed.report_content.content, "inner");
  // common_info is always the same 24 bytes, after app_id, short_id, timestamp and random.
  const std::string common =
      testhex::Bytes("2A 16 0A 0A 08 02 12 00 1A 00 22 00 2A 00 12 04 08 02 12 00 1A 02 08 05");
  EXPECT_NE(wire.find(common), std::string::npos);
  EXPECT_EQ(wire.substr(0, 2), testhex::Bytes("08 81"));
  EXPECT_NE(wire.find(testhex::Bytes("10 00")), std::string::npos);
}

TEST(ImQualityReportTest, AnEmptyReportStillCarriesItsContentField) {
  const std::string wire = IMQualityReport().BuildReqBody("", 1, 1, 31, 1);
  EXPECT_EQ(wire.substr(wire.size() - 6), testhex::Bytes("32 04 08 01 12 00"));
}

}  // namespace
