// The reader of an HTTP proxy's CONNECT reply over fuzz bytes, fed in chunks whose sizes the
// first byte chooses. It must take bytes exactly up to the end of the reply head (the first
// empty line) and never beyond, give up on a head longer than its limit, and find the status
// where the first space of the head says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "net/proxy/http_connect_messages.h"

namespace {

// Where the head ends in the text: just after the first empty line, or npos.
size_t HeadEnd(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i >= 1 && text[i - 1] == '\n') return i + 1;
    if (i >= 2 && text[i - 1] == '\r' && text[i - 2] == '\n') return i + 1;
  }
  return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const std::span<const uint8_t> input(data + 1, size - 1);
  HttpConnectReply reply;
  size_t taken = 0;
  for (size_t at = 0; at < input.size(); at += chunk) {
    const size_t n = std::min(chunk, input.size() - at);
    const size_t used = reply.Feed(input.subspan(at, n));
    if (used > n) abort();
    taken += used;
    if (used < n && reply.state() == HttpConnectReply::State::kIncomplete) abort();
    if (reply.state() != HttpConnectReply::State::kIncomplete) break;
  }
  // A finished reply takes nothing more.
  if (reply.state() != HttpConnectReply::State::kIncomplete && reply.Feed(input) != 0) abort();

  const std::string text(input.begin(), input.end());
  const size_t end = HeadEnd(text);
  const size_t limited = std::min(end, kMaxConnectReplyHead);
  switch (reply.state()) {
    case HttpConnectReply::State::kIncomplete:
      if (end != std::string::npos || text.size() >= kMaxConnectReplyHead) abort();
      if (taken != text.size()) abort();
      break;
    case HttpConnectReply::State::kComplete: {
      if (taken != end || end > kMaxConnectReplyHead) abort();
      const size_t space = text.find(' ');
      if (space >= end) abort();
      int status = 0;
      for (size_t i = space + 1, digits = 0; i < end && digits < 9; ++i, ++digits) {
        if (text[i] < '0' || text[i] > '9') break;
        status = status * 10 + (text[i] - '0');
      }
      if (reply.status() != status) abort();
      break;
    }
    case HttpConnectReply::State::kMalformed:
      if (taken != limited) abort();
      if (end != std::string::npos && end <= kMaxConnectReplyHead &&
          text.substr(0, end).find(' ') != std::string::npos) {
        abort();
      }
      break;
  }
  return 0;
}
