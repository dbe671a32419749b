/*
 * Writes packet dumps through CMOXFile into a temporary folder and compares the bytes on disk. The
 * first two tests open, write, close and only then read the file; the last needs a device that
 * takes no data and checks that opening it fails.
 */
#include "audio/packet/format/packet_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempFolder;

TEST(PacketDumpTest, HeaderAndRecordsByteExact) {
  TempFolder folder;
  const std::string path = folder.Child("dump.csv");
  CMOXFile file;
  ASSERT_EQ(file.OpenForWriting(path.c_str()), 0);
  const uint8_t packet[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(file.Write(packet, 3, 0x0102030405060708ull, 0x11121314, 0x21222324), 0);
  file.Close();
  // The lengths are spelled out because the literals hold zero bytes, at which a plain conversion
  // to std::string would stop.
  const std::string expected = std::string("RILK\x0C\0\0\0\x02\0\0\0", 12) +
                               std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                               std::string("\x14\x13\x12\x11\x24\x23\x22\x21\x03\0\0\0", 12) +
                               "\xAA\xBB\xCC";
  EXPECT_EQ(ReadWholeFile(path), expected);
  // A closed file writes nothing.
  EXPECT_EQ(file.Write(packet, 3, 0, 0, 0), -1);
}

TEST(PacketDumpTest, SizeLimitStartsTheFileAgain) {
  TempFolder folder;
  const std::string path = folder.Child("dump.csv");
  CMOXFile file;
  ASSERT_EQ(file.OpenForWriting(path.c_str()), 0);
  file.SetSizeLimit(1000);
  const std::string payload(300, 'x');
  // A record takes 20 + 300 = 320 bytes, so the header and three records make 972; the fourth
  // would reach 1292, over the limit of 1000.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(file.Write(reinterpret_cast<const uint8_t*>(payload.data()), 300, i, 0, 0), 0);
  }
  file.Close();
  const std::string content = ReadWholeFile(path);
  ASSERT_EQ(content.size(), 12u + 320u);  // the fourth record alone behind a new header
  EXPECT_EQ(content[12], 3);
}

TEST(PacketDumpTest, ShortWriteIsAFailure) {
  // A device that refuses every write; where there is none, there is nothing to show.
  if (!testsupport::PathExists("/dev/full")) GTEST_SKIP() << "no full device here";
  CMOXFile file;
  // /dev/full can be opened but refuses writes, so the -1 means that opening already writes the
  // header out.
  EXPECT_EQ(file.OpenForWriting("/dev/full"), -1);
  EXPECT_FALSE(file.writable());
}

}  // namespace
