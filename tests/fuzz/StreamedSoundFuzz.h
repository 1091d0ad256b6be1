// What the streamed-sound fuzz target does with one input: the bytes (all but the last two)
// are a file that a movie's Sound streams with loadSound(url, true) through the host's URL
// streams, a few pieces a tick, the last byte choosing the piece size and whether the host
// refuses seeks. Between ticks the Sound is started at seconds taken from the file's own bytes
// (the byte before the last chooses how often), so the stream processor seeks within its queue,
// ahead of the download and by restarting the download while chunks are converted, played and
// released. The host's decoder reads every byte of each block it is handed (a block the engine
// already freed is a sanitizer report) and plays silence. Shared by the libFuzzer target and
// the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_STREAMEDSOUNDFUZZ_H
#define VIREO_TESTS_FUZZ_STREAMEDSOUNDFUZZ_H

#include "asm/ActionAsm.h"
#include "core/CorePlayer.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/LentPlayerBlock.h"
#include "support/UrlStreamServer.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace streamedsoundfuzz {

constexpr size_t kMaxInput = size_t(64) << 10;
constexpr uint32_t kBlockSize = 768u << 10;
constexpr const char* kFileUrl = "http://fuzz.example/sound.mp3";
constexpr uint16_t kBufferBytes = 1024;
constexpr int kTicks = 500;

// The host's sound side: a decoder that reads its block and gives a frame of silence, and a
// device that completes each buffer on the next tick.
struct Device {
  const uint8_t* block = nullptr;
  uint32_t blockLength = 0;
  uint32_t left = 0;
  uint32_t checksum = 0;
  int pending = 0;
  int decoders = 0;
};
inline Device*& CurrentDevice() {
  static Device* device = nullptr;
  return device;
}

inline void* CreateDecompressor(PX_Object*, ZI_StreamSoundInfo*, uint32_t) {
  ++CurrentDevice()->decoders;
  return CurrentDevice();
}
inline void SetupDecompressor(PX_Object*, void* decoder, ZI_StreamSoundDecompressorInfo* info) {
  auto* device = static_cast<Device*>(decoder);
  device->block = static_cast<const uint8_t*>(info->data);
  device->blockLength = info->length;
  device->left = 576;
}
inline int32_t Decompress(PX_Object*, void* decoder, void* destination, uint32_t samples) {
  auto* device = static_cast<Device*>(decoder);
  // The host reads the block while it decodes: every byte of it must still be the engine's.
  for (uint32_t i = 0; device->block && i < device->blockLength; ++i) device->checksum += device->block[i];
  const uint32_t n = samples < device->left ? samples : device->left;
  device->left -= n;
  if (destination) std::memset(destination, 0, size_t(n) * 2);
  return int32_t(n);
}
inline void DestroyDecompressor(PX_Object*, void*) { --CurrentDevice()->decoders; }
inline uint16_t OpenDevice(PX_Object*) { return 1; }
inline uint16_t CloseDevice(PX_Object*) { return 1; }
inline int32_t PlayBuffer(PX_Object*, void*) {
  ++CurrentDevice()->pending;
  return 0;
}

// Frame 1 starts the load; frame 2, played in a loop, calls s.start(go) whenever go is set.
inline const std::vector<uint8_t>& StreamingMovie() {
  static const std::vector<uint8_t> movie = [] {
    const std::string setup =
        "push \"s\", 0, \"Sound\"\nnewObject\nsetVariable\n"
        "push true, \"" +
        std::string(kFileUrl) + "\", 2, \"s\"\ngetVariable\npush \"loadSound\"\ncallMethod\npop\nend";
    const std::string check =
        "push \"go\"\ngetVariable\nnot\nif skip\n"
        "push \"go\"\ngetVariable\npush 1, \"s\"\ngetVariable\npush \"start\"\ncallMethod\npop\n"
        "push \"go\", 0\nsetVariable\nskip:\nend";
    actionasm::AssembleResult first = actionasm::Assemble(setup);
    actionasm::AssembleResult second = actionasm::Assemble(check);
    actionasm::AssembleResult loop = actionasm::Assemble("gotoFrame 1\nplay\nend");
    if (!first.ok || !second.ok || !loop.ok) std::abort();
    swf::SwfMovie writer(8, swf::Rect{0, 0, 400, 400}, 0x1800);
    writer.Add(swf::DoAction(first.bytes)).Add(swf::ShowFrame());
    writer.Add(swf::DoAction(second.bytes)).Add(swf::ShowFrame());
    writer.Add(swf::DoAction(loop.bytes)).Add(swf::ShowFrame());
    return writer.Write();
  }();
  return movie;
}

// The number of starts the movie ran (for the replay test).
inline int FuzzStreamedSound(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const uint8_t control = data[size - 1];
  const uint8_t every = data[size - 2];
  const size_t piece = 1 + size_t(control & 0x3F) * 97;
  const bool refuseSeeks = (control & 0x40) != 0;
  const int startEvery = 25 + (every & 0x3F) * 3;
  const std::string file(reinterpret_cast<const char*>(data), size - 2);

  Device device;
  CurrentDevice() = &device;
  FakeHost host;
  host.SetTime(10000);
  SI_Fncs table = *host.Table();
  SI_SoundControlFncs sound = {};
  sound.CreateSoundDecompressor = CreateDecompressor;
  sound.SetupSoundDecompressor = SetupDecompressor;
  sound.DecompressSound = Decompress;
  sound.DestroySoundDecompressor = DestroyDecompressor;
  sound.OpenStreamSoundDevice = OpenDevice;
  sound.CloseStreamSoundDevice = CloseDevice;
  sound.PlayStreamSoundBuffer = PlayBuffer;
  table.groups[SI_Group_SoundControl] = &sound;
  void* block = LentPlayerBlock(kBlockSize);
  if (!block) return 0;
  PX_Object* handle = ZI_CreatePlayer(block, kBlockSize, host.HostObject(), &table, ZI_CreateExtendedInterface);
  if (!handle) return 0;
  handle->globals->SetClockForTesting(FakeHostTime);
  std::vector<uint32_t> pixels(size_t(20) * 20, 0);
  ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), 20, 20, 80);
  static const uint32_t kCodecs[5] = {0x1030000, 0x1030001, 0x1020000, 0x1010001, 0x1040000};
  ZI_StreamSoundInfo format = {3, 2, 1};
  ZI_StreamSoundSetupInfo setup = {kBufferBytes, 4, 5, kCodecs};
  ZI_SetupStreamSound(handle, &format, &setup);
  int starts = 0;
  {
    UrlStreamServer server(&host);
    server.chunkSize = piece;
    if (refuseSeeks) server.refuseSeeks = "refuse";
    server.Put(kFileUrl, file);
    std::vector<uint8_t> movie = StreamingMovie();
    ZI_SetSWFDataBuffer(handle, "http://fuzz.example/movie.swf", movie.data(), uint32_t(movie.size()), 0, 0, 3);
    size_t cursor = 0;
    for (int tick = 0; tick < kTicks && ZI_GetPlayerStatus(handle) != ZI_PlayerHalted; ++tick) {
      server.Step(handle->player);
      if (tick % startEvery == startEvery - 1 && !file.empty()) {
        // A second from the file's bytes: within, ahead of and behind what has arrived.
        const uint8_t byte = uint8_t(file[cursor++ % file.size()]);
        const std::string seconds = std::to_string(byte % 24) + (byte & 0x80 ? ".5" : "");
        ZI_SetVariable(handle, nullptr, "go", seconds.c_str(), 0);
        ++starts;
      }
      while (device.pending > 0) {
        --device.pending;
        ZI_StreamSoundBufferComplete(handle);
      }
      host.Advance(20);
      ZI_DoPlay(handle, 0);
    }
  }
  ZI_DestroyPlayer(handle);
  CurrentDevice() = nullptr;
  return starts;
}

}  // namespace streamedsoundfuzz

#endif
