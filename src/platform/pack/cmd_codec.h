// The base of every command codec: room commands and signalling frames, transport headers,
// the IM channel's service commands and the application-server command.
//
// A codec packs a request record and unpacks a response record around a body writer and a
// body reader that each command supplies:
//
//   class Cs0x11_0x12 : public CBICmdCodecBase<Cs0x11Request, Cs0x12Response> {
//     void EncodeBody() override {
//       writer().PutUInt32(request().room_id);
//     }
//     void DecodeBody(uintptr_t) override {
//       if (!reader().GetUInt32(response().result)) Fail();
//     }
//   };
//
// The body writer need not check its puts, nor the body reader its gets: a failed put or get
// clears the result too, so Encode and Decode answer false for any command that was not
// written or read whole. Records are reference-counted (tag_st_obj); the codec holds one only
// during a call. A codec belongs to its owner (a command job, a channel) and serves one call at
// a time; it is not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/object/object.h"
#include "platform/pack/byte_buffer.h"
#include "platform/pack/packer.h"

// The interface that owners hold codecs by.
class CBICmdCodec {
 public:
  CBICmdCodec() = default;
  CBICmdCodec(const CBICmdCodec&) = delete;
  CBICmdCodec& operator=(const CBICmdCodec&) = delete;
  virtual ~CBICmdCodec() = default;
};

template <class Request, class Response>
class CBICmdCodecBase : public CBICmdCodec {
 public:
  // Packs the request into `out` (its old contents freed; left as it was when the body packed
  // nothing or the encoding failed). False for a null request.
  virtual bool Encode(Request* request, CBIBuffer& out);
  // Reads a new response from the bytes in place (they must stay valid for the call). `*out`
  // receives the response whether or not decoding succeeded. False for a null `out`.
  virtual bool Decode(std::span<const uint8_t> bytes, AVScopePtr<Response>* out,
                      uintptr_t context = 0);
  // Reads into the caller's record. False for a null target, without reading.
  virtual bool DecodeInto(std::span<const uint8_t> bytes, Response* target, uintptr_t context = 0);
  bool DecodeFromBuffer(const CBIBuffer& in, AVScopePtr<Response>* out, uintptr_t context = 0) {
    return Decode(in.bytes(), out, context);
  }

 protected:
  // Writes request() into writer() in the command's field order.
  virtual void EncodeBody() = 0;
  // Reads reader() into response() in the same order, calling Fail() on a malformed body.
  // The context is the decode call's, unchanged.
  virtual void DecodeBody(uintptr_t context) = 0;

  // Valid only inside EncodeBody / DecodeBody.
  const Request& request() const { return *request_; }
  CBIPack& writer() { return *writer_; }
  Response& response() { return *response_; }
  CBIPack& reader() { return *reader_; }

  void Fail() { ok_ = false; }
  bool ok() const { return ok_; }

 private:
  bool RunDecode(std::span<const uint8_t> bytes, uintptr_t context);

  bool ok_ = true;
  AVScopePtr<Request> request_;
  std::optional<CBIPack> writer_;
  AVScopePtr<Response> response_;
  std::optional<CBIPack> reader_;
};

template <class Request, class Response>
bool CBICmdCodecBase<Request, Response>::Encode(Request* request, CBIBuffer& out) {
  if (request == nullptr) return false;
  ok_ = true;
  request_ = AVScopePtr<Request>::Retain(request);
  if (!request_) return false;
  writer_.emplace(CBIPack::kGrowthStep);
  EncodeBody();
  if (writer_->failed()) ok_ = false;
  // No block means the body packed nothing: the out buffer keeps what it had.
  if (ok_ && writer_->write_capacity() > 0) ok_ = writer_->TakePackedBuffer(out);
  writer_.reset();
  request_.reset();
  return ok_;
}

template <class Request, class Response>
bool CBICmdCodecBase<Request, Response>::RunDecode(std::span<const uint8_t> bytes,
                                                   uintptr_t context) {
  reader_.emplace(CBIPack::kGrowthStep);
  // Decoding reads the received frame in place.
  reader_->SetUnpackBuffer(bytes, /*borrow=*/true);
  DecodeBody(context);
  if (reader_->failed()) ok_ = false;
  reader_.reset();
  return ok_;
}

template <class Request, class Response>
bool CBICmdCodecBase<Request, Response>::Decode(std::span<const uint8_t> bytes,
                                                AVScopePtr<Response>* out, uintptr_t context) {
  if (out == nullptr) return false;
  ok_ = true;
  response_ = MakeRef<Response>();
  RunDecode(bytes, context);
  *out = std::move(response_);
  return ok_;
}

template <class Request, class Response>
bool CBICmdCodecBase<Request, Response>::DecodeInto(std::span<const uint8_t> bytes,
                                                    Response* target, uintptr_t context) {
  if (target == nullptr) return false;
  ok_ = true;
  response_ = AVScopePtr<Response>::Retain(target);
  if (!response_) return false;
  RunDecode(bytes, context);
  response_.reset();
  return ok_;
}

namespace nsvyra::av {
using ::CBICmdCodec;
using ::CBICmdCodecBase;
}  // namespace nsvyra::av
