// The host's stream-sound device as the engine knows it: the formats it offers per rate,
// the choice among them, and the ring of buffers it holds.
#include "media/PlatformSoundMix.h"

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "media/SoundFormat.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

// The rate slots from the highest rate down: 44,100, 32,000, 22,050, 16,000, 11,025, 8,000
// and 5,512 Hz, by the host's type numbers.
constexpr uint16_t kSlotTypes[PlatformSoundMix::kRateSlotCount] = {4, 7, 3, 6, 2, 5, 1};
// Slot numbers index this table, kSlotTypes and rates_ alike, so the order must stay the same in
// each. ChooseSlot also relies on the rates falling from slot to slot.
constexpr int32_t kSlotRates[PlatformSoundMix::kRateSlotCount] = {44100, 32000, 22050, 16000, 11025, 8000, 5512};

int SlotOfType(uint16_t type) {
  for (int slot = 0; slot < PlatformSoundMix::kRateSlotCount; ++slot) {
    if (kSlotTypes[slot] == type) return slot;
  }
  return -1;
}

// The slot a sound asks for by its rate code; MP3 at 8 kHz asks for 8,000 Hz.
int DesiredSlot(uint32_t formatByte) {
  // Indexed by the rate code: code 0 gives slot 6 (5,512 Hz), 1 gives slot 4 (11,025), 2 gives
  // slot 2 (22,050) and 3 gives slot 0 (44,100).
  static constexpr int kByCode[4] = {6, 4, 2, 0};
  if (sound_format::Coding(formatByte) == sound_format::kCodingMp3At8k) return 5;
  return kByCode[sound_format::RateCode(formatByte)];
}

}  // namespace

PlatformSoundMix::~PlatformSoundMix() {
  Destruct();
  AllocatorFree(codecs_);
  AllocatorFree(deviceSoundIds_);
  for (RateSlot& slot : rates_) AllocatorFree(slot.format);
}

void PlatformSoundMix::PlatformConstruct() {
  pendingHead = pendingCount = playHead = playCount = sentTotal = 0;
  deviceState = kDeviceClosed;
  streamConfigured = 0;
  deviceSoundConfigured = 0;
  AllocatorFree(deviceSoundIds_);
  deviceSoundIds_ = nullptr;
  deviceSoundIdCount_ = 0;
  codecCount = 0;
  player = nullptr;
}

int32_t PlatformSoundMix::CurrentPlaybackBufferIndex() const { return playCount > 0 ? playing[playHead] : -1; }

// Slots run from the highest rate down, so the first one with a format is the highest rate on
// offer. When there is none, 0 is returned and the outputs are left unwritten.
int PlatformSoundMix::GetFirstOutputDeviceFormat(int32_t* perBuffer, int32_t* count, int32_t* rate) const {
  for (int slot = 0; slot < kRateSlotCount; ++slot) {
    const RateSlot& offered = rates_[slot];
    if (!offered.format) continue;
    int32_t frameBytes = int32_t(offered.format->bits) * int32_t(offered.format->channels);
    int shift = sound_format::kRateShiftTable[sound_format::RateCodeOfRate(kSlotRates[slot])];
    *rate = kSlotRates[slot];
    *count = offered.bufferCount;
    *perBuffer = frameBytes > 0 ? (offered.bufferBytes / frameBytes) << shift : 0;
    return 1;
  }
  return 0;
}

void PlatformSoundMix::KeepCodecs(const ZI_StreamSoundSetupInfo* setup) {
  // The first codec list that could be copied is kept; later calls leave it as it is.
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
  // Formats cannot change while a slot is in use, since the buffers were sized from it.
  if (currentSlot != -1) return 0;
  // Forgetting the previous slot makes the next InitializeWithDesiredRate apply its choice afresh,
  // because the format behind that slot may be about to change.
  previousSlot = -1;
  player = owner;
  streamConfigured = 0;
  KeepCodecs(setup);
  int slot = format ? SlotOfType(format->type) : -1;
  RateSlot* rate = slot >= 0 && globals ? &rates_[slot] : nullptr;
  // A second call for the same type reuses the slot's memory and overwrites the format in place.
  if (rate && !rate->format) {
    rate->format =
        static_cast<ZI_StreamSoundInfo*>(AllocatorAlloc(globals->MainAllocator(), sizeof(ZI_StreamSoundInfo)));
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

// The result is the host's type number, not a rate in Hz: slot 0 gives 4, which stands for 44,100
// Hz.
uint16_t PlatformSoundMix::GetCurrentSampleRate() const {
  if (currentSlot < 0 || currentSlot >= kRateSlotCount) return kNoSampleRate;
  return kSlotTypes[currentSlot];
}

const ZI_StreamSoundInfo* PlatformSoundMix::RateFormat(int slot) const {
  return slot >= 0 && slot < kRateSlotCount ? rates_[slot].format : nullptr;
}

uint32_t PlatformSoundMix::CheckIfSoundFormatSupported(uint32_t formatByte) const {
  uint32_t code = sound_format::CodecCode(formatByte & 0xFF);
  if (code == 0) return 0;
  for (uint16_t i = 0; i < codecCount; ++i) {
    if (codecs_[i] == code) return code;
  }
  return 0;
}

int PlatformSoundMix::ChooseSlot(int desired) const {
  int lastSeen = -1;
  int lastSameFamily = -1;
  for (int slot = 0; slot < kRateSlotCount; ++slot) {
    if (!rates_[slot].format) continue;
    // The first offered slot at or after the desired one is the closest rate that does not exceed
    // it. With slots 0 and 3 on offer and slot 2 (22,050 Hz) desired, this picks slot 3 (16,000
    // Hz).
    if (slot >= desired) return slot;
    lastSeen = slot;
    if (!sound_format::IsDifferentSampleRateGroup(kSlotRates[slot], kSlotRates[desired])) lastSameFamily = slot;
  }
  // Only higher rates are on offer at this point. The lowest of the same rate group is preferred,
  // then the lowest of any group; -1 means no format was set up.
  return lastSameFamily >= 0 ? lastSameFamily : lastSeen;
}

int PlatformSoundMix::ApplySlot(int slot) {
  // With the states cleared first, Reset finds no header in use and does no channel accounting; it
  // empties the queues and forgets the previous slot.
  for (WaveHeader& header : headers) header.state = 0;
  Reset();
  const RateSlot& chosen = rates_[slot];
  uint32_t word = 0;
  int32_t rate = 0;
  if (!SetSoundFormat(chosen.format, &word, &rate)) return 0;
  outputFormat = word;
  outputRate = rate;
  tables.PreComputeArrays(rate);
  bufferCount = chosen.bufferCount > kMaxBuffers ? kMaxBuffers : chosen.bufferCount;
  int shift = sound_format::Shift(word);
  samplesPerBuffer = (chosen.bufferBytes / sound_format::BytesPerFrame(word)) << shift;
  if (player && rate > 0) {
    // Half the play time of the whole ring, in milliseconds. The shift is undone first to get back
    // to device frames: 2048 frames at 44,100 Hz are 46 ms in whole numbers, and with 4 buffers
    // the interval is 46 * 4 / 2 = 92.
    int64_t interval = int64_t(samplesPerBuffer >> shift) * 1000 / rate * bufferCount / 2;
    player->SetMaximumStreamSoundFrameInterval(int32_t(interval));
  }
  return 1;
}

int PlatformSoundMix::InitializeWithDesiredRate(uint32_t formatByte) {
  // Once a slot is in use, the rate a later sound asks for is not considered.
  if (currentSlot != -1) return 1;
  int slot = ChooseSlot(DesiredSlot(formatByte));
  if (slot < 0) return 0;
  // The slot last used is still set up, so the format, tables and buffer sizes need no second
  // pass. Reset clears previousSlot and so rules this shortcut out.
  if (slot == previousSlot) {
    currentSlot = int16_t(slot);
    return 1;
  }
  if (!ApplySlot(slot)) return 0;
  currentSlot = int16_t(slot);
  return 1;
}

void PlatformSoundMix::QueueInsertOutputBuffer(WaveHeader* header) {
  if (!header || header->index < 0 || header->index >= kRingSize) return;
  headerByIndex[header->index] = header;
  if (pendingCount >= kRingSize) return;
  // The ring stores header indices, and headerByIndex leads back to the header when the buffer is
  // sent.
  pending[(pendingHead + pendingCount) % kRingSize] = header->index;
  ++pendingCount;
}

// Moves buffers from the pending ring to the playing ring in the order they were queued. That
// order matters, because BufferComplete takes the oldest playing entry as the one the host has
// finished.
void PlatformSoundMix::StreamData() {
  while (pendingCount > 0) {
    int32_t index = pending[pendingHead];
    if (player && headerByIndex[index]) player->PlayStreamSoundBuffer(headerByIndex[index]->data);
    playing[(playHead + playCount) % kRingSize] = index;
    ++playCount;
    ++sentTotal;
    --pendingCount;
    pendingHead = (pendingHead + 1) % kRingSize;
  }
}

void PlatformSoundMix::BufferComplete() {
  // A host that completes more buffers than it was given changes nothing.
  if (playCount <= 0) return;
  BufferComplete(playing[playHead]);
  --playCount;
  playHead = (playHead + 1) % kRingSize;
  // With nothing left playing, the device is asked to close; PlayerResumed withdraws the request
  // if buffers are still pending.
  if (playCount == 0) closeRequested = 1;
}

void PlatformSoundMix::BufferComplete(int32_t index) {
  if (index < 0 || index >= kRingSize) return;
  headers[index].state = 0;
  uint32_t now = player ? player->SoundTime() & 0x7FFFFFFFu : 0;
  for (CSoundChannel* channel = channels; channel; channel = channel->next) {
    // What this buffer carried for the channel now counts as played. Setting delivered to 0
    // afterwards keeps the same samples from being added again when the index is reused.
    channel->completed += channel->delivered[index];
    if (channel->delivered[index] != 0) {
      channel->delivered[index] = 0;
      channel->lastComplete = now;
    }
    --channel->inFlight;
    // A channel is done only when its sound has ended and no buffer is in flight any more; until
    // then its last samples may still be playing.
    if (!channel->finished || channel->inFlight > 0) continue;
    if (channel->player && channel->soundObject) channel->player->AddSoundCompletion(channel->soundObject);
    channel->stopped = 1;
  }
}

void PlatformSoundMix::Reset() {
  previousSlot = -1;
  uint32_t now = player ? player->SoundTime() & 0x7FFFFFFFu : 0;
  for (WaveHeader& header : headers) {
    if (header.state == 0) continue;
    for (CSoundChannel* channel = channels; channel; channel = channel->next) {
      // Samples in buffers that are being dropped count as completed, so a channel's completed
      // total does not fall behind what it delivered.
      channel->completed += channel->delivered[header.index];
      channel->delivered[header.index] = 0;
      channel->lastComplete = now;
    }
    header.state = 0;
  }
  pendingHead = pendingCount = 0;
  playHead = playCount = 0;
  sentTotal = 0;
}

int PlatformSoundMix::PlatformOpenDevice() {
  // At least one format must have been accepted by SetupStreamSound before the device can open.
  if (!streamConfigured) return 0;
  pendingHead = pendingCount = playHead = playCount = sentTotal = 0;
  StopActiveDeviceSound();
  if (!player || !player->OpenStreamSoundDevice()) return 0;
  // Not yet marked open: nothing is sent now, the first buffers go out at the next poll.
  PollSound();
  StreamData();
  deviceState = kDeviceOpen;
  return 1;
}

void PlatformSoundMix::PlatformCloseDevice() {
  pendingHead = pendingCount = 0;
  if (deviceState != kDeviceOpen) return;
  deviceState = kDeviceClosed;
  if (player) player->CloseStreamSoundDevice();
}

void PlatformSoundMix::PlayerPaused() {
  if (deviceState != kDeviceOpen) return;
  // The playing ring is kept although the host's device closes, so that PlayerResumed can send
  // those buffers again.
  deviceState = kDevicePaused;
  if (player) player->CloseStreamSoundDevice();
}

void PlatformSoundMix::PlayerResumed() {
  if (deviceState == kDevicePaused && player && player->OpenStreamSoundDevice()) {
    deviceState = kDeviceOpen;
    // The reopened device is given the unfinished buffers again, oldest first. The ring itself
    // stays unchanged, so later completions still match its order.
    for (int32_t i = 0; i < playCount; ++i) {
      WaveHeader* header = headerByIndex[playing[(playHead + i) % kRingSize]];
      if (header) player->PlayStreamSoundBuffer(header->data);
    }
  }
  if (pendingCount > 0) closeRequested = 0;
}
