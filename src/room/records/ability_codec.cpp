#include "room/records/ability_codec.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/log/log_writer.h"
#include "room/messages/access_message.h"

namespace {

namespace pb = nsvyra::im::groupvideo::access;
using nsvyra::av::SetField;

constexpr int kLevelMain = kLogLevelInfo;    // general, CPU, audio, special audio and UDT
constexpr int kLevelVideo = kLogLevelDebug;  // the video groups

// One "name = value" pair of a group's log line.
struct LogPair {
  LogPair(const char* name, uint64_t value) : name(name), value(std::to_string(value)) {}
  LogPair(const char* name, std::string_view text) : name(name), value(text) {}
  const char* name;
  std::string value;
};

void LogGroup(int level, const char* group, std::initializer_list<LogPair> pairs) {
  std::string line = "AVPARAM. AbilityOption. ";
  line += group;
  line += ": ";
  bool first = true;
  for (const LogPair& pair : pairs) {
    if (!first) line += ", ";
    first = false;
    line += pair.name;
    line += " = ";
    line += pair.value;
  }
  LogWriter::GetInstance()->Log(level, "VYRA", __FILE__, __LINE__, "EncodeAbilityOption", 0, "%s",
                                line.c_str());
}

void SetBytes(MessageLite& message, uint32_t number, std::string& field, const AbilityBytes& b) {
  field.assign(b.begin(), b.end());
  message.SetHasBit(number);
}

void SetText(MessageLite& message, uint32_t number, std::string& field, std::string_view text) {
  field.assign(text);
  message.SetHasBit(number);
}

// Each word that is not kAbilityNotSet, as field (index + 1).
template <size_t N>
void SetWordsUnlessNotSet(MessageLite& message, std::array<uint32_t, N>& fields,
                          const std::array<uint32_t, N>& words) {
  for (size_t i = 0; i < N; ++i) {
    if (words[i] != kAbilityNotSet)
      SetField(message, static_cast<uint32_t>(i + 1), fields[i], words[i]);
  }
}

std::string WordList(std::span<const uint32_t> words) {
  std::string list;
  for (uint32_t word : words) {
    if (!list.empty()) list += " ";
    list += std::to_string(word);
  }
  return list;
}

void WriteCpu(const tagZUNAbilityOption& o, pb::CPULimit& m) {
  LogGroup(kLevelMain, "CPULimit",
           {{"strName", o.strName},
            {"dwMHz", o.dwMHz},
            {"dwCount", o.dwCount},
            {"u64ID", o.u64ID},
            {"u64InstSet", o.u64InstSet},
            {"dwCacheL2", o.dwCacheL2},
            {"dwCacheL3", o.dwCacheL3}});
  SetText(m, 1, m.name, o.strName);
  SetField(m, 2, m.mhz, o.dwMHz);
  SetField(m, 3, m.count, o.dwCount);
  SetField(m, 4, m.id, o.u64ID);
  SetField(m, 5, m.instruction_set, o.u64InstSet);
  SetField(m, 6, m.cache_l2, o.dwCacheL2);
  SetField(m, 7, m.cache_l3, o.dwCacheL3);
  std::string* texts[] = {&m.text8, &m.text9, &m.text10, &m.text11, &m.text12};
  for (size_t i = 0; i < o.cpu_texts.size(); ++i) {
    SetText(m, static_cast<uint32_t>(8 + i), *texts[i], o.cpu_texts[i]);
  }
}

void WriteGeneral(const tagZUNAbilityOption& o, pb::GeneralLimit& m) {
  // The version text ends at its first zero byte.
  const std::string_view version(o.strClientVersion.c_str());
  LogGroup(kLevelMain, "GeneralLimit",
           {{"bTCP", o.bTCP},
            {"cPeer", o.cPeer},
            {"cClientType", o.cClientType},
            {"dwDevice", o.dwDevice},
            {"strOS", o.strOS},
            {"strClientVersion", version},
            {"dwGeneralRoleType", o.dwGeneralRoleType}});
  m.SetHasBit(1);
  WriteCpu(o, m.cpu);
  SetField(m, 2, m.peer, o.cPeer);
  SetField(m, 3, m.client_type, o.cClientType);
  SetField(m, 4, m.device, o.dwDevice);
  SetText(m, 5, m.os, o.strOS);
  SetField(m, 6, m.transport, o.bTCP != 0 ? 2 : 1);
  SetText(m, 7, m.client_version, version);
  if (o.dwGeneralRoleType != kAbilityNotSet) SetField(m, 8, m.role_type, o.dwGeneralRoleType);
}

void WriteAudio(const tagZUNAbilityOption& o, pb::AudioLimit& m) {
  LogGroup(kLevelMain, "AudioLimit",
           {{"dwCheckInfo", o.dwCheckInfo},
            {"dwVersion", o.dwVersion},
            {"dwChannel", o.dwChannel},
            {"bufEncode", o.bufEncode.size()},
            {"bufDecode", o.bufDecode.size()}});
  SetField(m, 1, m.check_info, o.dwCheckInfo);
  SetField(m, 2, m.version, o.dwVersion);
  SetField(m, 3, m.channels, o.dwChannel);
  SetBytes(m, 4, m.encode, o.bufEncode);
  SetBytes(m, 5, m.decode, o.bufDecode);
}

void WriteCamera(const tagCameraLimit& c, pb::CameraLimit& m) {
  LogGroup(kLevelVideo, "CameraLimit",
           {{"strName", c.strName}, {"dwSource", c.dwSource}, {"formats", c.formats.size()}});
  SetText(m, 1, m.name, c.strName);
  for (const tagVideoFormat& f : c.formats) {
    LogGroup(kLevelVideo, "VideoFormat",
             {{"dwWidth", f.dwWidth}, {"dwHeight", f.dwHeight}, {"dwMaxFPS", f.dwMaxFPS}});
    pb::VideoFormat* format = m.formats.Add();
    SetField(*format, 1, format->width, f.dwWidth);
    SetField(*format, 2, format->height, f.dwHeight);
    SetField(*format, 3, format->max_fps, f.dwMaxFPS);
  }
  SetField(m, 3, m.source, c.dwSource);
}

void WriteVideo(const tagVideoLimit& v, pb::VideoLimit& m) {
  LogGroup(kLevelVideo, "VideoLimit",
           {{"dwWidth", v.dwWidth},
            {"dwHeight", v.dwHeight},
            {"dwArq", v.dwArq},
            {"dwKalman", v.dwKalman},
            {"dwQStar", v.dwQStar},
            {"dwHwacc", v.dwHwacc},
            {"dwFECType", v.dwFECType}});
  if (v.camera) {
    m.SetHasBit(1);
    WriteCamera(*v.camera, m.camera);
  }
  SetField(m, 2, m.width, v.dwWidth);
  SetField(m, 3, m.height, v.dwHeight);
  SetField(m, 4, m.arq, v.dwArq);
  SetField(m, 5, m.kalman, v.dwKalman);
  SetField(m, 6, m.qstar, v.dwQStar);
  SetField(m, 7, m.hwacc, v.dwHwacc);
  SetField(m, 8, m.fec_type, v.dwFECType);
  for (const tagVideoCodecLimit& c : v.codecs) {
    LogGroup(kLevelVideo, "VideoCodecLimit",
             {{"dwEngine", c.dwEngine},
              {"dwDirect", c.dwDirect},
              {"dwMaxWidth", c.dwMaxWidth},
              {"dwMaxHeight", c.dwMaxHeight},
              {"dwMaxFPS", c.dwMaxFPS},
              {"dwMaxBitrate", c.dwMaxBitrate},
              {"dwMaxMBPS", c.dwMaxMBPS},
              {"dwFecFlag", c.dwFecFlag}});
    pb::VideoCodecLimit* codec = m.codecs.Add();
    const std::array<uint32_t, 9> words = {c.dwEngine,    c.dwDirect,  c.dwMaxWidth,
                                           c.dwMaxHeight, c.dwMaxFPS,  c.dwMaxBitrate,
                                           c.dwMaxMBPS,   c.dwFecFlag, c.further};
    for (size_t i = 0; i < words.size(); ++i) {
      SetField(*codec, static_cast<uint32_t>(i + 1), codec->values[i], words[i]);
    }
  }
  for (const tagVideoPAC& p : v.pacs) {
    LogGroup(kLevelVideo, "VideoPAC",
             {{"dwEngine", p.dwEngine},
              {"dwWidth", p.dwWidth},
              {"dwHeight", p.dwHeight},
              {"dwBitrate", p.dwBitrate}});
    pb::VideoPAC* pac = m.pacs.Add();
    SetField(*pac, 1, pac->engine, p.dwEngine);
    SetField(*pac, 2, pac->width, p.dwWidth);
    SetField(*pac, 3, pac->height, p.dwHeight);
    SetField(*pac, 4, pac->bitrate, p.dwBitrate);
  }
  for (size_t i = 0; i < v.buffers.size(); ++i) {
    SetBytes(m, static_cast<uint32_t>(11 + i), m.buffers[i], v.buffers[i]);
  }
}

void WriteSpecial(const tagZUNAbilityOption& o, pb::SpeciParam& m) {
  if (o.special_video) {
    LogGroup(kLevelVideo, "SpeciVidParam", {{"words", WordList(*o.special_video)}});
    m.SetHasBit(2);
    SetWordsUnlessNotSet(m.video, m.video.values, *o.special_video);
  }
  if (o.special_audio) {
    LogGroup(kLevelMain, "SpeciAudParam", {{"words", WordList(*o.special_audio)}});
    m.SetHasBit(3);
    SetWordsUnlessNotSet(m.audio, m.audio.values, *o.special_audio);
  }
  if (o.udt) {
    const std::array<uint32_t, 14> words = o.udt->Words();
    LogGroup(kLevelMain, "SpeciUDTParam", {{"words", WordList(words)}});
    m.SetHasBit(1);
    SetWordsUnlessNotSet(m.udt, m.udt.values, words);
  }
}

std::vector<tagUdtSkipEntry> SkipTable(const RepeatedPtrField<pb::UdtCodeTable>& entries) {
  std::vector<tagUdtSkipEntry> table;
  table.reserve(static_cast<size_t>(entries.size()));
  // A missing field reads as 0, the default of the message.
  for (const pb::UdtCodeTable& e : entries) {
    table.push_back({e.data_length_ms, e.frames_left, e.total_frames});
  }
  return table;
}

// ChannelInfo fields 1 to 18 take these words of an entry (counted from 0).
constexpr std::array<size_t, 18> kChannelInfoWords = {0,  1,  6,  7,  2,  8,  9,  10, 11,
                                                      12, 13, 14, 15, 16, 17, 18, 19, 20};

}  // namespace

bool EncodeAbilityOption(const tagZUNAbilityOption& option, pb::AbilityOption* out) {
  if (out == nullptr) return false;
  for (uint32_t field = 1; field <= 4; ++field) out->SetHasBit(field);
  WriteGeneral(option, out->general);
  WriteAudio(option, out->audio);
  WriteVideo(option.video, out->video);
  WriteSpecial(option, out->special);
  return true;
}

AVScopePtr<tagAbilityOptionRes> DecodeAbilityOptionRes(const pb::AbilityOptionRes& reply) {
  auto tables = MakeRef<tagAbilityOptionRes>();
  if (reply.HasField(1) && reply.video.HasField(1)) tables->value = reply.video.value;
  tables->microphone_table = SkipTable(reply.first_skip_table);
  tables->other_table = SkipTable(reply.second_skip_table);
  return tables;
}

bool EncodeAudioReportState(const tagAudioReportState& state, pb::AudioReportState* out) {
  if (out == nullptr) return false;
  uint32_t* leading[] = {
      &out->expected_packets, &out->received_packets, &out->arq_extra,  &out->word4,  &out->arq,
      &out->receive_bitrate,  &out->jitter,           &out->send_state, &out->score1, &out->score2};
  for (size_t i = 0; i < state.leading.size(); ++i) {
    SetField(*out, static_cast<uint32_t>(1 + i), *leading[i], state.leading[i]);
  }
  for (const tagAudioReportState::ChannelEntry& entry : state.channels) {
    pb::ChannelInfo* channel = out->channels.Add();
    if (channel == nullptr) return false;
    for (size_t i = 0; i < kChannelInfoWords.size(); ++i) {
      SetField(*channel, static_cast<uint32_t>(1 + i), channel->values[i],
               entry[kChannelInfoWords[i]]);
    }
  }
  uint32_t* further[] = {&out->send_bitrate,  &out->send_packet_bitrate, &out->engine_flags,
                         &out->engine_value7, &out->engine_value8,       &out->engine_value10};
  const uint32_t further_fields[] = {12, 13, 14, 15, 16, 17};
  for (size_t i = 0; i < 6; ++i) SetField(*out, further_fields[i], *further[i], state.further[i]);
  // Further words 7 to 16 go to fields 20 to 29; fields 18 and 19 stay unwritten.
  for (size_t i = 6; i < state.further.size(); ++i) {
    const size_t field = 20 + (i - 6);
    SetField(*out, static_cast<uint32_t>(field), out->values[field - 18], state.further[i]);
  }
  return true;
}
