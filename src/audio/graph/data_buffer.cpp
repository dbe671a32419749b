/*
 * Passes views of shared blocks between buffers without copying their bytes: setting or copying a
 * block changes a reference, an offset and a length. CopyTo builds on CopyProperties, and Reset
 * undoes what both of them and the setters wrote, so a recycled buffer starts from defaults.
 */
#include "audio/graph/data_buffer.h"

#include "audio/graph/result.h"

CDatBuf* CDatBuf::NewForPool() { return new (std::nothrow) CDatBuf; }

AVScopePtr<CDatBuf> CDatBuf::Create() {
  CDatBuf* buffer = NewForPool();
  if (!buffer) return nullptr;
  buffer->AddRef();
  return AVScopePtr<CDatBuf>::Adopt(buffer);
}

int32_t CDatBuf::SetBlock(CDatBlk* block, uint32_t offset, uint32_t length) {
  // Offset and length are stored as given; capacity() subtracts the offset from the block's
  // capacity, so the caller must keep it within the block.
  block_ = AVScopePtr<CDatBlk>::Retain(block);
  offset_ = offset;
  length_ = length;
  return keld::kOk;
}

int32_t CDatBuf::CopyProperties(CDatBuf* dst) const {
  if (!dst) return keld::kNullPointer;
  if (dst == this) return keld::kOk;
  // The cast assigns only the DatBufProps part, leaving dst's reference count, block and FEC words
  // as they were.
  static_cast<DatBufProps&>(*dst) = static_cast<const DatBufProps&>(*this);
  dst->strmType_ = strmType_;
  return keld::kOk;
}

int32_t CDatBuf::CopyTo(CDatBuf* dst) const {
  if (!dst) return keld::kNullPointer;
  if (dst == this) return keld::kOk;
  CopyProperties(dst);
  dst->fec = fec;
  dst->block_ = block_;
  dst->offset_ = offset_;
  dst->length_ = length_;
  return keld::kOk;
}

void CDatBuf::SetStrmType(CParStrmType* type) {
  strmType_ = AVScopePtr<CParStrmType>::Retain(type);
}

int32_t CDatBuf::GetStrmType(AVScopePtr<CParStrmType>* out) const {
  if (!out) return keld::kNullPointer;
  *out = strmType_;
  return keld::kOk;
}

void CDatBuf::Reset() {
  // Everything goes: a buffer back in a shared pool must not carry one stream's words into
  // another's.
  offset_ = 0;
  length_ = 0;
  block_.reset();
  strmType_.reset();
  static_cast<DatBufProps&>(*this) = DatBufProps{};
  fec = DatBufFecWords{};
}

int32_t CDatBufAlloc::GetBuffer(AVScopePtr<CDatBuf>* out) {
  AVScopePtr<CRefBlk> block;
  const int32_t r = GetBlk(&block);
  *out = AVScopePtr<CDatBuf>::Adopt(static_cast<CDatBuf*>(block.Detach()));
  return r;
}
