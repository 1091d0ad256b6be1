// The script host as the script machine's host (ScriptMachineHost): what the action handlers
// ask of timelines, targets, variables, properties, clips, movies, the host and URL requests,
// answered with the player's own operations.
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/RequestRules.h"
#include "core/ScriptNames.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/NativeLibrary.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <new>

namespace {

// A main-allocator copy of the first length bytes of text, or null.
char* CopyRequestText(Allocator* allocator, const char* text, size_t length) {
  // One byte more than length is taken for the terminator, so text need not be terminated itself.
  // An empty text still gives a one-byte block; null means only that the allocation failed. The
  // caller owns the copy.
  char* copy = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

Allocator* ScriptHost::PlayerAllocator() { return player_->MainAllocator(); }

// Gives the runtime as it stands, which is null while no script state has been made.
ScriptRuntime* ScriptHost::Runtime() { return scriptRuntime_; }

ScriptOperations* ScriptHost::Operations() { return ScriptOps(); }

const bool* ScriptHost::HaltedFlag() { return player_->Tick().HaltedFlag(); }

void ScriptHost::HaltPlayer(int error) { player_->AbortPlayer(error); }

void ScriptHost::StopScripts() { AbortScripts(); }

void ScriptHost::StackLimitReached() { SetASStackLimitReached(); }

bool ScriptHost::CallDepthReached() {
  // The context about to be entered is not counted yet, hence the >=: with a limit of 256, a count
  // of 255 still admits one more call and a count of 256 does not.
  return player_->DisplayObjects().actionContextCount >= player_->Settings().RecursionLimit();
}

bool ScriptHost::PushContext(ActionContext* context) {
  // PushActionContext answers zero for success. After a failure the context is still the caller's
  // to free, as ForceActions and ForceAllActions do.
  return player_->DisplayObjects().PushActionContext(context) == 0;
}

// RegisterObjectClass reads this movie too: its version decides which rule a class name is
// registered under, and null makes the root movie stand in.
void ScriptHost::SetActiveMovie(ScriptPlayer* movie) { activeMovie_ = movie; }

int ScriptHost::NameLookupVersion() { return player_->Names().LookupVersion(); }

bool ScriptHost::ScriptsStopped() { return ScriptsAborted(); }

const bool* ScriptHost::ScriptsStoppedFlag() { return player_->Tick().ScriptsAbortedFlag(); }

void ScriptHost::CheckScriptTime() { CheckScriptStuck(); }

void ScriptHost::DropUncaughtException() { ExceptionNotCaught(); }

int ScriptHost::CodeVersion(ScriptThread* timeline) {
  // Code without a movie gets the player's own version, not the root movie's, unlike MovieOf,
  // which falls back to the root.
  return timeline && timeline->movie ? timeline->movie->version : CalcCorePlayerVersion();
}

// The first request in a security domain builds its global object, which runs the library movies
// as a nested run before this returns.
ScriptObject* ScriptHost::GlobalObject() { return GetGlobalObject(); }

int32_t ScriptHost::UnboundedCodeLength(ScriptThread* timeline, const uint8_t* actions) {
  // The result is an upper bound, the bytes from actions to the end of the buffer that holds them,
  // not the length of the block. The timeline's own tag range is tried first because it ends
  // sooner than, or in another buffer from, the movie's data.
  if (timeline && timeline->parser.script) {
    const uint8_t* start = timeline->parser.script;
    // With tagLimit 500 and actions 200 bytes past start, 300 bytes remain. A pointer exactly at
    // the end is accepted and gives 0.
    if (actions >= start && actions <= start + timeline->tagLimit)
      return int32_t((start + timeline->tagLimit) - actions);
  }
  ScriptPlayer* movie = timeline && timeline->movie ? timeline->movie : &player_->RootMovie();
  const uint8_t* data = movie->Script();
  if (data && actions >= data && actions <= data + movie->DataEnd())
    return int32_t((data + movie->DataEnd()) - actions);
  // Code found in neither buffer gets 0, the same answer as code at the very end, so nothing may
  // be read from it.
  return 0;
}

// Each call must be paired with one EntryDequeued or QueuedEntries goes wrong. The timeline is not
// tested for null here or in the accessors that follow.
void ScriptHost::EntryQueued(ScriptThread* timeline) { ++timeline->queuedEntries; }

void ScriptHost::EntryDequeued(ScriptThread* timeline) { --timeline->queuedEntries; }

int32_t ScriptHost::QueuedEntries(ScriptThread* timeline) { return timeline->queuedEntries; }

// A reference to the timeline's own field, so that the caller can relink the head of the chain in
// place.
ActionEntry*& ScriptHost::QueuedEntryChain(ScriptThread* timeline) { return timeline->queuedEntryChain; }

// Event methods exist from SWF 6 on.
bool ScriptHost::HasEventMethods(ScriptThread* timeline) { return timeline->movie && timeline->movie->version >= 6; }

bool ScriptHost::IsLoadUnloadWork(ScriptThread* timeline, const uint8_t* actions, int32_t methodIndex) {
  return timeline->clipEvents.IsLoadUnload(actions, methodIndex);
}

ScriptThread* ScriptHost::RootTimeline() { return &player_->RootMovie(); }

ThreadScriptObject* ScriptHost::TimelineObject(ScriptThread* timeline) { return timeline->GetScriptObject(); }

ScriptPlayer* ScriptHost::MovieOf(ScriptThread* timeline) {
  // Falls back to the root movie rather than null, so the result can go straight to MovieBytes or
  // MovieVersion, which do not test it.
  return timeline && timeline->movie ? timeline->movie : &player_->RootMovie();
}

int32_t ScriptHost::CurrentFrame(ScriptThread* timeline) { return timeline->curFrame; }

int32_t ScriptHost::FramesLoaded(ScriptThread* timeline) { return timeline->numFramesLoaded; }

void ScriptHost::SeekFrame(ScriptThread* timeline, int32_t frame) { timeline->Seek(frame); }

void ScriptHost::PlayTimeline(ScriptThread* timeline) { timeline->Play(); }

void ScriptHost::StopTimeline(ScriptThread* timeline) { timeline->StopPlay(); }

int32_t ScriptHost::FindFrameLabel(ScriptThread* timeline, const char* label) { return timeline->FindLabel(label, 0); }

ScriptThread* ScriptHost::ResolveFrame(const char* text, ScriptThread* base, int32_t* frame) {
  return player_->Names().ResolveFrameNum(text, base, frame);
}

// Frames are counted by their ShowFrame tags from the start of the timeline's tag stream.
bool ScriptHost::QueueFrameActions(ScriptThread* timeline, int32_t frame, ActionList* list, SecurityContext* context) {
  const uint8_t* script = timeline->parser.script;
  // A timeline without tag data has nothing to queue, which is no failure: false is kept for
  // malformed tags.
  if (!script) return true;
  int32_t at = timeline->tagStart;
  const int32_t limit = timeline->tagLimit;
  int32_t current = 0;
  // Frames count from 0. The walk goes on until the ShowFrame that closes the wanted frame has
  // moved current past it; a negative frame queues nothing.
  while (at + 2 <= limit && current <= frame) {
    // The header is little-endian, with the length in the low six bits and the tag code in the ten
    // above. Bytes 05 03 make 0x0305: code 12, length 5.
    const uint16_t header = uint16_t(script[at] | (script[at + 1] << 8));
    at += 2;
    int32_t length = header & 0x3F;
    const int code = header >> 6;
    // A short length of 0x3F is no length but the sign that a 32-bit one follows.
    if (length == 0x3F) {
      if (at + 4 > limit) return false;
      const uint32_t wide = uint32_t(script[at]) | (uint32_t(script[at + 1]) << 8) | (uint32_t(script[at + 2]) << 16) |
                            (uint32_t(script[at + 3]) << 24);
      at += 4;
      // Compared unsigned, before the cast: 0x80000000 or more would become a negative int32_t,
      // slip past the signed test below and move the walk backwards.
      if (wide > uint32_t(limit - at)) return false;
      length = int32_t(wide);
    }
    // Keeps at from passing limit, so the subtractions from limit never go negative and a queued
    // block lies wholly inside the tag range.
    if (length > limit - at) return false;
    // A timeline that ends before the wanted frame still answers true, with nothing queued.
    if (code == kTagEnd) break;
    if (code == kTagShowFrame) ++current;
    // ShowFrame closes a frame, so blocks ahead of the first one belong to frame 0, and those of
    // frame 2 come after the second. A frame may have several blocks, queued in file order; those
    // already pushed stay in the list if a later tag proves bad.
    if (code == kTagDoAction && current == frame) {
      list->Push(script + at, ActionEntry::kUnbounded, timeline, length, ActionEntry::kActions, context);
    }
    at += length;
  }
  return true;
}

ScriptThread* ScriptHost::FindTargetTimeline(ScriptThread* base, const char* path) {
  return player_->Names().FindTargetThread(base, path, ScriptNames::kAccessOrdinary);
}

ScriptThread* ScriptHost::FindSetTarget(ScriptThread* base, const char* path, bool setTarget2) {
  // The flag is shared state rather than an argument, so it must cover just this lookup and be
  // cleared before returning.
  scripts_.setTarget2Resolving = setTarget2;
  ScriptThread* found = player_->Names().FindTargetThread(base, path, ScriptNames::kAccessPrivate);
  scripts_.setTarget2Resolving = false;
  return found;
}

bool ScriptHost::TargetPath(GlintString& path, ScriptThread* timeline, char separator) {
  return player_->Names().GetTargetPath(path, timeline, separator);
}

int32_t ScriptHost::LevelNumber(const char* text) { return player_->Levels().NumberOf(text, false); }

bool ScriptHost::ReadVariable(ScriptThread* base, const char* name, ScriptAtom* out, bool rememberResolve) {
  return player_->Names().GetVariable(base, name, out, nullptr,
                                      rememberResolve ? ScriptNames::kReadRememberResolve : 0);
}

void ScriptHost::WriteVariable(ScriptThread* base, const char* name, ScriptAtom& value) {
  player_->Names().SetVariable(base, name, value, true, true);
}

bool ScriptHost::RemoveVariable(ScriptThread* base, const char* name) {
  return player_->Names().DeleteVariable(base, name);
}

void ScriptHost::ReadMember(ScriptObject* object, const char* name, ScriptAtom* out) {
  // Whether the name was found is not passed on: the caller has only what is in out.
  player_->Names().GetVariable(object, name, out, ScriptNames::kReadRememberResolve, nullptr);
}

bool ScriptHost::WriteMemberOfField(ScriptObject* object, const char* name, const ScriptAtom& value) {
  return player_->Names().SetBoundFieldScroll(object, name, value);
}

bool ScriptHost::MayAccessPrivate(ScriptObject* object) {
  return player_->Names().CanAccessPrivate(object, ScriptNames::kAccessPrivate);
}

bool ScriptHost::ReadMemberSlot(ScriptObject* object, StringUID* name, ScriptAtom* out, RememberedSlot* remember) {
  return player_->Names().ReadOwnMember(object, name, out, remember);
}

bool ScriptHost::WriteMemberSlot(ScriptObject* object, StringUID* name, const ScriptAtom& value,
                                 RememberedSlot* remember) {
  return player_->Names().WriteOwnMember(object, name, value, remember);
}

bool ScriptHost::ReadVariableSlot(ScriptThread* base, StringUID* name, ScriptAtom* out, RememberedSlot* remember) {
  return player_->Names().ReadScopedSlot(base, name, out, nullptr, remember);
}

bool ScriptHost::WriteVariableSlot(ScriptThread* base, StringUID* name, ScriptAtom& value, RememberedSlot* remember) {
  return player_->Names().WriteScopedSlot(base, name, value, remember);
}

bool ScriptHost::CallFunction(ScriptObject* object, ScriptThread* base, const char* name, int argc, bool construct) {
  return DoCallFunction(object, base, name, argc, construct, nullptr, ScriptNames::kReadRememberResolve, false);
}

RememberedCall* ScriptHost::MakeRememberedCalls() {
  // The table is made only while an outermost run is active, so callers must be ready for null, as
  // they must when memory runs out.
  if (!scripts_.outermostActive) return nullptr;
  constexpr int kCount = RememberedCall::kRememberedCalls;
  void* block = AllocatorAlloc(player_->MainAllocator(), kCount * sizeof(RememberedCall));
  if (!block) return nullptr;
  // The old pointer is overwritten, so a table made earlier must have been freed first.
  rememberedCalls_ = static_cast<RememberedCall*>(block);
  for (int i = 0; i < kCount; ++i) new (&rememberedCalls_[i]) RememberedCall();
  return rememberedCalls_;
}

void ScriptHost::FreeRememberedCalls() {
  // The block goes back without destructors being run, so a RememberedCall must not come to own
  // anything that needs releasing.
  AllocatorFree(rememberedCalls_);
  rememberedCalls_ = nullptr;
}

ScriptObject* ScriptHost::ObjectPrototype() {
  NativeLibrary* library = player_->Natives().Library();
  return library ? library->GlobalClassPrototype(player_->Natives(), ScriptRuntime::kNameObject) : nullptr;
}

void ScriptHost::MakeInstanceOf(ScriptObject* object, const char* className) {
  // This works in the object's own security context and may run library code to define the class.
  // If the class or its prototype is not found, the object stays as it was. The true hides the
  // prototype link from code below SWF 6.
  SetObjectProto(object, className, true);
}

int ScriptHost::PropertyNumber(const char* name) { return player_->Names().GetPropertyFromName(name); }

void ScriptHost::GetTimelineProperty(ScriptThread* timeline, int index, ScriptAtom* out) {
  player_->Names().GetPropertyAtom(timeline, index, out);
}

void ScriptHost::SetTimelineProperty(ScriptThread* timeline, int index, double value) {
  player_->Names().SetProperty(timeline, index, value);
}

void ScriptHost::SetTimelinePropertyText(ScriptThread* timeline, int index, const char* text) {
  player_->Names().SetPropertyStr(timeline, index, text);
}

void ScriptHost::SetTimelinePropertyValue(ScriptThread* timeline, int index, const ScriptAtom& value) {
  player_->Names().SetPropertyAtom(timeline, index, value);
}

bool ScriptHost::ClipDepth(ScriptThread* timeline, int32_t* depth) {
  SObject* clip = timeline ? timeline->rootObject : nullptr;
  // On false, depth is left unwritten; a caller that only wants to know whether there is a clip
  // may pass null for it.
  if (!clip) return false;
  if (depth) *depth = clip->depth;
  return true;
}

ScriptThread* ScriptHost::ParentTimeline(ScriptThread* timeline) {
  // The timeline must not be null here. One that has no display object, or whose object has no
  // parent, gets null.
  return timeline->rootObject && timeline->rootObject->parent ? timeline->rootObject->parent->thread : nullptr;
}

void ScriptHost::CloneClip(ScriptThread* timeline, const char* name, int32_t depth) {
  player_->Names().CloneSprite(timeline, name, depth, nullptr);
}

void ScriptHost::RemoveClip(ScriptThread* timeline) { player_->Names().RemoveSprite(timeline, false); }

ScriptPlayer* ScriptHost::MovieHolding(ScriptPlayer* hint, const uint8_t* bytes, int32_t length) {
  return player_->Levels().MovieHoldingBytes(hint, bytes, length);
}

ConstantPoolCache* ScriptHost::ConstantPoolsOf(ScriptPlayer* movie) { return movie->ConstantPools(); }

// The address of the movie's own field, so the caller can fill or replace the record; it is good
// only as long as the movie lives.
ScriptRefCountStruct** ScriptHost::FunctionRecordOf(ScriptPlayer* movie) { return &movie->functionRecord; }

const uint8_t* ScriptHost::MovieBytes(ScriptPlayer* movie) { return movie->Script(); }

int ScriptHost::MovieVersion(ScriptPlayer* movie) { return movie->version; }

// Not a cycle through the settings: 2 goes to 0, and 0 or 1 goes to 2, so a quality of 1 is not
// returned to.
void ScriptHost::ToggleQuality() { player_->Screen().SetQuality(player_->Screen().Quality() != 2 ? 2 : 0); }

void ScriptHost::StopSounds() { player_->StopAllSounds(); }

void ScriptHost::HostTrace(const char* line) { player_->Host()->TraceText(line); }

bool ScriptHost::PointerSupported() { return player_->Screen().IsMouseOrStylusSupported(); }

void ScriptHost::StartScriptDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left,
                                 int32_t top, int32_t right, int32_t bottom) {
  player_->Input().StartDrag(timeline, lockCenter, constrain, left, top, right, bottom);
}

void ScriptHost::EndScriptDrag() { player_->Input().StopDrag(); }

bool ScriptHost::HostCommandTakesNulls(const char* name) { return player_->Host()->HostCommand2TakesNulls(name); }

int32_t ScriptHost::RunHostCommand(const char* name, char** texts, uint16_t count, ScriptThread* caller,
                                   const char* callerPath) {
  return player_->Host()->RunHostCommand2(name, texts, count, caller, callerPath);
}

PlayerTextServices ScriptHost::HostTextServices() { return player_->Host()->TextServices(); }

int32_t ScriptHost::RandomBelow(int32_t limit) { return RandomNumber(limit); }

uint32_t ScriptHost::MovieTime() {
  const uint32_t now = player_->MovieClock() & CorePlayer::kClockMask;
  // Masking the unsigned difference keeps the elapsed time right when the clock has wrapped since
  // the start. With an eight-bit mask, a start of 250 and a now of 4 would give 10.
  return (now - player_->Clock().StartTime()) & CorePlayer::kClockMask;
}

// The request runs in the caller's sandbox; an asfunction: link calls into the caller's
// timeline.
bool ScriptHost::BrowserInteractionPermitted(SecurityContext* context, int kind) {
  return player_->Requests().Rules()->BrowserInteractionPermitted(player_, context, kind);
}

bool ScriptHost::QueueUrlRequest(const ScriptUrlRequest& script) {
  Allocator* allocator = player_->MainAllocator();
  URLRequest request;
  // The url is measured by urlLength, the target by its terminator, so the target must not be
  // null. Both copies belong to the request.
  request.url = CopyRequestText(allocator, script.url, script.urlLength);
  request.target = CopyRequestText(allocator, script.target, std::strlen(script.target));
  // Handed on as the pointer itself, not copied like the url and target, and its length stops at
  // the first zero byte.
  request.postData = script.postData;
  request.postDataLength = script.postData ? uint32_t(std::strlen(script.postData)) : 0;
  request.flags = (script.loadVariables ? URLRequest::kVariablesLoad : 0) |
                  (script.targetIsTimeline ? URLRequest::kTargetIsText : 0);
  // One copy may have succeeded, so the request is cleaned up as a whole. The test stands before
  // the references below are taken, so this path has none to give back.
  if (!request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return false;
  }
  request.securityContext = CurrentSecurityContext();
  // The request holds a reference of its own, so the context stays alive even if the run that
  // asked is over.
  if (request.securityContext) request.securityContext->AddRef();
  ScriptObject* caller = script.caller ? script.caller->GetScriptObject() : nullptr;
  // The caller is kept through its handle, not by a pointer to the object. Without a caller the
  // handle stays null.
  request.handle = caller ? caller->GetHandle() : nullptr;
  if (request.handle) request.handle->AddRef();
  request.asfunctionAllowed = script.loadVariables ? 0 : 1;
  // The request is a local variable, so Add must take over its contents and not keep its address.
  return player_->Requests().Add(&request);
}
