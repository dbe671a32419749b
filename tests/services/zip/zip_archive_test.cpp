/*
 * Checks the archive writer byte by byte and through its return codes. Most tests write a small
 * source into a temporary folder, add it to an archive, close that archive and read the file back
 * at fixed offsets of the zip format. The archive must be closed before it is read, because the
 * central directory and the end record come last. Both ways in are used: the ZipArchive object and
 * the handle functions around it. The CRC and the time conversions that feed the headers are also
 * tested alone.
 */
#include "services/zip/zip_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/zip/crc32.h"
#include "services/zip/zip_test_support.h"
#include "support/temp_folder.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempFolder;
using testsupport::WriteWholeFile;
using ziptest::U16;
using ziptest::U16Path;
using ziptest::U32;

uint32_t Crc(const std::string& text) {
  return Crc32Update(0, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(Crc32, KnownAnswersAndRunningValue) {
  // Nothing read gives 0, which is also the start value.
  EXPECT_EQ(Crc(""), 0u);
  EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
  const std::string text = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Crc(text), 0x414FA339u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // A result can be passed back in as the start for the next bytes: 10 bytes and then the rest
  // give the same value as one call.
  EXPECT_EQ(
      Crc32Update(Crc32Update(0, std::span(bytes, 10)), std::span(bytes + 10, text.size() - 10)),
      0x414FA339u);
}

TEST(ZipArchive, ArchiveWithoutEntriesIsOnlyTheEndRecord) {
  TempFolder folder;
  const std::string path = folder.Child("empty.zip");
  ZipArchiveHandle* handle = ZipArchiveCreate(U16Path(path));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ZipArchiveClose(handle), kZipOk);
  // The end record is 22 bytes: its signature, then 18 bytes of counts, sizes, offset and comment
  // length, all zero here.
  EXPECT_EQ(ReadWholeFile(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipArchive, HeadersCarryTheFinalFieldsNameTimesAndAttributes) {
  TempFolder folder;
  const std::string source = folder.Child("source.log");
  const std::string content = "12:34:56.789|I|   42|VYRA  |EnterRoom      |room entered\n";
  WriteWholeFile(source, content);
  // 2021-06-15 12:34:57 UTC.
  constexpr int64_t kWriteTime = 1623760497;
  // Fixes the write time, so that the time fields below can be stated in advance.
  ziptest::SetWriteTime(source, kWriteTime);

  const std::string path = folder.Child("one.zip");
  {
    std::unique_ptr<ZipArchive> archive = ZipArchive::Create(U16Path(path));
    ASSERT_TRUE(archive);
    // Backslashes in the entry name are expected to come out as the forward slashes that zip uses.
    ASSERT_EQ(archive->Add(u"logs\\a\\b.log", U16Path(source)), kZipOk);
    ASSERT_EQ(archive->Close(), kZipOk);
  }
  const std::string b = ReadWholeFile(path);
  const ziptest::LocalHeader local = ziptest::ReadLocalHeader(b, 0);
  EXPECT_EQ(local.signature, 0x04034B50u);
  EXPECT_EQ(local.version, 20u);
  EXPECT_EQ(local.flags, 2u);  // maximum compression; bit 3 cleared
  EXPECT_EQ(local.method, 8u);
  // Seconds are kept in steps of two, so 57 is stored as 28.
  EXPECT_EQ(local.time, 12u << 11 | 34u << 5 | 28u);
  EXPECT_EQ(local.date, (2021u - 1980u) << 9 | 6u << 5 | 15u);
  EXPECT_EQ(local.crc, Crc(content));
  EXPECT_EQ(local.size, content.size());
  EXPECT_EQ(local.name, "logs/a/b.log");
  // Four bytes of id and length, then 13 of body: a flag byte and three times of four bytes each.
  // Flag value 7 says that all three are present.
  ASSERT_EQ(local.extra.size(), 17u);
  EXPECT_EQ(U16(local.extra, 0), 0x5455u);
  EXPECT_EQ(U16(local.extra, 2), 13u);
  EXPECT_EQ(static_cast<uint8_t>(local.extra[4]), 7u);
  EXPECT_EQ(U32(local.extra, 5), static_cast<uint32_t>(kWriteTime));

  const ziptest::EndRecord end = ziptest::ReadEndRecord(b);
  EXPECT_EQ(end.signature, 0x06054B50u);
  EXPECT_EQ(end.entries, 1u);
  EXPECT_EQ(end.total, 1u);
  // The directory starts right behind the packed data, so nothing such as a data descriptor may
  // stand between them.
  EXPECT_EQ(end.directory_offset, local.data_offset + local.packed);
  // The last 22 bytes are the end record, which carries no comment.
  EXPECT_EQ(end.directory_offset + end.directory_bytes, b.size() - 22);

  const size_t c = end.directory_offset;
  EXPECT_EQ(U32(b, c), 0x02014B50u);
  EXPECT_EQ(U16(b, c + 4), 0x0B17u);
  EXPECT_EQ(U16(b, c + 6), 20u);
  // The central header has one more two-byte field in front, so each shared field lies two bytes
  // later than in the local header, which starts at offset 0: central 8 matches local 6, and
  // central 26 matches local 24.
  for (size_t field = 8; field < 28; field += 2) {
    // flags, method, time, date, CRC and both sizes repeat the local header's.
    EXPECT_EQ(U16(b, c + field), U16(b, field - 2)) << field;
  }
  EXPECT_EQ(U16(b, c + 28), local.name.size());
  // The central extra field is shorter than the local one: four bytes of id and length, the flag
  // byte and only the modification time.
  EXPECT_EQ(U16(b, c + 30), 9u);
  EXPECT_EQ(U16(b, c + 32), 0u);
  EXPECT_EQ(U16(b, c + 34), 0u);
  EXPECT_EQ(U16(b, c + 36), 0u);
  const uint32_t external = U32(b, c + 38);
  EXPECT_EQ(external >> 16, 0x8180u);  // regular file, owner may read and write
  EXPECT_EQ(external & 0xFFC0u, 0u);   // only the kept MS-DOS bits
  // Offset of the entry's local header, 0 for the first entry.
  EXPECT_EQ(U32(b, c + 42), 0u);
  // The name follows the 46 fixed bytes of the central header, and the extra field follows the
  // name.
  EXPECT_EQ(b.substr(c + 46, local.name.size()), local.name);
  const std::string central_extra = b.substr(c + 46 + local.name.size(), 9);
  EXPECT_EQ(U16(central_extra, 0), 0x5455u);
  EXPECT_EQ(U16(central_extra, 2), 5u);
  EXPECT_EQ(U32(central_extra, 5), static_cast<uint32_t>(kWriteTime));
}

TEST(ZipArchive, EmptySourceIsADeflatedEntryWithOnlyAFinalEmptyBlock) {
  TempFolder folder;
  const std::string source = folder.Child("empty.log");
  WriteWholeFile(source, "");
  const std::string path = folder.Child("a.zip");
  ZipArchiveHandle* handle = ZipArchiveCreate(U16Path(path));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(ZipArchiveAdd(handle, u"empty.log", U16Path(source)), kZipOk);
  ASSERT_EQ(ZipArchiveClose(handle), kZipOk);
  const std::string b = ReadWholeFile(path);
  const ziptest::LocalHeader local = ziptest::ReadLocalHeader(b, 0);
  EXPECT_EQ(local.method, 8u);
  EXPECT_EQ(local.crc, 0u);
  EXPECT_EQ(local.size, 0u);
  // A final block with fixed codes takes ten bits: one for final, two for the type and seven zero
  // bits for end of block. Padded to bytes this is 03 00.
  ASSERT_EQ(local.packed, 2u);
  EXPECT_EQ(b.substr(local.data_offset, 2), std::string("\x03\x00", 2));
}

// Only the last extension counts, in any letter case, and it must match whole: a.zip.log and
// archive.zipx are deflated.
TEST(ZipArchive, NamesOfCompressedFormatsAreStored) {
  struct Case {
    std::u16string name;
    bool stored;
  };
  const Case cases[] = {{u"log.ZIP", true},      {u"x.tgz", true},      {u"old.Z", true},
                        {u"a.gz", true},         {u"b.ArJ", true},      {u"log.txt", false},
                        {u"log", false},         {u"a.zip.log", false}, {u"c.z", true},
                        {u"archive.zipx", false}};
  TempFolder folder;
  const std::string source = folder.Child("data");
  WriteWholeFile(source, std::string(1000, 'x'));
  for (const Case& c : cases) {
    EXPECT_EQ(ZipStoresUncompressed(c.name), c.stored) << testsupport::Utf8Of(c.name);
    const std::string path = folder.Child("t.zip");
    // Every round writes the same path, so Create must start the file afresh for the header at
    // offset 0 to be that of the current case.
    std::unique_ptr<ZipArchive> archive = ZipArchive::Create(U16Path(path));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Add(c.name, U16Path(source)), kZipOk);
    ASSERT_EQ(archive->Close(), kZipOk);
    const ziptest::LocalHeader local = ziptest::ReadLocalHeader(ReadWholeFile(path), 0);
    EXPECT_EQ(local.method, c.stored ? 0u : 8u);
    EXPECT_EQ(local.flags, c.stored ? 0u : 2u);
    // Stored data keeps its 1000 bytes. For a deflated entry this line compares the value with
    // itself, and the bound below does the checking.
    EXPECT_EQ(local.packed, c.stored ? 1000u : local.packed);
    if (!c.stored) {
      EXPECT_LT(local.packed, 100u);
    }
  }
}

TEST(ZipArchive, RefusalsAnswerTheirCodes) {
  TempFolder folder;
  const std::string source = folder.Child("s.log");
  WriteWholeFile(source, "abc");
  const std::u16string src = U16Path(source);

  EXPECT_EQ(ZipArchiveAdd(nullptr, u"a", src), kZipBadArgument);
  EXPECT_EQ(ZipArchiveClose(nullptr), kZipBadArgument);
  ZipArchiveHandle other;
  // A handle of another kind has to be refused by its kind alone, with a code different from that
  // for null.
  other.kind = 3;
  EXPECT_EQ(ZipArchiveAdd(&other, u"a", src), kZipNotArchive);
  EXPECT_EQ(ZipArchiveClose(&other), kZipNotArchive);
  // Create does not make missing parent folders; it returns null.
  EXPECT_EQ(ZipArchiveCreate(U16Path(folder.Child("missing/folder/a.zip"))), nullptr);

  std::unique_ptr<ZipArchive> archive = ZipArchive::Create(U16Path(folder.Child("r.zip")));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Add(u"", src), kZipBadArgument);
  EXPECT_EQ(archive->Add(u"a", u""), kZipBadArgument);
  // One byte past the limit is refused, and a name of exactly the limit is accepted below. Each n
  // takes one byte, so characters and bytes agree here.
  EXPECT_EQ(archive->Add(std::u16string(kZipMaxEntryNameBytes + 1, u'n'), src), kZipBadArgument);
  EXPECT_EQ(archive->Add(u"gone", U16Path(folder.Child("gone.log"))), kZipOpenFailed);
  // A refused entry leaves the archive usable.
  EXPECT_EQ(archive->Add(std::u16string(kZipMaxEntryNameBytes, u'n'), src), kZipOk);
  EXPECT_EQ(archive->Close(), kZipOk);
  // Once closed, the archive answers both a further add and a second close with the same code.
  EXPECT_EQ(archive->Add(u"late", src), kZipClosed);
  EXPECT_EQ(archive->Close(), kZipClosed);
  const ziptest::EndRecord end = ziptest::ReadEndRecord(ReadWholeFile(folder.Child("r.zip")));
  // Of all the adds tried, only the accepted one is counted in the directory.
  EXPECT_EQ(end.entries, 1u);
}

TEST(ZipArchive, ReadOnlySourceLosesTheOwnerWriteBit) {
  TempFolder folder;
  const std::string source = folder.Child("ro.log");
  WriteWholeFile(source, "read only");
  // Everyone may read and nobody may write.
  std::filesystem::permissions(testsupport::FsPath(source),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  const std::string path = folder.Child("ro.zip");
  {
    std::unique_ptr<ZipArchive> archive = ZipArchive::Create(U16Path(path));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Add(u"ro.log", U16Path(source)), kZipOk);
  }  // closed by the destructor
  const std::string b = ReadWholeFile(path);
  const ziptest::EndRecord end = ziptest::ReadEndRecord(b);
  const uint32_t external = U32(b, end.directory_offset + 38);
  // Compared with 0x8180 for a writable file, the owner's write bit 0x80 is gone. The read bits of
  // group and others are not carried over.
  EXPECT_EQ(external >> 16, 0x8100u);
  EXPECT_EQ(external & kZipAttributeReadOnly, kZipAttributeReadOnly);
  // Gives back the write permission, as some systems refuse to delete a read-only file.
  std::filesystem::permissions(testsupport::FsPath(source), std::filesystem::perms::owner_all);
}

TEST(ZipDosTime, FromUtcFileTimes) {
  constexpr uint64_t kUnitsPerSecond = 10000000;
  // The start of 1970 counted in units of 100 nanoseconds since 1601, the scale of Windows file
  // times.
  constexpr uint64_t kEpoch = 116444736000000000ULL;
  const auto at = [&](int64_t unix_seconds) { return kEpoch + unix_seconds * kUnitsPerSecond; };
  EXPECT_EQ(ZipDosTimeOf(at(1623760497)).time, 12u << 11 | 34u << 5 | 28u);
  EXPECT_EQ(ZipDosTimeOf(at(315532800)).date, 0u << 9 | 1u << 5 | 1u);    // 1980-01-01
  EXPECT_EQ(ZipDosTimeOf(at(951782400)).date, 20u << 9 | 2u << 5 | 29u);  // 2000-02-29
  // The DOS date cannot express years before 1980, so 1970 becomes 1 January 1980 at midnight.
  EXPECT_EQ(ZipDosTimeOf(at(0)).date, 1u << 5 | 1u);  // before 1980: the earliest
  EXPECT_EQ(ZipDosTimeOf(at(0)).time, 0u);
  // Fractions are cut off, not rounded: the last unit within a second still gives that second.
  EXPECT_EQ(ZipUnixTimeOf(at(1623760497) + kUnitsPerSecond - 1), 1623760497u);
  // A time before 1970 gives 0 and does not wrap to a huge unsigned value.
  EXPECT_EQ(ZipUnixTimeOf(kEpoch - 1), 0u);
}

}  // namespace
