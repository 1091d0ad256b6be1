// The host's stream-sound device as the engine knows it: the formats it offers per rate and
// the ring of buffers it holds.
#include "media/PlatformSoundMix.h"

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "platform/public/ZI_Fncs.h"

#include <cstring>

namespace {

// The rate slots from the highest rate down: 44,100, 32,000, 22,050, 16,000, 11,025, 8,000
// and 5,512 Hz, by the host's type numbers.
constexpr uint16_t kSlotTypes[PlatformSoundMix::kRateSlotCount] = {4, 7, 3, 6, 2, 5, 1};

int SlotOfType(uint16_t type) {
  for (int slot = 0; slot < PlatformSoundMix::kRateSlotCount; ++slot) {
    if (kSlotTypes[slot] == type) return slot;
  }
  return -1;
}

}  // namespace

PlatformSoundMix::~PlatformSoundMix() {
  AllocatorFree(codecs_);
  AllocatorFree(deviceSoundIds_);
  for (RateSlot& slot : rates_) AllocatorFree(slot.format);
}

void PlatformSoundMix::KeepCodecs(const ZI_StreamSoundSetupInfo* setup) {
  if (codecs_ || !setup || !setup->codecs || setup->codecCount == 0 || !globals) return;
  size_t bytes = size_t(setup->codecCount) * sizeof(uint32_t);
  codecs_ = static_cast<uint32_t*>(AllocatorAlloc(globals->MainAllocator(), bytes));
  if (!codecs_) return;
  std::memcpy(codecs_, setup->codecs, bytes);
  codecCount = setup->codecCount;
  for (uint16_t i = 0; i < codecCount; ++i) {
    if (codecs_[i] == kCodecMP3 && player) player->SetAudioCapability(kCapabilityMP3, true);
  }
}

int PlatformSoundMix::SetupStreamSound(SoundMixPlayer* owner, const ZI_StreamSoundInfo* format,
                                       const ZI_StreamSoundSetupInfo* setup) {
  if (currentSlot != -1) return 0;
  previousSlot = -1;
  player = owner;
  streamConfigured = 0;
  KeepCodecs(setup);
  int slot = format ? SlotOfType(format->type) : -1;
  RateSlot* rate = slot >= 0 && globals ? &rates_[slot] : nullptr;
  if (rate && !rate->format) {
    rate->format = static_cast<ZI_StreamSoundInfo*>(AllocatorAlloc(globals->MainAllocator(), sizeof(ZI_StreamSoundInfo)));
  }
  if (!rate || !rate->format) {
    // A format refused after good ones leaves the rates offered before usable.
    for (const RateSlot& offered : rates_) streamConfigured |= offered.format ? 1 : 0;
    return 0;
  }
  *rate->format = *format;
  rate->bufferBytes = setup ? setup->bufferBytes : 0;
  rate->bufferCount = setup ? setup->bufferCount : 0;
  streamConfigured = 1;
  if (player) player->SetAudioCapability(kCapabilityStreamSound, true);
  return 1;
}

uint16_t PlatformSoundMix::GetCurrentSampleRate() const {
  if (currentSlot < 0 || currentSlot >= kRateSlotCount) return kNoSampleRate;
  return kSlotTypes[currentSlot];
}

const ZI_StreamSoundInfo* PlatformSoundMix::RateFormat(int slot) const {
  return slot >= 0 && slot < kRateSlotCount ? rates_[slot].format : nullptr;
}

void PlatformSoundMix::BufferComplete() {
  // A host that completes more buffers than it was given changes nothing.
  if (playCount <= 0) return;
  BufferComplete(playing[playHead]);
  --playCount;
  playHead = (playHead + 1) % kRingSize;
  if (playCount == 0) closeRequested = 1;
}

void PlatformSoundMix::Reset() {
  previousSlot = -1;
  pendingHead = pendingCount = 0;
  playHead = playCount = 0;
  sentTotal = 0;
}

void PlatformSoundMix::SetupDeviceSound(SoundMixPlayer* owner, const uint32_t* ids, uint16_t count) {
  player = owner;
  deviceSoundConfigured = 1;
  if (!ids || count == 0 || !globals) return;
  auto* copy = static_cast<uint32_t*>(AllocatorAlloc(globals->MainAllocator(), size_t(count) * sizeof(uint32_t)));
  if (!copy) return;
  std::memcpy(copy, ids, size_t(count) * sizeof(uint32_t));
  AllocatorFree(deviceSoundIds_);
  deviceSoundIds_ = copy;
  deviceSoundIdCount_ = count;
  if (!player) return;
  for (uint16_t i = 0; i < count; ++i) {
    // Bits 16-30 give the kind; bit 31 only marks a sound the host may cache.
    switch (ids[i] & 0x7FFF0000u) {
      case 0x10000: player->SetAudioCapability(0x1, true); break;
      case 0x20000: player->SetAudioCapability(0x4, true); break;
      case 0x30000: player->SetAudioCapability(0x2, true); break;
      case 0x40000: player->SetAudioCapability(0x8, true); break;
      case 0x50000: player->SetAudioCapability(kCapabilityMP3, true); break;
      default: break;
    }
  }
}
