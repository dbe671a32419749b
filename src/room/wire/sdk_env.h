// The SDK environment: four process-wide values that the application layer sets before a room
// is entered. The user number goes into every signalling frame the client writes, and reply and
// push frames are accepted only when they carry it; client type and client version travel in
// the head of every protobuf frame. Nothing in the room signalling changes them.
// Thread-safe: any thread may read them while another sets them.
#pragma once

#include <cstdint>

struct ZUNSDKEnv {
  uint32_t app_id = 0;
  uint64_t uin = 0;
  uint32_t client_type = 0;
  uint32_t client_version = 0;
};

// Stores the four values (each read apart, so a frame being encoded meanwhile may mix old and
// new ones); always answers true.
bool ZUNAPI_SetSDKEnv(uint32_t app_id, uint64_t uin, uint32_t client_type, uint32_t client_version);
ZUNSDKEnv ZUNAPI_GetSDKEnv();
uint64_t ZUNAPI_GetSelfUin();
