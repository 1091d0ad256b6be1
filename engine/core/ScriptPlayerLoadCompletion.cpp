// The end of a load that brought data rather than a movie, and of a movie load: the text
// handed to an XML or LoadVars object's onData, variables decoded into a clip or a level,
// the choke that holds completion back, the progress slots and the text's conversion to
// UTF-8.
#include "core/ScriptPlayer.h"

#include "core/display/ClipEvents.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/display/SObject.h"
#include "core/stream/SoundStreamProcessor.h"
#include "core/NativeLibrary.h"
#include "core/SwfDataParser.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfHeaderChecks.h"
#include "core/swf/SwfTags.h"
#include "core/stream/TeleStreamHttpBufferInfo.h"
#include "media/SoundFormat.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/UrlDecoding.h"
#include "foundation/UTFConversion.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/GAPPacket.h"
#include "net/security/GlintSecurity.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// The progress slots are the player's: hidden from enumeration and not deletable.
constexpr uint16_t kProgressSlotFlags = kSlotDontEnum | kSlotDontDelete;

// A zero-terminated copy of length bytes (two zero bytes, so UTF-16 text ends too).
uint8_t* TerminatedCopy(Allocator* allocator, const uint8_t* bytes, int32_t length) {
  uint8_t* copy = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(length) + 2));
  if (!copy) return nullptr;
  if (length > 0) std::memcpy(copy, bytes, size_t(length));
  copy[length] = 0;
  copy[length + 1] = 0;
  return copy;
}

}  // namespace

void ScriptPlayer::SetLoadTargetObject(ScriptObject* object) {
  ClearLoadTarget();
  if (!object) return;
  object->HardAddRef();
  loadTargetObject = object;
  hasLoadTarget = true;
  loadTargetIsObject = true;
}

bool ScriptPlayer::SetLoadTargetPath(const char* path) {
  ClearLoadTarget();
  Allocator* allocator = SmallAllocator();
  loadTargetPath = path && allocator ? CreateStr(allocator, path) : nullptr;
  hasLoadTarget = loadTargetPath != nullptr;
  return hasLoadTarget;
}

void ScriptPlayer::SetLoadTargetLevel(int32_t targetLevel) {
  ClearLoadTarget();
  loadTargetLevel = targetLevel;
  hasLoadTarget = true;
}

void ScriptPlayer::ClearLoadTarget() {
  ScriptObject* object = loadTargetObject;
  loadTargetObject = nullptr;
  if (object) object->HardRelease();
  AllocatorFree(loadTargetPath);
  loadTargetPath = nullptr;
  loadTargetLevel = -1;
  loadTargetIsObject = false;
}

void ScriptPlayer::SetLoaderSecurityContext(SecurityContext* context) {
  if (context) context->AddRef();
  if (loaderContext) loaderContext->Release();
  loaderContext = context;
}

const uint8_t* ScriptPlayer::LoadedBytes(int32_t* length) const {
  if (movieFlags & kSniffing) {
    *length = sniffFilled;
    return sniffBuf;
  }
  if (streamType == kStreamMovie) {
    *length = script ? tagLimit : 0;
    return script;
  }
  *length = dataBuf ? dataLen : 0;
  return dataBuf;
}

void ScriptPlayer::HandleStreamCloseData() {
  // A streamed sound's converter learns that the file is whole.
  if (streamProcessor) streamProcessor->SetDownloadFinished();
  if (!hasLoadTarget) return;
  int32_t length = 0;
  LoadedBytes(&length);
  if (contentLength < 0) {
    SetContentLength(length);
    SetLength(length);
  }
  SetBytesLoadedProperty();
}

void ScriptPlayer::SetBytesLoadedProperty() {
  if (!loadTargetObject || !player_ || !player_->Scripts().Runtime()) return;
  int32_t length = 0;
  LoadedBytes(&length);
  loadTargetObject->SetNumber("_bytesLoaded", length, kProgressSlotFlags);
}

void ScriptPlayer::SetLength(int64_t length) {
  if (!loadTargetObject || !player_ || !player_->Scripts().Runtime()) return;
  loadTargetObject->SetNumber("_bytesTotal", length < 0 ? 0.0 : double(length), kProgressSlotFlags);
}

char* ScriptPlayer::ScriptToUTF8(bool queryMode) {
  int32_t length = 0;
  const uint8_t* bytes = LoadedBytes(&length);
  Allocator* allocator = player_ ? player_->MainAllocator() : nullptr;
  if (!bytes || !allocator) return nullptr;
  switch (CheckForUnicodeLeadBytes(bytes, size_t(length))) {
    case kCharEncodingUTF16BE:
      return CopyUTF16BytesToUTF8(allocator, bytes + 2, size_t(length - 2), true);
    case kCharEncodingUTF16LE:
      return CopyUTF16BytesToUTF8(allocator, bytes + 2, size_t(length - 2), false);
    case kCharEncodingUTF8:
      return reinterpret_cast<char*>(TerminatedCopy(allocator, bytes + 3, length - 3));
    default:
      break;
  }
  uint8_t* text = TerminatedCopy(allocator, bytes, length);
  // System.useCodepage of the sandbox the caller entered (the target's) decides.
  ScriptOperations* ops = player_->Scripts().ScriptOps();
  if (!text || !ops || !ops->UseCodepage()) return reinterpret_cast<char*>(text);
  const char* source = reinterpret_cast<const char*>(text);
  // Escaped bytes of a query are code-page bytes too: they are decoded before the whole is
  // converted, all but the escapes that still separate the names and values.
  GlintString decoded(allocator, 0, 256);
  if (queryMode) {
    for (const char* p = source; *p;) p = ExtractCharacter(p, decoded, true, true);
    source = decoded.CStr();
  }
  char* converted = player_->Host()->UTF8FromCodePage(allocator, source, kCharEncodingNative);
  AllocatorFree(text);
  return converted;
}

void ScriptPlayer::SetChoke() {
  movieFlags |= kChoked;
  movieFlags &= ~kCompletionPending;
}

void ScriptPlayer::ClearChoke(bool complete) {
  movieFlags &= ~kChoked;
  if (movieFlags & kDataComplete) return;
  const bool pending = (movieFlags & kCompletionPending) != 0;
  movieFlags &= ~kCompletionPending;
  const int playerVersion =
      player_ && player_->Scripts().Runtime() ? player_->Scripts().Runtime()->swfVersion : version;
  if (!complete) {
    SetDataComplete(false, playerVersion);
  } else if (pending) {
    SetDataComplete(true, playerVersion);
  }
}

void ScriptPlayer::SetDataComplete(bool success, int playerVersion) {
  const bool tearingDown = !player_ || player_->Levels().Clearing();
  if ((movieFlags & kChoked) && success && !tearingDown) {
    movieFlags |= kCompletionPending;
    return;
  }
  FreeCompressInfo();
  if (movieFlags & kTeleStreamLoader) {
    CompleteTeleStreamLoad(success);
    return;
  }
  if (movieFlags & kPolicyFileLoad) {
    CompletePolicyFileLoad(success);
    return;
  }
  if (!hasLoadTarget) {
    CompleteMovieLoad(success, tearingDown);
    return;
  }
  if (loadTargetIsObject && loadTargetObject && loadTargetObject->NativeKind() == kNativeKindRemotingRequest) {
    CompleteRemotingLoad(success && !tearingDown);
    return;
  }
  // Delivered once: a completion that arrives again (a choke released late) finds nothing.
  if (movieFlags & kDataComplete) return;
  movieFlags |= kDataComplete;
  if (loadTargetIsObject) {
    DeliverToObject(success, playerVersion, tearingDown);
  } else if (success && !tearingDown) {
    DeliverVariables(playerVersion);
  }
  ClearLoadTarget();
  hasLoadTarget = true;  // still a loader: it never becomes a movie
  DeleteStreamBuffer();
  ReleaseScript();
}

// The close runs a movie's remaining tags and its data-complete step here, at once, rather
// than on the tick after it.
void ScriptPlayer::CompleteMovieLoad(bool success, bool tearingDown) {
  // A Sound's load tells its Sound also when nothing usable came.
  if (soundListener || streamType == kStreamSound || streamType == kStreamSound8 || streamType == kStreamSound16) {
    CompleteSoundLoad(success);
  }
  if (!success) return;
  movieFlags |= kDataComplete;
  ProcessScript();
  PushDataComplete();
  if (tearingDown || !rootObject) return;
  clipEvents.DoEvent(kClipEventData);
}

void ScriptPlayer::CompleteRemotingLoad(bool success) {
  if (movieFlags & kDataComplete) return;
  movieFlags |= kDataComplete;
  ScriptObject* request = loadTargetObject;
  TelePlayer* tele = player_ ? player_->Tele() : nullptr;
  // The reply's calls may drop the last other reference to the request object.
  if (request) request->HardAddRef();
  if (success) {
    int32_t length = 0;
    const uint8_t* bytes = LoadedBytes(&length);
    if (bytes && length > 0) GAPPacket::PushRequestData(tele, request, bytes, uint32_t(length));
    GAPPacket::CompleteRequest(tele, request, 0);
  } else {
    GAPPacket::FailRequest(tele, request, false);
  }
  ClearLoadTarget();
  hasLoadTarget = true;
  DeleteStreamBuffer();
  ReleaseScript();
  if (request) request->HardRelease();
}

void ScriptPlayer::CompletePolicyFileLoad(bool success) {
  int32_t length = 0;
  const uint8_t* bytes = LoadedBytes(&length);
  // The movie's URL is the final one (a redirect moved it); the stream keeps the URL it was
  // asked for and the response headers.
  const URLStream* stream = loadStream;
  const char* requested = stream ? stream->url : nullptr;
  const char* finalUrl = MovieURL() ? MovieURL() : requested;
  // The text is handed over terminated, within the bytes the load brought.
  uint8_t* text = bytes && player_ ? TerminatedCopy(player_->MainAllocator(), bytes, length) : nullptr;
  const bool ok = success && stream && requested && finalUrl && (!bytes || text) &&
                  GlintSecurity::IsEquivalentDomain(player_->MainAllocator(), finalUrl, requested, true) &&
                  PolicyFileManager::IsAllowedContentType(stream->GetContentType());
  if (player_) player_->PolicyFiles().ReceiveUrlPolicyFile(requested, finalUrl, ok, text, text ? length : 0, stream);
  AllocatorFree(text);
  DeleteStreamBuffer();
}

void ScriptPlayer::CompleteSoundLoad(bool success) {
  // The Sound object that asked for the load gets its tags, its sound and onLoad.
  if (!player_) return;
  if (NativeLibrary* library = player_->Natives().Library())
    library->SoundLoadCompleted(player_->Natives(), this, success);
}

bool ScriptPlayer::WrapSoundDataToSWF(const uint8_t* data, int32_t length) {
  if (!data || length < 0 || !player_) return false;
  // Header, frame RECT, rate and count, and the DefineSound tag's header and fields.
  constexpr int32_t kWrapping = 8 + 3 + 4 + 6 + 7;
  if (length > INT32_MAX - kWrapping) return false;
  SwfDataParser writer(BufferAllocator());
  if (!writer.CheckBufferSize(uint32_t(length + kWrapping))) return false;
  writer.PutByte('F');
  writer.PutByte('W');
  writer.PutByte('S');
  writer.PutByte(player_->Version() < 7 ? 6 : 7);
  writer.PutDWord(0);
  writer.PutRect(SRECT{0, 20, 0, 20});
  writer.PutWord(0x0C00);
  writer.PutWord(1);
  writer.StartTag(kTagDefineSound, true);
  writer.PutWord(1);
  writer.PutByte(uint8_t(sound_format::kDeviceSoundWord));
  writer.PutDWord(0);
  writer.PutData(data, uint32_t(length));
  writer.FinishTag();
  const uint32_t size = writer.Position();
  uint8_t* buffer = writer.GetBufferAndOwn();
  if (!buffer) return false;
  buffer[4] = uint8_t(size);
  buffer[5] = uint8_t(size >> 8);
  buffer[6] = uint8_t(size >> 16);
  buffer[7] = uint8_t(size >> 24);
  if (!InitAsSWF(buffer, int32_t(size))) return false;
  // The movie is never placed: its one definition is made now.
  SParser reader;
  reader.Attach(this, script, tagStart, version, tagLimit, 0);
  if (reader.GetTag(tagLimit) == kTagDefineSound) DefineSound(reader);
  return true;
}

bool ScriptPlayer::InitAsSWF(uint8_t* buffer, int32_t length) {
  if (!buffer || length < int32_t(kSwfHeaderSize)) {
    AllocatorFree(buffer);
    errorState = kErrorOutOfMemory;
    return false;
  }
  // The bytes the synthetic movie was made from go; their copy is in it.
  if (!ringInfo || !ringInfo->Owns(dataBuf)) AllocatorFree(dataBuf);
  dataBuf = nullptr;
  dataLen = 0;
  dataCap = 0;
  ReleaseScript();
  script = buffer;
  movieFlags |= kOwnsScript | kIsSWF;
  scriptLen = length;
  tagLimit = length;
  std::memcpy(headerBuf, buffer, sizeof(headerBuf));
  headerLen = int32_t(sizeof(headerBuf));
  version = buffer[3];
  AttachParser(int32_t(kSwfHeaderSize), length, -1);
  if (HeaderEnd() > length) return false;
  return ReadHeader();
}

void ScriptPlayer::DeliverToObject(bool success, int playerVersion, bool tearingDown) {
  ScriptObject* object = loadTargetObject;
  ScriptRuntime* runtime = player_->Scripts().Runtime();
  if (!object || !runtime || tearingDown) return;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  int32_t length = 0;
  const uint8_t* bytes = LoadedBytes(&length);
  OwnedAtom value(malloc);
  if (success && bytes && length > 0) {
    EnterSecurityContext enter(runtime, object->GetSecurityContext());
    Allocator* allocator = player_->MainAllocator();
    // Older movies take the bytes as they came, in the player's code page.
    char* text =
        playerVersion <= 5 ? reinterpret_cast<char*>(TerminatedCopy(allocator, bytes, length)) : ScriptToUTF8(false);
    if (text) value->SetString(malloc, text, playerVersion, runtime->codePage);
    AllocatorFree(text);
  }
  // The object stays alive through its own call whatever the script does with it.
  object->HardAddRef();
  {
    EnterSecurityContext enter(runtime, object->GetSecurityContext());
    player_->Scripts().CallMethodNow(object, "onData", &*value, 1, nullptr);
  }
  object->HardRelease();
}

void ScriptPlayer::DeliverVariables(int playerVersion) {
  CorePlayer* owner = player_;
  ScriptThread* target = loadTargetPath ? owner->Names().FindTarget(nullptr, loadTargetPath) : nullptr;
  int32_t targetLevel = loadTargetLevel;
  if (!target && loadTargetPath) targetLevel = owner->Levels().NumberOf(loadTargetPath, false);
  if (!target && targetLevel >= 0) {
    // Variables may open a level of their own: it gets an empty root clip to hold them.
    ScriptPlayer* layer = owner->Levels().Find(targetLevel);
    if (!layer) layer = owner->Levels().Open(targetLevel, true);
    if (layer && !layer->rootObject) layer->CreateRootObject();
    target = layer;
  }
  ScriptObject* object = target ? target->GetScriptObject() : nullptr;
  ScriptRuntime* runtime = owner->Scripts().Runtime();
  if (!object || !runtime) return;
  if (!object->GetSecurityContext() && loaderContext) object->SetSecurityContext(loaderContext);
  int32_t length = 0;
  const uint8_t* bytes = LoadedBytes(&length);
  if (!bytes || length <= 0) {
    target->clipEvents.DoEvent(kClipEventData);
    return;
  }
  Allocator* allocator = owner->MainAllocator();
  char* text = nullptr;
  {
    EnterSecurityContext enter(runtime, object->GetSecurityContext());
    text = playerVersion <= 5 ? reinterpret_cast<char*>(TerminatedCopy(allocator, bytes, length)) : ScriptToUTF8(true);
    if (text) owner->Names().DecodeQueryString(object, text, playerVersion, playerVersion > 5, playerVersion > 5);
  }
  AllocatorFree(text);
  target->clipEvents.DoEvent(kClipEventData);
}

void ScriptPlayer::ExitCleanUp() {
  ClearLoadTarget();
  SetLoaderSecurityContext(nullptr);
  DestroyMovieClipLoaderObject();
  // What a data load handed its object (a parsed XML tree, the decoded variables) is often
  // garbage as soon as the object is let go: the collector looks at once, unless the player
  // is going (the collector refuses by itself while a script runs).
  const bool tearingDown = !player_ || player_->Levels().Clearing() || !player_->Scripts().Runtime();
  if (hasLoadTarget && !tearingDown) player_->Scripts().ScriptGarbageCollection();
}

void ScriptPlayer::SetMovieClipLoader(MovieClipLoaderRecord* record, Allocator* allocator) {
  DestroyMovieClipLoaderObject();
  movieClipLoader = record;
  movieClipLoaderAllocator_ = allocator;
  movieFlags &= ~kOnLoadInitSent;
  if (record && player_) player_->Tick().MarkLoaderPending();
}

void ScriptPlayer::DestroyMovieClipLoaderObject() {
  MovieClipLoaderRecord::Destroy(movieClipLoaderAllocator_, movieClipLoader);
  movieClipLoader = nullptr;
}
