// Diffie-Hellman over the Second Oakley Group of RFC 2409 (1024-bit prime, generator 2), held
// in an mbed TLS dhm context; the private value comes from the system's cryptographic source.
#include "net/rtmp/QsvCrypto.h"

#include "foundation/Allocator.h"
#include "net/rtmp/KPChunkStream.h"

#include <mbedtls/bignum.h>
#include <mbedtls/dhm.h>

#include <cstring>

namespace qsv {

namespace {

// mbed TLS 2.28 names no constant for this group, so the prime is written out from RFC 2409.
const uint8_t kOakley1024Prime[kDHKeySize] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34, 0xC4, 0xC6, 0x62,
    0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74, 0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13,
    0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD, 0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30,
    0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37, 0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76,
    0x62, 0x5E, 0x7E, 0xC6, 0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7,
    0xED, 0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6, 0x49, 0x28,
    0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kGenerator = 2;

// Adapts the random source to mbed TLS, which takes 0 as success and stops the operation on
// anything else.
int CryptoRandom(void*, unsigned char* out, size_t length) { return GetCryptoRandomBytes(out, length) ? 0 : -1; }

mbedtls_dhm_context* Context(void* context) { return static_cast<mbedtls_dhm_context*>(context); }

// True when 2 <= value <= p - 2, compared as 128-byte big-endian numbers.
bool InRange(const uint8_t* value) {
  // With equal lengths and big-endian order, memcmp compares the numbers themselves. The last byte
  // of p - 2 is 0xFD, so p - 1, ending in 0xFE, compares greater and is refused.
  uint8_t pMinus2[kDHKeySize];
  memcpy(pMinus2, kOakley1024Prime, kDHKeySize);
  pMinus2[kDHKeySize - 1] -= 2;  // the prime ends in 0xFF, so no borrow
  if (memcmp(value, pMinus2, kDHKeySize) > 0) return false;
  // A nonzero byte before the last makes the value at least 256. Otherwise the last byte decides:
  // 127 zero bytes and then 1 is refused, and then 2 is accepted.
  for (uint32_t i = 0; i + 1 < kDHKeySize; ++i)
    if (value[i] != 0) return true;
  return value[kDHKeySize - 1] >= 2;
}

}  // namespace

DH* DH::New(Allocator* allocator) {
  void* block = AllocatorAlloc(allocator, sizeof(DH));
  if (!block) return nullptr;
  // Constructed before the context is allocated, so Delete works on every failure path: the
  // destructor skips a null context.
  DH* dh = new (block) DH();
  void* context = AllocatorAlloc(allocator, sizeof(mbedtls_dhm_context));
  if (!context) {
    Delete(dh);
    return nullptr;
  }
  // Initialised before the object takes it over, because the destructor passes any context it
  // holds to mbedtls_dhm_free.
  mbedtls_dhm_init(Context(context));
  dh->context_ = context;
  mbedtls_dhm_context* ctx = Context(context);
  if (mbedtls_mpi_read_binary(&ctx->P, kOakley1024Prime, kDHKeySize) != 0 ||
      mbedtls_mpi_read_binary(&ctx->G, &kGenerator, 1) != 0) {
    Delete(dh);
    return nullptr;
  }
  // The group is loaded straight into P and G, so the length has to be set by hand. mbed TLS
  // checks buffer sizes against it; here it is 128.
  ctx->len = mbedtls_mpi_size(&ctx->P);
  return dh;
}

void DH::Delete(DH* dh) { AllocatorDelete(dh); }

DH::~DH() {
  if (!context_) return;
  mbedtls_dhm_free(Context(context_));
  AllocatorFree(context_);
}

bool DH::getPublicKey(uint8_t* out, uint32_t* length) {
  if (!out || !length || *length < kDHKeySize || !context_) return false;
  // Each call makes a new private value, so a secret computed later belongs to the latest public
  // value written here.
  if (mbedtls_dhm_make_public(Context(context_), int(kDHKeySize), out, kDHKeySize, CryptoRandom, nullptr) != 0)
    return false;
  havePrivate_ = true;
  *length = kDHKeySize;
  return true;
}

bool DH::computeSecret(const uint8_t* peerKey, uint32_t peerLength, uint8_t* out, uint32_t* length) {
  // getPublicKey must have succeeded first, since without a private value there is nothing to
  // combine with the peer's.
  if (!peerKey || peerLength != kDHKeySize || !out || !length || *length < kDHKeySize || !context_ || !havePrivate_)
    return false;
  // Values 0, 1 and p - 1 would force the secret into a tiny, predictable set.
  if (!InRange(peerKey)) return false;
  mbedtls_dhm_context* ctx = Context(context_);
  if (mbedtls_dhm_read_public(ctx, peerKey, peerLength) != 0) return false;
  uint8_t secret[kDHKeySize];
  size_t secretLength = 0;
  if (mbedtls_dhm_calc_secret(ctx, secret, sizeof secret, &secretLength, CryptoRandom, nullptr) != 0 ||
      secretLength > kDHKeySize)
    return false;
  // mbed TLS drops leading zero bytes, but the result must have a fixed width. A secret of 127
  // bytes is written as one zero byte followed by those 127.
  memset(out, 0, kDHKeySize - secretLength);
  memcpy(out + (kDHKeySize - secretLength), secret, secretLength);
  *length = kDHKeySize;
  return true;
}

}  // namespace qsv
