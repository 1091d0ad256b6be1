// MD5 against the RFC 1321 test suite, fed whole and in pieces.
#include "foundation/MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each digest is built by MD5Init, MD5Update and MD5Final in that order on a local context, then
// compared as lowercase hex. DigestInPieces runs that sequence for the suite and the million-byte
// message, varying only how the input is cut, while the wipe test drives the context directly so
// it can look at it afterwards.
std::string Hex(const uint8_t* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

// piece must be above zero, or the loop would not advance. An empty message makes no update call,
// so its digest comes from MD5Init and MD5Final alone.
std::string DigestInPieces(const std::string& message, size_t piece) {
  MD5_CTX context;
  MD5Init(&context);
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  for (size_t at = 0; at < message.size(); at += piece) {
    // The last piece takes what is left: 80 bytes by 33 go in as 33, 33 and 14.
    const size_t take = message.size() - at < piece ? message.size() - at : piece;
    MD5Update(&context, bytes + at, take);
  }
  uint8_t digest[kMD5DigestSize];
  MD5Final(digest, &context);
  return Hex(digest);
}

struct Vector {
  const char* message;
  const char* digest;
};

const Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Test, RfcSuiteWholeAndInEveryPieceSize) {
  for (const Vector& v : kRfcSuite) {
    const std::string message = v.message;
    // The extra one makes a single update of the whole message and keeps the piece above zero for
    // the empty one.
    EXPECT_EQ(DigestInPieces(message, message.size() + 1), v.digest) << '"' << message << '"';
    // MD5 works in 64-byte blocks, so these sizes fall below, on and just past a block.
    for (size_t piece = 1; piece <= 65; ++piece) {
      ASSERT_EQ(DigestInPieces(message, piece), v.digest) << '"' << message << "\" by " << piece;
    }
  }
}

TEST(MD5Test, MillionAsAcrossManyBlocks) {
  const std::string message(1000000, 'a');
  // 4093 is 61 more than a multiple of 64, so successive pieces start at shifting places within a
  // block.
  EXPECT_EQ(DigestInPieces(message, 4093), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5Test, FinalWipesTheContext) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t digest[kMD5DigestSize];
  MD5Final(digest, &context);
  MD5_CTX zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

}  // namespace
