// The writer's side of the handshake: C0 and C1, the answers to the server's version, S1 and S2,
// C2, and the keys of the encrypted variant. Signing, verifying and key derivation are the
// host's digest slots; without them (digest mode off) the handshake is the plain one.
#include "net/rtmp/KPChunkStream.h"

#include "foundation/Allocator.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/QsvCrypto.h"
#include "public/SI_Fncs.h"

#include <android/log.h>

#include <cstring>

namespace {

constexpr uint32_t kC0C1Size = 1 + kRtmpHandshakeSize;
// The key slot fills at least 16 bytes; the room given is generous so a host that writes a
// whole digest stays inside it.
constexpr uint32_t kKeyRoom = 128;
// S1 bytes 4-6 as a three-part version: 3.0.1 or later signs C2.
constexpr uint32_t kSignedC2Version = 0x030001;

bool EncryptedVersion(uint32_t version) { return version == 6 || version == 8 || version == 9; }

}  // namespace

bool KPChunkOutputStream::useRtmpe() {
  flow_.version = 6;
  if (!dh_) dh_ = qsv::DH::New(allocator_);
  return dh_ != nullptr;
}

void KPChunkOutputStream::SetHandshakeError(const char* reason) {
  if (!handshakeFailed_)
    __android_log_print(ANDROID_LOG_WARN, "RTMP", "handshake failed: %s (%u bytes received)", reason,
                        handshakeBytesReceived_);
  handshakeFailed_ = true;
  qsv::DH::Delete(dh_);
  dh_ = nullptr;
  Raise(kChunkEventHandshakeError, nullptr, 0);
}

void KPChunkOutputStream::DoConnectAck(uint32_t version) {
  if (handshakeBytesReceived_ > 0) {
    SetHandshakeError("the server sent before the client's first byte");
    return;
  }
  if (!c1_) c1_ = static_cast<uint8_t*>(AllocatorAlloc(allocator_, kC0C1Size));
  if (!c1_) {
    SetHandshakeError("no memory for C1");
    return;
  }
  c1_[0] = uint8_t(version);
  uint8_t* c1 = c1_ + 1;
  ChunkPutU32(c1, player_->ChunkClock() & 0x7FFFFFFF);
  static const uint8_t kDigestMark[4] = {0x80, 0x00, 0x03, 0x02};
  if (digest_)
    memcpy(c1 + 4, kDigestMark, 4);
  else
    memset(c1 + 4, 0, 4);
  if (!GetCryptoRandomBytes(c1 + 8, kRtmpHandshakeSize - 8)) {
    SetHandshakeError("no random bytes for C1");
    return;
  }
  uint32_t position = 0;
  if (version == 6) {
    // The client's public key travels signed in C1, so the variant needs the host's digest.
    if (!digest_) {
      SetHandshakeError("the encrypted variant needs the host's digest");
      return;
    }
    uint32_t length = qsv::kDHKeySize;
    if (!dh_ || !dh_->getPublicKey(keyArea_, &length)) {
      SetHandshakeError("no client public key");
      return;
    }
    position = digest_->SignC1(player_->DigestHandle(), keyArea_, qsv::kDHKeySize, c1);
  } else if (digest_) {
    position = digest_->SignC1(player_->DigestHandle(), nullptr, 0, c1);
  }
  if (position >= kRtmpHandshakeSize) {
    SetHandshakeError("the C1 signature lies outside C1");
    return;
  }
  c1SignaturePosition_ = position;
  if (handshakeBytesReceived_ > kC0C1Size) {
    SetHandshakeError("the server sent too much before C1");
    return;
  }
  c0Written_ = true;
  StagePiece(c1_, kC0C1Size);
}

bool KPChunkOutputStream::HandleConnectReq(uint32_t version) {
  if (version < 3) return false;
  if (version == 8 || version == 9) {
    flow_.version = version;
    return true;
  }
  if (version != flow_.version) SetHandshakeError("the server answered another version");
  return true;
}

bool KPChunkOutputStream::HandleConnectAck(const uint8_t* s1, uint32_t elapsed) {
  if (!s1) return false;
  bool allZero = true;
  for (uint32_t i = 0; i < kRtmpHandshakeSize && allZero; ++i) allZero = s1[i] == 0;
  if (allZero) {
    SetHandshakeError("S1 is all zero");
    return true;
  }
  uint32_t s1Position = 0;
  if (digest_) {
    s1Position = digest_->VerifyS1(player_->DigestHandle(), s1, keyArea_ + qsv::kDHKeySize);
    if (s1Position == 0 || s1Position >= kRtmpHandshakeSize) {
      SetHandshakeError("S1 does not verify");
      return true;
    }
    if (EncryptedVersion(flow_.version)) {
      uint32_t length = qsv::kDHKeySize;
      if (!dh_ ||
          !dh_->computeSecret(keyArea_ + qsv::kDHKeySize, qsv::kDHKeySize, keyArea_ + 2 * qsv::kDHKeySize, &length)) {
        SetHandshakeError("no shared secret from the server's public key");
        return true;
      }
    }
  }
  uint8_t* c2 = flow_.c2 ? flow_.c2 : static_cast<uint8_t*>(AllocatorAlloc(allocator_, kRtmpHandshakeSize));
  if (!c2) return false;
  flow_.c2 = c2;
  flow_.c2Remaining = kRtmpHandshakeSize;
  const uint32_t s1Version = uint32_t(s1[4]) << 16 | uint32_t(s1[5]) << 8 | s1[6];
  if (s1[7] == 1 && s1Version >= kSignedC2Version && s1Position != 0) {
    if (!GetCryptoRandomBytes(c2, kRtmpHandshakeSize)) {
      SetHandshakeError("no random bytes for C2");
      return true;
    }
    digest_->SignC2(player_->DigestHandle(), s1 + s1Position, c2, flow_.version);
  } else {
    memcpy(c2, s1, kRtmpHandshakeSize);
    ChunkPutU32(c2 + 4, elapsed);
  }
  return true;
}

bool KPChunkOutputStream::HandleConnectAckRecv(const uint8_t* s2) {
  if (!s2) return false;
  if (digest_) {
    const uint8_t* c1 = c1_ ? c1_ + 1 : nullptr;
    bool valid = c1 && EncryptedVersion(flow_.version) && memcmp(s2, c1, 4) == 0 &&
                 memcmp(s2 + 8, c1 + 8, kRtmpHandshakeSize - 8) == 0;
    if (!valid && c1)
      valid = digest_->VerifyS2(player_->DigestHandle(), c1 + c1SignaturePosition_, s2, flow_.version) != 0;
    if (!valid) {
      SetHandshakeError("S2 does not verify");
      return true;
    }
  }
  if (dh_ && digest_) {
    uint8_t key[kKeyRoom] = {};
    digest_->DeriveKey(player_->DigestHandle(), keyArea_, qsv::kDHKeySize, keyArea_ + 2 * qsv::kDHKeySize,
                       qsv::kDHKeySize, key);
    return Raise(kChunkEventSessionKey, key, kKeyRoom);
  }
  return true;
}

// Handshake states 1 and 2 of WriteMessage: C0 and C1 once, then C2 when S1 has built it.
void KPChunkOutputStream::WriteHandshake(bool* progress) {
  if (!FlushPending(progress)) return;
  if (flow_.handshakeState == 1) {
    flow_.handshakeState = 2;
    if (!c0Written_) DoConnectAck(flow_.version);
    FlushPending(progress);
    return;
  }
  if (flow_.handshakeState != 2) return;
  if (!c2Staged_) {
    if (!flow_.c2) return;
    c2Staged_ = true;
    StagePiece(flow_.c2, kRtmpHandshakeSize);
    if (!FlushPending(progress)) return;
  }
  // C2 has gone: the sending key follows from the server's public key.
  if (dh_ && digest_) {
    uint8_t key[kKeyRoom] = {};
    digest_->DeriveKey(player_->DigestHandle(), keyArea_ + qsv::kDHKeySize, qsv::kDHKeySize,
                       keyArea_ + 2 * qsv::kDHKeySize, qsv::kDHKeySize, key);
    encryptor_ = qsv::RC4::New(allocator_, key, true);
    if (!encryptor_) {
      // Nothing may go out in the clear once the peer expects cipher text.
      cipherBroken_ = true;
      SetHandshakeError("no memory for the encryptor");
    } else {
      encryptor_->skip(kRtmpHandshakeSize);
    }
  }
  flow_.c2Remaining = 0;
  AllocatorFree(flow_.c2);
  flow_.c2 = nullptr;
  flow_.handshakeState = 3;
}
