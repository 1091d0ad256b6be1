// The key exchange and the stream cipher of the encrypted streaming variant: Diffie-Hellman
// over the 1024-bit group of RFC 2409 (generator 2) and RC4 keyed with 16 bytes.
#ifndef VIREO_NET_QSVCRYPTO_H
#define VIREO_NET_QSVCRYPTO_H

#include <cstddef>
#include <cstdint>

class Allocator;

namespace qsv {

constexpr uint32_t kDHKeySize = 128;

class DH {
 public:
  // Null when memory is short or the group cannot be set up.
  static DH* New(Allocator* allocator);
  static void Delete(DH* dh);

  // Makes a private value from the system's cryptographic source and writes the 128-byte
  // public value; *length must be at least 128 and becomes 128.
  bool getPublicKey(uint8_t* out, uint32_t* length);
  // The secret from the peer's public value (128 bytes, in 2..p-2), left-padded with zero
  // bytes to 128; false on failure.
  bool computeSecret(const uint8_t* peerKey, uint32_t peerLength, uint8_t* out, uint32_t* length);

  ~DH();

 private:
  DH() {}
  void* context_ = nullptr;
  bool havePrivate_ = false;
};

class RC4 {
 public:
  static constexpr uint32_t kKeyLength = 16;
  // Keyed with the first 16 bytes of key; null when memory is short.
  static RC4* New(Allocator* allocator, const uint8_t* key, bool encryptor);
  static void Delete(RC4* cipher);

  // Both refuse the wrong direction and an output smaller than the input; *done gets the
  // bytes processed. In and out may be the same buffer.
  bool encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t room, uint32_t* done);
  bool decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t room, uint32_t* done);
  // Drops n bytes of keystream.
  void skip(uint32_t n);

 private:
  RC4() {}
  bool Run(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t room, uint32_t* done);
  bool encryptor_ = false;
  // OpenSSL's key schedule (x, y and 256 words); its size is checked where it is used.
  alignas(8) unsigned char key_[1040];
};

}  // namespace qsv

#endif
