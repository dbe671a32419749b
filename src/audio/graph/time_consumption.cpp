/*
 * Measures the time since construction and logs it under a function name cut from the compiler's
 * signature text. The destructor calls Tick, and Tick leaves the start time alone, so each report
 * counts from construction.
 */
#include "audio/graph/time_consumption.h"

#include <cstdio>
#include <cstring>

#include "audio/graph/log.h"

namespace {

// "int __cdecl CEngine::StartEngine(void)" gives "CEngine::StartEngine": the text between the
// blank before the parameter list and its "(", found from the end.
void NameFromSignature(const char* signature, char* out, size_t size) {
  out[0] = '\0';
  if (!signature) return;
  const char* end = signature + std::strlen(signature);
  const char* close = end;
  while (close > signature && close[-1] != ')') --close;
  if (close == signature) {
    std::snprintf(out, size, "%s", signature);
    return;
  }
  // close[-1] is the last ')'; walk back to its '('.
  const char* open = close - 1;
  int depth = 0;
  for (; open >= signature; --open) {
    // Nested parentheses are counted so that the outermost one is found. In "void F(int (*)(int))"
    // the depth goes 1, 2, 1, 2, 1, 0 from the end, which stops at the "(" after F.
    if (*open == ')') ++depth;
    if (*open == '(' && --depth == 0) break;
  }
  if (open < signature) open = signature;
  const char* begin = open;
  while (begin > signature && begin[-1] != ' ') --begin;
  size_t n = static_cast<size_t>(open - begin);
  if (n >= size) n = size - 1;
  std::memcpy(out, begin, n);
  out[n] = '\0';
}

}  // namespace

CSysCalcTimeConsumption::CSysCalcTimeConsumption(const char* file, int line, const char* signature,
                                                 const char* extra, const IClock& clock)
    : clock_(clock), startMs_(clock.NowMs()), line_(line), file_(file ? file : "") {
  NameFromSignature(signature, function_, sizeof(function_));
  std::snprintf(extra_, sizeof(extra_), "%s", extra ? extra : "");
}

CSysCalcTimeConsumption::~CSysCalcTimeConsumption() { Tick(); }

void CSysCalcTimeConsumption::Tick() {
  // The 32-bit count of milliseconds wraps after about 49 days.
  const auto elapsed = static_cast<uint32_t>(clock_.NowMs() - startMs_);
  const bool hasExtra = extra_[0] != '\0';
  // With the extra text "open device" this gives "[F] <open device> -- 12 (MS)."; without it, "[F]
  // -- 12 (MS).".
  KeldLogPrint(kKeldInfo, file_, line_, function_, "[CTC] [%s]%s%s%s-- %u (MS).\n", function_,
               hasExtra ? " <" : "", hasExtra ? extra_ : " ", hasExtra ? "> " : "", elapsed);
}
