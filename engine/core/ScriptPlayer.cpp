// A movie's load side that does not depend on how the bytes came: the sniffing predicates,
// movies handed over whole, the header read and frame scan, and starting the root movie.
#include "core/ScriptPlayer.h"
#include "script/ScriptObjectHandle.h"
#include "core/ScriptPlayerHandle.h"

#include "core/vm/FunctionScriptObject.h"
#include "script/ConstantPool.h"
#include "core/CoreHost.h"

#include "core/swf/FailureNote.h"
#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/text/RichEdit.h"
#include "core/swf/SwfCompressInfo.h"
#include "core/swf/SwfHeaderChecks.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptObject.h"

#include <cstring>

namespace {

constexpr uint8_t kFileAttributesNewerScriptEngine = 0x08;
constexpr uint8_t kFileAttributesUseNetwork = 0x01;
constexpr int32_t kHeaderProbeMinimum = 20;

}  // namespace

ScriptPlayer::ScriptPlayer(int level, CorePlayer* player) : level(level), player_(player) {
  movie = this;
  numFramesLoaded = -1;
  if (player) assetLoader = &player->Assets();
}

ScriptPlayer::~ScriptPlayer() {
  // A sandbox decision that names this movie finds it gone when its answer comes.
  if (handle_) {
    handle_->movie = nullptr;
    handle_->Release();
    handle_ = nullptr;
  }
  if (soundListener) soundListener->Release();
  soundListener = nullptr;
  ExitCleanUp();
  CancelLoadedImage();
  DeleteStreamBuffer();
  FreeCompressInfo();
  ReleaseScript();
  CloseVectorFontFile();
  if (sharedMovie) sharedMovie->ReleaseClipRef();
  sharedMovie = nullptr;
  SetMovieURL(nullptr);
  FreeCharacter(clipPlaceholder, true);
  clipPlaceholder = nullptr;
  // A movie out of every clip has no display list to reach the player through by the time
  // its timeline part goes.
  LeaveMixer(player_);
}

ScriptPlayerHandle* ScriptPlayer::GetHandle() {
  if (!handle_) {
    Allocator* allocator = player_ ? player_->MainAllocator() : nullptr;
    handle_ = allocator ? AllocatorNew<ScriptPlayerHandle>(allocator, this) : nullptr;
    if (!handle_) return nullptr;
    handle_->AddRef();  // the movie's own
  }
  handle_->AddRef();
  return handle_;
}

bool ScriptPlayer::SetMovieURL(const char* url) {
  if (movieUrl_) AllocatorFree(movieUrl_);
  movieUrl_ = nullptr;
  movieUrlConverted_ = false;
  if (!url) return true;
  Allocator* allocator = SmallAllocator();
  movieUrl_ = allocator ? CreateStr(allocator, url) : nullptr;
  return movieUrl_ != nullptr;
}

void ScriptPlayer::ReleaseClipRef() {
  if (clipRefs > 0 && --clipRefs == 0) AllocatorDelete(this);
}

ScriptPlayer* ScriptPlayer::CreatePrivateCopy() {
  Allocator* allocator = SmallAllocator();
  bool complete = script && (movieFlags & kHeaderRead) && scriptLen > 0 && tagLimit >= DataEnd();
  if (!allocator || !complete) return nullptr;
  ScriptPlayer* copy = AllocatorNew<ScriptPlayer>(allocator, level, player_);
  if (!copy) return nullptr;
  // The bytes stay this movie's: the copy borrows them and keeps this movie alive.
  copy->script = script;
  copy->movieFlags = (movieFlags & ~(kOwnsScript | kOwnsWriteBuffer)) | kDataComplete;
  copy->version = version;
  copy->scriptLen = scriptLen;
  copy->inflatedEnd = inflatedEnd;
  copy->tagLimit = tagLimit;
  copy->tagStart = tagStart;
  copy->frameCount = frameCount;
  copy->numFramesLoaded = numFramesLoaded;
  copy->frameRect = frameRect;
  copy->frameRate = frameRate;
  copy->frameInterval = frameInterval;
  copy->streamType = streamType;
  copy->sharedMovie = this;
  copy->SetSecurityContext(securityContext);
  AddClipRef();
  return copy;
}

bool ScriptPlayer::AttachToClip(DisplayList* list, SObject* object) {
  if (!list || !object) return false;
  bool awaitingData = !script && (movieFlags & kLoadedIntoClip);
  if (!awaitingData && (!script || !(movieFlags & kHeaderRead))) return false;
  displayList = list;
  rootObject = object;
  layer = object->depth;
  curFrame = -1;
  if (!awaitingData) AttachParser(tagStart, tagLimit, 0);
  return true;
}

void ScriptPlayer::AbortPlayer(int code) {
  if (player_) player_->AbortPlayer(code);
}

void ScriptPlayer::NoteFailure(const char* reader, int32_t tagCode, const uint8_t* data, int64_t position,
                               const char* detail) {
  if (!player_ || player_->Tick().Halted()) return;
  FailureNote note;
  note.reader = reader;
  note.tagCode = tagCode;
  // Readers over a copy or a piece of memory that is not this movie's give no byte of it.
  uintptr_t start = reinterpret_cast<uintptr_t>(script);
  uintptr_t at = reinterpret_cast<uintptr_t>(data);
  int64_t end = scriptLen > tagLimit ? scriptLen : tagLimit;
  if (script && data && at >= start && at - start <= uint64_t(end)) note.offset = int64_t(at - start) + position;
  note.SetDetail("%s", detail ? detail : "");
  player_->Tick().KeepFailureNote(note);
}

bool ScriptPlayer::IsAwaitingStreamData() const { return streamHostId != 0 && !(movieFlags & kDataComplete); }

void ScriptPlayer::NotifyError(int code) {
  if (player_) player_->NotifyError(code);
}

Allocator* ScriptPlayer::SmallAllocator() const { return player_ ? player_->MainAllocator() : nullptr; }

Allocator* ScriptPlayer::BufferAllocator() const {
  return player_ ? player_->Globals()->LargeBufferAllocator() : nullptr;
}

// Buffers are indexed by int32 offsets, so anything larger is refused like a failed
// allocation.
uint8_t* ScriptPlayer::AllocBuffer(int64_t size) const {
  Allocator* allocator = BufferAllocator();
  if (!allocator || size <= 0 || size > INT32_MAX) return nullptr;
  return static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(size)));
}

void ScriptPlayer::ReleaseScript() {
  // Characters and function bodies point into the buffer.
  FreeAll();
  ReleaseScriptUsers();
  if (script && (movieFlags & kOwnsScript)) AllocatorFree(script);
  script = nullptr;
  movieFlags |= kOwnsScript;
  parser.script = nullptr;
  tagLimit = 0;
  inflatedEnd = -1;
}

void ScriptPlayer::DropConstantPools() {
  AllocatorDelete(constantPools);
  constantPools = nullptr;
}

void ScriptPlayer::ReleaseScriptUsers() {
  DropConstantPools();
  if (!functionRecord) return;
  ScriptRefCountStruct::CopyFSODataAndDestroySelf(&functionRecord, player_ ? player_->MainAllocator() : nullptr);
  ScriptSubRefCount(&functionRecord, ScriptRefCountStruct::kMovie, nullptr);
}

bool ScriptPlayer::BufferHolds(const uint8_t* bytes, int32_t length) const {
  if (!script || !bytes || length < 0 || scriptLen <= 0) return false;
  return bytes >= script && bytes - script <= scriptLen - length;
}

ConstantPoolCache* ScriptPlayer::ConstantPools() {
  if (constantPools || !script) return constantPools;
  Allocator* allocator = SmallAllocator();
  if (!allocator) return nullptr;
  constantPools = AllocatorNew<ConstantPoolCache>(allocator, player_->Globals());
  if (constantPools && constantPools->size() == 0) {
    AllocatorDelete(constantPools);
    constantPools = nullptr;
  }
  return constantPools;
}

void ScriptPlayer::FreeCompressInfo() {
  AllocatorDelete(compressInfo);
  compressInfo = nullptr;
}

bool ScriptPlayer::StartCompressInfo() {
  FreeCompressInfo();
  Allocator* allocator = SmallAllocator();
  if (!allocator) return false;
  compressInfo = AllocatorNew<SwfCompressInfo>(allocator, allocator);
  if (compressInfo && compressInfo->Init()) return true;
  FreeCompressInfo();
  return false;
}

void ScriptPlayer::AttachParser(int32_t position, int32_t end, int32_t start) {
  parser.Attach(this, script, position, version, end, start);
}

bool ScriptPlayer::IsSWF(const uint8_t* data, int32_t length) {
  if (!data || length < 3) return false;
  return (data[0] == 'F' && data[1] == 'W' && data[2] == 'S') || (data[0] == '<' && data[1] == '?');
}

bool ScriptPlayer::IsCWS(const uint8_t* data, int32_t length) {
  return data && length >= 3 && data[0] == 'C' && data[1] == 'W' && data[2] == 'S';
}

bool ScriptPlayer::IsImageData(const uint8_t* data, int32_t length) {
  return data && length >= 4 && !IsSWF(data, length) && !IsCWS(data, length);
}

int ScriptPlayer::GetSWFVersion(const uint8_t* data, int32_t length) { return data && length >= 4 ? data[3] : 0; }

int ScriptPlayer::GetASVersion(const uint8_t* data, int32_t length) {
  if (!data || length <= int32_t(kSwfHeaderSize)) return 2;
  SParser reader;
  reader.Attach(nullptr, data, int32_t(kSwfHeaderSize), -1, length, 0);
  SRECT frame;
  reader.GetRect(&frame);
  reader.SkipBytes(4);
  if (reader.ParseTagWithNoSWFValidityCheck(length) != kTagFileAttributes) return 2;
  if (!reader.Present(reader.pos, 1)) return 2;
  return (reader.GetByte() & kFileAttributesNewerScriptEngine) ? 3 : 2;
}

bool ScriptPlayer::LoadedFromLocalFile() const {
  const char* url = IsLevelZero() && player_ ? player_->MovieUrl().url.CStr() : movieUrl_;
  if (!url || !*url) return false;
  UrlResolution parsed(SmallAllocator(), url, nullptr, false, nullptr);
  return parsed.protocolType == UrlResolution::kProtocolFile;
}

int ScriptPlayer::CheckNetworkBitFlag(const uint8_t* data, int32_t length) const {
  if (!LoadedFromLocalFile()) return 0;
  if (!data || length <= 26) return -1;
  SParser reader;
  reader.Attach(nullptr, data, 0, -1, length, 0);
  SRECT frame;
  reader.GetRect(&frame);
  reader.SkipBytes(4);
  int code = reader.ParseTagWithNoSWFValidityCheck(length);
  if (code < 0) return code;
  if (code != kTagFileAttributes || !reader.Present(reader.pos, 1)) return 0;
  return reader.GetByte() & kFileAttributesUseNetwork;
}

void ScriptPlayer::BadHeaderAbort(const char* detail) {
  errorState = kErrorBadHeader;
  NoteFailure("movie header", FailureNote::kNoTag, nullptr, 0, detail);
  AbortPlayer(ZI_ErrorCorruptData);
}

void ScriptPlayer::InitStreamSecurityContext(int networkFlag) {
  if (version == 0) version = headerBuf[3];
  if (!player_ || (movieFlags & kFontMovie)) return;
  // The root movie is known by the URL the host named it by, a level or a movie loaded into a
  // clip by the URL it was requested by: content from another site is sandboxed from the
  // movie that asked for it. Movies without one keep the context they were opened with.
  const char* url = IsLevelZero() ? player_->MovieUrl().url.CStr() : movieUrl_;
  if (level >= kFirstInternalLevel || !url || !*url) {
    if (securityContext) securityContext->SetVersion(version);
    return;
  }
  // The host's default setting (2) leaves a local movie's sandbox to the movie's network
  // flag; any other setting trusts it.
  int32_t options = kSandboxLocalTrusted;
  if (sandboxSetting == 2) options = networkFlag ? kSandboxLocalWithNetwork : kSandboxLocalWithFile;
  int32_t exactness = version > 6 ? kSecurityExactnessExact : kSecurityExactnessLoose;
  SecurityContextTable& table = player_->SecurityContexts();
  SecurityContext* context = table.GetContextForURL(SmallAllocator(), url, options, exactness);
  // Without memory for a context the movie keeps the one it had; access to it is then
  // decided as before rather than opened up.
  if (!context) return;
  context->SetVersion(version);
  if (streamType == kStreamImage || streamType == kStreamSound || streamType == kStreamSound8 ||
      streamType == kStreamSound16) {
    context->flags |= SecurityContext::kFlagMediaOnly;
  }
  SetSecurityContext(context);
}

void ScriptPlayer::InitStreamURLEncoding() {
  version = headerBuf[3];
  if (version > 6) {
    movieFlags |= kVersionAbove6;
  } else {
    movieFlags &= ~kVersionAbove6;
  }
  // Only a movie load has variables in its URL: data loads fill their target instead, and
  // the player's own movies have no URL.
  if (!player_ || hasLoadTarget || (movieFlags & kFontMovie) || level >= kFirstInternalLevel) return;
  if (IsLevelZero()) {
    player_->Names().ExtractVariables(this, player_->MovieUrl().url.CStr(), version);
    return;
  }
  if (!movieUrl_ || !*movieUrl_) return;
  // The URL was written in the encoding of the movie that asked for it: a movie that keeps
  // its text in UTF-8 (version 6 on) loaded by an older one reads it from the code page, and
  // the other way round. Once per URL, however often the movie's bytes start again.
  const bool movieUtf8 = version >= 6;
  if (!movieUrlConverted_ && movieUtf8 != (player_->Version() >= 6)) {
    char* converted = player_->Names().ConvertURLEncoding(movieUrl_, movieUtf8);
    if (converted) {
      SetMovieURL(converted);
      AllocatorFree(converted);
    }
    movieUrlConverted_ = movieUrl_ != nullptr;
  }
  player_->Names().ExtractVariables(this, movieUrl_, version);
}

bool ScriptPlayer::GetMovieSizeInPixels(int32_t* width, int32_t* height) const {
  if (!(movieFlags & kHeaderRead) || errorState != 0) return false;
  *width = int32_t((int64_t(frameRect.xmax) - frameRect.xmin) / kTwipsPerPixel);
  *height = int32_t((int64_t(frameRect.ymax) - frameRect.ymin) / kTwipsPerPixel);
  return true;
}

bool ScriptPlayer::IsLevelZero() const { return player_ && this == &player_->RootMovie(); }

// The offset just past the frame count, from the RECT's bit width; far out until the
// width byte is there.
int32_t ScriptPlayer::HeaderEnd() const {
  if (!script || tagLimit <= int32_t(kSwfHeaderSize)) return INT32_MAX;
  int32_t bits = 5 + 4 * (script[kSwfHeaderSize] >> 3);
  return int32_t(kSwfHeaderSize) + (bits + 7) / 8 + 4;
}

bool ScriptPlayer::ReadHeader() {
  SParser reader;
  reader.Attach(this, script, int32_t(kSwfHeaderSize), version, tagLimit, 0);
  reader.GetRect(&frameRect);
  uint16_t rate = reader.GetWord();
  frameRate = int32_t(uint32_t(rate) << 8);
  // The host's frame timer follows the root movie's interval once it is told of changes.
  frameInterval = rate ? 65536000 / frameRate : 1;
  frameCount = reader.GetWord();
  tagStart = reader.pos;
  scanPos = reader.pos;
  curFrame = -1;
  movieFlags |= kHeaderRead;
  // A movie placed in a clip before its bytes came learns only now which version rules say
  // what its "_root" is, and whether its clip gets a script object of the MovieClip class
  // (placement skipped that while the version was unknown).
  if ((movieFlags & kLoadedIntoClip) && displayList && rootObject) {
    rootMovie = displayList->FindRootMovie(rootObject->parent, this);
    if (rootObject->thread == this) displayList->PushThreadConstructor(rootObject);
  }
  return true;
}

void ScriptPlayer::ScanFrames() {
  SParser reader;
  reader.Attach(this, script, scanPos, version, DataEnd(), 0);
  for (;;) {
    int code = reader.GetTag(tagLimit);
    if (code == SParser::kTagIncomplete) {
      // With nothing more to come, a movie that stops inside a tag header is cut short just
      // as one that stops inside a body (which GetTag reports itself).
      if (!IsAwaitingStreamData()) {
        NoteFailure("frame scan", FailureNote::kNoTag, script, reader.pos, "the movie ends inside a tag header");
        AbortPlayer(ZI_ErrorCorruptData);
      }
      return;
    }
    if (code == SParser::kTagBadData) {
      if (player_) player_->Tick().MarkBadMovieData();
      return;
    }
    scanPos = reader.tagEnd;
    reader.pos = reader.tagEnd;
    // The movie's data clip event follows each complete frame once clips have events.
    if (code == kTagShowFrame) ++numFramesLoaded;
  }
}

void ScriptPlayer::ProcessScript() {
  if (!script) return;
  // The whole header must be there: a RECT may be wider than the 20 bytes the first look
  // needs, and a rate not yet arrived is not a bad rate.
  bool headerPresent = tagLimit > kHeaderProbeMinimum && HeaderEnd() <= tagLimit;
  if (!(movieFlags & kFrameRateChecked) && headerPresent && streamType == kStreamMovie && (movieFlags & kIsSWF)) {
    movieFlags |= kFrameRateChecked;
    if (!IsFrameRateValid(script + kSwfHeaderSize, size_t(tagLimit) - kSwfHeaderSize)) {
      BadHeaderAbort("frame rate outside 2/256 to 120 frames a second");
      return;
    }
  }
  if (!(movieFlags & kHeaderRead) && headerPresent) ReadHeader();
  if (!(movieFlags & kHeaderRead)) return;
  if (tagLimit >= DataEnd()) {
    numFramesLoaded = kAllFramesLoaded;
    return;
  }
  ScanFrames();
}

void ScriptPlayer::HandleStreamWriteDelayedActions() {
  const bool synchronous = player_ ? player_->Loads().SynchronousLoad() : false;
  if (player_) player_->Loads().SetSynchronousLoad(false);
  if (!hasLoadTarget && !(movieFlags & kPolicyFileLoad) && !streamProcessor) ProcessScript();
  if (streamType == kStreamMovie) PushDataComplete();
  if (player_) player_->Loads().SetSynchronousLoad(synchronous);
}

// A movie downloaded into an HTML field's inline image: the field sizes it (to the tag's size,
// or the tag takes the movie's) and lays its text out around it.
void ScriptPlayer::ScaleInlineImage() {
  SObject* clip = rootObject;
  SObject* parent = clip ? clip->parent : nullptr;
  if (!parent) return;
  for (SObject* sibling = parent->bottomChild; sibling; sibling = sibling->above) {
    if (sibling->Kind() != kCharacterEditText || !sibling->text) continue;
    const int32_t width = (frameRect.xmax - frameRect.xmin) / 20;
    const int32_t height = (frameRect.ymax - frameRect.ymin) / 20;
    if (!sibling->text->CreateClipperAndScaleDownloadedObject(clip, width, height)) continue;
    clip->Modify();
    return;
  }
}

void ScriptPlayer::PushDataComplete() {
  // Nothing has arrived yet: there is nothing to start or to report.
  if (!script) return;
  bool whole = tagLimit >= DataEnd();
  if (!IsLevelZero()) {
    if ((flags & kLoadEventAtPlace) || (movieFlags & kLoadEventDelivered)) return;
    // The clip's load event is raised here once clips have events.
    if (numFramesLoaded >= 0 || whole) {
      movieFlags |= kLoadEventDelivered;
      ScaleInlineImage();
    }
    return;
  }
  if (player_->Tick().PlayerStarted()) return;
  bool inflating = (movieFlags & kCompressed) && compressInfo;
  int draw = kDrawWaiting;
  if (!inflating || numFramesLoaded >= 0 || whole) draw = DrawFrame(0, true);
  if (draw == kDrawNewerScriptEngine) {
    if (!LoadPlaceholder()) return;
    whole = true;
    draw = DrawFrame(0, true);
  }
  if (player_->Tick().BadMovieData() || player_->Tick().Halted()) return;
  if (draw == kDrawDone || whole) {
    player_->Tick().MarkStarted();
    player_->Run();
  } else if (draw == kDrawWaiting && player_->Loads().SynchronousLoad() &&
             !(player_->Host()->CreationFlags() & CorePlayer::kCreateFinishFirstActions)) {
    AbortPlayer(ZI_ErrorCorruptData);
    return;
  }
  player_->Screen().SetCamera(2);
}

bool ScriptPlayer::LoadPlaceholder() {
  FreeCompressInfo();
  ReleaseScript();
  return PushWholeSWF(kPlaceholderMovie, kPlaceholderMovieSize, kCopy) == 1;
}

int ScriptPlayer::PushWholeSWF(const uint8_t* data, int32_t length, int ownership) {
  char fault[FailureNote::kDetailSize];
  if (DescribeSwfHeaderFault(data, length > 0 ? size_t(length) : 0, fault, sizeof fault)) {
    BadHeaderAbort(fault);
    return 0;
  }
  uint32_t fileLength = SwfFileLength(data);
  if (fileLength > uint32_t(INT32_MAX) - 2) {
    BadHeaderAbort("file length beyond what a movie buffer holds");
    return 0;
  }
  FreeCompressInfo();
  ReleaseScript();
  movieFlags &= ~(kHeaderRead | kFrameRateChecked | kCompressed);
  movieFlags |= kIsSWF;
  numFramesLoaded = -1;
  scanPos = 0;
  bool compressed = IsCWS(data, length);
  if (compressed) movieFlags |= kCompressed;
  streamType = kStreamMovie;
  scriptLen = int32_t(fileLength);
  std::memcpy(headerBuf, data, kSwfHeaderSize);
  headerLen = int32_t(kSwfHeaderSize);
  version = data[3];

  if (compressed) {
    if (!StartCompressInfo()) {
      AbortPlayer(ZI_ErrorOutOfMemory);
      return 0;
    }
    script = AllocBuffer(int64_t(scriptLen) + 2);
    if (!script) {
      errorState = kErrorOutOfMemory;
      FreeCompressInfo();
      AbortPlayer(ZI_ErrorOutOfMemory);
      return 0;
    }
    std::memcpy(script, data, kSwfHeaderSize);
    tagLimit = int32_t(kSwfHeaderSize);
    bool inflated = DecompressStreamBuffer(data + kSwfHeaderSize, length - int32_t(kSwfHeaderSize)) == 1;
    bool streamEnded = compressInfo && compressInfo->done();
    FreeCompressInfo();
    if (!inflated) return 0;
    script[0] = 'F';
    // Tools that write compressed movies may declare a few bytes more than the body holds:
    // the movie then ends where the body's compressed stream ended. A body longer than
    // declared, one cut off inside its compressed stream, or one without the rest of the
    // header is refused.
    const char* fault = tagLimit > scriptLen                   ? "compressed body longer than the header's file length"
                        : tagLimit < scriptLen && !streamEnded ? "compressed body cut off before its end"
                        : tagLimit < HeaderEnd()               ? "compressed body ends inside the header"
                                                               : nullptr;
    if (fault) {
      errorState = kErrorInflate;
      NoteFailure("inflater", FailureNote::kNoTag, nullptr, 0, fault);
      AbortPlayer(ZI_ErrorCorruptData);
      return 0;
    }
    if (tagLimit < scriptLen) inflatedEnd = tagLimit;
    script[tagLimit] = 0;
    if (ownership == kTakeOver) AllocatorFree(const_cast<uint8_t*>(data));
  } else if (ownership == kBorrow || ownership == kTakeOver) {
    script = const_cast<uint8_t*>(data);
    if (ownership == kBorrow) movieFlags &= ~kOwnsScript;
    tagLimit = scriptLen;
  } else {
    script = AllocBuffer(int64_t(scriptLen) + 1);
    if (!script) {
      errorState = kErrorOutOfMemory;
      AbortPlayer(ZI_ErrorOutOfMemory);
      return 0;
    }
    std::memcpy(script, data, size_t(scriptLen));
    script[scriptLen] = 0;
    tagLimit = scriptLen;
  }
  AttachParser(int32_t(kSwfHeaderSize), DataEnd(), 0);

  if (version >= 9 && GetASVersion(script, DataEnd()) == 3) {
    movieFlags |= kNewerScriptEngineRefused;
    bool replaced = LoadPlaceholder();
    NotifyError(ZI_ErrorNewerScriptEngine);
    return replaced ? 1 : 0;
  }
  InitStreamSecurityContext(CheckNetworkBitFlag(script + kSwfHeaderSize, DataEnd() - int32_t(kSwfHeaderSize)));
  InitStreamURLEncoding();
  ProcessScript();
  return 1;
}

void ScriptPlayer::PushNatLibDataBuf(const uint8_t* data, int32_t length) {
  if (!data || length < int32_t(kSwfHeaderSize)) return;
  std::memcpy(headerBuf, data, kSwfHeaderSize);
  headerLen = int32_t(kSwfHeaderSize);
  InitStreamURLEncoding();
  // The header's length may not be trusted past the bytes given.
  uint32_t fileLength = SwfFileLength(data);
  scriptLen = fileLength < uint32_t(length) ? int32_t(fileLength) : length;
  FreeCompressInfo();
  ReleaseScript();
  script = const_cast<uint8_t*>(data);
  movieFlags &= ~kOwnsScript;
  tagLimit = scriptLen;
  AttachParser(int32_t(kSwfHeaderSize), scriptLen, 0);
  ProcessScript();
  headerLen = 0;
}
