// The send parameters of the reliable UDP transport, as the room logic fills them from the
// server's UDT parameters. A fresh record holds the values in force before any record arrives.
#pragma once

#include <array>
#include <cstdint>

struct UDTSendParams {
  uint16_t wQueuePeriod = 2000;        // ms a sent packet stays resendable after its first send
  uint16_t wResendMin = 200;           // lower bound of the resend time, ms
  uint16_t wResendMax = 2000;          // upper bound of the resend time, ms
  uint16_t wRTTDelta = 150;            // ms added to the RTO to form the resend time
  uint16_t wMaxResendCnt = 5;          // resends per packet; 0 = no resending
  uint16_t wTimerResendCnt = 10;       // carried and logged only
  uint16_t wCalcSendLossTime = 2000;   // period of the send loss calculation, ms
  uint8_t bCongestion = 1;             // congestion control on (non-zero) or off
  uint16_t wCwndLossRate = 500;        // grow threshold base, 1/10000
  uint16_t wCwndLossRateAfterUDT = 0;  // 0 keeps the controller's value
  uint16_t wCWndDownFactor = 80;       // percent of the window kept on a loss period
  std::array<uint8_t, 8> cwndUpSteps = {20, 10, 4, 1, 1, 0, 0, 0};  // tenths; five are used
  uint16_t wCwndMinBase = 5;
  uint16_t wCwndMaxBase = 20;
  uint16_t wRTTFactor = 4;      // multiplier of the RTT deviation in the RTO
  uint16_t wQueueLimit = 4000;  // queue-time limit, ms (plus 3000 for the hard expiry)
  uint16_t wUdtMode = 0;        // mode bits: bit 0 and bit 2 are read here
  bool operator==(const UDTSendParams&) const = default;
};
