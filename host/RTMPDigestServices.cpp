// The RTMPDigest group: six forwarders from the engine's handshake to the digest module the
// instance holds. Slot 0 passes its five arguments as they are; slots 1 to 5 pass the instance's
// digest state block first. Results come back unchanged.
#include "MainstageServices.h"
#include "MarqueeSIManager.h"

namespace glint {

namespace {

kx::core::IRTMPDigest* DigestOf(PX_Object* player) {
  MainstageServices* stage = MainstageFromPlayer(player);
  return stage != nullptr ? stage->GetRTMPDigest() : nullptr;
}

kx::core::RTMPDigestState* StateOf(PX_Object* player) { return MainstageFromPlayer(player)->GetRTMPDigestState(); }

int32_t SI_RTMPDigestDeriveKey(PX_Object* player, const uint8_t* publicKey, uint32_t publicKeyLength,
                               const uint8_t* sharedSecret, uint32_t sharedSecretLength, uint8_t* key) {
  kx::core::IRTMPDigest* digest = DigestOf(player);
  return digest != nullptr ? digest->DeriveKey(publicKey, publicKeyLength, sharedSecret, sharedSecretLength, key) : 0;
}

int32_t SI_RTMPDigestReserved(PX_Object* player, void* first, void* second, void* third, void* fourth) {
  kx::core::IRTMPDigest* digest = DigestOf(player);
  return digest != nullptr ? digest->Reserved(StateOf(player), first, second, third, fourth) : 0;
}

uint32_t SI_RTMPDigestSignC1(PX_Object* player, const uint8_t* publicKey, uint32_t publicKeyLength, uint8_t* c1) {
  kx::core::IRTMPDigest* digest = DigestOf(player);
  return digest != nullptr ? digest->SignC1(StateOf(player), publicKey, publicKeyLength, c1) : 0;
}

int32_t SI_RTMPDigestSignC2(PX_Object* player, const uint8_t* s1Signature, uint8_t* c2, uint32_t version) {
  kx::core::IRTMPDigest* digest = DigestOf(player);
  return digest != nullptr ? digest->SignC2(StateOf(player), s1Signature, c2, version) : 0;
}

uint32_t SI_RTMPDigestVerifyS1(PX_Object* player, const uint8_t* s1, uint8_t* serverPublicKey) {
  kx::core::IRTMPDigest* digest = DigestOf(player);
  return digest != nullptr ? digest->VerifyS1(StateOf(player), s1, serverPublicKey) : 0;
}

int32_t SI_RTMPDigestVerifyS2(PX_Object* player, const uint8_t* c1Signature, const uint8_t* s2, uint32_t version) {
  kx::core::IRTMPDigest* digest = DigestOf(player);
  return digest != nullptr ? digest->VerifyS2(StateOf(player), c1Signature, s2, version) : 0;
}

}  // namespace

// The group is in the table only while the instance holds the module; otherwise it stays
// absent and the engine runs without digest mode.
void SetFunctionPointersForRTMPDigest(MarqueeSIManager* manager) {
  MarqueeSIManager::SIFunctionTable* table = manager->GetImplTable();
  if (table->head.groups[SI_Group_RTMPDigest] == nullptr) return;
  SI_RTMPDigestFncs& group = table->rtmpDigest;
  group.DeriveKey = SI_RTMPDigestDeriveKey;
  group.slot1 = reinterpret_cast<SI_GenericFunc>(SI_RTMPDigestReserved);
  group.SignC1 = SI_RTMPDigestSignC1;
  group.SignC2 = SI_RTMPDigestSignC2;
  group.VerifyS1 = SI_RTMPDigestVerifyS1;
  group.VerifyS2 = SI_RTMPDigestVerifyS2;
}

}  // namespace glint
