// The engine log line and its receiver, trace lines, scope timing, the OS version and the
// feature switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/graph/feature_config.h"
#include "audio/graph/log.h"
#include "audio/graph/os_version.h"
#include "audio/graph/time_consumption.h"
#include "audio/graph/trace_line.h"
#include "log_capture.h"

namespace {

// Holds copies of the strings, so the checks can run after the logging calls have returned and
// their buffers are gone.
struct Received {
  uint32_t level;
  std::string module, file, function, text;
  int line;
  size_t prefix;
};
// The receiver is a plain function with no user argument, so its results have to go into a global.
// The test clears it first, because it outlives a single run.
std::vector<Received> g_received;

void TestReceiver(const KeldLogLine& l) {
  // The values follow the order of the members. Four strings stand side by side, so swapping two
  // of them would still compile.
  g_received.push_back({l.level, l.module, l.file, l.function, l.text, l.line, l.prefixLength});
}

TEST(EngineLog, FormatsThePrefixAndHandsTheLineToTheInstalledReceiver) {
  g_received.clear();
  KeldLogPrint(kKeldError, "c:\\src\\b.c", 494, "F", "before %d", 1);  // no receiver yet
  KeldLogInstallReceiver(&TestReceiver);
  KeldLogPrint(kKeldError, "c:\\src\\b.c", 494, "CFoo::Bar", "value %d", 7);
  // A debug line does not reach the receiver. With the lines before the install and after the
  // removal also lost, four of the seven calls arrive.
  KeldLogPrint(kKeldDebug, "b.c", 1, "F", "never");
  // The trailing backslashes are dropped before the base name is taken, which leaves x.cpp.
  KeldLogPrint(kKeldWarning, "d:\\dir\\x.cpp\\\\", 3, "F", "%s", "w");
  KeldLogPrint(kKeldInfo, "/home/u/src/y.cpp", 12, "F", "i");
  KeldLogPrint(kKeldInfo, "z.cpp", 5, "F", "%s", std::string(600, 'a').c_str());
  KeldLogInstallReceiver(nullptr);
  KeldLogPrint(kKeldError, "b.c", 1, "F", "after");

  ASSERT_EQ(g_received.size(), 4u);
  const Received& e = g_received[0];
  EXPECT_EQ(e.text, "[KELD] [ERROR] [b.c:494] $ value 7");
  // prefixLength marks where the caller's own text begins, so a receiver can skip the tags without
  // parsing them.
  EXPECT_EQ(e.text.substr(e.prefix), "value 7");
  EXPECT_EQ(e.module, "KELD");
  // The file field keeps the whole path; it is the formatted text that shortens it to b.c.
  EXPECT_EQ(e.file, "c:\\src\\b.c");
  EXPECT_EQ(e.line, 494);
  EXPECT_EQ(e.function, "CFoo::Bar");
  EXPECT_EQ(e.level, kKeldError);
  EXPECT_EQ(g_received[1].text, "[KELD] [WARNING] [x.cpp:3] $ w");
  EXPECT_EQ(g_received[2].text, "[KELD] [INFO] [y.cpp:12] $ i");
  // A line that is too long is cut and not dropped; the last byte of the buffer is left for the
  // terminator.
  EXPECT_EQ(g_received[3].text.size(), kKeldLineBytes - 1);  // cut
}

TEST(TraceLine, WritesNamedFieldsAndStopsWhenFull) {
  LogCapture log;
  uint32_t count = 42;
  int32_t delta = -3;
  bool on = true;
  // The text itself is null, but the pointer to it is not. The line then shows the address of
  // `label` and the word 'null'.
  const char* label = nullptr;
  float volume = 0.5f;
  int object = 0;
  LogElement line(77, &object, "NetSrc");
  line.AppendU32(&count, "countofReceive");
  line.AppendInt(&delta, "delta");
  line.AppendBool(&on, "on");
  line.AppendText(&label, "label");
  line.AppendVolume(&volume);
  // Here the field pointer is null, so the name is written with no value after it.
  line.AppendU32(nullptr, "missing");
  char expected[512];
  // The expected line prints its addresses through %p too, so it follows the platform's way of
  // writing pointers, a null one included.
  std::snprintf(expected, sizeof(expected),
                "77 PM %p|M|NetSrc %p|V|countofReceive|42 %p|V|delta|-3 %p|V|on|true "
                "%p|V|label|'null' %p|V|m_nSrcVolume|0.500000 %p|V|missing",
                static_cast<void*>(&object), static_cast<void*>(&count), static_cast<void*>(&delta),
                static_cast<void*>(&on), static_cast<void*>(&label), static_cast<void*>(&volume),
                static_cast<void*>(nullptr));
  EXPECT_STREQ(line.text(), expected);
  EXPECT_FALSE(line.printed());
  line.print();
  EXPECT_TRUE(line.printed());
  EXPECT_TRUE(log.Contains(expected));

  LogElement full(1, nullptr, nullptr);
  EXPECT_NE(std::string(full.text()).find("|M|null"), std::string::npos);
  // Forty long fields overrun the buffer many times over. The text must end exactly one byte short
  // of it, full but still terminated.
  for (int i = 0; i < 40; ++i) full.AppendU32(&count, "a_rather_long_field_name");
  EXPECT_EQ(std::string(full.text()).size(), LogElement::kTextBytes - 1);
}

TEST(TimeConsumption, LogsTheQualifiedNameAndTheElapsedMilliseconds) {
  LogCapture log;
  ManualClock clock;
  {
    // The name is cut out of the full signature: the return type, the calling convention and the
    // parameter list all go. The line is logged when the scope ends, and the manual clock makes it
    // exactly 12.
    CSysCalcTimeConsumption t("engine.cpp", 10, "int __cdecl CEngine::StartEngine(void)", "",
                              clock);
    EXPECT_STREQ(t.functionName(), "CEngine::StartEngine");
    clock.Advance(12);
  }
  {
    // The parameter list has parentheses of its own and a const follows it, so the name has to end
    // at the list's opening parenthesis and not at a later one.
    CSysCalcTimeConsumption t("x.cpp", 1, "void Outer::Run(void (*)(int), int) const", "dev",
                              clock);
    EXPECT_STREQ(t.functionName(), "Outer::Run");
    clock.Advance(3);
    // Tick logs the time since construction and does not restart it: 3 here, then 3 + 1 = 4 from
    // the destructor.
    t.Tick();
    clock.Advance(1);
  }
  const auto lines = log.messages();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[CTC] [CEngine::StartEngine] -- 12 (MS).\n");
  EXPECT_EQ(lines[1], "[CTC] [Outer::Run] <dev> -- 3 (MS).\n");
  EXPECT_EQ(lines[2], "[CTC] [Outer::Run] <dev> -- 4 (MS).\n");
}

TEST(OsVersion, IsAskedOnceAndEncodesTheVersionNumber) {
  OSVersionInfo a, b;
  ASSERT_EQ(GetOSVersionInfo(&a), 0);
  ASSERT_EQ(GetOSVersionInfo(&b), 0);
  EXPECT_EQ(a.valid, 1u);
  EXPECT_EQ(a.version, b.version);
  unsigned major = 0, minor = 0;
  // The format skips everything before the first digit and then reads two numbers joined by a dot.
  ASSERT_EQ(std::sscanf(a.text, "%*[^0-9]%u.%u", &major, &minor), 2) << a.text;
  // The division drops the last two digits of the version. For major 10 and minor 0 the rest must
  // be (1000 + 10) * 100 + 0 = 101000.
  EXPECT_EQ(a.version / 100, (1000 + major) * 100 + minor) << a.text;
}

class Config final : public CKELDConfigImpl {};

TEST(FeatureSwitches, IncludeExcludeAndCommit) {
  LogCapture log;
  Config c;
  EXPECT_EQ(c.ConfigIncludeFeature("keld_feature_ecm"), 0);
  EXPECT_EQ(c.currentFeatures(), kFeatureEcm);
  EXPECT_EQ(c.ConfigIncludeFeature("keld_feature_InfoRecv"), 0);
  // An unknown name is refused with -1 and a warning, while a known one answers 0.
  EXPECT_EQ(c.ConfigExcludeFeature("x"), -1);
  EXPECT_TRUE(log.Contains("[WARNING] CKELDConfigImpl::ExcludeFeature -- Unknown Feature [x]"));
  EXPECT_EQ(c.ConfigIncludeFeature(nullptr), -1);
  // Not committed: dropped by the next begin.
  c.ConfigBegin();
  EXPECT_EQ(c.currentFeatures(), 0u);
  c.ConfigIncludeFeature("keld_feature_rsfec");
  c.ConfigIncludeFeature("keld_feature_SpeechBreakDetect");
  // From here the two features are the committed set, which the next ConfigBegin starts from.
  c.ConfigRealise();
  // The exclusion touches the current set only. ConfigBegin brings the committed set back, so
  // rsfec is on again.
  c.ConfigExcludeFeature("keld_feature_rsfec");
  c.ConfigBegin();
  EXPECT_EQ(c.committedFeatures(), kFeatureRsFec | kFeatureSpeechBreakDetect);
  // Both switches are single bits: 0x200 and 0x20 together make 0x220.
  EXPECT_EQ(c.currentFeatures(), 0x220u);
  EXPECT_EQ(FeatureBit("keld_feature_aecmaec"), 0x400u);
}

}  // namespace
