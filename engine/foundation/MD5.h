// The MD5 message digest (RFC 1321), used by the engine for identifiers (movie GUIDs,
// root-movie ids, shared-object names), not for security.
#ifndef VIREO_FOUNDATION_MD5_H
#define VIREO_FOUNDATION_MD5_H

#include <cstddef>
#include <cstdint>

constexpr size_t kMD5DigestSize = 16;

struct MD5_CTX {
  uint32_t state[4];
  uint32_t count[2];  // message length in bits, low word first
  uint8_t buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const uint8_t* bytes, size_t length);
// Writes the digest and wipes the context.
void MD5Final(uint8_t digest[kMD5DigestSize], MD5_CTX* context);

#endif  // VIREO_FOUNDATION_MD5_H
