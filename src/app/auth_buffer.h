// The authentication buffer: a small record naming the user, the application and the room,
// enciphered with the application's 16-character authentication key. The room information
// builds it when the host passes the key itself; hosts that build it on their side pass it as
// hexadecimal text instead, and the export that hands it out writes it in that form.
//
// Plain record (integers big-endian; open id and room id each cut to kAuthIdMaxBytes):
//   u8 1 | u16 L | open id | u32 app id | u32 0 | u32 2100000000 | u32 0xFFFFFFFF | u32 0 |
//   u16 R | room id
//
// Pure functions on caller memory; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/crypto/tea.h"

namespace nsvyra::av {

inline constexpr size_t kAuthKeyChars = 16;
inline constexpr size_t kAuthIdMaxBytes = 127;
// The area that BuildAuthBuffer fills; an enciphered buffer is always shorter.
inline constexpr size_t kAuthBufferAreaBytes = 512;
// The hexadecimal form of the largest buffer that the area holds.
inline constexpr size_t kAuthHexAreaChars = 2 * kAuthBufferAreaBytes;

// The plain record for the given ids (a null id counts as empty).
std::vector<uint8_t> BuildAuthRecord(uint32_t app_id, const char* room_id, const char* open_id);

// Enciphers the record with the key's 16 bytes. Answers the enciphered length E (a multiple of
// 8), or 0, writing nothing, when the open id or the key is null or the key is not exactly 16
// characters. A null room id counts as empty. A non-null area (kAuthBufferAreaBytes) is zeroed
// and receives the E bytes when E fits. `random` supplies the cipher's fill bytes.
int BuildAuthBuffer(uint32_t app_id, const char* room_id, const char* open_id, const char* key,
                    uint8_t* area, TeaRandom random = kyb_rand);

// The buffer as upper-case hexadecimal text: answers 2 × E (0 for a refused key). `out` is
// zeroed and receives the text only when it is not null and out_size is greater than 2 × E, so
// the text is terminated; otherwise, and for a refused key, `out` is untouched.
int GenAuthBufferHex(uint32_t app_id, const char* room_id, const char* open_id, const char* key,
                     char* out, uint32_t out_size, TeaRandom random = kyb_rand);

// Decodes `length` characters of hexadecimal text, high half first, an odd last character
// ignored. The first *size bytes of `area` are zeroed, then length / 2 bytes are written and
// *size becomes length / 2; the caller makes sure that they fit. A character that is not a hex
// digit decodes as its own code with bit 0x20 set. A null argument or a negative length or size
// does nothing.
void HexToBytes(const char* text, int length, uint8_t* area, int* size);

// Whether the first `length` characters of `text` are all hexadecimal digits.
bool IsHexText(const char* text, size_t length);

}  // namespace nsvyra::av
