// The archives and deflate streams against outside oracles: unzip's test mode, Python's zipfile
// and zlib (Debian's own Python). Skipped where those cannot be run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "services/zip/deflate_encoder.h"
#include "services/zip/zip_archive.h"
#include "services/zip/zip_test_support.h"
#include "support/external_tool.h"
#include "support/temp_folder.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuoted;
using testsupport::TempFolder;
using testsupport::WriteWholeFile;

// Absolute paths, so another interpreter that comes first in PATH is not picked up.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kUnzip = "/usr/bin/unzip";

// The script is found next to the data folder: /t/data leads to /t/support/oracles/zip_check.py.
// The result is empty when the variable is not set.
std::string OracleScript() {
  const char* data = std::getenv("VZ_TEST_DATA");
  if (data == nullptr) return {};
  return (std::filesystem::path(data).parent_path() / "support" / "oracles" / "zip_check.py")
      .string();
}

// Log-like text: the library's line layout with varied words and numbers, as an upload holds.
std::string LogText(size_t bytes, uint32_t seed) {
  static const char* const kWords[] = {"enter",  "room",    "server", "packet", "jitter",
                                       "loss",   "capture", "render", "device", "changed",
                                       "result", "timeout", "udt",    "hello",  "member"};
  static const char* const kFunctions[] = {"EnterRoom",   "OnTimer",      "SendStream",
                                           "DoHelloFunc", "OnDownloadCo", "Channel_OnCon"};
  // The fixed seed makes repeated runs of one build produce the same text.
  std::mt19937 rng(seed);
  std::string text;
  char line[256];
  while (text.size() < bytes) {
    // A time of day in milliseconds: 45296789 prints as 12:34:56.789.
    const unsigned ms = rng() % 86400000;
    int n = std::snprintf(line, sizeof line, "%02u:%02u:%02u.%03u|%c|%7u|%-6s|%-15s|", ms / 3600000,
                          ms / 60000 % 60, ms / 1000 % 60, ms % 1000, "EIDV"[rng() % 4],
                          static_cast<unsigned>(1000 + rng() % 9), rng() % 3 ? "VYRA" : "Entry",
                          kFunctions[rng() % 6]);
    // The prefix is 46 characters, as every field fits its width, so n stays far below the
    // buffer's size.
    text.append(line, n);
    const int words = 3 + rng() % 9;
    for (int w = 0; w < words; ++w) {
      text += kWords[rng() % 15];
      text += rng() % 4 ? " " : "=" + std::to_string(rng() % 100000) + " ";
    }
    text += '\n';
  }
  // The loop stops after a whole line at or past the size; the cut makes the length exact and may
  // end the text in the middle of a line.
  text.resize(bytes);
  return text;
}

std::string RandomBytes(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string data(bytes, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

// Holds the folder for sources and archives and the path of the checking script. PackAndCheck uses
// assertions that return only from itself, so a failed archive does not keep a test from trying
// the next one.
class ZipOracle : public testing::Test {
 protected:
  // A missing tool skips the test, but a missing script fails it, because the script belongs to
  // the test tree and not to the machine.
  void SetUp() override {
    if (!testsupport::ToolAvailable(kPython) || !testsupport::ToolAvailable(kUnzip)) {
      GTEST_SKIP() << "unzip or Debian's Python is not installed";
    }
    script_ = OracleScript();
    ASSERT_TRUE(testsupport::PathExists(script_)) << script_;
  }

  // Packs the named sources and runs both oracles over the archive.
  void PackAndCheck(const std::string& archive_name,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string archive = folder_.Child(archive_name);
    std::unique_ptr<ZipArchive> zip = ZipArchive::Create(ziptest::U16Path(archive));
    ASSERT_TRUE(zip);
    std::string args;
    for (const auto& [name, source] : entries) {
      ASSERT_EQ(zip->Add(ziptest::U16Path(name), ziptest::U16Path(source)), kZipOk) << name;
      // The script gets every entry as name=source, which ties the name in the archive to the file
      // it was packed from.
      args += " " + ShellQuoted(name + "=" + source);
    }
    // The archive must be closed before the tools run, since they find the entries through the
    // directory at its end.
    ASSERT_EQ(zip->Close(), kZipOk);

    // With -t, unzip decompresses every entry and compares its CRC without writing files.
    const auto unzip = RunTool(std::string(kUnzip) + " -t " + ShellQuoted(archive), folder_);
    ASSERT_TRUE(unzip);
    if (entries.empty()) {
      // unzip warns (exit code 1) about an archive without entries, and accepts it.
      EXPECT_EQ(unzip->exit_code, 1) << unzip->output;
      EXPECT_NE(unzip->output.find("zipfile is empty"), std::string::npos) << unzip->output;
    } else {
      EXPECT_EQ(unzip->exit_code, 0) << unzip->output;
      EXPECT_NE(unzip->output.find("No errors detected"), std::string::npos) << unzip->output;
    }
    const auto check = RunTool(std::string(kPython) + " " + ShellQuoted(script_) + " " +
                                   ShellQuoted(archive) + " --zlib-ratio 1.05" + args,
                               folder_);
    // Whether the tool could be run at all is asked first; its verdict is the exit code below.
    ASSERT_TRUE(check);
    EXPECT_EQ(check->exit_code, 0) << check->output;
    std::cout << "[ measured ] " << archive_name << "\n" << check->output;
  }

  // Returns the path, so that a source can be written inside the list of entries.
  std::string Source(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.Child(name);
    WriteWholeFile(path, bytes);
    return path;
  }

  TempFolder folder_;
  std::string script_;
};

TEST_F(ZipOracle, AcceptEmptyTextRandomAndManyMegabyteArchives) {
  PackAndCheck("no_entries.zip", {});
  PackAndCheck("empty_file.zip", {{"VAVEZUR_20260101.log", Source("e.log", "")}});
  PackAndCheck("text.zip", {{"VAVEZUR_20260101.log", Source("t.log", LogText(300000, 1))},
                            {"short.log", Source("s.log", "hello\n")}});
  // The two entries take different roads: random.bin goes through the encoder, which cannot shrink
  // it, while the .gz name makes the archive store its entry without deflate.
  PackAndCheck("random.zip", {{"random.bin", Source("r.bin", RandomBytes(200000, 2))},
                              {"stored.gz", Source("r.gz", RandomBytes(5000, 3))}});
  // Several megabytes: the window slides many times, blocks close by count and by estimate,
  // and random data between text forces stored blocks in the middle of a stream.
  PackAndCheck("large.zip",
               {{"VAVEZUR_20260102.log", Source("big.log", LogText(8 << 20, 4))},
                {"VAVEZUR_20260102.log.1",
                 Source("mixed.log", LogText(1 << 20, 5) + RandomBytes(3 << 20, 6) +
                                         LogText(1 << 20, 7) + std::string(1 << 20, 'a'))}});
}

// Raw streams, fed in pieces of every kind of size, decode with zlib to the input.
TEST_F(ZipOracle, DeflateStreamsDecodeWhateverThePieces) {
  const std::string inputs[] = {"", "a", std::string(100000, 'z'), LogText(200000, 8),
                                RandomBytes(70000, 9) + LogText(70000, 10)};
  // The largest piece exceeds every input and so hands it over in one call. The empty input never
  // reaches Write and tests Finish alone.
  const size_t pieces[] = {1, 7, 4096, 65536, 1 << 20};
  // One encoder serves all 23 streams, so Reset must drop all earlier input: a match reaching back
  // into the previous stream would not decode.
  DeflateEncoder encoder;
  int stream = 0;
  for (const std::string& input : inputs) {
    for (const size_t piece : pieces) {
      // Leaves out the inputs of 200000 and 140000 bytes; the run of exactly 100000 still goes in
      // byte by byte.
      if (piece == 1 && input.size() > 100000) continue;  // slow under the sanitizers
      encoder.Reset();
      std::string out;
      const DeflateEncoder::Sink sink = [&](std::span<const uint8_t> b) {
        // The sink may be called many times for one Write, and no call may exceed the declared
        // chunk size.
        EXPECT_LE(b.size(), kDeflateOutputChunkBytes);
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
        return true;
      };
      const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
      for (size_t at = 0; at < input.size(); at += piece) {
        // The last piece is shortened to what is left: 100000 bytes in pieces of 65536 go in as
        // 65536 and 34464.
        ASSERT_TRUE(encoder.Write(std::span(bytes + at, std::min(piece, input.size() - at)), sink));
      }
      // Without Finish the stream would lack its final block, and the decoder's eof would stay
      // false.
      ASSERT_TRUE(encoder.Finish(sink));
      const std::string raw = folder_.Child("s" + std::to_string(stream) + ".deflate");
      const std::string original = folder_.Child("s" + std::to_string(stream) + ".in");
      ++stream;
      WriteWholeFile(raw, out);
      WriteWholeFile(original, input);
      // The value -15 selects a raw stream with a 32 KB window and no zlib header. The program
      // accepts only if the final block was reached, no bytes follow it and the output equals the
      // input.
      const std::string program =
          "import sys, zlib\n"
          "d = zlib.decompressobj(-15)\n"
          "got = d.decompress(open(sys.argv[1], 'rb').read()) + d.flush()\n"
          "sys.exit(0 if d.eof and not d.unused_data and got == open(sys.argv[2], 'rb').read() "
          "else 1)\n";
      const auto result = RunTool(std::string(kPython) + " -c " + ShellQuoted(program) + " " +
                                      ShellQuoted(raw) + " " + ShellQuoted(original),
                                  folder_);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->exit_code, 0) << "input of " << input.size() << " bytes in pieces of "
                                      << piece << ": " << result->output;
    }
  }
}

// The output cannot be written: the add fails, the failure stands for later adds, and closing
// reports it.
TEST(ZipArchiveOutput, FailedWriteBreaksTheArchiveForGood) {
  // This Linux device opens normally and fails each write for lack of space, so Create succeeds
  // and the error appears only once data is written out.
  if (!testsupport::PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempFolder folder;
  const std::string source = folder.Child("s.log");
  WriteWholeFile(source, LogText(50000, 11));
  std::unique_ptr<ZipArchive> archive = ZipArchive::Create(u"/dev/full");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Add(u"s.log", ziptest::U16Path(source)), kZipIoFailed);
  // The second add gets a different code: it is refused because of the earlier failure. Close then
  // answers with the I/O failure itself.
  EXPECT_EQ(archive->Add(u"s.log", ziptest::U16Path(source)), kZipOutputBroken);
  EXPECT_EQ(archive->Close(), kZipIoFailed);
}

}  // namespace
