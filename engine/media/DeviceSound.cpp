// Device sounds: blobs in formats only the host renders (MFi, MIDI, compact MIDI, SMAF, MP3
// files and compound files holding several), recognised, matched to the kinds the host
// offers, played or cached whole by the host while the stream device is closed.
#include "media/PlatformSoundMix.h"

#include "foundation/Allocator.h"
#include "foundation/ByteReader.h"
#include "foundation/EngineMemory.h"
#include "foundation/MP3Header.h"
#include "media/SoundFormat.h"

#include <cstring>

namespace {

// Recognises a device sound by its leading bytes, picks the blob or compound part that fits the
// ids the host offers, and has the host play it. SetupDeviceSound supplies the id list that
// GetSupportedDeviceSound searches, and a lower index wins among compound parts. AddDeviceSound
// starts a sound directly or through the host's cache, depending on the sign of its kind. One
// active sound and channel pair is shared by starting, stopping, pausing and the host's status
// reports, so PlayDeviceSound stops the old pair before it marks a new one.
uint32_t SmafKind(const uint8_t* blob, uint32_t length) {
  // Byte 17 is read below, so at least 18 bytes are needed.
  if (length <= 17 || std::memcmp(blob + 8, "CNTI", 4) != 0) return PlatformSoundMix::kUnrecognised;
  uint8_t content = blob[17];
  int high = content >> 4;
  int low = content & 15;
  // A high nibble of 0 to 2 settles the kind alone; 3 to 5 leave it to the low nibble. 0x39 has
  // low nibble 9 and gives 0x40007, while 0x3B is unrecognised.
  if (high <= 2) return 0x40002;
  if (high > 5) return PlatformSoundMix::kUnrecognised;
  if (low <= 1) return 0x40002;
  if (low <= 3) return 0x40003;
  if (low <= 8) return 0x40005;
  if (low <= 10) return 0x40007;
  return PlatformSoundMix::kUnrecognised;
}

}  // namespace

void PlatformSoundMix::SetupDeviceSound(SoundMixPlayer* owner, const uint32_t* ids, uint16_t count) {
  player = owner;
  deviceSoundConfigured = 1;
  // Without a list the mix still counts as configured and keeps its owner; an earlier list stays
  // as it was.
  if (!ids || count == 0 || !globals) return;
  auto* copy = static_cast<uint32_t*>(AllocatorAlloc(globals->MainAllocator(), size_t(count) * sizeof(uint32_t)));
  if (!copy) return;
  std::memcpy(copy, ids, size_t(count) * sizeof(uint32_t));
  // The old list goes only once the copy exists, so a failed allocation leaves list and count in
  // step.
  AllocatorFree(deviceSoundIds_);
  deviceSoundIds_ = copy;
  deviceSoundIdCount_ = count;
  if (!player) return;
  for (uint16_t i = 0; i < count; ++i) {
    // Bits 16-30 give the kind; bit 31 only marks a sound the host may cache.
    switch (ids[i] & 0x7FFF0000u) {
      case kKindMfi:
        player->SetAudioCapability(0x1, true);
        break;
      case kKindMidi:
        player->SetAudioCapability(0x4, true);
        break;
      case kKindCompactMidi:
        player->SetAudioCapability(0x2, true);
        break;
      case kKindSmaf:
        player->SetAudioCapability(0x8, true);
        break;
      case kKindMp3:
        player->SetAudioCapability(kCapabilityMP3, true);
        break;
      default:
        break;
    }
  }
}

// The four-byte tags are tested first; a blob with none of them counts as MP3 only if its header
// parses.
uint32_t PlatformSoundMix::CheckDeviceSoundFormat(const uint8_t* blob, uint32_t length) {
  if (!blob || length <= 3) return kUnrecognised;
  if (length >= 4 && std::memcmp(blob, "MThd", 4) == 0) return kKindMidi;
  if (length >= 4 && std::memcmp(blob, "melo", 4) == 0) return kKindMfi;
  if (length >= 4 && std::memcmp(blob, "MMMD", 4) == 0) return SmafKind(blob, length);
  if (length >= 4 && std::memcmp(blob, "QVCS", 4) == 0) return kKindCompound;
  uint32_t samples = 0;
  uint32_t rate = 0;
  return GetMP3SoundInfo(blob, length, &samples, &rate) ? kKindMp3 : kUnrecognised;
}

// Walks the parts after the four-byte tag and the count byte, each an id, a size and its data. It
// returns the host's id, caching bit included, or 0 when no part matches, in which case the
// outputs are left untouched. The walk covers the parts to the end, so a corrupt one rejects the
// whole blob even after a match.
uint32_t PlatformSoundMix::FindCompoundSound(SoundMixPlayer* owner, const uint8_t* blob, uint32_t length,
                                             const uint32_t* ids, uint16_t count, const uint8_t** part,
                                             uint32_t* partLength) {
  if (!blob || length < 5) {
    if (owner) owner->SoundAbort(kAbortCorrupt);
    return 0;
  }
  ByteReader in(blob, length);
  in.Skip(4);
  uint32_t parts = in.U8();
  int bestRank = count;
  uint32_t bestId = 0;
  for (uint32_t i = 0; i < parts; ++i) {
    // A part's header and data must both lie inside the blob.
    uint32_t id = in.U32();
    uint32_t size = in.U32();
    const uint8_t* data = in.Bytes(size);
    if (!data) {
      if (owner) owner->SoundAbort(kAbortCorrupt);
      return 0;
    }
    // Only ranks better than the best so far are tried. If the parts match ranks 2, 0 and 1 in
    // that order, the first sets 2, the second 0, and the third is not compared at all.
    for (int rank = 0; rank < bestRank; ++rank) {
      if ((ids[rank] & ~kCacheable) != id) continue;
      bestRank = rank;
      bestId = ids[rank];
      *part = data;
      *partLength = size;
      break;
    }
  }
  return bestId;
}

uint32_t PlatformSoundMix::GetSupportedDeviceSound(SoundMixPlayer* owner, const uint8_t* blob, uint32_t length,
                                                   const uint8_t** part, uint32_t* partLength) {
  uint32_t kind = CheckDeviceSoundFormat(blob, length);
  if (kind == kKindCompound) {
    return FindCompoundSound(owner, blob, length, deviceSoundIds_, deviceSoundIdCount_, part, partLength);
  }
  for (uint16_t i = 0; i < deviceSoundIdCount_; ++i) {
    uint32_t id = deviceSoundIds_[i] & ~kCacheable;
    // Any MFi id fits an MFi blob, but other kinds must match exactly: a 0x40005 blob is not given
    // to a host that offers only 0x40003.
    bool match = kind == kKindMfi ? (id & 0x7FFF0000u) == kKindMfi : id == kind;
    if (!match) continue;
    *part = blob;
    *partLength = length;
    return deviceSoundIds_[i];
  }
  return 0;
}

// Content up to version 4 knows only once or practically endless: 3 loops become 0x7FFFFFFF there,
// but stay 3 in version 5.
uint32_t PlatformSoundMix::DeviceLoops(SoundMixPlayer* owner, const CSoundChannel* channel) const {
  if (owner && owner->SoundContentVersion() <= 4) return channel->loops <= 1 ? 1 : 0x7FFFFFFF;
  return channel->loops < 1 ? 1 : uint32_t(channel->loops);
}

// Marks the channel active and makes it the list, with one reference for each role. It does not
// start the host: callers do that afterwards, so that the StopSound made here ends the old sound
// and not the new one.
void PlatformSoundMix::PlayDeviceSound(SoundMixPlayer* owner, CSoundChannel* channel, ScriptThread* thread) {
  StopActiveDeviceSound();
  SetActiveDeviceSound(channel->sound, channel, thread);
  channel->AddRef();
  channel->mixer = this;
  channel->next = nullptr;
  channels = channel;
  (void)owner;
}

void PlatformSoundMix::AddDeviceSound(SoundMixPlayer* owner, CSoundChannel* channel, ScriptThread* thread) {
  if (!deviceSoundConfigured || DeviceOpen() || !owner || !channel || !channel->sound) return;
  if (channels) RemoveSound(channels);
  CSound* sound = channel->sound;
  uint32_t loops = DeviceLoops(owner, channel);
  // A negative kind takes the cache route; an id with bit 31 set is negative as a signed 32-bit
  // number.
  if (sound->deviceKind < 0) {
    if (sound->cacheStatus > 0 && sound->cacheHandle) {
      PlayDeviceSound(owner, channel, thread);
      owner->PlayCachedSound(sound->cacheHandle, loops);
      return;
    }
    if (sound->cacheStatus != 0) return;
    owner->FreeCachedSounds();
    uint32_t handle = 0;
    int16_t result = owner->CacheSound(sound->data, sound->dataLength, &handle);
    // The result doubles as the status: a negative one keeps later starts from offering the sound
    // again, while 0 lets the next start try once more.
    sound->cacheStatus = result;
    if (result == -2) {
      sound->cacheHandle = 0;
      owner->SoundNotifyError(kErrorDeviceSound);
      return;
    }
    if (result <= 0) return;
    sound->cacheHandle = handle;
    owner->NoteCachedSounds();
    PlayDeviceSound(owner, channel, thread);
    owner->PlayCachedSound(handle, loops);
    return;
  }
  if (sound->deviceKind == 0) return;
  PlayDeviceSound(owner, channel, thread);
  int16_t result = owner->PlaySound(sound->data, sound->dataLength, loops);
  // Anything below 1 is a refusal: a sound the host does not play would never complete.
  if (result < 1) {
    StopActiveDeviceSound();
    RemoveSound(channel);
    owner->SoundNotifyError(kErrorDeviceSound);
  }
}

// The reference taken on the channel is released by StopActiveDeviceSound, so an earlier pair has
// to be stopped before this replaces it.
void PlatformSoundMix::SetActiveDeviceSound(CSound* sound, CSoundChannel* channel, ScriptThread* thread) {
  if (activeDeviceSound) activeDeviceSound->activeDevice = 0;
  if (activeDeviceChannel) activeDeviceChannel->xformThread = nullptr;
  activeDeviceSound = sound;
  activeDeviceChannel = channel;
  if (sound) sound->activeDevice = 1;
  if (channel) {
    channel->AddRef();
    channel->xformThread = thread;
  }
}

void PlatformSoundMix::StopActiveDeviceSound() {
  CSoundChannel* channel = activeDeviceChannel;
  if (channel && channel->player && channel->xformThread) channel->player->DeviceSoundStopped(channel->xformThread);
  if (!activeDeviceSound) return;
  activeDeviceSound->activeDevice = 0;
  // The pair is cleared before the host is told to stop, so a status reported during that call
  // finds no active sound. The local pointer keeps the channel for the steps below.
  activeDeviceSound = nullptr;
  activeDeviceChannel = nullptr;
  SoundMixPlayer* host = channel && channel->player ? channel->player : player;
  if (host) host->StopSound();
  if (!channel) return;
  // The active mark's reference, then the list's.
  if (channel->mixer == this) {
    channel->stopped = 1;
    PurgeList();
  }
  channel->Release();
}

// The pair stays active while paused, which is what lets ResumeActiveDeviceSound find it.
void PlatformSoundMix::PauseActiveDeviceSound() {
  if (activeDeviceSound && player) player->PauseSound();
}

void PlatformSoundMix::ResumeActiveDeviceSound() {
  if (activeDeviceSound && player) player->ResumeSound();
}

// Statuses 0 and 3 report a start to the waiting thread, 1 and 2 a completion to the sound object.
// Status 2 is also an error, raised even when no sound is active.
void PlatformSoundMix::NotifyDeviceSoundStatus(SoundMixPlayer* owner, int status) {
  CSoundChannel* channel = activeDeviceChannel;
  if (activeDeviceSound && channel) {
    if ((status == 0 || status == 3) && channel->xformThread && channel->player) {
      channel->player->DeviceSoundStarted(channel->xformThread);
    }
    if ((status == 1 || status == 2) && channel->soundObject && channel->player) {
      channel->player->AddSoundCompletion(channel->soundObject);
    }
  }
  if (status == 2 && owner) owner->HostNotifyError(kErrorDeviceSound);
}

// Forgets the thread so that a later stop or status does not pass it on; the sound itself plays
// on.
void PlatformSoundMix::RemoveThread(ScriptThread* thread) {
  if (activeDeviceChannel && activeDeviceChannel->xformThread == thread) activeDeviceChannel->xformThread = nullptr;
}
