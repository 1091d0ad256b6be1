// RC4 over OpenSSL's own key schedule. OpenSSL 3 marks these functions deprecated (through its
// EVP interface RC4 would need the legacy provider loaded), so this one file says it uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/rtmp/QsvCrypto.h"

#include "foundation/Allocator.h"

#include <openssl/rc4.h>

namespace qsv {

// The key carries no length, so the caller must supply at least 16 readable bytes.
RC4* RC4::New(Allocator* allocator, const uint8_t* key, bool encryptor) {
  static_assert(sizeof(RC4_KEY) <= 1040, "the cipher keeps OpenSSL's key schedule in place");
  if (!key) return nullptr;
  void* block = AllocatorAlloc(allocator, sizeof(RC4));
  if (!block) return nullptr;
  RC4* cipher = new (block) RC4();
  cipher->encryptor_ = encryptor;
  RC4_set_key(reinterpret_cast<RC4_KEY*>(cipher->key_), int(kKeyLength), key);
  return cipher;
}

void RC4::Delete(RC4* cipher) { AllocatorDelete(cipher); }

// A length of 0 succeeds even with null buffers and leaves the keystream where it was. A refusal
// reports 0 bytes done and uses no keystream either.
bool RC4::Run(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t room, uint32_t* done) {
  if (done) *done = 0;
  if (room < length || (length && (!in || !out))) return false;
  // The leading :: picks OpenSSL's function; inside the class the plain name means the class.
  if (length) ::RC4(reinterpret_cast<RC4_KEY*>(key_), length, in, out);
  if (done) *done = length;
  return true;
}

// RC4 is the same operation both ways, so this test alone keeps one keystream from serving both
// directions.
bool RC4::encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t room, uint32_t* done) {
  if (!encryptor_) {
    if (done) *done = 0;
    return false;
  }
  return Run(in, length, out, room, done);
}

bool RC4::decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t room, uint32_t* done) {
  if (encryptor_) {
    if (done) *done = 0;
    return false;
  }
  return Run(in, length, out, room, done);
}

void RC4::skip(uint32_t n) {
  // What the buffer holds does not matter, as only the cipher's state has to advance. Skipping 600
  // bytes runs steps of 256, 256 and 88.
  uint8_t scratch[256] = {};
  while (n) {
    const uint32_t step = n < sizeof scratch ? n : uint32_t(sizeof scratch);
    ::RC4(reinterpret_cast<RC4_KEY*>(key_), step, scratch, scratch);
    n -= step;
  }
}

}  // namespace qsv
