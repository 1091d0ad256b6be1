// A stand-in for the handshake digest module, signing with HMAC-SHA256 under keys of its own.
// A block (C1 or S1) carries a 32-byte signature at an offset its bytes 8-11 choose and, when a
// public key travels, 128 key bytes at an offset its bytes 768-771 choose; neither lands on the
// bytes that choose an offset (the signature lies in 12-767, the key in 772-1531), so a reader
// finds them where the writer put them. The signature covers
// the block without itself. The client signs with the client key and checks the server's
// blocks with the server key. C2 and S2 end with a signature under a key drawn from the other
// side's block signature, and a session key is the HMAC of a public key under the shared secret.
#include <string.h>

#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ModuleKernel.h"
#include "kx/core/IRTMPDigest.h"

namespace vireo_platform {
namespace {

using namespace kx::core;

const uint32_t kSignatureSize = 32;
const char kClientKey[] = "Vireo stand-in digest: client key";
const char kServerKey[] = "Vireo stand-in digest: server key";

bool Hmac(const void* key, size_t keyLength, const uint8_t* first, size_t firstLength, const uint8_t* second,
          size_t secondLength, uint8_t* out) {
  // Every message here is at most one block long.
  uint8_t message[kRTMPDigestBlockSize];
  if (firstLength + secondLength > sizeof message) return false;
  if (firstLength != 0) memcpy(message, first, firstLength);
  if (secondLength != 0) memcpy(message + firstLength, second, secondLength);
  unsigned int length = 0;
  return HMAC(EVP_sha256(), key, int(keyLength), message, firstLength + secondLength, out, &length) != nullptr &&
         length == kSignatureSize;
}

uint32_t SignatureOffset(const uint8_t* block) {
  return 12 + (uint32_t(block[8]) + block[9] + block[10] + block[11]) % 724;
}

uint32_t KeyOffset(const uint8_t* block) {
  return 772 + (uint32_t(block[768]) + block[769] + block[770] + block[771]) % 632;
}

// The signature of a block without its own 32 bytes.
bool BlockSignature(const char* key, const uint8_t* block, uint32_t offset, uint8_t* out) {
  return Hmac(key, strlen(key), block, offset, block + offset + kSignatureSize,
              kRTMPDigestBlockSize - offset - kSignatureSize, out);
}

// C2 and S2: the last 32 bytes sign the rest under a key drawn from a block signature.
bool TailSignature(const char* key, const uint8_t* signature, const uint8_t* block, uint8_t* out) {
  uint8_t drawn[kSignatureSize];
  return Hmac(key, strlen(key), signature, kSignatureSize, nullptr, 0, drawn) &&
         Hmac(drawn, sizeof drawn, block, kRTMPDigestBlockSize - kSignatureSize, nullptr, 0, out);
}

void Count(RTMPDigestState* state) {
  if (state != nullptr) ++state->operations;
}

class RTMPDigest final : public IRTMPDigest {
 public:
  int32_t DeriveKey(const uint8_t* publicKey, uint32_t publicKeyLength, const uint8_t* sharedSecret,
                    uint32_t sharedSecretLength, uint8_t* key) override {
    if (publicKey == nullptr || sharedSecret == nullptr || key == nullptr || publicKeyLength == 0 ||
        sharedSecretLength == 0)
      return 0;
    return Hmac(sharedSecret, sharedSecretLength, publicKey, publicKeyLength, nullptr, 0, key) ? 1 : 0;
  }

  int32_t Reserved(RTMPDigestState* state, void*, void*, void*, void*) override {
    Count(state);
    return 0;
  }

  uint32_t SignC1(RTMPDigestState* state, const uint8_t* publicKey, uint32_t publicKeyLength, uint8_t* c1) override {
    Count(state);
    if (c1 == nullptr) return 0;
    if (publicKey != nullptr && publicKeyLength == kRTMPDigestKeySize)
      memcpy(c1 + KeyOffset(c1), publicKey, kRTMPDigestKeySize);
    const uint32_t offset = SignatureOffset(c1);
    uint8_t signature[kSignatureSize];
    if (!BlockSignature(kClientKey, c1, offset, signature)) return 0;
    memcpy(c1 + offset, signature, kSignatureSize);
    return offset;
  }

  int32_t SignC2(RTMPDigestState* state, const uint8_t* s1Signature, uint8_t* c2, uint32_t) override {
    Count(state);
    if (s1Signature == nullptr || c2 == nullptr) return 0;
    return TailSignature(kClientKey, s1Signature, c2, c2 + kRTMPDigestBlockSize - kSignatureSize) ? 1 : 0;
  }

  uint32_t VerifyS1(RTMPDigestState* state, const uint8_t* s1, uint8_t* serverPublicKey) override {
    Count(state);
    if (s1 == nullptr) return 0;
    const uint32_t offset = SignatureOffset(s1);
    uint8_t signature[kSignatureSize];
    if (!BlockSignature(kServerKey, s1, offset, signature) ||
        CRYPTO_memcmp(signature, s1 + offset, kSignatureSize) != 0)
      return 0;
    if (serverPublicKey != nullptr) memcpy(serverPublicKey, s1 + KeyOffset(s1), kRTMPDigestKeySize);
    return offset;
  }

  int32_t VerifyS2(RTMPDigestState* state, const uint8_t* c1Signature, const uint8_t* s2, uint32_t) override {
    Count(state);
    if (c1Signature == nullptr || s2 == nullptr) return 0;
    uint8_t signature[kSignatureSize];
    return TailSignature(kServerKey, c1Signature, s2, signature) &&
                   CRYPTO_memcmp(signature, s2 + kRTMPDigestBlockSize - kSignatureSize, kSignatureSize) == 0
               ? 1
               : 0;
  }
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IRTMPDigest_ModuleLoad() {
  return new (std::nothrow) vireo_platform::RTMPDigest();
}

KX_MODULE_EXPORT void IKXModule_IRTMPDigest_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
