// The sound tags of a timeline: DefineSound's device sounds, StartSound, and the stream
// sound a timeline carries in SoundStreamHead and SoundStreamBlock tags, which the mixer
// pulls block by block through the timeline's own stream read position.
#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/stream/SoundStreamProcessor.h"
#include "public/SI_Fncs.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "foundation/MP3Header.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundFormat.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObjectHandle.h"

namespace {

constexpr int kErrorUnsupportedSound = 7;

bool IsMp3(uint8_t format) {
  int coding = sound_format::Coding(format);
  return coding == sound_format::kCodingMp3 || coding == sound_format::kCodingMp3At8k;
}

int32_t Saturate(uint64_t value) { return value > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(value); }

PlatformSoundMix* MixerOf(CorePlayer* player) {
  return player && player->Globals() ? player->Globals()->soundMix : nullptr;
}

int ScriptStreamProc(CSoundChannel* channel, int argument) {
  (void)argument;
  ScriptThread* thread = channel->streamThread;
  if (!thread) return 0;
  // A streamed MP3 file plays from its processor's queue of converted chunks.
  if (thread->movie && thread->movie->streamProcessor && thread->movie == thread) {
    return thread->movie->streamProcessor->DoStreamedSoundFrame();
  }
  return thread->DoSoundFrame();
}

}  // namespace

void ScriptPlayer::DefineDeviceSound(CSound* sound, const uint8_t* blob, uint32_t length) {
  CorePlayer* player = Player();
  PlatformSoundMix* mixer = MixerOf(player);
  SoundMixPlayer* host = player ? player->SoundHost() : nullptr;
  const uint8_t* part = nullptr;
  uint32_t partLength = 0;
  uint32_t kind = mixer && host && mixer->deviceSoundConfigured
                      ? mixer->GetSupportedDeviceSound(host, blob, length, &part, &partLength)
                      : 0;
  if (kind == 0) {
    sound->format = sound->decodedFormat = sound_format::kDeviceSoundWord;
    sound->deviceKind = 0;
    sound->sampleCount = 0;
    sound->data = nullptr;
    sound->dataLength = 0;
    if (player) player->NotifyError(kErrorUnsupportedSound);
    return;
  }
  sound->deviceKind = int32_t(kind);
  sound->seekSamples = 0;
  sound->data = part;
  sound->dataLength = partLength;
  if (sound->deviceKind >= 0) return;
  uint32_t handle = 0;
  int16_t result = host->CacheSound(part, partLength, &handle);
  sound->cacheStatus = result;
  if (result > 0) {
    sound->cacheHandle = handle;
    host->NoteCachedSounds();
  } else if (result == -2) {
    sound->cacheHandle = 0;
    player->NotifyError(kErrorUnsupportedSound);
  }
}

void ScriptThread::StartSound(SParser& tagParser, double offset, void* soundObject, int32_t id, int32_t loops) {
  CorePlayer* player = GetPlayer();
  PlatformSoundMix* mixer = MixerOf(player);
  SoundMixPlayer* host = player ? player->SoundHost() : nullptr;
  if (!mixer || !host || !movie) return;
  bool fromTag = id < 0;
  if (fromTag) id = tagParser.GetWord();
  SCharacter* character = movie->FindCharacter(uint16_t(id));
  if (!character || character->kind != kCharacterSound || !character->u.sound.sound) return;
  CSoundChannel* channel = AllocatorNew<CSoundChannel>(player->MainAllocator(), host);
  if (!channel) return;
  channel->AddRef();
  channel->sound = character->u.sound.sound;
  channel->tag = this;
  channel->character = character;
  // A Sound object stops its sounds by this name.
  channel->exportName = character->exportName;
  // A Sound object's handle: the channel holds a reference until it lets go of it.
  if (soundObject) static_cast<ScriptObjectHandle*>(soundObject)->AddRef();
  channel->soundObject = soundObject;
  if (fromTag) {
    SoundChannelInfo info;
    tagParser.GetSoundInfo(&info);
    channel->flags = info.syncFlags;
    channel->inPoint = Saturate(info.inPoint);
    if (info.outPoint) channel->outPoint = Saturate(info.outPoint);
    channel->loops = info.loopCount;
    channel->envelope.count = info.envelopeCount;
    for (int i = 0; i < info.envelopeCount && i < SoundEnvelope::kMaxPoints; ++i)
      channel->envelope.points[i] = info.envelope[i];
  } else {
    if (offset > 0) channel->inPoint = offset * 44100.0 >= 2147483647.0 ? 0x7FFFFFFF : int32_t(offset * 44100.0);
    if (loops > 0) channel->loops = loops;
  }
  mixer->AddSound(channel, this);
  channel->Release();
}

void ScriptThread::LeaveMixer(CorePlayer* player) {
  PlatformSoundMix* mixer = MixerOf(player);
  if (!mixer) return;
  // An event sound outlives the clip that started it: it goes on under its movie's root
  // timeline, or under none when the root itself goes.
  mixer->ClearXform(this, IsRootTimeline() ? nullptr : movie);
}

void ScriptThread::SoundStreamHead() {
  stream.playbackFormat = parser.GetByte();
  uint8_t format = parser.GetByte();
  stream.sound = CSound();
  stream.sound.format = stream.sound.decodedFormat = format;
  stream.sound.sampleCount = parser.GetWord();
  stream.latencySeek = IsMp3(format) ? int16_t(parser.GetWord()) : 0;
  if (stream.sound.sampleCount == 0) return;
  CorePlayer* player = GetPlayer();
  PlatformSoundMix* mixer = MixerOf(player);
  if (player && (!mixer || !mixer->CheckIfSoundFormatSupported(format))) player->NotifyError(kErrorUnsupportedSound);
}

void ScriptThread::SoundStreamBlock() {
  CorePlayer* player = GetPlayer();
  PlatformSoundMix* mixer = MixerOf(player);
  SoundMixPlayer* host = player ? player->SoundHost() : nullptr;
  if (!mixer || !host || !movie || !(flags & kPlaying)) return;
  if (!movie->embeddedAudio.decompressor && !player->TimerRunning()) return;
  int coding = sound_format::Coding(stream.sound.format);
  if (coding > sound_format::kCodingLittleEndian && coding != sound_format::kCodingMp3At8k) return;
  if (stream.sound.sampleCount == 0) {
    player->AbortPlayer(ZI_ErrorCorruptData);
    return;
  }
  // An MP3 stream decodes at the rate of its frames, which the head's rate code cannot always
  // say: the first frame of the block it starts at tells it. A streamed file's processor has
  // set it from the file's first frame (its first block is silence).
  if (IsMp3(stream.sound.format) && !movie->streamProcessor && parser.pos >= 0 && parser.pos + 8 <= parser.tagEnd) {
    const uint32_t rate = MP3SampleRate(parser.script + parser.pos + 4);
    if (rate > 0) stream.sound.mp3Rate = int32_t(rate);
  }
  CSoundChannel* channel = AllocatorNew<CSoundChannel>(player->MainAllocator(), host);
  if (!channel) return;
  channel->AddRef();
  channel->sound = &stream.sound;
  channel->pull = ScriptStreamProc;
  channel->streamThread = this;
  channel->tag = this;
  // The stream of a Sound's loaded file reports its position and its end to that Sound.
  if (movie->soundListener) {
    movie->soundListener->AddRef();
    channel->soundObject = movie->soundListener;
  }
  // The stream counts as played up to the frame it starts at.
  channel->completed = curFrame > 0 ? Saturate(uint64_t(curFrame) * stream.sound.sampleCount) : 0;
  flags &= ~kStreamFinished;
  stream.frame = curFrame;
  stream.tagPos = parser.tagPos;
  // The decoder of the movie's embedded video plays the stream only when the host buffers and
  // plays the data itself (configuration flag 0x2); otherwise the mixer keeps it.
  if (!stream.audioToVideo && (player->EmbeddedVideo().configFlags & IVideoConfig_ExternalBuffering)) {
    sndChannel = channel;
    if (!ExternalAudioInit()) sndChannel = nullptr;
  }
  if (stream.audioToVideo) {
    sndChannel = channel;
    DoEmbedVideoSoundFrame();
    return;
  }
  if (!mixer->AddSound(channel, this)) {
    channel->Release();
    return;
  }
  sndChannel = channel;
}

int32_t ScriptThread::FrameInterval() const { return movie ? movie->frameInterval : 0; }

int ScriptThread::DoSoundFrame() {
  if (flags & kStreamFinished) return 0;
  if (stream.audioToVideo) {
    DoEmbedVideoSoundFrame();
    return 1;
  }
  CorePlayer* player = GetPlayer();
  if (!player || !movie || !parser.script) return 0;
  if (flags & kRootStreamStopped) {
    int32_t interval = FrameInterval();
    int32_t frames = player->Sound().BufferMs() / (interval < 1 ? 100 : interval);
    if (numFramesLoaded < frames + stream.frame && numFramesLoaded < frameCount) return 0;
    flags &= ~kRootStreamStopped;
  }
  SParser reader = parser;
  reader.pos = stream.tagPos;
  for (;;) {
    int code = reader.GetTag(tagLimit);
    if (code == SParser::kTagBadData) {
      player->Tick().MarkBadMovieData();
      return 0;
    }
    if (code == SParser::kTagIncomplete) break;
    stream.tagPos = reader.tagEnd;
    switch (code) {
      case kTagEnd:
        flags |= kStreamFinished;
        return 1;
      case kTagShowFrame:
        ++stream.frame;
        return 1;
      case kTagDefineSound:
        movie->DefineSound(reader);
        break;
      case kTagStartSound:
        StartSound(reader, 0, nullptr, -1, 0);
        break;
      case kTagSoundStreamBlock:
        ReadStreamBlock(reader);
        break;
      default:
        break;
    }
    if (player->Tick().Halted()) return 0;
    reader.pos = reader.tagEnd;
  }
  stream.waitStart = player->GetTime() & 0x7FFFFFFFu;
  flags |= kRootStreamStopped;
  return numFramesLoaded >= frameCount ? 1 : 0;
}

void ScriptThread::ReadStreamBlock(SParser& reader) {
  CSoundChannel* channel = sndChannel;
  if (!channel) return;
  bool mp3 = ReadStreamBlockData(reader);
  // A streamed MP3 file buffers the player's sound buffer time of its first frame's bitrate.
  SoundStreamProcessor* processor = movie ? movie->streamProcessor : nullptr;
  uint32_t frameBits = 0, samples = 0, bitrate = 0;
  if (mp3 && processor && !processor->ThresholdSet() && stream.blockLength >= 4 &&
      DecodeHeader(stream.blockData, &frameBits, &samples, &bitrate)) {
    MP3INFO info;
    DecodeHeader(stream.blockData, &info);
    CorePlayer* player = GetPlayer();
    const int64_t seconds = player ? player->Sound().BufferSeconds() : 5;
    const int64_t bytes = int64_t(info.channels) * int64_t(bitrate) * (seconds > 0 ? seconds : 0) / 8;
    processor->SetPrebufferThreshold(bytes > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(bytes));
  }
  if (!channel->decompressor || !channel->player) {
    channel->available = 0;
    return;
  }
  ZI_StreamSoundDecompressorInfo info = {stream.blockData, stream.blockLength, 0,
                                         uint16_t((flags & kPlayedOrSought) ? 1 : 0)};
  channel->player->SetupSoundDecompressor(channel->decompressor, &info);
  channel->blockData = stream.blockData;
  if (mp3) AdjustMp3Streaming();
  channel->available = stream.blockSamples;
}

bool ScriptThread::ReadStreamBlockData(SParser& reader) {
  bool mp3 = IsMp3(stream.sound.format);
  stream.blockSamples = Saturate(stream.sound.sampleCount);
  stream.blockHasSeek = 0;
  if (mp3) {
    stream.blockSamples = reader.GetWord();
    stream.blockSeek = int16_t(reader.GetWord());
    stream.blockHasSeek = 1;
  }
  int32_t left = reader.tagEnd - reader.pos;
  stream.blockData = reader.script + reader.pos;
  stream.blockLength = left > 0 ? uint32_t(left) : 0;
  if (mp3) stream.blockSamples = MP3BlockSampleCount(stream.blockData, stream.blockLength, stream.blockSamples);
  return mp3;
}

int ScriptThread::AdjustMp3Streaming() {
  int32_t seek = stream.blockSeek;
  if (flags & kPlayedOrSought) {
    flags &= ~kPlayedOrSought;
    if (stream.blockSamples == 0 && seek >= 0) return seek;
    flags |= kMp3Adjusting;
  }
  if ((flags & kMp3Adjusting) && stream.blockSamples > 0) {
    flags &= ~kMp3Adjusting;
    if (seek > 0) {
      stream.blockSamples = stream.blockSamples > seek ? stream.blockSamples - seek : 0;
      CSoundChannel* channel = sndChannel;
      if (channel && channel->player && channel->decompressor) {
        channel->player->DecompressSound(channel->decompressor, nullptr, uint32_t(seek));
      }
    }
  }
  if (seek < 0) flags |= kMp3Adjusting;
  return seek;
}

namespace {

bool CarriesSoundXform(const SObject* object) {
  uint8_t kind = object->Kind();
  return object->thread &&
         (kind == kCharacterSprite || kind == kCharacterLoadedMovieClip || kind == kCharacterRootClip);
}

}  // namespace

void ScriptThread::ConcatClipSoundXforms(SoundXform* out) const {
  if (!rootObject) {
    ConcatSoundXform(out, *out, soundXform);
    return;
  }
  // The movie's root clip is the last one walked: it carries the root timeline's transform.
  const SObject* last = movie ? movie->rootObject : nullptr;
  for (const SObject* object = rootObject; object; object = object->parent) {
    if (CarriesSoundXform(object)) ConcatSoundXform(out, *out, object->thread->soundXform);
    if (object == last) break;
  }
}
