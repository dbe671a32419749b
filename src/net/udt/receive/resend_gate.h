// Whether the receiver asks for missing packets at all: never with no resends allowed; always
// when the server set no loss floor; otherwise only once the downlink loses enough, or when
// the output loses clearly more than the downlink does. Rates in 1/10000, the floor in percent.
#pragma once

#include <cstdint>

constexpr bool UdtResendGateOpen(uint32_t max_resend_cnt, uint32_t min_loss_percent,
                                 uint32_t down_loss, uint32_t receive_loss) {
  constexpr uint32_t kMinDownLoss = 100;
  constexpr uint32_t kLossMargin = 500;
  if (max_resend_cnt == 0) return false;
  if (min_loss_percent == 0) return true;
  if (down_loss <= kMinDownLoss) return false;
  if (down_loss + kLossMargin <= receive_loss) return true;
  return down_loss >= min_loss_percent * 100;
}
