// The speech service's URLs and bodies, the public codes, the host messages of the results and
// the voice-message statistics with their report packet, read back by the same table-driven
// messages and checked byte for byte where the layout is fixed.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/sysinfo/version.h"
#include "platform/task/task_schedule.h"
#include "platform/text/url_encode.h"
#include "services/settings/region_hosts.h"
#include "support/wait_for.h"
#include "voice_message/host_messages.h"
#include "voice_message/ptt_json.h"
#include "voice_message/ptt_results.h"
#include "voice_message/ptt_statistics.h"
#include "voice_message/result_codes.h"
#include "voice_message/speech_service.h"
#include "voice_message/voice_file.h"
#include "voice_message/voice_file_name.h"
#include "voice_message/voice_test_support.h"

namespace {

// Stands in for the request results where a test only builds URLs: the service's constructor takes
// a results object, and the URL test starts no request that would report to it.
class NoResults final : public IPttRequestResults {
 public:
  void OnUploadResult(int32_t, const std::string&, uint32_t, uint32_t) override {}
  void OnDownloadResult(int32_t, const std::string&, const std::string&, int32_t, uint32_t,
                        uint32_t) override {}
  void OnSpeechToTextResult(int32_t, const std::string&, const std::string&, uint32_t) override {}
  void OnStreamIntermediate(int32_t, const std::string&) override {}
  void OnStreamFinal(int32_t, const std::string&, const std::string&, uint32_t) override {}
};

TEST(SpeechService, QueriesCarryTheIdentityEncodedAndTheAccountTypeEmpty) {
  NoResults results;
  PTTSpeechService service(&results);
  // The space, & and = in the identity would break the query if sent raw. Form encoding turns them
  // into +, %26 and %3D, so "user 7&role=admin" stays one value and cannot add a role parameter.
  service.SetAppInfo("1400000001", "user 7&role=admin");
  // These bytes are chosen because their Base64 text, "+/8B", holds both characters that a query
  // must escape: + becomes %2B and / becomes %2F.
  service.SetAuthBuffer({0xFB, 0xFF, 0x01});
  // The version is read from the build and encoded here too, so the expected text holds for
  // whatever version is built.
  const std::string version = PTTUtil::UrlEncodeForm(GetSDKVersionString());
  EXPECT_EQ(service.BuildServiceUrl("https://host/", "get_voice_upload_url"),
            "https://host/v4/speech_http_svc/get_voice_upload_url?hostappid=1400000001"
            "&accounttype=&authbuffer=%2B%2F8B&identifier=user+7%26role%3Dadmin"
            "&appidext=1400000001&apn=1&contenttype=json&platform=PC&version=" +
                version + "&usehttps=1");
  const std::string streaming =
      service.BuildStreamingUrl("AB-cd", 3, true, "cmn-Hans-CN", "en&x=1");
  // Compared only from the question mark on, which leaves out the host. The streaming query has
  // its own order, with identifier before authbuffer, and its own platform value; true for the
  // last piece becomes end=1.
  EXPECT_EQ(streaming.substr(streaming.find('?')),
            "?hostappid=1400000001&identifier=user+7%26role%3Dadmin&authbuffer=%2B%2F8B"
            "&voice_filename=AB-cd&seq=3&end=1&srclanguage=cmn-Hans-CN&translateLanguage=en%26x%3D1"
            "&platform=Windows.x64&version=" +
                version);
  EXPECT_NE(streaming.find("v4/speech_http_svc/convert_voice_to_text_stream?"), std::string::npos);
  // The URL carries the credential, so the form of it meant for the log must not contain the
  // encoded auth buffer.
  EXPECT_EQ(UrlForLog(streaming).find("%2B%2F8B"), std::string::npos);

  // An auth buffer whose Base64 text does not fit in 1024 bytes gives an empty value.
  service.SetAuthBuffer(std::vector<uint8_t>(766, 1));
  // 766 bytes need 256 Base64 groups of four characters, 1024 in all, and that already counts as
  // too long. The parameter stays in the query with nothing after its equals sign.
  EXPECT_NE(service.BuildServiceUrl("p/", "c").find("&authbuffer=&"), std::string::npos);
  // One byte fewer fills exactly 255 groups, 1020 characters, and is sent: 765 bytes is the
  // longest auth buffer that goes through.
  service.SetAuthBuffer(std::vector<uint8_t>(765, 1));
  EXPECT_EQ(service.BuildServiceUrl("p/", "c").find("&authbuffer=&"), std::string::npos);
}

TEST(SpeechService, JsonTextsAreCompactSortedAndEndInALineFeed) {
  // The members are set out of alphabetical order on purpose, so the comparison below shows that
  // the writer's order does not depend on the order of assignment.
  Json::Value body;
  body["voice_url"] = "f";
  body["samples_per_sec"] = 16000;
  body["compress_type"] = "silk";
  body["file_type"] = "raw";
  body["srclanguage"] = "cmn-Hans-CN";
  body["dstlanguage"] = "cmn-Hans-CN";
  EXPECT_EQ(WritePttJson(body),
            "{\"compress_type\":\"silk\",\"dstlanguage\":\"cmn-Hans-CN\",\"file_type\":\"raw\","
            "\"samples_per_sec\":16000,\"srclanguage\":\"cmn-Hans-CN\",\"voice_url\":\"f\"}\n");
  // Readers take what has the expected type and nothing else; none of them throws.
  const std::optional<Json::Value> reply =
      ParsePttObject(R"({"ErrorCode":"0","code":1.5,"n":3,"text":["a"],"data":7})");
  ASSERT_TRUE(reply);
  // The text "0" is not taken as the number 0. Otherwise a malformed reply would pass for success,
  // since 0 is the success code.
  EXPECT_FALSE(JsonInt(*reply, "ErrorCode"));
  EXPECT_FALSE(JsonInt(*reply, "code"));
  EXPECT_EQ(JsonInt(*reply, "n"), 3);
  EXPECT_EQ(PttJsonText(*reply, "text"), "");
  // Here data is the number 7. Asking it for an object and then for a member of that object must
  // still end in an empty text, so callers can chain the two readers without checking between
  // them.
  EXPECT_EQ(PttJsonText(JsonObject(*reply, "data"), "source_url"), "");
  // Valid JSON whose top level is an array is refused just like the truncated text after it.
  EXPECT_FALSE(ParsePttObject("[1]"));
  EXPECT_FALSE(ParsePttObject("{\"a\":"));
  // Extreme nesting must also come back as no value: an exception or an exhausted stack here would
  // let one reply end the process.
  EXPECT_FALSE(ParsePttObject(std::string(100000, '[')));
}

TEST(SpeechService, FileNamesAreGuidsInTheirMixedCase) {
  // Letters stand in each group so that its case shows: the first two and the last two groups are
  // upper case, the third is lower case. The single-digit bytes 1 to 5 show the padding to two
  // digits.
  VoiceGuid guid{0x0a1b2c3d, 0xbeef, 0xcafe, {0xde, 0xad, 1, 2, 3, 4, 5, 0xff}};
  EXPECT_EQ(FormatVoiceGuid(guid), "0A1B2C3D-BEEF-cafe-DEAD-0102030405FF");
  const std::optional<std::string> a = GenerateVoiceFileName();
  const std::optional<std::string> b = GenerateVoiceFileName();
  ASSERT_TRUE(a && b);
  // 32 hexadecimal digits and four hyphens.
  EXPECT_EQ(a->size(), 36u);
  EXPECT_NE(*a, *b);
}

TEST(VoiceResultCodes, OneTableMapsInternalToPublic) {
  // Pairs of internal and public code. Neighbouring values can part ways, as 10002 gives 10012 but
  // 10003 gives 10013, so a range check cannot replace the single entries. Codes as different as
  // 4097, 8198 and -1 share 65536.
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 0},         {1000, 10020},  {3000, 10020},  {7000, 10020},  {4001, 10021},
      {8196, 10021},  {8197, 10022},  {4103, 10023},  {20003, 10011}, {10002, 10012},
      {10010, 10012}, {10011, 10012}, {20005, 10012}, {30002, 10012}, {10003, 10013},
      {30001, 10013}, {4097, 65536},  {4112, 65536},  {8198, 65536},  {-1, 65536}};
  for (const auto& [internal, external] : cases) {
    EXPECT_EQ(MapPttResultCode(internal), external) << internal;
  }
}

using voice_test::Messages;

// Counts what the results do to the recording and playing state, so the test can check the side
// effects apart from the host messages.
class State final : public IPttResultState {
 public:
  void LowerRecordingCount() override { ++lowered; }
  void ClearStreaming() override { ++streamingCleared; }
  void ReleaseRecordBuffer() override { ++released; }
  void ClearPlaying() override { ++playingCleared; }
  void PlayRecordedFile(const std::string& fileId, uint32_t voiceType) override {
    // Joins both arguments so that one comparison checks them together.
    played = fileId + "/" + std::to_string(voiceType);
  }
  std::atomic<int> lowered{0}, streamingCleared{0}, released{0}, playingCleared{0};
  std::string played;
};

TEST(VoiceResults, EachResultWritesItsHostMessageOnTheTaskThread) {
  Messages sink;
  State state;
  TolleyCallback::GetInstance().SetHostSink(&sink);
  SetPttResultState(&state);
  auto file = std::make_shared<CBIBuffer>();
  BeginVoiceFile(*file);
  // Each record is a two-byte little-endian length, 3, followed by three bytes of payload. The
  // size 5 is passed explicitly because the bytes contain zeros. A record lasts 20 ms, so 100 of
  // them measure 2000 ms.
  for (int i = 0; i < 100; ++i) file->Append("\x03\x00\x01\x00\x00", 5);
  // The measuring and playing results below find the file in the cache under this id.
  PTTFileCache::GetInstance().Add("two-seconds", file);

  nsvyra::av::OnRecordingWithComplete(0, "x", 10, 20);
  nsvyra::av::OnSpeech2TextComplete(10003, "f", "", 5);
  // A partial text reaches the host bare, while the other messages expected here wrap theirs in a
  // JSON object.
  nsvyra::av::OnRecordingWithStreamingRecognitionIntermediate(0, "partial text");
  nsvyra::av::OnDownloadComplete(0, "", "two-seconds", kRequestMeasure, 1, 2);
  nsvyra::av::OnDownloadComplete(8196, "3", "gone", kRequestPlay, 1, 2);
  // The play result passes its code on unchanged: the host sees 4112, although the code table
  // would turn it into 65536. The failed download before it is mapped, from 8196 to 10021.
  nsvyra::av::OnPlayFileComplete(4112, "key");
  nsvyra::av::OnRecordingWithStreamingRecognitionComplete(4105, "", "", 0);
  // A successful download for playing writes no host message; it starts the playing instead. The
  // "7" in the path argument is the voice type as text, which arrives as the number 7. Hence seven
  // messages from eight calls.
  nsvyra::av::OnDownloadComplete(0, "7", "two-seconds", kRequestPlay, 1, 2);
  const std::vector<Messages::Message> got = sink.Take(7);
  ASSERT_EQ(got.size(), 7u);
  struct Want {
    int32_t type;
    int32_t code;
    const char* text;
  } want[] = {{104, 0, "{\"fileid\":\"x\"}\n"},
              {106, 10013, "{\"fileid\":\"f\",\"text\":\"\"}\n"},
              {108, 0, "partial text"},
              {107, 0, "{\"fileid\":\"two-seconds\",\"text\":\"2000\"}\n"},
              {105, 10021, "{\"fileid\":\"gone\"}\n"},
              {105, 4112, "{\"fileid\":\"key\"}\n"},
              {104, 65536, "{\"fileid\":\"\",\"text\":\"\"}\n"}};
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(got[i].code, want[i].code) << i;
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_TRUE(got[i].onTaskThread) << i;
  }
  // The recording's result ended it once; the refused streaming start left the stream and the
  // recording alone, and counted off only its own start.
  EXPECT_EQ(state.lowered, 2);
  EXPECT_EQ(state.released, 1);
  EXPECT_EQ(state.streamingCleared, 1);
  // Matches the two messages of type 105, the failed download and the finished play. The
  // successful download must not clear the playing state, because its playback is just starting.
  EXPECT_EQ(state.playingCleared, 2);
  EXPECT_EQ(state.played, "two-seconds/7");
  // The state and the sink are locals of this test, while the objects that point to them outlive
  // it, so both are detached before they go out of scope.
  SetPttResultState(nullptr);
  TolleyCallback::GetInstance().SetHostSink(nullptr);
  PTTFileCache::GetInstance().Clear();
}

class Channel final : public IPttReportChannel {
 public:
  bool SendPttReport(uint32_t appId, const std::string& openId, const CBIBuffer& packet) override {
    // The packet is stored whatever the answer will be, so the list holds attempts and not only
    // accepted reports.
    sent.push_back({appId, openId, std::string(packet.bytes().begin(), packet.bytes().end())});
    return available;
  }
  struct Sent {
    uint32_t appId;
    std::string openId;
    std::string packet;
  };
  std::vector<Sent> sent;
  bool available = true;
};

// The report inside a packet, read back.
nsvyra::av::quality::report::vyraptt::VYRAPTTReport ReportOf(const std::string& packet) {
  // Expects an opening bracket, two four-byte big-endian lengths, the head, the body and a closing
  // bracket. The checks are EXPECT because ASSERT can only be used in functions that return void.
  nsvyra::av::quality::report::vyraptt::VYRAPTTReport report;
  const auto u32 = [&](size_t at) {
    // Each char goes through uint8_t first: where char is signed, a byte such as 0xAC would
    // otherwise widen with its upper bits set and spoil the length.
    return (uint32_t(uint8_t(packet[at])) << 24) | (uint32_t(uint8_t(packet[at + 1])) << 16) |
           (uint32_t(uint8_t(packet[at + 2])) << 8) | uint32_t(uint8_t(packet[at + 3]));
  };
  const uint32_t head = u32(1);
  const uint32_t body = u32(5);
  // The fixed part is ten bytes: two brackets and twice four bytes of length. The head therefore
  // starts at offset 9.
  EXPECT_EQ(packet.size(), head + body + 10);
  EXPECT_EQ(packet.front(), '(');
  EXPECT_EQ(packet.back(), ')');
  nsvyra::av::quality::report::Head parsedHead;
  EXPECT_TRUE(parsedHead.ParseFromString(std::string_view(packet).substr(9, head)));
  EXPECT_EQ(parsedHead.report_type, 4);
  EXPECT_TRUE(report.ParseFromString(std::string_view(packet).substr(9 + head, body)));
  return report;
}

TEST(VoiceStatistics, BatchesOfTenTheTimerAndTheStop) {
  // 2 + 300 + 10 gives 312 bytes. The body length 300 is 0x012C, which needs two bytes and so
  // shows the byte order.
  const CBIBuffer packet = BuildPttReportPacket(std::string(2, 'h'), std::string(300, 'r'));
  ASSERT_EQ(packet.length(), 312u);
  EXPECT_EQ(std::vector<uint8_t>(packet.data(), packet.data() + 9),
            (std::vector<uint8_t>{0x28, 0, 0, 0, 2, 0, 0, 1, 0x2C}));
  EXPECT_EQ(packet.data()[311], 0x29);

  Channel channel;
  // The test never moves this clock, so the time stamped on a record can be compared exactly
  // below.
  ManualClock clock;
  nsvyra::av::AVPTTDataProxy stats(&channel, clock, nullptr);
  stats.AsyInit("1400000001", "open-1");
  // The tick is called directly, so the test does not wait for a real timer.
  stats.OnTimer(kPttReportTimerId);
  EXPECT_TRUE(channel.sent.empty()) << "a tick without records sends nothing";
  for (int i = 0; i < 9; ++i)
    stats.AddTask({kPttTaskUpload, 0, 5, "f" + std::to_string(i), 900, 2000, 7});
  EXPECT_TRUE(channel.sent.empty());
  // The tenth record sends the batch from within AddTask, without a tick. Its type and result
  // differ from the other nine, so the check of the last task also shows that the order is kept.
  stats.AddTask({kPttTaskSpeechToText, 8196, 6, "f9", 0, 0, 0});
  ASSERT_EQ(channel.sent.size(), 1u);
  EXPECT_EQ(channel.sent[0].appId, 1400000001u);
  EXPECT_EQ(channel.sent[0].openId, "open-1");
  const auto report = ReportOf(channel.sent[0].packet);
  EXPECT_EQ(report.app_id, "1400000001");
  EXPECT_EQ(report.device, "PC");
  EXPECT_EQ(report.open_id, "open-1");
  EXPECT_EQ(report.sdk_version, GetSDKVersionString());
  ASSERT_EQ(report.tasks.size(), 10);
  EXPECT_EQ(report.tasks[0].file_id, "f0");
  EXPECT_EQ(report.tasks[0].file_size, 900u);
  EXPECT_EQ(report.tasks[0].duration, 2000u);
  // The cost goes in as the number 7 and is reported as text.
  EXPECT_EQ(report.tasks[0].storage_cost, "7");
  EXPECT_EQ(report.tasks[0].time, static_cast<uint32_t>(clock.WallMs() / 1000));
  EXPECT_EQ(report.tasks[9].type, kPttTaskSpeechToText);
  EXPECT_EQ(report.tasks[9].result, 8196u);

  // A channel that cannot be had keeps the records for the next check; the next report
  // carries only newer records.
  channel.available = false;
  stats.AddTask({kPttTaskDownload, 0, 1, "g0", 0, 0, 0});
  stats.OnTimer(kPttReportTimerId);
  // The failed send left g0 queued, and the ten records already delivered are not queued again.
  EXPECT_EQ(stats.QueuedForTest(), 1u);
  channel.available = true;
  stats.AddTask({kPttTaskDownload, 0, 1, "g1", 0, 0, 0});
  // Stopping sends what is left without waiting for ten records or a tick.
  stats.AsyUnInit();
  // Takes the newest entry instead of a fixed index, since a refused attempt may stand in the list
  // before it.
  const auto last = ReportOf(channel.sent.back().packet);
  ASSERT_EQ(last.tasks.size(), 2);
  EXPECT_EQ(last.tasks[0].file_id, "g0");
  EXPECT_EQ(last.tasks[1].file_id, "g1");
  EXPECT_EQ(stats.QueuedForTest(), 0u);
}

}  // namespace
