// Sound objects keep a record from the player's main allocator: the target path they were
// made with, the library sound they attached, and the ID3 tags collected for it. Volume, pan
// and channel transforms go to the sound transform of the target's timeline, or to the
// player's global transform for a Sound without target; the mixer reads both as it mixes.
#include "core/natives/SoundNatives.h"

#include "core/CoreGlobals.h"
#include "core/NativeContext.h"
#include "core/RequestRules.h"
#include "core/URLRequest.h"
#include "core/URLRequestQueue.h"
#include "foundation/MP3Header.h"
#include "net/url/URLStream.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/stream/SoundStreamProcessor.h"
#include "core/natives/NativeMethods.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/OwnedText.h"
#include "foundation/ScriptNumber.h"
#include "media/ID3V2.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundFormat.h"
#include "net/security/EnterSecurityContext.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstring>

namespace {

enum SoundMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_SOUND) };

constexpr uint32_t kID3v1Size = 128;
constexpr uint32_t kID3v2HeaderSize = 10;
// A tag claiming more than this is taken for no tag: its size comes from the file.
constexpr int32_t kMaxID3v2TagSize = 1 << 20;
constexpr int32_t kDefaultRate = 44100;
// The device-sound kind of a sound the host keeps, named by a "<" URL.
constexpr int32_t kNamedDeviceSoundKind = 0x1000000;

// An ID3v2 tag being collected from a sound's data: the bytes so far, the tag's size and
// whether onID3 was called for it.
struct ID3Buffer {
  uint32_t filled;
  uint32_t total;
  uint32_t reported;
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  bool Complete() const { return filled == total; }
};

struct SoundData {
  NativeContext* player = nullptr;
  char* target = nullptr;  // the target path given to the constructor; null for none
  int32_t characterId = -1;
  int32_t assetMovieId = -1;
  uint8_t* id3v1 = nullptr;  // 128 bytes
  ID3Buffer* id3v2 = nullptr;
  uint8_t attached = 0;
  // The sound comes from loadSound: its character belongs to the asset movie of the load.
  uint8_t loaded = 0;
  // The movie the loaded file fills and then defines its sound in (a clip reference held).
  ScriptPlayer* asset = nullptr;
  int32_t bytesLoaded = 0;   // the file's size once loaded
  char* url = nullptr;       // the URL of the last load
  uint8_t streamed = 0;      // the last load plays while it downloads
  uint8_t loadReported = 0;  // a streamed load's onLoad came
};

PlatformSoundMix* MixerOf(NativeContext* player) {
  return player && player->Globals() ? player->Globals()->soundMix : nullptr;
}

// The Sound lets go of its asset movie: its sounds stop and its download is cancelled.
void ReleaseAsset(SoundData* data) {
  ScriptPlayer* movie = data->asset;
  if (!movie) return;
  data->asset = nullptr;
  // A download still feeding the movie is cancelled at the host.
  NativeContext* player = data->player;
  if (player && !player->Levels().Clearing() && !player->Tick().Halted()) player->Loads().DetachStreamsOf(movie);
  if (PlatformSoundMix* mixer = MixerOf(data->player)) mixer->RemoveTagged(movie, nullptr);
  movie->StopStream();
  movie->SetScriptThreadBool(ScriptThread::kPlaying, false);
  if (movie->soundListener) movie->soundListener->Release();
  movie->soundListener = nullptr;
  movie->ReleaseClipRef();
}

void FreeTagBuffers(SoundData* data) {
  AllocatorFree(data->id3v1);
  data->id3v1 = nullptr;
  AllocatorFree(data->id3v2);
  data->id3v2 = nullptr;
}

void SoundDestroyProc(ScriptObject* object) {
  auto* data = reinterpret_cast<SoundData*>(object->Aux().userData);
  object->SetUserData(0);
  if (!data) return;
  ReleaseAsset(data);
  FreeTagBuffers(data);
  if (data->player) data->player->Sound().RemoveSoundObject();
  AllocatorFree(data->url);
  AllocatorFree(data->target);
  AllocatorDelete(data);
}

ScriptObject* ThisObject(NativeInfo* info) {
  return info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
}

SoundData* SoundDataOf(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindSound) return nullptr;
  return reinterpret_cast<SoundData*>(object->Aux().userData);
}

// Script numbers become integers by truncation; NaN counts as 0 and a value beyond the
// 32-bit range takes its nearest end.
int32_t SaturatingInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

int32_t Saturate(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

double NumberArgument(NativeInfo* info, ScriptOperations* ops, int index) {
  return info->argc > index ? ops->ToNumber(info->argv[index], false) : 0.0;
}

// The timeline of the Sound's target; the root movie without a target. Null when the target
// path does not resolve.
ScriptThread* TargetThread(NativeInfo* info, SoundData* data) {
  NativeContext* player = info->context;
  if (!data->target) return &player->RootMovie();
  return player->Names().FindTargetThread(info->Caller(), data->target, ScriptNames::kAccessOrdinary);
}

// Where the Sound's transform lives: a timeline's, or the player's global one (thread null).
struct XformPlace {
  bool found = false;
  ScriptThread* thread = nullptr;
};

XformPlace FindXform(NativeInfo* info, SoundData* data) {
  XformPlace place;
  if (data->asset) {
    place.found = true;
    place.thread = data->asset;
    return place;
  }
  if (!data->target) {
    place.found = true;
    return place;
  }
  place.thread = TargetThread(info, data);
  place.found = place.thread != nullptr;
  return place;
}

SoundXform ReadXform(NativeContext* player, const XformPlace& place) {
  return place.thread ? place.thread->soundXform : player->Sound().RootXform();
}

void WriteXform(NativeContext* player, const XformPlace& place, const SoundXform& xform) {
  if (place.thread) {
    place.thread->soundXform = xform;
    place.thread->soundXformChanged = 1;
  } else {
    player->Sound().SetRootXform(xform);
  }
}

SCharacter* SoundCharacter(NativeContext* player, ScriptThread* timeline, int32_t characterId) {
  if (characterId < 0 || characterId > 0xFFFF) return nullptr;
  if (!timeline) timeline = &player->RootMovie();
  ScriptPlayer* movie = timeline && timeline->movie ? timeline->movie : &player->RootMovie();
  SCharacter* character = movie->FindCharacter(uint16_t(characterId));
  if (!character || character->kind != kCharacterSound || !character->u.sound.sound) return nullptr;
  return character;
}

// The rate a sound's samples are counted at: an MP3 sound's frames' own when known (a rate
// code cannot say 32,000 Hz, for one).
int32_t RateOf(const CSound* sound) {
  static const int32_t kRates[4] = {5512, 11025, 22050, 44100};
  if (sound->mp3Rate > 0) return sound->mp3Rate;
  if (sound_format::Coding(sound->format) == sound_format::kCodingMp3At8k) return 8000;
  return kRates[sound_format::RateCode(sound->format)];
}

// The sample rate of a streamed sound's movie: its frames', 44,100 Hz before the head.
int32_t StreamRate(const ScriptPlayer* movie) {
  return movie->stream.sound.sampleCount > 0 ? RateOf(&movie->stream.sound) : 44100;
}

bool IsMp3Sound(const CSound* sound) {
  const int coding = sound_format::Coding(sound->format);
  return coding == sound_format::kCodingMp3 || coding == sound_format::kCodingMp3At8k;
}

// The ID3 tag sources of a Sound: the 128-byte ID3v1 tag and the data that starts with an
// ID3v2 tag, either of them null.
struct TagSources {
  const uint8_t* id3v1 = nullptr;
  const uint8_t* id3v2 = nullptr;
  uint32_t id3v2Length = 0;
};

// The Sound's character: in its timeline's movie when attached; a loaded sound's lives in
// the asset movie of its load.
SCharacter* CharacterOf(NativeContext* player, ScriptThread* timeline, const SoundData* data) {
  if (data->loaded) return data->asset ? SoundCharacter(player, data->asset, data->characterId) : nullptr;
  return SoundCharacter(player, timeline, data->characterId);
}

TagSources FindTagSources(NativeContext* player, ScriptThread* timeline, SoundData* data) {
  TagSources sources;
  SCharacter* character = CharacterOf(player, timeline, data);
  const CSound* sound = character ? character->u.sound.sound : nullptr;
  const bool mp3Data = sound && IsMp3Sound(sound) && sound->data && sound->dataLength >= kID3v1Size;
  if (data->id3v1) {
    sources.id3v1 = data->id3v1;
  } else if (mp3Data) {
    const uint8_t* tail = sound->data + sound->dataLength - kID3v1Size;
    if (std::memcmp(tail, "TAG", 3) == 0) sources.id3v1 = tail;
  }
  if (mp3Data) {
    sources.id3v2 = sound->data;
    sources.id3v2Length = sound->dataLength;
  }
  if (data->id3v2 && data->id3v2->Complete()) {
    sources.id3v2 = data->id3v2->Bytes();
    sources.id3v2Length = data->id3v2->total;
  }
  return sources;
}

// An ID3v1 text: its bytes up to the first NUL, without trailing tabs, line feeds, carriage
// returns and spaces.
void SetID3v1Text(ScriptObject* out, const char* name, const uint8_t* bytes, uint32_t length) {
  char text[31];
  uint32_t n = 0;
  while (n < length && n < sizeof(text) - 1 && bytes[n]) {
    text[n] = char(bytes[n]);
    ++n;
  }
  while (n > 0 && (text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  text[n] = 0;
  out->SetVariable(name, text, 0);
}

void SetNumberText(ScriptObject* out, const char* name, unsigned value) {
  char text[4];
  int n = 0;
  if (value >= 100) text[n++] = char('0' + value / 100);
  if (value >= 10) text[n++] = char('0' + value / 10 % 10);
  text[n++] = char('0' + value % 10);
  text[n] = 0;
  out->SetVariable(name, text, 0);
}

void FillID3v1(ScriptObject* out, const uint8_t* tag) {
  SetID3v1Text(out, "songname", tag + 3, 30);
  SetID3v1Text(out, "artist", tag + 33, 30);
  SetID3v1Text(out, "album", tag + 63, 30);
  SetID3v1Text(out, "year", tag + 93, 4);
  const bool hasTrack = tag[125] == 0;
  SetID3v1Text(out, "comment", tag + 97, hasTrack ? 28 : 30);
  if (hasTrack) SetNumberText(out, "track", tag[126]);
  SetNumberText(out, "genre", tag[127]);
}

const char* NameOfFrame(const char* id) {
  static const char* const kNames[][2] = {{"TALB", "album"},    {"TCON", "genre"}, {"TPE1", "artist"},
                                          {"TIT2", "songname"}, {"TYER", "year"},  {"TRCK", "track"}};
  for (const auto& pair : kNames) {
    if (std::strcmp(pair[0], id) == 0) return pair[1];
  }
  return nullptr;
}

// Reads the ID3v2 frames of the source into out (null: only tells whether a tag is there).
bool ReadID3v2(NativeContext* player, const TagSources& sources, ScriptObject* out) {
  if (!sources.id3v2) return false;
  ID3V2 reader;
  reader.Init(sources.id3v2, sources.id3v2Length);
  if (reader.TagSize() < 1) return false;
  if (!out) return true;
  ScriptRuntime* runtime = player->Scripts().Runtime();
  if (!runtime) return true;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  OwnedAtom comments(malloc);
  const char* id = nullptr;
  const char* text = nullptr;
  while (reader.ReadFrame(player->MainAllocator(), &id, &text)) {
    if (std::strcmp(id, "COMM") == 0) {
      out->SetVariable("comment", text, 0);
      if (!comments->IsObject()) {
        if (!comments->NewArray(runtime)) continue;
        out->SetSlot("COMM", *comments, false, 0);
      }
      OwnedAtom value(malloc);
      value->SetString(malloc, text, player->Version(), runtime->codePage ? runtime->codePage : 1);
      comments->GetScriptObject()->Push(*value, 0, true);
      continue;
    }
    if (const char* name = NameOfFrame(id)) out->SetVariable(name, text, 0);
    out->SetVariable(id, text, 0);
  }
  return true;
}

// The tags as the id3 property shows them; result stays undefined without any.
void BuildID3Object(NativeInfo* info, ScriptOperations* ops, SoundData* data) {
  ScriptThread* timeline = TargetThread(info, data);
  TagSources sources = FindTagSources(info->context, timeline, data);
  if (!sources.id3v1 && !ReadID3v2(info->context, sources, nullptr)) return;
  if (!info->result.NewObject(ops->Runtime(), false)) return;
  ScriptObject* out = info->result.GetScriptObject();
  info->context->Scripts().SetObjectProto(out, "Object", false);
  if (sources.id3v1) FillID3v1(out, sources.id3v1);
  ReadID3v2(info->context, sources, out);
}

void InstallTagAccessors(ScriptObject* object) {
  // The id3 getter once on the prototype (its setter index does nothing), duration and
  // position on the object itself.
  object->SetupNativeProperties("id3\0", &SoundDispatchProc, kId3Getter, true);
  object->AddProperty("duration", &SoundDispatchProc, kGetDuration, kSetDuration);
  object->AddProperty("position", &SoundDispatchProc, kGetPosition, kSetPosition);
}

void CallSoundMethod(NativeContext* player, ScriptObject* object, const char* name, ScriptAtom* argument) {
  EnterSecurityContext enter(player->Scripts().Runtime(), object->GetSecurityContext());
  player->Scripts().CallMethodNow(object, name, argument, 1, nullptr);
}

void Construct(NativeInfo* info, ScriptOperations* ops, ScriptObject* object) {
  if (!info->isConstruct || object->NativeKind() != 0) return;
  NativeContext* player = info->context;
  auto* data = AllocatorNew<SoundData>(player->MainAllocator());
  if (!data) return;
  data->player = player;
  if (info->argc >= 1 && !info->argv[0].IsUndefined() && !info->argv[0].IsNull()) {
    OwnedText path(ops->Malloc(), ops->ToString(info->argv[0]));
    data->target = path.Get() ? CreateStr(player->MainAllocator(), path.Get()) : nullptr;
    if (!data->target) {
      AllocatorDelete(data);
      return;
    }
  }
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(data)) || !object->SetDestroyFunc(&SoundDestroyProc)) {
    object->SetUserData(0);
    AllocatorFree(data->target);
    AllocatorDelete(data);
    return;
  }
  player->Sound().AddSoundObject();
  object->SetNativeKind(kNativeKindSound);
}

void GetPan(NativeInfo* info, ScriptOperations* ops, const SoundXform& xform) {
  const int64_t ll = xform.ll, rr = xform.rr;
  const int64_t pan = ll == 100 ? (rr < 0 ? -rr : rr) - 100 : 100 - (ll < 0 ? -ll : ll);
  info->result.SetInt(ops->Malloc(), Saturate(pan));
}

void GetTransform(NativeInfo* info, ScriptOperations* ops, const SoundXform& xform) {
  if (!info->result.NewObject(ops->Runtime(), false)) return;
  ScriptObject* made = info->result.GetScriptObject();
  info->context->Scripts().SetObjectProto(made, "Object", false);
  made->SetNumber("ll", xform.ll, 0);
  made->SetNumber("lr", xform.lr, 0);
  made->SetNumber("rr", xform.rr, 0);
  made->SetNumber("rl", xform.rl, 0);
}

void SetTransform(NativeInfo* info, ScriptOperations* ops, SoundXform* xform) {
  ScriptObject* source = info->argc >= 1 && info->argv[0].IsObject() ? info->argv[0].GetScriptObject() : nullptr;
  if (!source) return;
  struct Field {
    const char* name;
    int32_t SoundXform::*field;
  };
  static const Field kFields[] = {
      {"ll", &SoundXform::ll}, {"lr", &SoundXform::lr}, {"rr", &SoundXform::rr}, {"rl", &SoundXform::rl}};
  for (const Field& f : kFields) {
    OwnedAtom value(ops->Malloc());
    if (info->context->Names().GetVariable(source, f.name, &*value, 0, nullptr)) {
      xform->*f.field = SaturatingInt(ops->ToNumber(*value, false));
    }
  }
}

void Stop(NativeInfo* info, ScriptOperations* ops, SoundData* data) {
  NativeContext* player = info->context;
  OwnedText name(ops->Malloc(), info->argc >= 1 ? ops->ToString(info->argv[0]) : nullptr);
  PlatformSoundMix* mixer = MixerOf(player);
  if (data->asset) data->asset->SetScriptThreadBool(ScriptThread::kPlaying, false);
  if (!mixer) return;
  if (data->asset) {
    mixer->RemoveTagged(data->asset, name.Get());
    return;
  }
  if (!name.Get()) {
    mixer->RemoveAll();
    return;
  }
  // The sounds this Sound starts play on its target's timeline (see Start), so that is where
  // they are stopped by name: the root movie only for a Sound without a target.
  ScriptThread* timeline = TargetThread(info, data);
  mixer->RemoveTagged(timeline ? timeline : &player->RootMovie(), name.Get());
}

void AttachSound(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, SoundData* data) {
  if (info->argc < 1 || !TargetThread(info, data)) return;
  // The target is found again after the name's conversion, whose script may remove it.
  OwnedText name(ops->Malloc(), ops->ToString(info->argv[0]));
  ScriptThread* timeline = TargetThread(info, data);
  if (!timeline) return;
  ScriptPlayer* movie = timeline->movie ? timeline->movie : &info->context->RootMovie();
  SCharacter* character = name.Get() ? movie->FindAsset(name.Get()) : nullptr;
  if (!character || character->kind != kCharacterSound) return;
  data->characterId = character->id;
  data->attached = 1;
  data->loaded = 0;
  InstallTagAccessors(object);
  SetID3Data(info->context, object, nullptr, 0, ID3DataMode::kAttached);
}

void LoadSoundFrom(NativeContext* player, ScriptObject* object, SoundData* data, const char* urlText, bool streaming,
                   int32_t startFrame);

// start(seconds) on a streamed sound: the movie plays on from that second's frame, found in
// the queue, awaited when it has not arrived, or downloaded again from the seek table's
// offset; when the host cannot restart there the file is requested again.
void StartStreamed(NativeInfo* info, ScriptObject* object, SoundData* data, double offset) {
  ScriptPlayer* movie = data->asset;
  SoundStreamProcessor* processor = movie->GetStreamProcessor();
  if (!processor) {
    // Before the first byte: the stream plays from the start anyway.
    movie->SetScriptThreadBool(ScriptThread::kPlaying, true);
    return;
  }
  const double frameMs = processor->FrameMilliseconds();
  if (frameMs <= 0) {
    movie->SetScriptThreadBool(ScriptThread::kPlaying, true);
    return;
  }
  const double exact = std::isnan(offset) ? 0 : offset * 1000.0 / frameMs - 1;
  const int32_t frame = exact <= 0 ? 0 : exact >= 2147483647.0 ? INT32_MAX : int32_t(exact);
  const int64_t k = frame == 0 ? 0 : int64_t(frame) + 1;
  object->SetSoundPosition44(Saturate(int64_t(double(k) * StreamRate(movie) * frameMs / 1000.0)));
  movie->SetScriptThreadBool(ScriptThread::kPlaying, false);
  if (!processor->Seek(frame)) {
    // The download is cancelled and the file asked for again, to play from that frame.
    if (!data->url) return;
    char* url = CreateStr(info->context->MainAllocator(), data->url);
    if (!url) return;
    LoadSoundFrom(info->context, object, data, url, true, frame);
    AllocatorFree(url);
    return;
  }
  movie->SetScriptThreadBool(ScriptThread::kPlaying, true);
}

void Start(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, SoundData* data) {
  // An offset whose text is "undefined" (the value itself, or that string) starts at 0, as a
  // missing one does.
  double offset = NumberArgument(info, ops, 0);
  if (info->argc >= 1) {
    OwnedText text(ops->Malloc(), ops->ToString(info->argv[0]));
    if (text.Get() && std::strcmp(text.Get(), "undefined") == 0) offset = 0;
  }
  const int32_t loops = SaturatingInt(NumberArgument(info, ops, 1));
  if (data->characterId < 0 || (!data->attached && !data->asset)) return;
  if (data->asset && data->streamed) return StartStreamed(info, object, data, offset);
  // An attached sound starts on its target's timeline, not always on the root movie: the
  // character id attachSound found is one of the target's movie, which for a clip of a loaded
  // level is not the root movie's dictionary. Without a target it is the root movie.
  ScriptThread* timeline = data->asset ? data->asset : TargetThread(info, data);
  if (!timeline) return;
  ScriptObjectHandle* handle = object->GetHandle();
  if (!handle) return;
  SParser unused;
  timeline->StartSound(unused, offset, handle, data->characterId, loops);
}

void GetDuration(NativeInfo* info, ScriptOperations* ops, SoundData* data) {
  if (data->asset && data->streamed) {
    // A streamed sound lasts as long as its file is estimated to.
    SoundStreamProcessor* processor = data->asset->GetStreamProcessor();
    SoundStreamProcessor::State* state = processor ? processor->GetState() : nullptr;
    if (state) info->result.SetNumber(ops->Malloc(), GlintRound(state->estimatedTotalMs));
    return;
  }
  ScriptThread* timeline = TargetThread(info, data);
  SCharacter* character = CharacterOf(info->context, timeline, data);
  if (!character || sound_format::Coding(character->u.sound.sound->format) == sound_format::kCodingDevice) return;
  const CSound* sound = character->u.sound.sound;
  const int32_t rate = RateOf(sound);
  if (rate <= 0) return;
  info->result.SetNumber(ops->Malloc(), GlintRound(double(sound->sampleCount) * 1000.0 / rate));
}

void GetPosition(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, SoundData* data) {
  if (data->asset && data->streamed) {
    // The stream channel moves the position on by each block it plays; start(seconds) sets it.
    double ms = double(object->Aux().soundPosition44) * 1000.0 / StreamRate(data->asset);
    SoundStreamProcessor* processor = data->asset->GetStreamProcessor();
    SoundStreamProcessor::State* state = processor ? processor->GetState() : nullptr;
    if (state && state->estimatedTotalMs > 0 && ms > state->estimatedTotalMs) ms = state->estimatedTotalMs;
    info->result.SetNumber(ops->Malloc(), GlintRound(ms));
    return;
  }
  ScriptThread* timeline = TargetThread(info, data);
  SCharacter* character = CharacterOf(info->context, timeline, data);
  if (!character || sound_format::Coding(character->u.sound.sound->format) == sound_format::kCodingDevice) return;
  const int32_t rate = RateOf(character->u.sound.sound);
  info->result.SetNumber(ops->Malloc(), GlintRound(double(object->Aux().soundPosition44) * 1000.0 / rate));
}

// A URL beginning with "<" names a sound the host keeps: the asset movie gets sound 1, a
// device sound whose data is "QVSR" followed by the whole URL, for the host to play by name.
void DefineNamedDeviceSound(ScriptPlayer* movie, const char* url) {
  const size_t urlLength = std::strlen(url);
  const size_t length = 4 + urlLength;
  if (length > size_t(INT32_MAX)) return;
  NativeContext* player = NativeContextOf(movie->Player());
  auto* bytes = static_cast<uint8_t*>(AllocatorAlloc(player->Globals()->LargeBufferAllocator(), length));
  CSound* sound = AllocatorNew<CSound>(player->MainAllocator());
  SCharacter* character = bytes && sound ? movie->CreateCharacter(1) : nullptr;
  if (!character) {
    AllocatorFree(bytes);
    AllocatorDelete(sound);
    return;
  }
  std::memcpy(bytes, "QVSR", 4);
  std::memcpy(bytes + 4, url, urlLength);
  // The movie's data buffer owns the record's bytes; the movie never loads anything else.
  movie->dataBuf = bytes;
  movie->dataLen = int32_t(length);
  movie->dataCap = int32_t(length);
  character->kind = kCharacterSound;
  character->tagCode = kTagDefineSound;
  character->u.sound.sound = sound;
  sound->format = sound->decodedFormat = uint8_t(sound_format::kDeviceSoundWord);
  sound->deviceKind = kNamedDeviceSoundKind;
  sound->data = bytes;
  sound->dataLength = uint32_t(length);
}

void LoadSound(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, SoundData* data) {
  if (info->argc < 1) return;
  OwnedText url(ops->Malloc(), ops->ToString(info->argv[0]));
  if (!url.Get()) return;
  const bool streaming = info->argc == 2 && ops->ToBoolean(info->argv[1]);
  LoadSoundFrom(info->context, object, data, url.Get(), streaming, -1);
}

// Opens the asset movie of a load of url and asks for the file; a streamed load that starts
// again after a refused seek plays from startFrame once its data comes.
void LoadSoundFrom(NativeContext* player, ScriptObject* object, SoundData* data, const char* urlText, bool streaming,
                   int32_t startFrame) {
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (!ops) return;
  data->characterId = 1;
  data->attached = 0;
  data->loaded = 1;
  data->bytesLoaded = 0;
  data->streamed = 0;
  data->loadReported = 0;
  // The URL may be the one this Sound holds: it is copied before that goes.
  char* url = CreateStr(player->MainAllocator(), urlText);
  AllocatorFree(data->url);
  data->url = url;
  if (!url) return;
  ReleaseAsset(data);
  FreeTagBuffers(data);
  object->SetSoundPosition44(0);
  InstallTagAccessors(object);
  SecurityContext* context = player->Scripts().CurrentSecurityContext();
  if (!player->Requests().Rules()->URLRequestPermitted(player->PlayerHandle(), url, context, 2)) {
    OwnedAtom refused(ops->Malloc());
    refused->SetBoolean(ops->Malloc(), false);
    CallSoundMethod(player, object, "onLoad", &*refused);
    return;
  }
  const bool deviceSound = url[0] == '<';
  Allocator* allocator = player->MainAllocator();
  auto* movie = AllocatorNew<ScriptPlayer>(allocator, int(ScriptPlayer::kFirstInternalLevel), player->PlayerHandle());
  ScriptObjectHandle* listener = object->GetHandle();
  if (!movie || !listener) {
    AllocatorDelete(movie);
    return;
  }
  movie->AddClipRef();
  // The movie is never placed, but its sounds play through the player's mixer.
  movie->displayList = &player->DisplayObjects();
  listener->AddRef();
  movie->soundListener = listener;
  movie->SetLoaderSecurityContext(context);
  data->asset = movie;
  if (deviceSound) {
    DefineNamedDeviceSound(movie, url);
    return;
  }
  if (streaming) {
    // The file plays as the movie's stream sound as it arrives: the movie runs as a timeline
    // of its own, which does not pace the player's frames.
    data->streamed = 1;
    movie->pendingStreamSeek = startFrame;
    movie->movieFlags |= ScriptPlayer::kNoStreamSync;
    movie->SetScriptThreadBool(ScriptThread::kPlaying, true);
    player->DisplayObjects().AddThread(movie);
  }
  URLRequest request;
  request.flags =
      URLRequest::kAssetLoad | URLStream::kLoadAssetOfObject | (streaming ? URLStream::kLoadStreamSound : 0);
  request.url = CreateStr(allocator, url);
  if (!request.url) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return;
  }
  object->HardAddRef();
  request.scriptObject = object;
  request.securityContext = context;
  if (context) context->AddRef();
  // The queue takes the object's reference, or gives it up when it cannot queue.
  player->Requests().Add(&request);
}

void GetBytes(NativeInfo* info, ScriptOperations* ops, SoundData* data, bool total) {
  ScriptPlayer* movie = data->asset;
  if (!movie) return;
  if (URLStream* stream = movie->loadStream) {
    if (total && movie->contentLength <= 0) return;  // not known yet
    info->result.SetNumber(ops->Malloc(), total ? double(movie->contentLength) : double(stream->bytesLoaded));
    return;
  }
  if (data->bytesLoaded <= 0) return;
  info->result.SetInt(ops->Malloc(), data->bytesLoaded);
}

}  // namespace

ScriptPlayer* SoundAssetMovie(NativeContext* player, ScriptObject* owner) {
  SoundData* data = SoundDataOf(owner);
  return data && data->player == player ? data->asset : nullptr;
}

void SoundLoadCompleted(NativeContext* player, ScriptPlayer* movie, bool success) {
  ScriptObjectHandle* listener = movie ? movie->soundListener : nullptr;
  ScriptObject* object = listener ? listener->GetScriptObject(true) : nullptr;
  SoundData* data = SoundDataOf(object);
  if (!player || !data || data->asset != movie) return;
  if (data->streamed) {
    // A streamed sound's file is played as it comes; its onLoad comes once, also when a seek
    // downloads part of it again. A download that failed ends the stream where it broke off.
    if (SoundStreamProcessor* processor = movie->GetStreamProcessor()) processor->SetDownloadFinished();
    if (data->loadReported) return;
    data->loadReported = 1;
    ScriptRuntime* runtime = player->Scripts().Runtime();
    if (!runtime) return;
    OwnedAtom result(runtime->chunkMalloc);
    result->SetBoolean(runtime->chunkMalloc, success);
    CallSoundMethod(player, object, "onLoad", &*result);
    return;
  }
  int32_t length = 0;
  const uint8_t* bytes = success ? movie->LoadedBytes(&length) : nullptr;
  success = bytes && length > 0;
  if (success) {
    data->bytesLoaded = length;
    // Tags and duration of an MP3 file: its ID3 tags are read whole.
    uint32_t samples = 0;
    uint32_t rate = 0;
    if (GetMP3SoundInfo(bytes, uint32_t(length), &samples, &rate)) {
      SetID3Data(player, object, bytes, uint32_t(length), ID3DataMode::kWholeFile);
      // onID3 may have let go of this movie (a new load, or the Sound dropped).
      data = SoundDataOf(object);
      if (!data || data->asset != movie) return;
      bytes = movie->LoadedBytes(&length);
    }
    if (!movie->WrapSoundDataToSWF(bytes, length)) {
      player->NotifyError(9);
      success = false;
    }
  }
  ScriptRuntime* runtime = player->Scripts().Runtime();
  if (!runtime) return;
  OwnedAtom result(runtime->chunkMalloc);
  result->SetBoolean(runtime->chunkMalloc, success);
  CallSoundMethod(player, object, "onLoad", &*result);
}

bool IsDeviceSound(int32_t characterId, NativeContext* player, ScriptThread* timeline) {
  if (characterId == -1 || !player) return false;
  SCharacter* character = SoundCharacter(player, timeline, characterId);
  return character && sound_format::Coding(character->u.sound.sound->format) == sound_format::kCodingDevice;
}

bool SetID3Data(NativeContext* player, ScriptObject* soundObject, const uint8_t* data, uint32_t length,
                ID3DataMode mode) {
  SoundData* sound = SoundDataOf(soundObject);
  if (!player || !sound) return false;
  if (!data) length = 0;
  // 1: an ID3v2 tag collected from the chunks, until it has been reported.
  if ((mode == ID3DataMode::kStreamChunk || mode == ID3DataMode::kWholeFile) &&
      !(sound->id3v2 && sound->id3v2->reported)) {
    if (!sound->id3v2 && length >= kID3v2HeaderSize) {
      ID3V2 header;
      header.Init(data, length);
      const int32_t size = header.TagSize();
      if (size >= 1 && size <= kMaxID3v2TagSize) {
        auto* buffer =
            static_cast<ID3Buffer*>(AllocatorAlloc(player->MainAllocator(), sizeof(ID3Buffer) + uint32_t(size)));
        if (buffer) {
          buffer->filled = 0;
          buffer->total = uint32_t(size);
          buffer->reported = 0;
          sound->id3v2 = buffer;
        }
      }
    }
    if (ID3Buffer* buffer = sound->id3v2) {
      const uint32_t missing = buffer->total - buffer->filled;
      const uint32_t take = length < missing ? length : missing;
      if (take) std::memcpy(buffer->Bytes() + buffer->filled, data, take);
      buffer->filled += take;
      if (!buffer->Complete()) return false;
    }
  }
  // 2: an ID3v1 tag at the end of a whole file or of a stream.
  const bool hadID3v1 = sound->id3v1 != nullptr;
  if ((mode == ID3DataMode::kWholeFile || mode == ID3DataMode::kStreamTail) && length >= kID3v1Size &&
      std::memcmp(data + length - kID3v1Size, "TAG", 3) == 0) {
    if (!sound->id3v1) sound->id3v1 = static_cast<uint8_t*>(AllocatorAlloc(player->MainAllocator(), kID3v1Size));
    if (sound->id3v1) std::memcpy(sound->id3v1, data + length - kID3v1Size, kID3v1Size);
  }
  // 3.
  ScriptObject* proto = soundObject->GetPrototypeObject(player->Version());
  if (!proto || !proto->FindVariable("id3") || sound->characterId < 0) return false;
  // 4: the tags known now; the ID3v2 tag counts once.
  ScriptThread* timeline = sound->target ? nullptr : &player->RootMovie();
  TagSources sources = FindTagSources(player, timeline, sound);
  const bool id3v2Present = ReadID3v2(player, sources, nullptr);
  bool id3v2New = false;
  if (sound->id3v2 && sound->id3v2->Complete() && id3v2Present) {
    id3v2New = !sound->id3v2->reported;
    sound->id3v2->reported = 1;
  } else if (id3v2Present && mode == ID3DataMode::kAttached) {
    // An attached sound's own tag is reported when it is attached.
    id3v2New = true;
  }
  const bool id3v1New = sources.id3v1 && !hadID3v1 && (sound->id3v1 || mode == ID3DataMode::kAttached);
  if (!id3v2New && !id3v1New) return false;
  // 5.
  OwnedAtom nothing(player->Scripts().Runtime() ? player->Scripts().Runtime()->chunkMalloc : nullptr);
  CallSoundMethod(player, soundObject, "onID3", &*nothing);
  return true;
}

void SoundDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  ScriptObject* object = ThisObject(info);
  if (!ops || !object) return;
  const uint32_t index = uint32_t(info->userData > 0xFFFF ? 0xFFFF : info->userData);
  if (index == kConstructor) return Construct(info, ops, object);
  SoundData* data = SoundDataOf(object);
  if (!data) return;
  switch (index) {
    case kGetPan:
    case kGetTransform:
    case kGetVolume:
    case kSetPan:
    case kSetTransform:
    case kSetVolume: {
      XformPlace place = FindXform(info, data);
      if (!place.found) return;
      SoundXform xform = ReadXform(info->context, place);
      const bool device = IsDeviceSound(data->characterId, info->context, place.thread);
      if (index == kGetPan) return GetPan(info, ops, xform);
      if (index == kGetTransform) return GetTransform(info, ops, xform);
      if (index == kGetVolume) {
        info->result.SetInt(ops->Malloc(), xform.volume);
        return;
      }
      if (index == kSetPan) {
        if (device) return;
        const int32_t pan = SaturatingInt(NumberArgument(info, ops, 0));
        xform.ll = 100;
        xform.lr = 0;
        xform.rr = 100;
        xform.rl = 0;
        if (pan >= 1) xform.ll = Saturate(int64_t(100) - pan);
        if (pan <= -1) xform.rr = 100 + pan;
      } else if (index == kSetTransform) {
        if (device) return;
        SetTransform(info, ops, &xform);
      } else {
        const double volume = NumberArgument(info, ops, 0);
        const int32_t v = std::isnan(volume) ? 100 : SaturatingInt(volume);
        xform.volume = v < 0 ? 0 : v > 100 ? 100 : v;
      }
      // The conversions may have run script that removed the target: it is found again.
      place = FindXform(info, data);
      if (!place.found) return;
      WriteXform(info->context, place, xform);
      return;
    }
    case kStop:
      return Stop(info, ops, data);
    case kAttachSound:
      return AttachSound(info, ops, object, data);
    case kStart:
      return Start(info, ops, object, data);
    case kGetDuration:
      return GetDuration(info, ops, data);
    case kGetPosition:
      return GetPosition(info, ops, object, data);
    case kLoadSound:
      return LoadSound(info, ops, object, data);
    case kGetBytesLoaded:
    case kGetBytesTotal:
      return GetBytes(info, ops, data, index == kGetBytesTotal);
    case kId3Getter:
      return BuildID3Object(info, ops, data);
    default:
      return;
  }
}
