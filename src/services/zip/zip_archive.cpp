#include "services/zip/zip_archive.h"

#include <algorithm>
#include <array>

#include "platform/text/text_convert.h"
#include "services/zip/crc32.h"

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = 0x0B17;  // format version 2.3, host system 11
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagMaximumCompression = 0x0002;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kExtendedTimestampTag = 0x5455;  // "UT"
constexpr uint8_t kTimestampFlags = 7;              // modification, access and creation times
constexpr uint16_t kLocalExtraBytes = 17;
constexpr uint16_t kCentralExtraBytes = 9;
constexpr size_t kStoredReadBytes = 16384;
constexpr size_t kDeflateReadBytes = 65536;
constexpr uint64_t kMaxZipOffset = 0xFFFFFFFF;

constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

// MS-DOS attribute bits that the archive keeps, and the Unix mode that goes with them.
constexpr uint32_t kKeptAttributes = kZipAttributeReadOnly | kZipAttributeHidden |
                                     kZipAttributeSystem | kZipAttributeDirectory |
                                     kZipAttributeArchive;
constexpr uint32_t kUnixRegularReadable = 0x8100;
constexpr uint32_t kUnixDirectoryReadable = 0x4100;
constexpr uint32_t kUnixOwnerWrite = 0x0080;

// Extensions of data that is compressed already.
constexpr std::u16string_view kStoredExtensions[] = {u".Z",   u".zip", u".zoo", u".arc",
                                                     u".lzh", u".arj", u".gz",  u".tgz"};

// Little-endian fields, appended in the order of the format's tables.
class FieldWriter {
 public:
  FieldWriter& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  FieldWriter& U16(uint16_t v) {
    return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8));
  }
  FieldWriter& U32(uint32_t v) {
    return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
  }
  FieldWriter& Bytes(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> LocalHeader(const ZipArchive::Entry& e, uint32_t access_time,
                                 uint32_t creation_time) {
  FieldWriter w;
  w.U32(kLocalHeaderSignature).U16(kVersionNeeded).U16(e.flags).U16(e.method);
  w.U16(e.dos_time).U16(e.dos_date).U32(e.crc32).U32(e.compressed_size).U32(e.uncompressed_size);
  w.U16(static_cast<uint16_t>(e.name.size())).U16(kLocalExtraBytes).Bytes(e.name);
  w.U16(kExtendedTimestampTag).U16(kLocalExtraBytes - 4).U8(kTimestampFlags);
  w.U32(e.modification_time).U32(access_time).U32(creation_time);
  return {w.bytes().begin(), w.bytes().end()};
}

std::vector<uint8_t> CentralHeader(const ZipArchive::Entry& e) {
  FieldWriter w;
  w.U32(kCentralHeaderSignature).U16(kVersionMadeBy).U16(kVersionNeeded).U16(e.flags);
  w.U16(e.method).U16(e.dos_time).U16(e.dos_date).U32(e.crc32).U32(e.compressed_size);
  w.U32(e.uncompressed_size).U16(static_cast<uint16_t>(e.name.size())).U16(kCentralExtraBytes);
  w.U16(0).U16(0).U16(0).U32(e.external_attributes).U32(e.local_header_offset);
  w.Bytes(e.name);
  w.U16(kExtendedTimestampTag).U16(kCentralExtraBytes - 4).U8(kTimestampFlags);
  w.U32(e.modification_time);
  return {w.bytes().begin(), w.bytes().end()};
}

std::vector<uint8_t> EndRecord(size_t entries, uint32_t directory_bytes,
                               uint32_t directory_offset) {
  FieldWriter w;
  const uint16_t count = static_cast<uint16_t>(entries);
  w.U32(kEndRecordSignature).U16(0).U16(0).U16(count).U16(count);
  w.U32(directory_bytes).U32(directory_offset).U16(0);
  return {w.bytes().begin(), w.bytes().end()};
}

uint32_t ExternalAttributes(uint32_t attributes) {
  const bool directory = (attributes & kZipAttributeDirectory) != 0;
  uint32_t mode = directory ? kUnixDirectoryReadable : kUnixRegularReadable;
  if ((attributes & kZipAttributeReadOnly) == 0) mode |= kUnixOwnerWrite;
  return mode << 16 | (attributes & kKeptAttributes);
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

// What an entry's data came to: the CRC-32 and the length of all that was read.
struct ReadTotals {
  uint32_t crc = 0;
  uint64_t bytes = 0;
};

// Reads `input` to its end in pieces of `piece_bytes`, hands each piece to `take` and sums
// them up. kZipIoFailed when a read fails, the data grows past what a zip entry can hold, or
// `take` refuses a piece.
template <class Take>
uint32_t ReadInPieces(ZipInputFile& input, size_t piece_bytes, ReadTotals* totals, Take take) {
  std::vector<uint8_t> buffer(piece_bytes);
  while (true) {
    const std::optional<size_t> got = input.Read(buffer);
    if (!got) return kZipIoFailed;
    if (*got == 0) return kZipOk;
    const std::span<const uint8_t> piece(buffer.data(), *got);
    totals->crc = Crc32Update(totals->crc, piece);
    totals->bytes += *got;
    if (totals->bytes > kMaxZipOffset || !take(piece)) return kZipIoFailed;
  }
}

}  // namespace

ZipDosTime ZipDosTimeOf(uint64_t file_time) {
  constexpr int kDosFirstYear = 1980;
  constexpr int kDosLastYear = kDosFirstYear + 127;
  constexpr int64_t kDosFirstSecond = 315532800;  // 1980-01-01 00:00:00 UTC
  const int64_t seconds = static_cast<int64_t>(file_time / kFileTimeUnitsPerSecond) -
                          static_cast<int64_t>(kUnixEpochInFileTime / kFileTimeUnitsPerSecond);
  if (seconds < kDosFirstSecond) return {0, static_cast<uint16_t>(1 << 5 | 1)};
  int year, month, day;
  CivilFromDays(seconds / 86400, &year, &month, &day);
  if (year > kDosLastYear) return {0xBF7D, 0xFF9F};  // 2107-12-31 23:59:58, the latest
  const int64_t second_of_day = seconds % 86400;
  const int hour = static_cast<int>(second_of_day / 3600);
  const int minute = static_cast<int>(second_of_day / 60 % 60);
  const int second = static_cast<int>(second_of_day % 60);
  return {static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2),
          static_cast<uint16_t>((year - kDosFirstYear) << 9 | month << 5 | day)};
}

uint32_t ZipUnixTimeOf(uint64_t file_time) {
  if (file_time < kUnixEpochInFileTime) return 0;
  return static_cast<uint32_t>((file_time - kUnixEpochInFileTime) / kFileTimeUnitsPerSecond);
}

bool ZipStoresUncompressed(std::u16string_view entry_name) {
  const size_t dot = entry_name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string_view extension = entry_name.substr(dot);
  return std::any_of(
      std::begin(kStoredExtensions), std::end(kStoredExtensions), [&](std::u16string_view known) {
        return known.size() == extension.size() &&
               std::equal(known.begin(), known.end(), extension.begin(),
                          [](char16_t a, char16_t b) { return AsciiLower(a) == AsciiLower(b); });
      });
}

std::unique_ptr<ZipArchive> ZipArchive::Create(std::u16string_view path) {
  std::unique_ptr<ZipOutputFile> output = ZipOutputFile::Create(path);
  if (!output) return nullptr;
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(output)));
}

ZipArchive::~ZipArchive() { Close(); }

bool ZipArchive::Append(std::span<const uint8_t> bytes) {
  if (output_error_ != kZipOk) return false;
  if (bytes_written_ + bytes.size() > kMaxZipOffset || !output_->Write(bytes)) {
    output_error_ = kZipIoFailed;
    return false;
  }
  bytes_written_ += bytes.size();
  return true;
}

uint32_t ZipArchive::Add(std::u16string_view entry_name, std::u16string_view source_path) {
  if (output_error_ != kZipOk) return kZipOutputBroken;
  if (ended_) return kZipClosed;
  if (entry_name.empty() || source_path.empty()) return kZipBadArgument;

  std::u16string name(entry_name);
  std::replace(name.begin(), name.end(), u'\\', u'/');
  const bool stored = ZipStoresUncompressed(name);
  Entry entry;
  entry.name = Utf16ToUtf8(name);
  if (entry.name.size() > kZipMaxEntryNameBytes) return kZipBadArgument;

  std::unique_ptr<ZipInputFile> input = ZipInputFile::Open(source_path);
  if (!input) return kZipOpenFailed;
  const ZipSourceInfo& info = input->info();
  if (info.size > kMaxZipOffset) return kZipIoFailed;

  const ZipDosTime dos = ZipDosTimeOf(info.write_time);
  entry.method = stored ? kMethodStored : kMethodDeflated;
  entry.dos_time = dos.time;
  entry.dos_date = dos.date;
  entry.modification_time = ZipUnixTimeOf(info.write_time);
  entry.external_attributes = ExternalAttributes(info.attributes);
  const uint32_t access_time = ZipUnixTimeOf(info.access_time);
  const uint32_t creation_time = ZipUnixTimeOf(info.creation_time);

  // A provisional header holds the place; it is rewritten once the sizes are known.
  entry.flags = kFlagDataDescriptor;
  entry.compressed_size = stored ? static_cast<uint32_t>(info.size) : 0;
  entry.uncompressed_size = static_cast<uint32_t>(info.size);
  entry.local_header_offset = static_cast<uint32_t>(bytes_written_);
  if (!Append(LocalHeader(entry, access_time, creation_time))) return kZipIoFailed;

  const uint32_t result =
      stored ? WriteStoredData(*input, &entry) : WriteDeflatedData(*input, &entry);
  input.reset();
  if (result != kZipOk) return result;

  entry.flags &= static_cast<uint16_t>(~kFlagDataDescriptor);
  if (!stored) entry.flags |= kFlagMaximumCompression;
  const uint64_t end = bytes_written_;
  if (!output_->SeekTo(entry.local_header_offset)) {
    output_error_ = kZipSeekFailed;
    return kZipSeekFailed;
  }
  const std::vector<uint8_t> header = LocalHeader(entry, access_time, creation_time);
  if (!output_->Write(header)) {
    output_error_ = kZipIoFailed;
    return kZipIoFailed;
  }
  if (!output_->SeekTo(end)) {
    output_error_ = kZipSeekFailed;
    return kZipSeekFailed;
  }
  entries_.push_back(std::move(entry));
  return kZipOk;
}

uint32_t ZipArchive::WriteStoredData(ZipInputFile& input, Entry* entry) {
  ReadTotals read;
  const uint32_t result =
      ReadInPieces(input, kStoredReadBytes, &read,
                   [this](std::span<const uint8_t> piece) { return Append(piece); });
  if (result != kZipOk) return result;
  entry->crc32 = read.crc;
  entry->compressed_size = static_cast<uint32_t>(read.bytes);
  entry->uncompressed_size = static_cast<uint32_t>(read.bytes);
  return kZipOk;
}

uint32_t ZipArchive::WriteDeflatedData(ZipInputFile& input, Entry* entry) {
  if (!compressor_) compressor_ = std::make_unique<DeflateEncoder>(kDeflateLevel8);
  compressor_->Reset();
  uint64_t compressed = 0;
  const DeflateEncoder::Sink sink = [&](std::span<const uint8_t> bytes) {
    compressed += bytes.size();
    return Append(bytes);
  };
  ReadTotals read;
  const uint32_t result =
      ReadInPieces(input, kDeflateReadBytes, &read,
                   [&](std::span<const uint8_t> piece) { return compressor_->Write(piece, sink); });
  if (result != kZipOk) return result;
  if (!compressor_->Finish(sink)) return kZipIoFailed;
  entry->crc32 = read.crc;
  entry->compressed_size = static_cast<uint32_t>(compressed);
  entry->uncompressed_size = static_cast<uint32_t>(read.bytes);
  return kZipOk;
}

uint32_t ZipArchive::Close() {
  if (ended_) return kZipClosed;
  ended_ = true;
  uint32_t result = kZipOk;
  if (output_error_ == kZipOk) {
    const uint64_t directory_offset = bytes_written_;
    for (const Entry& entry : entries_) {
      if (!Append(CentralHeader(entry))) break;
    }
    if (output_error_ == kZipOk) {
      Append(EndRecord(entries_.size(), static_cast<uint32_t>(bytes_written_ - directory_offset),
                       static_cast<uint32_t>(directory_offset)));
    }
    if (output_error_ != kZipOk) result = kZipIoFailed;
  } else {
    result = kZipIoFailed;
  }
  output_.reset();
  compressor_.reset();
  entries_.clear();
  return result;
}

ZipArchiveHandle* ZipArchiveCreate(std::u16string_view path) {
  std::unique_ptr<ZipArchive> archive = ZipArchive::Create(path);
  if (!archive) return nullptr;
  auto handle = std::make_unique<ZipArchiveHandle>();
  handle->archive = std::move(archive);
  return handle.release();
}

uint32_t ZipArchiveAdd(ZipArchiveHandle* handle, std::u16string_view entry_name,
                       std::u16string_view source_path) {
  if (handle == nullptr) return kZipBadArgument;
  if (handle->kind != kZipArchiveHandleKind || !handle->archive) return kZipNotArchive;
  return handle->archive->Add(entry_name, source_path);
}

uint32_t ZipArchiveClose(ZipArchiveHandle* handle) {
  if (handle == nullptr) return kZipBadArgument;
  if (handle->kind != kZipArchiveHandleKind || !handle->archive) return kZipNotArchive;
  const std::unique_ptr<ZipArchiveHandle> owned(handle);
  return owned->archive->Close();
}
