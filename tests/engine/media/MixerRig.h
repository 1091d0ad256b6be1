// A mixer on a plain heap with a recording host: its decoders hand out 16-bit or 8-bit PCM
// from the sound's data, its stream device keeps a copy of every buffer it is given.
#ifndef VIREO_TESTS_ENGINE_MEDIA_MIXERRIG_H
#define VIREO_TESTS_ENGINE_MEDIA_MIXERRIG_H

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundFormat.h"
#include "public/ZI_Fncs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Gives mixer tests a working environment without a real sound device. MixerRig builds a
// PlatformSoundMix on RigMemory and registers RigHost once for each offered rate type. The host
// then serves the mixer's calls, decoding from memory through RigDecoder and recording buffers,
// plays and errors in public fields that tests read or preset. Nothing is played in real time: a
// test reports buffers as finished through BufferComplete or CompleteAll and moves the clock by
// setting the host's time.
class RigHeap : public Allocator {
 public:
  void* Alloc(size_t size) override {
    auto* block = static_cast<char*>(std::malloc(size + kAllocatorHeaderSize));
    if (!block) return nullptr;
    // The owner is stored in a header in front of the block. The caller gets the address after it,
    // and Free steps back by the same amount.
    reinterpret_cast<AllocatorBlockHeader*>(block)->owner = this;
    return block + kAllocatorHeaderSize;
  }
  void Free(void* block) override {
    if (block) std::free(static_cast<char*>(block) - kAllocatorHeaderSize);
  }
};

// Offers the main heap alone. The other pools are null, so code run on this rig has to do without
// them.
class RigMemory : public EngineMemory {
 public:
  Allocator* MainAllocator() override { return &heap; }
  ChunkAllocator* BucketPool() override { return nullptr; }
  ChunkMalloc* SmallBlocks() override { return nullptr; }
  ChunkAllocationMediator* ChunkMediator() override { return nullptr; }
  ChunkAllocator* RecordPool() override { return nullptr; }
  ChunkAllocator* AuxiliaryPool() override { return nullptr; }
  RigHeap heap;
};

// A PCM decoder: frames of the size it was made for, copied from the data.
struct RigDecoder {
  int frameBytes = 2;
  const uint8_t* data = nullptr;
  uint32_t frames = 0;
  uint32_t position = 0;
};

class RigHost : public SoundMixPlayer {
 public:
  void SetAudioCapability(uint32_t bit, bool on) override {
    capabilities = on ? capabilities | bit : capabilities & ~bit;
  }
  void* CreateSoundDecompressor(ZI_StreamSoundInfo* info, uint32_t codec) override {
    created.push_back(codec);
    decoders.push_back(std::make_unique<RigDecoder>());
    // bits holds bytes per sample here: the rig passes 2 for 16-bit sound, so stereo gives 2 * 2 =
    // 4 bytes a frame.
    decoders.back()->frameBytes = int(info->bits) * int(info->channels);
    // The decoder has its own allocation, so this pointer stays good when the vector grows.
    return decoders.back().get();
  }
  void SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) override {
    auto* decoder = static_cast<RigDecoder*>(decompressor);
    decoder->data = static_cast<const uint8_t*>(info->data);
    // A partial frame at the end is dropped: 10 bytes in 4-byte frames make 2. setup may also
    // place the position past the end, which DecompressSound allows for.
    decoder->frames = info->length / uint32_t(decoder->frameBytes);
    decoder->position = info->skipSamples;
  }
  int32_t DecompressSound(void* decompressor, void* destination, uint32_t samples) override {
    auto* decoder = static_cast<RigDecoder*>(decompressor);
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // count for a position past the end.
    uint32_t left = decoder->position < decoder->frames ? decoder->frames - decoder->position : 0;
    uint32_t count = samples < left ? samples : left;
    // A null destination skips samples: nothing is copied, but the position moves on all the same.
    if (destination) {
      std::memcpy(destination, decoder->data + size_t(decoder->position) * size_t(decoder->frameBytes),
                  size_t(count) * size_t(decoder->frameBytes));
    }
    decoder->position += count;
    // Returns frames, not bytes. The count falls short at the end of the data and is 0 from then
    // on.
    return int32_t(count);
  }
  uint16_t OpenStreamSoundDevice() override {
    ++opens;
    return openResult;
  }
  void CloseStreamSoundDevice() override { ++closes; }
  void PlayStreamSoundBuffer(void* buffer) override {
    auto* bytes = static_cast<const uint8_t*>(buffer);
    // Copies the contents, so a recorded buffer stays as it was when the mixer fills the same
    // memory again. The length comes from bufferBytes, which has to be set beforehand.
    played.emplace_back(bytes, bytes + bufferBytes);
  }
  int16_t CacheSound(const void* data, uint32_t length, uint32_t* handle) override {
    (void)data, (void)length;
    *handle = 77;
    return cacheResult;
  }
  void PlayCachedSound(uint32_t handle, uint32_t loops) override { devicePlays.push_back({handle, loops}); }
  int16_t PlaySound(const void* data, uint32_t length, uint32_t loops) override {
    (void)data, (void)length;
    // Recorded with handle 0, which sets it apart from a cached play under the handle CacheSound
    // gives out.
    devicePlays.push_back({0, loops});
    return playResult;
  }
  void StopSound() override { ++stops; }
  uint32_t SoundTime() override { return now; }
  int SoundContentVersion() const override { return version; }
  void SoundNotifyError(int code) override { errors.push_back(code); }
  void HostNotifyError(int16_t code) override { hostErrors.push_back(code); }
  void SoundAbort(int code) override { aborts.push_back(code); }

  uint32_t capabilities = 0;
  std::vector<uint32_t> created;
  std::vector<std::unique_ptr<RigDecoder>> decoders;
  uint16_t openResult = 1;
  int opens = 0;
  int closes = 0;
  int stops = 0;
  size_t bufferBytes = 0;
  std::vector<std::vector<uint8_t>> played;
  int16_t cacheResult = 1;
  int16_t playResult = 1;
  struct DevicePlay {
    uint32_t handle;
    uint32_t loops;
  };
  std::vector<DevicePlay> devicePlays;
  // Stands still until a test changes it, which makes time-based results repeatable.
  uint32_t now = 1000;
  int version = 8;
  std::vector<int> errors;
  std::vector<int16_t> hostErrors;
  std::vector<int> aborts;
};

// A mixer whose host offers the given rate types (16-bit mono unless said otherwise) and
// the native-order and little-endian PCM decoders.
struct MixerRig {
  explicit MixerRig(std::initializer_list<uint16_t> types, uint16_t bits = 2, uint16_t channelCount = 1,
                    uint16_t bufferBytes = 64, uint16_t buffers = 4) {
    mixer = AllocatorNew<PlatformSoundMix>(memory.MainAllocator());
    mixer->Construct(&memory);
    // An empty list registers nothing and leaves a mixer with no rate to choose.
    for (uint16_t type : types) {
      ZI_StreamSoundInfo info = {type, bits, channelCount};
      ZI_StreamSoundSetupInfo setup = {bufferBytes, buffers, 2, codecs};
      mixer->SetupStreamSound(&host, &info, &setup);
    }
    host.bufferBytes = bufferBytes;
  }
  // The mixer lets go of its channels first, then the rig drops its own references, and the mixer
  // is deleted last. The memory and host members outlive this body, so they can still be used
  // here.
  ~MixerRig() {
    mixer->RemoveAll();
    for (CSoundChannel* channel : made) channel->Release();
    AllocatorDelete(mixer);
  }
  // An event sound channel the rig keeps one reference to.
  CSoundChannel* Channel(CSound* sound) {
    CSoundChannel* channel = AllocatorNew<CSoundChannel>(memory.MainAllocator(), &host);
    // This reference keeps the channel alive for the test even after the mixer has dropped it.
    channel->AddRef();
    channel->sound = sound;
    made.push_back(channel);
    return channel;
  }
  // Sends every buffer the host holds back as played.
  void CompleteAll() {
    while (mixer->playCount > 0) mixer->BufferComplete();
  }
  // Joins the recorded buffers in playing order and reads them as native-order 16-bit samples, so
  // it suits 16-bit rigs. An odd last byte is ignored.
  std::vector<int16_t> PlayedSamples() const {
    std::vector<int16_t> samples;
    for (const auto& buffer : host.played) {
      for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        int16_t value;
        std::memcpy(&value, buffer.data() + i, 2);
        samples.push_back(value);
      }
    }
    return samples;
  }

  // A member rather than a local, so the pointer handed over in the setup stays valid as long as
  // the rig.
  uint32_t codecs[2] = {sound_format::kCodecNative, sound_format::kCodecLittleEndian};
  RigMemory memory;
  RigHost host;
  PlatformSoundMix* mixer = nullptr;
  std::vector<CSoundChannel*> made;
};

#endif
