// The client's abilities as they travel in the enter request and the ability change
// (AbilityOption with its general, CPU, audio, video and special-parameter limits), and the
// server's answer with its two skip tables (AbilityOptionRes). The ability codec fills and
// reads them; fields whose meaning is not given are carried as they come.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "room/messages/access_message.h"

namespace nsvyra::im::groupvideo::access {

struct CPULimit final : AccessMessage<CPULimit> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.CPULimit";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::string name;
  uint32_t mhz = 0;
  uint32_t count = 0;
  uint64_t id = 0;
  uint64_t instruction_set = 0;
  uint32_t cache_l2 = 0;
  uint32_t cache_l3 = 0;
  std::string text8;
  std::string text9;
  std::string text10;
  std::string text11;
  std::string text12;
};

struct GeneralLimit final : AccessMessage<GeneralLimit> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.GeneralLimit";
  std::span<const FieldTableRow> GetFieldTable() const override;

  CPULimit cpu;
  uint32_t peer = 0;
  uint32_t client_type = 0;
  uint32_t device = 0;
  std::string os;
  uint32_t transport = 0;  // 2 TCP, 1 otherwise
  std::string client_version;
  uint32_t role_type = 0;
};

struct AudioLimit final : AccessMessage<AudioLimit> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AudioLimit";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t check_info = 0;
  uint32_t version = 0;
  uint32_t channels = 0;
  std::string encode;
  std::string decode;
};

struct VideoFormat final : AccessMessage<VideoFormat> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.VideoFormat";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t max_fps = 0;
};

struct CameraLimit final : AccessMessage<CameraLimit> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.CameraLimit";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::string name;
  RepeatedPtrField<VideoFormat> formats;
  uint32_t source = 0;
};

struct VideoCodecLimit final : AccessMessage<VideoCodecLimit> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.VideoCodecLimit";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 9>
      values{};  // fields 1 to 9: engine, direction, max width, max height, max fps, max bit rate,
                 // max macroblocks per second, FEC flag, further word
};

struct VideoPAC final : AccessMessage<VideoPAC> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.VideoPAC";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t engine = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitrate = 0;
};

struct VideoLimit final : AccessMessage<VideoLimit> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.VideoLimit";
  std::span<const FieldTableRow> GetFieldTable() const override;

  CameraLimit camera;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t arq = 0;
  uint32_t kalman = 0;
  uint32_t qstar = 0;
  uint32_t hwacc = 0;
  uint32_t fec_type = 0;
  RepeatedPtrField<VideoCodecLimit> codecs;
  RepeatedPtrField<VideoPAC> pacs;
  std::array<std::string, 4> buffers{};  // fields 11 to 14
  std::array<uint32_t, 4> values{};      // fields 15 to 18
};

struct SpeciUDTParam final : AccessMessage<SpeciUDTParam> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SpeciUDTParam";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 14> values{};  // fields 1 to 14: send queue, min resend, max resend, rtt,
                                      // reget 1, reget 2, time-out, receive queue, flags, resend
                                      // count, timer resend count, switch, two further words
};

struct SpeciVidParam final : AccessMessage<SpeciVidParam> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SpeciVidParam";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 18> values{};  // fields 1 to 18
};

struct SpeciAudParam final : AccessMessage<SpeciAudParam> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SpeciAudParam";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 14> values{};  // fields 1 to 14
};

struct SpeciParam final : AccessMessage<SpeciParam> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.SpeciParam";
  std::span<const FieldTableRow> GetFieldTable() const override;

  SpeciUDTParam udt;
  SpeciVidParam video;
  SpeciAudParam audio;
};

// The client's abilities, in the enter request and the ability change.
struct AbilityOption final : AccessMessage<AbilityOption> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AbilityOption";
  std::span<const FieldTableRow> GetFieldTable() const override;

  GeneralLimit general;
  AudioLimit audio;
  VideoLimit video;
  SpeciParam special;
};

struct VideoLimitRes final : AccessMessage<VideoLimitRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.VideoLimitRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t value = 0;  // kept by the room logic
  uint32_t value2 = 0;
  uint32_t value3 = 0;
};

// One entry of a skip table.
struct UdtCodeTable final : AccessMessage<UdtCodeTable> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.UdtCodeTable";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t data_length_ms = 0;
  uint32_t frames_left = 0;
  uint32_t total_frames = 0;
};

struct NetProLimitRes final : AccessMessage<NetProLimitRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.NetProLimitRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::array<uint32_t, 8> values{};  // fields 1 to 8
};

// The server's answer to the abilities, with the two skip tables.
struct AbilityOptionRes final : AccessMessage<AbilityOptionRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.AbilityOptionRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  VideoLimitRes video;
  RepeatedPtrField<UdtCodeTable> first_skip_table;
  NetProLimitRes net;
  RepeatedPtrField<UdtCodeTable> second_skip_table;
};

struct ChangeAbilityReq final : AccessMessage<ChangeAbilityReq> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.ChangeAbilityReq";
  std::span<const FieldTableRow> GetFieldTable() const override;

  AbilityOption ability;
};

struct ChangeAbilityRes final : AccessMessage<ChangeAbilityRes> {
  static constexpr std::string_view kTypeName = "nsvyra.im.groupvideo.access.ChangeAbilityRes";
  std::span<const FieldTableRow> GetFieldTable() const override;

  AbilityOptionRes ability;
};

}  // namespace nsvyra::im::groupvideo::access
