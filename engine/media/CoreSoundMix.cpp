// The mixer's channel list: starting a channel (choosing its decoded format and host
// decoder), stopping and purging channels, pauses, and opening and closing the output.
#include "media/CoreSoundMix.h"

#include "foundation/Allocator.h"
#include "foundation/EngineMemory.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundFormat.h"
#include "media/SoundMixPlayer.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

// The decoded rate type (1..7) and native rate of a sound, by its rate code and the family
// of the output rate.
struct DecodedRate {
  uint16_t type;
  int32_t native;
};

// The rate type and native rate the rate code gives, by the family of the output rate.
DecodedRate TableDecodedRate(uint32_t format, bool eightKOutput) {
  static constexpr DecodedRate kElevenK[4] = {{1, 5512}, {2, 11025}, {3, 22050}, {4, 44100}};
  static constexpr DecodedRate kEightK[4] = {{5, 5512}, {5, 11025}, {6, 22050}, {7, 44100}};
  static constexpr DecodedRate kMp3ElevenK[4] = {{2, 8000}, {2, 16000}, {3, 32000}, {4, 32000}};
  static constexpr DecodedRate kMp3EightK[4] = {{5, 8000}, {6, 16000}, {7, 32000}, {7, 32000}};
  int code = sound_format::RateCode(format);
  if (sound_format::Coding(format) == sound_format::kCodingMp3At8k)
    return eightKOutput ? kMp3EightK[code] : kMp3ElevenK[code];
  return eightKOutput ? kEightK[code] : kElevenK[code];
}

bool DecodesMp3(const CSound& sound) {
  const int coding = sound_format::Coding(sound.format);
  return coding == sound_format::kCodingMp3 || coding == sound_format::kCodingMp3At8k;
}

// The host's MP3 decoders hand out their frames converted to the rate they are made for, so
// the table's pairs (a type of the output's family with a native rate of the code's) would
// have such a sound converted twice. An MP3 sound is decoded at the type of its own rate (the
// nearest type for 12,000, 24,000 and 48,000 Hz, which have none), and its samples are counted
// at that rate: the mixer converts them to the output as it converts any other sound. Its own
// rate is that of its frames when known, else the table's native rate for its code.
DecodedRate Mp3DecodedRate(const CSound& sound, bool eightKOutput) {
  static constexpr DecodedRate kTypes[7] = {{1, 5512}, {2, 11025}, {3, 22050}, {4, 44100},
                                            {5, 8000}, {6, 16000}, {7, 32000}};
  const int32_t rate = sound.mp3Rate > 0 ? sound.mp3Rate : TableDecodedRate(sound.format, eightKOutput).native;
  auto distance = [rate](const DecodedRate& type) {
    return type.native > rate ? type.native - rate : rate - type.native;
  };
  DecodedRate best = kTypes[3];
  for (const DecodedRate& type : kTypes) {
    if (distance(type) < distance(best)) best = type;
  }
  return best;
}

DecodedRate ChooseDecodedRate(const CSound& sound, bool eightKOutput) {
  return DecodesMp3(sound) ? Mp3DecodedRate(sound, eightKOutput) : TableDecodedRate(sound.format, eightKOutput);
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

CoreSoundMix::~CoreSoundMix() = default;

PlatformSoundMix* CoreSoundMix::Platform() { return static_cast<PlatformSoundMix*>(this); }

Allocator* CoreSoundMix::Heap() const { return globals ? globals->MainAllocator() : nullptr; }

void CoreSoundMix::Construct(EngineMemory* owner) {
  globals = owner;
  channels = nullptr;
  outputFormat = 0;
  bufferCount = 4;
  Platform()->PlatformConstruct();
  samplesPerBuffer = (kDefaultBufferBytes / sound_format::BytesPerFrame(outputFormat))
                     << sound_format::Shift(outputFormat);
}

void CoreSoundMix::Destruct() { FreeBuffers(); }

int CoreSoundMix::SetSoundFormat(const ZI_StreamSoundInfo* info, uint32_t* word, int32_t* rate) {
  static constexpr int32_t kRates[8] = {0, 5512, 11025, 22050, 44100, 8000, 16000, 32000};
  static constexpr uint32_t kCodes[8] = {0, 0, 4, 8, 12, 0, 4, 8};
  if (!info || info->type < 1 || info->type > 7 || info->bits < 1 || info->bits > 2 || info->channels < 1 ||
      info->channels > 2) {
    return 0;
  }
  *word = kCodes[info->type] | (info->bits == 2 ? sound_format::kSixteenBit : 0) |
          (info->channels == 2 ? sound_format::kStereo : 0);
  *rate = kRates[info->type];
  return 1;
}

int32_t CoreSoundMix::PlayingCount() {
  int32_t count = 0;
  LockAudioCallback();
  for (CSoundChannel* c = channels; c; c = c->next) count += c->stopped ? 0 : 1;
  UnlockAudioCallback();
  return count;
}

void CoreSoundMix::SetUpDecoder(CSoundChannel* channel, uint32_t skip) {
  CSound* sound = channel->sound;
  ZI_StreamSoundDecompressorInfo info = {sound->data, sound->dataLength, sound->seekSamples, 1};
  channel->player->SetupSoundDecompressor(channel->decompressor, &info);
  channel->blockData = sound->data;
  if (skip > 0) channel->player->DecompressSound(channel->decompressor, nullptr, skip);
  if (channel->xformThread) channel->player->SoundBlockConsumed(channel->xformThread, sound->data);
}

int CoreSoundMix::StartEventChannel(CSoundChannel* channel) {
  CSound* sound = channel->sound;
  if (channel->flags & CSoundChannel::kStopSound) {
    FreeSound(sound);
    return 0;
  }
  if ((channel->flags & CSoundChannel::kNoMultiple) && SoundPlaying(sound)) return 0;
  int shift = sound_format::Shift(sound->format);
  channel->position = channel->inPoint >> shift;
  int64_t out = int64_t(channel->outPoint) >> shift;
  int64_t count = sound->sampleCount;
  int64_t end = out < count ? out : count;
  channel->end = int32_t(end > 0x7FFFFFFF ? 0x7FFFFFFF : end);
  channel->envelopePos = 0;
  if (channel->position >= channel->end) return 0;
  SetUpDecoder(channel, uint32_t(channel->position));
  return 1;
}

int CoreSoundMix::AddSound(CSoundChannel* channel, ScriptThread* thread) {
  if (!channel || !channel->sound || !channel->player) return 0;
  PlatformSoundMix* platform = Platform();
  ResumeDeviceSound(channel->player);
  CSound* sound = channel->sound;
  if (sound->format == sound_format::kDeviceSoundWord) {
    platform->AddDeviceSound(channel->player, channel, thread);
    return 0;
  }
  if (channels && channels->sound && channels->sound->format == sound_format::kDeviceSoundWord) RemoveSound(channels);
  channel->xformThread = thread;
  PurgeList();
  if (!platform->streamConfigured || !platform->CheckIfSoundFormatSupported(sound->format) ||
      !platform->InitializeWithDesiredRate(sound->format)) {
    return 0;
  }
  int32_t playing = PlayingCount();
  DecodedRate decoded = ChooseDecodedRate(*sound, sound_format::IsEightKFamily(outputRate));
  sound->nativeRate = decoded.native;
  ZI_StreamSoundInfo info = {decoded.type, uint16_t(sound_format::IsSixteenBit(sound->format) ? 2 : 1),
                             uint16_t(sound_format::IsStereo(sound->format) ? 2 : 1)};
  uint32_t word = 0;
  int32_t rate = 0;
  if (!SetSoundFormat(&info, &word, &rate)) return 0;
  sound->decodedFormat = uint8_t((sound->format & 0xF0) | word);
  if (sound_format::IsEightKFamily(outputRate)) {
    // The table's decoded shift for the code, also for an MP3 sound decoded at another type.
    uint32_t tableWord = 0;
    int32_t tableRate = 0;
    ZI_StreamSoundInfo tableInfo = {TableDecodedRate(sound->format, true).type, info.bits, info.channels};
    int shift = SetSoundFormat(&tableInfo, &tableWord, &tableRate) ? sound_format::Shift(tableWord)
                                                                   : sound_format::Shift(sound->decodedFormat);
    int32_t count =
        channel->envelope.count < SoundEnvelope::kMaxPoints ? channel->envelope.count : SoundEnvelope::kMaxPoints;
    for (int32_t i = 0; i < count; ++i) {
      uint64_t converted = (uint64_t(channel->envelope.points[i].position) * uint64_t(outputRate / 1000) / 44) << shift;
      channel->envelope.points[i].position = converted > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(converted);
    }
  }
  if (!channel->decompressor) {
    channel->decompressor = channel->player->CreateSoundDecompressor(&info, sound_format::CodecCode(sound->format));
    if (!channel->decompressor) return 0;
  }
  if (playing >= kMaxPlaying) {
    if (!channel->IsStreaming() && (channel->flags & CSoundChannel::kStopSound)) FreeSound(sound);
    return 0;
  }
  if (channel->IsStreaming()) {
    std::memset(channel->delivered, 0, sizeof(channel->delivered));
    SetUpDecoder(channel, 0);
    channel->lastComplete = channel->player->SoundTime() & 0x7FFFFFFFu;
  } else if (!StartEventChannel(channel)) {
    return 0;
  }
  channel->previous.valid = 0;
  LockAudioCallback();
  channel->AddRef();
  channel->mixer = this;
  channel->next = nullptr;
  CSoundChannel** tail = &channels;
  while (*tail) tail = &(*tail)->next;
  *tail = channel;
  scratchBytes = samplesPerBuffer * 4;
  UnlockAudioCallback();
  if (!platform->DeviceOpen()) OpenDevice();
  if (!platform->DeviceOpen()) {
    RemoveAll();
    return 0;
  }
  return 1;
}

void CoreSoundMix::PurgeList() {
  LockAudioCallback();
  bool ranOut = false;
  CSoundChannel** link = &channels;
  while (*link) {
    CSoundChannel* channel = *link;
    if (!channel->stopped) {
      link = &channel->next;
      continue;
    }
    *link = channel->next;
    if (channel->ranOut) ranOut = true;
    channel->ranOut = 0;
    channel->inFlight = 0;
    channel->finished = 0;
    channel->stopped = 0;
    channel->next = nullptr;
    channel->mixer = nullptr;
    channel->Release();
  }
  UnlockAudioCallback();
  if (channels) return;
  // A sound that came to its own end still sounds in the buffers the host holds (a stream's last
  // frames, as its timeline moves on): closing now would drop them unplayed. The device closes
  // once the host has played them and a poll finds nothing more to mix, and keeps its rate until
  // then, since the host still reads buffers of that format.
  if ((ranOut || playingOut) && Platform()->deviceState == PlatformSoundMix::kDeviceOpen &&
      Platform()->HoldsBuffers()) {
    playingOut = 1;
    return;
  }
  if (Platform()->deviceState != PlatformSoundMix::kDeviceClosed) CloseDevice(false);
  devicePaused = 0;
  Platform()->SetNoCurrentRate();
}

void CoreSoundMix::RemoveSound(CSoundChannel* channel) {
  if (!channel) return;
  channel->stopped = 1;
  PurgeList();
}

void CoreSoundMix::RemoveTagged(const void* tag, const char* name) {
  for (CSoundChannel* c = channels; c; c = c->next) {
    if (c->tag != tag) continue;
    if (name && !(c->exportName && EqualIgnoringCase(c->exportName, name))) continue;
    c->stopped = 1;
  }
  PurgeList();
}

void CoreSoundMix::RemoveAll() {
  Platform()->StopActiveDeviceSound();
  for (CSoundChannel* c = channels; c; c = c->next) c->stopped = 1;
  PurgeList();
}

void CoreSoundMix::FreeSound(CSound* sound) {
  // The device plays on its own copy, but the mark of its active sound must not outlive the
  // sound (a loaded movie unloaded while its whole MP3 plays): the device sound stops with it.
  if (sound && sound == Platform()->activeDeviceSound) Platform()->StopActiveDeviceSound();
  for (CSoundChannel* c = channels; c; c = c->next) {
    if (c->sound == sound) c->stopped = 1;
  }
  if (sound && sound->ownsData && sound->data && Platform()->player) Platform()->player->ReleaseSoundData(sound->data);
  PurgeList();
}

int CoreSoundMix::SoundPlaying(const CSound* sound) const {
  for (const CSoundChannel* c = channels; c; c = c->next) {
    if (c->sound == sound && !c->stopped) return 1;
  }
  return 0;
}

int CoreSoundMix::IsSoundPlaying() const {
  for (const CSoundChannel* c = channels; c; c = c->next) {
    if (c->IsPlaying()) return 1;
  }
  return 0;
}

void CoreSoundMix::ClearXform(ScriptThread* thread, ScriptThread* fallback) {
  if (!thread) return;
  if (fallback == thread) fallback = nullptr;
  bool stopped = false;
  for (CSoundChannel* c = channels; c; c = c->next) {
    if (c->xformThread == thread) c->xformThread = fallback;
    // A channel started under the timeline stays one of its movie's sounds: it is stopped
    // with that movie's (or a suspension's) stop, never by a later timeline that happens to
    // take the same address.
    if (c->tag == thread) c->tag = fallback;
    // The stream's pull would read the timeline's tags.
    if (c->streamThread == thread) {
      c->streamThread = nullptr;
      c->stopped = 1;
      stopped = true;
    }
  }
  Platform()->RemoveThread(thread);
  if (stopped) PurgeList();
}

int CoreSoundMix::PauseSound(CSoundChannel* channel) {
  if (!channel || !channels || channels->next || devicePaused) return 0;
  if (channel->player) channel->player->PauseSound();
  devicePaused = 1;
  return 1;
}

void CoreSoundMix::ResumeDeviceSound(SoundMixPlayer* player) {
  bool wasPaused = devicePaused != 0;
  devicePaused = 0;
  if (playerPaused) PlayerResume(player);
  if (wasPaused && player) player->ResumeSound();
}

void CoreSoundMix::PlayerPause(SoundMixPlayer* player) {
  (void)player;
  playerPaused = 1;
  Platform()->PlayerPaused();
  Platform()->PauseActiveDeviceSound();
}

void CoreSoundMix::PlayerResume(SoundMixPlayer* player) {
  if (devicePaused || !playerPaused) return;
  playerPaused = 0;
  PlatformSoundMix* platform = Platform();
  platform->ResumeActiveDeviceSound();
  if (platform->DeviceOpen()) return;
  for (CSoundChannel* c = channels; c; c = c->next) {
    if (c->player == player && !c->stopped && c->sound && c->sound != platform->activeDeviceSound) {
      platform->PlayerResumed();
      PollSound();
      return;
    }
  }
}

void CoreSoundMix::PlayerStop() {
  Platform()->StopActiveDeviceSound();
  CloseDevice(true);
  // A closed device leaves the channels listed; stopping the player removes them too.
  RemoveAll();
}

void CoreSoundMix::AllocBuffers() {
  int32_t newFrames = samplesPerBuffer >> sound_format::Shift(outputFormat);
  if (buffers[0] && newFrames == frames) return;
  FreeBuffers();
  frames = newFrames;
  bufferBytes = frames * sound_format::BytesPerFrame(outputFormat);
  for (int32_t i = 0; i < bufferCount && i < kMaxBuffers; ++i) {
    buffers[i] = static_cast<uint8_t*>(AllocatorAlloc(Heap(), size_t(bufferBytes > 0 ? bufferBytes : 1)));
    if (!buffers[i]) {
      FreeBuffers();
      return;
    }
    std::memset(buffers[i], 0, size_t(bufferBytes));
    headers[i] = {0, buffers[i], bufferBytes, i};
  }
}

void CoreSoundMix::FreeBuffers() {
  for (int32_t i = 0; i < kMaxBuffers; ++i) {
    headers[i] = {0, nullptr, 0, 0};
    AllocatorFree(buffers[i]);
    buffers[i] = nullptr;
  }
  for (uint8_t*& block : scratch) {
    AllocatorFree(block);
    block = nullptr;
  }
}

void CoreSoundMix::OpenDevice() {
  closeRequested = 0;
  if (Platform()->DeviceOpen()) return;
  AllocBuffers();
  if (!buffers[0] || !buffers[1]) {
    CloseDevice(false);
    return;
  }
  Platform()->PlatformOpenDevice();
}

void CoreSoundMix::CloseDevice(bool removeChannels) {
  playingOut = 0;
  if (Platform()->deviceState == PlatformSoundMix::kDeviceClosed) return;
  closeRequested = 0;
  Platform()->PlatformCloseDevice();
  for (WaveHeader& header : headers) header.state = 0;
  if (removeChannels) RemoveAll();
}
