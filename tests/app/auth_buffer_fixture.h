// Known answers for the authentication buffer, made by auth_buffer_fixture.py from the
// record's description alone. Regenerate with: python3 auth_buffer_fixture.py write
#pragma once

#include <cstdint>

// clang-format off
namespace auth_fixture {

inline constexpr int kFillDraw = 0x1A5;

struct Case {
  const char* name;
  uint32_t app_id;
  const char* room_id;
  const char* open_id;
  const char* key;
  const char* hex;
};

inline constexpr Case kCases[] = {
    {"short_ids", 1400000001u,
     "room-42",
     "10001",
     "0123456789abcdef",
     "CD840DDC04F5635C189EEC8B0DD6380D5A25844A099D9123F935856E1305"
     "C2D2CD0BD17AA6ACB87BC973EC3001EBE923"},
    {"cut_ids", 7u,
     "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"
     "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"
     "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"
     "rrrrrrrrrrrrrrrrrrrr",
     "oooooooooooooooooooooooooooooooooooooooooooooooooooooooooooo"
     "oooooooooooooooooooooooooooooooooooooooooooooooooooooooooooo"
     "oooooooooooooooooooooooooooooooooooooooooooooooooooooooooooo"
     "oooooooooooooooooooo",
     "KEY-KEY-KEY-KEY!",
     "B98779FF5FBB2F3482D94314519279A29B5775A9954B69579EB5A14528DC"
     "331EF81B7F980FA1DC948AC1502094C96A7ED7B2FF7934C17E63C26413B5"
     "FB4059D24CC61BC468AD7736270BD0C855A90D85892A0AB06BEF6AAEA063"
     "14C4950A960ACEF94D5A85CE890AE931D77D9E1DD3A743D7E8B23853B750"
     "3D77B05446222C7392E4622FAB58743471630A5E0C5A5C6DB82BBF2FFB02"
     "A9328EEDD1FA70BF568EE87CBCFBD984B4574BB7C09DD93250D458495947"
     "2274A260A3AAF3AA388821D44B6786CDE1001E55D600832203E6C4CD4A7D"
     "AE2A3301634A0F741CB5C0DC204AA452F7EB58ADBBEF0DC4119DD42DDC2B"
     "6837584D6C6A078E57576D455EAE16ED8FD428AC1D072109E1B5210099FF"
     "2CED4F3E473A35465660BC4790BBD27B1D78FC360A37575D1A8F"},
    {"empty_room", 4294967295u,
     "",
     "u",
     "\x01""\x02""\x03""\x04""\x05""\x06""\x07""\x08""abcdefgh",
     "BCB8051F7152ECF2B1928AA4694DA1C7F036818B2304C9E553F5960BDEEC"
     "59093C08EDFD92011677"},
};

}  // namespace auth_fixture
// clang-format on
