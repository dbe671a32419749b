#include "net/socket/combine_tcp_socket.h"

#include <cstring>
#include <new>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "CombineTCP";

// Reads through the stream socket.
class StreamReader final : public IStreamReader {
 public:
  explicit StreamReader(CKYBITCPSocket& stream) : stream_(stream) {}
  uint32_t Pending() override { return stream_.GetRecvableSize(); }
  int32_t Read(uint8_t* buffer, uint32_t len) override { return stream_.Recv(buffer, len); }

 private:
  CKYBITCPSocket& stream_;
};
}  // namespace

CKYBCombineTCPSocket::CKYBCombineTCPSocket() { stream_.SetSink(this); }

CKYBCombineTCPSocket::~CKYBCombineTCPSocket() = default;

void CKYBCombineTCPSocket::SetSinkRef(CKYBICombineTCPSocketSinkRef* sink) {
  sink_ref_ = AVScopePtr<CKYBICombineTCPSocketSinkRef>::Retain(sink);
}

bool CKYBCombineTCPSocket::SetPacketLenFunc(uint32_t head_len, PacketLengthFunction function,
                                            uint32_t max_packet_size) {
  if (!assembler_.Configure(head_len, function, max_packet_size)) return false;
  head_len_ = head_len;
  length_function_ = function;
  if (max_packet_size != max_send_size_ && !sending()) {
    send_buffer_.reset();
    max_send_size_ = max_packet_size;
  }
  return true;
}

bool CKYBCombineTCPSocket::Attach(SocketHandle handle) {
  const bool attached = stream_.Attach(handle);
  int32_t size = 0;
  if (stream_.GetSendBufSize(&size) && size >= 0 && static_cast<uint32_t>(size) < max_send_size_) {
    stream_.SetSendBufSize(max_send_size_);
    stream_.GetSendBufSize(&size);
    kyblog(4, kTag, __LINE__, "Set Send Buf Size[%d]", size);
  }
  const uint32_t receive_size = assembler_.capacity();
  if (stream_.GetRecvBufSize(&size) && size >= 0 && static_cast<uint32_t>(size) < receive_size) {
    stream_.SetRecvBufSize(receive_size);
    stream_.GetRecvBufSize(&size);
    kyblog(3, kTag, __LINE__, "Set Recv Buf Size[%d]", size);
  }
  return attached;
}

template <class Call>
void CKYBCombineTCPSocket::Notify(Call call) {
  if (sink_) {
    call(*sink_);
  } else if (AVScopePtr<CKYBICombineTCPSocketSinkRef> hold = sink_ref_) {
    // The held reference keeps the sink through the call, also when it replaces itself.
    call(*hold);
  }
}

void CKYBCombineTCPSocket::SendPendingRest() {
  const int32_t sent =
      stream_.Send(send_buffer_.get() + pending_sent_, pending_len_ - pending_sent_);
  if (sent > 0) pending_sent_ += static_cast<uint32_t>(sent);
}

uint32_t CKYBCombineTCPSocket::Send(const uint8_t* data, uint32_t len) {
  uint64_t total = 0;
  if (!data || len == 0 || !length_function_ || !length_function_(data, len, &total) ||
      total != len) {
    kyblog(1, kTag, __LINE__, "Send ulen[%u] ,but len is error,why ???????????", len);
    return 0;
  }
  stream_.Select(kFEventRead | kFEventWrite, false);
  if (sending()) SendPendingRest();
  if (sending()) return 0;
  pending_len_ = pending_sent_ = 0;
  if (len >= kMaxPacketLen) {
    kyblog(1, kTag, __LINE__, "Send ulen[%u] > MAX_PACKET_LEN[%u]", len, kMaxPacketLen);
    return 0;
  }
  const int32_t sent = stream_.Send(data, len);
  if (sent == static_cast<int32_t>(len)) return len;
  if (sent < 1) {
    kyblog(1, kTag, __LINE__, "Send ulen[%u] error. r:%d, errno:%d", len, sent,
           kybsocket_lasterror());
  }
  KeepUnsent(data, len, sent);
  return len;
}

void CKYBCombineTCPSocket::KeepUnsent(const uint8_t* data, uint32_t len, int32_t sent) {
  if (len > max_send_size_) {
    send_buffer_.reset();
    kyblog(3, kTag, __LINE__, "Reset m_uMaxSendPacketSize[%u->%u]", max_send_size_,
           len + kPacketSlack);
    max_send_size_ = len + kPacketSlack;
    int32_t size = 0;
    if (stream_.GetSendBufSize(&size) && size >= 0 &&
        static_cast<uint32_t>(size) < max_send_size_) {
      stream_.SetSendBufSize(max_send_size_);
      stream_.GetSendBufSize(&size);
      kyblog(4, kTag, __LINE__, "Set Send Buf Size[%d]", size);
    }
  }
  if (!send_buffer_) send_buffer_.reset(new (std::nothrow) uint8_t[max_send_size_]);
  // Without a buffer the rest can't be kept; what went already stays a cut packet, which the
  // stream cannot recover from, so it is ended.
  if (!send_buffer_) {
    stream_.Close();
    return;
  }
  std::memcpy(send_buffer_.get(), data, len);
  pending_len_ = len;
  pending_sent_ = sent > 0 ? static_cast<uint32_t>(sent) : 0;
}

void CKYBCombineTCPSocket::OnRecv(CKYBITCPSocket*) {
  StreamReader reader(stream_);
  const FrameAssembler::Step step = assembler_.OnReadable(reader);
  if (assembler_.grew()) {
    int32_t size = 0;
    if (stream_.GetRecvBufSize(&size) && size >= 0 &&
        static_cast<uint32_t>(size) < assembler_.capacity()) {
      stream_.SetRecvBufSize(assembler_.capacity());
      stream_.GetRecvBufSize(&size);
      kyblog(3, kTag, __LINE__, "Set Recv Buf Size[%d]", size);
    }
  }
  switch (step) {
    case FrameAssembler::Step::kWaiting:
      return;
    case FrameAssembler::Step::kPacket: {
      const std::span<const uint8_t> packet = assembler_.packet();
      Notify([&](auto& sink) {
        sink.OnRecv(packet.data(), static_cast<uint32_t>(packet.size()), this);
      });
      return;
    }
    case FrameAssembler::Step::kBadHead:
    case FrameAssembler::Step::kTooLong:
      stream_.Close();
      Notify([&](auto& sink) { sink.OnClose(this); });
      return;
  }
}

void CKYBCombineTCPSocket::OnSend(CKYBITCPSocket*) {
  if (sending()) {
    // Send asks for the next writable event itself.
    SendPendingRest();
    return;
  }
  Notify([&](auto& sink) { sink.OnSend(this); });
}

void CKYBCombineTCPSocket::OnClose(CKYBITCPSocket*) {
  Notify([&](auto& sink) { sink.OnClose(this); });
}
