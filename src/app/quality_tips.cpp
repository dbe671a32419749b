// The room record of the current room and the quality tips that the host reads from it.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "app/app_log.h"
#include "app/app_room.h"
#include "app/encoder_params.h"
#include "services/reports/node_info_records.h"
#include "session/core/session.h"

namespace nsvyra::av {
namespace {

// Words of a per-stream statistics entry.
constexpr size_t kStreamMemberLow = 0;
// A member number is split over two words of an entry, and MemberOf joins them again.
constexpr size_t kStreamMemberHigh = 1;
// Words 23 to 30 become arq[0] to arq[7]; the counts in words 41 and 42 follow as arq[8] and
// arq[9].
constexpr size_t kStreamFirstArqWord = 23;  // LossB to AvgCost: eight words from here
constexpr size_t kStreamArqWords = 8;
constexpr size_t kStreamRequestCount = 41;
constexpr size_t kStreamReceiveCount = 42;
// Engine information values, counted from 1.
constexpr size_t kInfoAudioCategory = 1;
constexpr size_t kInfoEncoderRate = 11;
constexpr size_t kInfoEncoderChannels = 12;
constexpr size_t kInfoEncoderCodec = 13;
constexpr size_t kInfoEncoderBitRate = 14;
constexpr size_t kInfoPlayDelay = 17;

// Value 13, the encoder codec, is read from engine_info[12]. A value of 0 would wrap round to a
// huge index.
uint32_t Info(const AudioStatInfo& stat, size_t value) { return stat.engine_info[value - 1]; }

// The attribute has the compiler check the values, from parameter 3 on, against the format text in
// parameter 2.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
  // One call adds at most 1023 characters: vsnprintf cuts a longer text, its closing newline
  // included, and still ends it with a zero byte.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 4294967298.
uint64_t MemberOf(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }

// The decoder entries of the statistics, each with its member's retransmission figures (the
// last matching stream entry counts; none leaves them 0).
std::vector<AVRoomDecoderEntry> DecoderEntries(const AudioStatInfo& stat) {
  std::vector<AVRoomDecoderEntry> out;
  // decoder_count is used as it stands to index the decoder arrays, so the caller must first hold
  // it to kEngineDecoders, as GetRoomRecord does.
  for (uint32_t i = 0; i < stat.decoder_count; ++i) {
    AVRoomDecoderEntry entry;
    entry.codec = stat.decoder_codec[i];
    entry.sample_rate = stat.decoder_rate[i];
    entry.channels = stat.decoder_channels[i];
    entry.uin = MemberOf(stat.decoder_user_low[i], stat.decoder_user_high[i]);
    for (const AudioStatInfo::StreamEntry& s : stat.streams) {
      if (MemberOf(s[kStreamMemberLow], s[kStreamMemberHigh]) != entry.uin) continue;
      for (size_t k = 0; k < kStreamArqWords; ++k) entry.arq[k] = s[kStreamFirstArqWord + k];
      entry.arq[kStreamArqWords] = s[kStreamRequestCount];
      entry.arq[kStreamArqWords + 1] = s[kStreamReceiveCount];
    }
    out.push_back(entry);
  }
  return out;
}

}  // namespace

// Gathers a fresh record from the session's room logic and audio logic. Each failure returns
// before the first write, so the caller's record is then unchanged.
bool AppRoom::GetRoomRecord(AVRoomEnterInfo* record) {
  if (record == nullptr) return false;
  AVScopePtr<CZUNSession> session = Session();
  if (!session) return false;
  AVScopePtr<CZUNRoomLogic> logic;
  AVScopePtr<CZUNAudioLogic> audio;
  if (!session->GetRoomLogic(&logic) || !logic) return false;
  if (!session->QueryAudioLogic(&audio) || !audio) return false;
  logic->GetRoomEnterInfo(record);

  AudioStatInfo stat;
  audio->GetAudioStat(&stat, /*full=*/false);
  AudioParamRecord param;
  audio->GetAudParam(&param);

  AVRoomMediaInfo& m = record->media;
  // Codec, rate, channels and bit rate are recorded twice: the encoder_ fields come from the
  // engine's statistics, their audio_ counterparts from the parameter record. The two sets may
  // differ.
  m.encoder_codec = Info(stat, kInfoEncoderCodec);
  m.encoder_bitrate = Info(stat, kInfoEncoderBitRate);
  m.encoder_sample_rate = Info(stat, kInfoEncoderRate);
  m.encoder_channels = Info(stat, kInfoEncoderChannels);
  m.audio_sample_rate = param.format_a;
  m.audio_channels = param.format_b;
  m.audio_codec = param.codec;
  m.audio_bitrate = param.bit_rate;
  m.aec = param.aec;
  m.ns = param.ns;
  m.agc = param.agc;
  m.vad = param.vad;
  m.packet_span_ms = param.packet_span;
  m.fec_n = param.rs_n;
  m.fec_m = param.rs_m;
  m.jitter_min = param.jitter0;
  m.jitter_max_lower = param.jitter1;
  m.jitter_max_upper = param.jitter2;
  m.jitter_value3 = param.jitter3;
  m.arq = param.arq_switch;
  m.audio_category = Info(stat, kInfoAudioCategory);
  m.play_delay = Info(stat, kInfoPlayDelay);
  m.device_jitter = stat.jitter;
  // A count of 0 or above kEngineDecoders is recorded as 0, which makes GetQualityTips leave out
  // the decoder part. The decoders vector is not cleared then, so read it together with the count.
  if (stat.decoder_count >= 1 && stat.decoder_count <= AudioStatInfo::kEngineDecoders) {
    m.decoder_count = stat.decoder_count;
    m.decoders = DecoderEntries(stat);
  } else {
    m.decoder_count = 0;
  }
  return true;
}

// Prints the kept room_record_ and gathers no new network or media figures itself. The first two
// lines are given in any room state.
std::string AppRoom::GetQualityTips() {
  std::string tips;
  Append(tips, "Stream:[SendEnable=%d,RecvEnable=%d]\n", IsSendEnabled() ? 1 : 0,
         IsRecvEnabled() ? 1 : 0);
  std::string open_id, room_id;
  {
    // One hold covers both copies, so neither text can change between them, and the lock is free
    // again before the formatting.
    ScopedLock hold(text_lock_);
    open_id = shown_open_id_;
    room_id = shown_room_id_;
  }
  const uint32_t state = GetRoomState();
  Append(tips, "RoomState[%u],hostAppID[%u],openID[%s],RoomID[%s]\n", state,
         shown_app_id_.load(std::memory_order_acquire), open_id.c_str(), room_id.c_str());
  // The state was read once above, so the printed state and this decision agree even if the room
  // changes meanwhile.
  if (state != kRoomStateEntered) return tips;

  const uint32_t role = CurrentRoleType();
  const std::string role_name = RoleName(role);
  // Held until the function returns: r and m refer into room_record_, which must not change while
  // its lines are printed.
  ScopedLock hold(record_lock_);
  const AVRoomEnterInfo& r = room_record_;
  const AVRoomMediaInfo& m = r.media;
  // The CPU loads are in hundredths of a percent: 1234 prints as 12.34%. Dividing by 100.0 also
  // gives the double that %f needs.
  Append(tips, "Basic:[%" PRIu64 "-%" PRIu64 "],AppCPU=%0.2f%%,SYSCPU=%0.2f%%\n", r.start_tick_ms,
         r.current_tick_ms, r.process_cpu / 100.0, r.system_cpu / 100.0);
  Append(tips, "RoomType=%u,RoleType=%u,RoleName=%s\n", GetStreamProfile(), role,
         role_name.c_str());
  Append(tips, "NetSend[kbps=%u,loss=%u,ludt=%u,sendq=%d,mode=%d]\n", r.send_rate, r.send_loss,
         r.send_udt_loss, r.send_queue, r.send_mode);
  Append(tips, "NetRecv[kbps=%u,loss=%u,ludt=%u,recvq=%d,mode=%d]\n", r.recv_rate, r.recv_loss,
         r.recv_udt_loss, r.recv_queue, r.recv_mode);
  // oc prints 1 for a server_flag of exactly 1 and 0 for any other value.
  Append(tips, "Network[clientIP=%s,interfaceIP=%s:%u,tcp:%u,oc:%u,RTT=%u,UDTEnable=%d]\n",
         DottedAddress(r.client_ip).c_str(), DottedAddress(r.server_ip).c_str(), r.server_port,
         r.tcp, r.server_flag == 1 ? 1u : 0u, r.rtt_ms, r.udt_enabled);
  Append(tips, "device:[AudioCategory=%u,PlayDelay=%u,Jitter=%u]\n", m.audio_category, m.play_delay,
         m.device_jitter);
  Append(tips,
         "qos:[Codec=%u,SR=%u,CH=%u,BR=%u,VAD=%u,AEC=%u,NS=%u,AGC=%u,PackMS=%u,FEC NM=%u+%u,"
         "JC=%u[%u,%u],DS=%u,Arq=%u]\n",
         m.audio_codec, m.audio_sample_rate, m.audio_channels, m.audio_bitrate, m.vad, m.aec, m.ns,
         m.agc, m.packet_span_ms, m.fec_n, m.fec_m, m.jitter_min, m.jitter_max_lower,
         m.jitter_max_upper, m.jitter_value3, m.arq);
  Append(tips, "encodec:[Codec=%u,BR=%u,SR=%u,CH=%u]\n", m.encoder_codec, m.encoder_bitrate,
         m.encoder_sample_rate, m.encoder_channels);
  if (m.decoder_count != 0) {
    tips += "decodec:\n";
    // Stops at the shorter of the count and the vector, so a record in which they disagree is not
    // read past its end.
    for (size_t i = 0; i < m.decoder_count && i < m.decoders.size(); ++i) {
      const AVRoomDecoderEntry& d = m.decoders[i];
      Append(tips,
             "ID:[%" PRIu64
             "]Codec=%u,SR=%u,CH=%u, arq:[LossB=%u,LossA=%u,BitB=%u,BitA=%u,"
             "MaxCnt=%u,AvgCnt=%u,MaxCost=%u,AvgCost=%u,ReqCnt=%u,RcvCnt=%u]\n",
             d.uin, d.codec, d.sample_rate, d.channels, d.arq[0], d.arq[1], d.arq[2], d.arq[3],
             d.arq[4], d.arq[5], d.arq[6], d.arq[7], d.arq[8], d.arq[9]);
    }
  }
  VZ_APP_LOG(kLogDebug, "tips_all = %s.", tips.c_str());
  return tips;
}

}  // namespace nsvyra::av
