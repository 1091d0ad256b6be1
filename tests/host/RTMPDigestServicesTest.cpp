// The RTMPDigest group: the six forwarders are set only when the instance holds the digest module,
// each reaches the module's operation of the same rank with the instance's state block and its
// own arguments, and results come back unchanged. Then the same slots through the digest
// stand-in itself, checked against HMAC-SHA256 computed here.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "MarqueeSIManager.h"
#include "kx/core/IRTMPDigest.h"
#include "kx/core/KXKernelHost.h"

using glint::MarqueeSIManager;

namespace {

struct Call {
  int operation;
  const void* state;
  std::vector<const void*> arguments;
};

// Records each operation with what it was given and answers 100 + its rank.
class RecordingDigest : public kx::core::IRTMPDigest {
 public:
  int32_t DeriveKey(const uint8_t* a, uint32_t b, const uint8_t* c, uint32_t d, uint8_t* e) override {
    calls.push_back({1, nullptr, {a, Len(b), c, Len(d), e}});
    return 101;
  }
  int32_t Reserved(kx::core::RTMPDigestState* s, void* a, void* b, void* c, void* d) override {
    calls.push_back({2, s, {a, b, c, d}});
    return 102;
  }
  uint32_t SignC1(kx::core::RTMPDigestState* s, const uint8_t* a, uint32_t b, uint8_t* c) override {
    calls.push_back({3, s, {a, Len(b), c}});
    return 103;
  }
  int32_t SignC2(kx::core::RTMPDigestState* s, const uint8_t* a, uint8_t* b, uint32_t c) override {
    calls.push_back({4, s, {a, b, Len(c)}});
    return 104;
  }
  uint32_t VerifyS1(kx::core::RTMPDigestState* s, const uint8_t* a, uint8_t* b) override {
    calls.push_back({5, s, {a, b}});
    return 105;
  }
  int32_t VerifyS2(kx::core::RTMPDigestState* s, const uint8_t* a, const uint8_t* b, uint32_t c) override {
    calls.push_back({6, s, {a, b, Len(c)}});
    return 106;
  }
  static const void* Len(uint32_t n) { return reinterpret_cast<const void*>(uintptr_t(n)); }
  std::vector<Call> calls;
};

class DigestStage : public FakeStage {
 public:
  kx::core::IRTMPDigest* GetRTMPDigest() override { return digest; }
  kx::core::RTMPDigestState* GetRTMPDigestState() override { return &state; }
  kx::core::IRTMPDigest* digest = nullptr;
  kx::core::RTMPDigestState state = {};
};

const SI_RTMPDigestFncs* DigestGroup(const MarqueeSIManager& manager) {
  return static_cast<const SI_RTMPDigestFncs*>(manager.GetSIFunctionTable()->groups[SI_Group_RTMPDigest]);
}

TEST(RTMPDigestServicesTest, ForwardersAreSetOnlyWithTheModule) {
  MarqueeSIManager manager(HostTestKernel());
  manager.InitializeSIFunctionTable(false, false);
  EXPECT_EQ(DigestGroup(manager), nullptr);
  const SI_RTMPDigestFncs& record = manager.GetImplTable()->rtmpDigest;
  EXPECT_TRUE(record.DeriveKey == nullptr && record.slot1 == nullptr && record.SignC1 == nullptr &&
              record.SignC2 == nullptr && record.VerifyS1 == nullptr && record.VerifyS2 == nullptr);
  manager.InitializeSIFunctionTable(false, true);
  const SI_RTMPDigestFncs* group = DigestGroup(manager);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->DeriveKey && group->slot1 && group->SignC1 && group->SignC2 && group->VerifyS1 && group->VerifyS2);
}

TEST(RTMPDigestServicesTest, EachSlotReachesItsOperationWithTheStateBlock) {
  MarqueeSIManager manager(HostTestKernel());
  manager.InitializeSIFunctionTable(false, true);
  const SI_RTMPDigestFncs* group = DigestGroup(manager);
  ASSERT_NE(group, nullptr);
  RecordingDigest digest;
  DigestStage stage;
  stage.digest = &digest;
  PX_Object* player = stage.player();
  uint8_t a[1536], b[1536], c[1536];
  typedef int32_t (*Slot1)(PX_Object*, void*, void*, void*, void*);

  EXPECT_EQ(group->DeriveKey(player, a, 128, b, 128, c), 101);
  EXPECT_EQ(reinterpret_cast<Slot1>(group->slot1)(player, a, b, c, nullptr), 102);
  EXPECT_EQ(group->SignC1(player, a, 128, c), 103u);
  EXPECT_EQ(group->SignC2(player, a, c, 6), 104);
  EXPECT_EQ(group->VerifyS1(player, a, b), 105u);
  EXPECT_EQ(group->VerifyS2(player, a, b, 9), 106);

  const void* state = &stage.state;
  const std::vector<Call> expected = {
      {1, nullptr, {a, RecordingDigest::Len(128), b, RecordingDigest::Len(128), c}},
      {2, state, {a, b, c, nullptr}},
      {3, state, {a, RecordingDigest::Len(128), c}},
      {4, state, {a, c, RecordingDigest::Len(6)}},
      {5, state, {a, b}},
      {6, state, {a, b, RecordingDigest::Len(9)}},
  };
  ASSERT_EQ(digest.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(digest.calls[i].operation, expected[i].operation);
    EXPECT_EQ(digest.calls[i].state, expected[i].state);
    EXPECT_EQ(digest.calls[i].arguments, expected[i].arguments);
  }

  // An instance without the module answers 0 and calls nothing.
  DigestStage bare;
  EXPECT_EQ(group->SignC1(bare.player(), a, 128, c), 0u);
  EXPECT_EQ(group->VerifyS1(bare.player(), a, b), 0u);
  EXPECT_EQ(digest.calls.size(), expected.size());
}

std::vector<uint8_t> Hmac(const std::string& key, const std::vector<uint8_t>& message) {
  uint8_t out[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), message.data(), message.size(), out, &length);
  return std::vector<uint8_t>(out, out + length);
}

// The stand-in's scheme as its header comment describes it, written out again here.
uint32_t SignatureOffset(const uint8_t* block) {
  return 12 + (uint32_t(block[8]) + block[9] + block[10] + block[11]) % 724;
}
uint32_t KeyOffset(const uint8_t* block) {
  return 772 + (uint32_t(block[768]) + block[769] + block[770] + block[771]) % 632;
}
std::vector<uint8_t> WithoutSignature(const uint8_t* block, uint32_t offset) {
  std::vector<uint8_t> rest(block, block + offset);
  rest.insert(rest.end(), block + offset + 32, block + 1536);
  return rest;
}

TEST(RTMPDigestServicesTest, TheStandInSignsAndChecksWithItsOwnKeys) {
  kx::core::IKXKernel* kernel = HostTestKernel();
  setenv(kx::core::kKXModulePathVariable, VIREO_DIGEST_MODULE_DIR, 1);
  auto* module = static_cast<kx::core::IRTMPDigest*>(kernel->AcquireModule("IRTMPDigest"));
  unsetenv(kx::core::kKXModulePathVariable);
  ASSERT_NE(module, nullptr);
  MarqueeSIManager manager(kernel);
  manager.InitializeSIFunctionTable(false, true);
  const SI_RTMPDigestFncs* group = DigestGroup(manager);
  DigestStage stage;
  stage.digest = module;
  PX_Object* player = stage.player();
  const std::string clientKey = "Vireo stand-in digest: client key";
  const std::string serverKey = "Vireo stand-in digest: server key";

  // C1 is signed with the client key and carries the public key.
  std::vector<uint8_t> c1(1536), key(128);
  for (size_t i = 0; i < c1.size(); ++i) c1[i] = uint8_t(i * 13 + 5);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(200 - i);
  const uint32_t c1Offset = group->SignC1(player, key.data(), 128, c1.data());
  ASSERT_EQ(c1Offset, SignatureOffset(c1.data()));
  EXPECT_EQ(std::vector<uint8_t>(c1.begin() + c1Offset, c1.begin() + c1Offset + 32),
            Hmac(clientKey, WithoutSignature(c1.data(), c1Offset)));
  EXPECT_EQ(std::vector<uint8_t>(c1.begin() + KeyOffset(c1.data()), c1.begin() + KeyOffset(c1.data()) + 128), key);

  // S1 signed with the server key verifies and gives its public key; signed with the client
  // key, or changed after signing, it fails.
  std::vector<uint8_t> s1(1536);
  for (size_t i = 0; i < s1.size(); ++i) s1[i] = uint8_t(i * 7 + 3);
  const uint32_t s1Offset = SignatureOffset(s1.data());
  const std::vector<uint8_t> s1Signature = Hmac(serverKey, WithoutSignature(s1.data(), s1Offset));
  std::copy(s1Signature.begin(), s1Signature.end(), s1.begin() + s1Offset);
  std::vector<uint8_t> serverKeyOut(128);
  EXPECT_EQ(group->VerifyS1(player, s1.data(), serverKeyOut.data()), s1Offset);
  EXPECT_EQ(serverKeyOut,
            std::vector<uint8_t>(s1.begin() + KeyOffset(s1.data()), s1.begin() + KeyOffset(s1.data()) + 128));
  std::vector<uint8_t> altered = s1;
  altered[1000] ^= 1;
  EXPECT_EQ(group->VerifyS1(player, altered.data(), serverKeyOut.data()), 0u);
  EXPECT_EQ(group->VerifyS1(player, c1.data(), serverKeyOut.data()), 0u);

  // C2's tail signs the rest under a key drawn from S1's signature with the client key.
  std::vector<uint8_t> c2(1536, 0x11);
  EXPECT_NE(group->SignC2(player, s1.data() + s1Offset, c2.data(), 3), 0);
  const std::vector<uint8_t> drawnClient = Hmac(clientKey, s1Signature);
  EXPECT_EQ(std::vector<uint8_t>(c2.end() - 32, c2.end()),
            Hmac(std::string(drawnClient.begin(), drawnClient.end()), std::vector<uint8_t>(c2.begin(), c2.end() - 32)));

  // S2 checks under the server key drawn from C1's signature.
  std::vector<uint8_t> s2(1536, 0x22);
  const std::vector<uint8_t> c1Signature(c1.begin() + c1Offset, c1.begin() + c1Offset + 32);
  const std::vector<uint8_t> drawnServer = Hmac(serverKey, c1Signature);
  const std::vector<uint8_t> tail =
      Hmac(std::string(drawnServer.begin(), drawnServer.end()), std::vector<uint8_t>(s2.begin(), s2.end() - 32));
  std::copy(tail.begin(), tail.end(), s2.end() - 32);
  EXPECT_NE(group->VerifyS2(player, c1.data() + c1Offset, s2.data(), 3), 0);
  s2[0] ^= 1;
  EXPECT_EQ(group->VerifyS2(player, c1.data() + c1Offset, s2.data(), 3), 0);

  // A session key is the HMAC of the public key under the shared secret.
  std::vector<uint8_t> secret(128, 0x33), sessionKey(128, 0);
  EXPECT_NE(group->DeriveKey(player, key.data(), 128, secret.data(), 128, sessionKey.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(sessionKey.begin(), sessionKey.begin() + 32),
            Hmac(std::string(secret.begin(), secret.end()), key));
  // Every operation but the first used the instance's state block.
  EXPECT_EQ(stage.state.operations, 7u);
  kernel->ReleaseModule(module);
}

}  // namespace
