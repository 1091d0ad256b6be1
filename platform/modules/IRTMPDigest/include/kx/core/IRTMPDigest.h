// The handshake digest module: signs and checks the streaming handshake blocks and derives the
// keys of the encrypted variant. Its scheme and keys are its own; callers rely only on the
// argument and result conventions below.
#ifndef KX_CORE_IRTMPDIGEST_H
#define KX_CORE_IRTMPDIGEST_H

#include <stdint.h>

#include "kx/core/IKXModule.h"

namespace kx {
namespace core {

// Handshake blocks are this long; public keys and shared secrets are 128 bytes.
const uint32_t kRTMPDigestBlockSize = 1536;
const uint32_t kRTMPDigestKeySize = 128;
// Room a caller gives DeriveKey for the key bytes.
const uint32_t kRTMPDigestKeyRoom = 128;

// The per-instance block the caller keeps and passes to operations two to six, zeroed at start.
struct RTMPDigestState {
  uint32_t operations;  // how many operations have used this block
  uint32_t reserved[7];
};

class IRTMPDigest : public IKXModule {
 public:
  // Key bytes (at least 16, at most kRTMPDigestKeyRoom) from a public key and the shared secret;
  // nonzero on success.
  virtual int32_t DeriveKey(const uint8_t* publicKey, uint32_t publicKeyLength, const uint8_t* sharedSecret,
                            uint32_t sharedSecretLength, uint8_t* key) = 0;
  // Not used by the handshake; answers 0.
  virtual int32_t Reserved(RTMPDigestState* state, void* first, void* second, void* third, void* fourth) = 0;
  // Signs C1 in place, carrying the public key when given; the signature's position in C1.
  virtual uint32_t SignC1(RTMPDigestState* state, const uint8_t* publicKey, uint32_t publicKeyLength, uint8_t* c1) = 0;
  // Signs C2 in place with a key drawn from the signature found in S1; nonzero on success.
  virtual int32_t SignC2(RTMPDigestState* state, const uint8_t* s1Signature, uint8_t* c2, uint32_t version) = 0;
  // The signature's position in S1 (never 0), or 0 when S1 fails; fills 128 bytes of the
  // server's public key.
  virtual uint32_t VerifyS1(RTMPDigestState* state, const uint8_t* s1, uint8_t* serverPublicKey) = 0;
  // Nonzero when S2 is signed with a key drawn from the C1 signature.
  virtual int32_t VerifyS2(RTMPDigestState* state, const uint8_t* c1Signature, const uint8_t* s2, uint32_t version) = 0;
};

}  // namespace core
}  // namespace kx

#endif
