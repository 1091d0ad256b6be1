// The player as the script machine's host (ScriptMachineHost): what the action handlers ask of
// timelines, targets, variables, properties, clips, movies, the host and URL requests, answered
// with the player's own operations.
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/natives/NativeRegistry.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "net/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// A main-allocator copy of the first length bytes of text, or null.
char* CopyRequestText(Allocator* allocator, const char* text, size_t length) {
  // The extra byte holds the terminator, since the copied range may be a slice of a longer text
  // with no null at its end.
  char* copy = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

Allocator* CorePlayer::PlayerAllocator() { return MainAllocator(); }

// Hands out the pointer as it stands, which is null until the script state is made. Operations()
// differs: it goes through ScriptOps(), which makes the state on first need.
ScriptRuntime* CorePlayer::Runtime() { return scriptRuntime; }

ScriptOperations* CorePlayer::Operations() { return ScriptOps(); }

ScriptRunCounters& CorePlayer::RunCounters() { return scripts; }

// A pointer rather than a value, so that a long run can read the flag again as it goes.
const bool* CorePlayer::HaltedFlag() { return tick_.HaltedFlag(); }

void CorePlayer::HaltPlayer(int error) { AbortPlayer(error); }

void CorePlayer::StopScripts() { AbortScripts(); }

void CorePlayer::StackLimitReached() { SetASStackLimitReached(); }

// Reaching the limit already counts: with a limit of 256, the answer turns true once 256 contexts
// are stacked, before another is pushed.
bool CorePlayer::CallDepthReached() { return displayList.actionContextCount >= settings_.RecursionLimit(); }

// The display list answers zero when the push worked, which becomes true here.
bool CorePlayer::PushContext(ActionContext* context) { return displayList.PushActionContext(context) == 0; }

ScriptPlayer* CorePlayer::ActiveMovie() { return activeMovie; }

void CorePlayer::SetActiveMovie(ScriptPlayer* movie) { activeMovie = movie; }

int CorePlayer::NameLookupVersion() { return names_.LookupVersion(); }

ScriptThread* CorePlayer::RootTimeline() { return &rootMovie; }

ScriptObject* CorePlayer::TimelineObject(ScriptThread* timeline) { return timeline->GetScriptObject(); }

// Never answers null: a null timeline, or one that belongs to no movie, is answered with the root
// movie.
ScriptPlayer* CorePlayer::MovieOf(ScriptThread* timeline) {
  return timeline && timeline->movie ? timeline->movie : &rootMovie;
}

// Unlike MovieOf, this and the frame calls after it read the timeline without a null check, so the
// caller must have one in hand.
int32_t CorePlayer::CurrentFrame(ScriptThread* timeline) { return timeline->curFrame; }

int32_t CorePlayer::FramesLoaded(ScriptThread* timeline) { return timeline->numFramesLoaded; }

void CorePlayer::SeekFrame(ScriptThread* timeline, int32_t frame) { timeline->Seek(frame); }

void CorePlayer::PlayTimeline(ScriptThread* timeline) { timeline->Play(); }

void CorePlayer::StopTimeline(ScriptThread* timeline) { timeline->StopPlay(); }

int32_t CorePlayer::FindFrameLabel(ScriptThread* timeline, const char* label) { return timeline->FindLabel(label, 0); }

ScriptThread* CorePlayer::ResolveFrame(const char* text, ScriptThread* base, int32_t* frame) {
  return names_.ResolveFrameNum(text, base, frame);
}

// Frames are counted by their ShowFrame tags from the start of the timeline's tag stream.
bool CorePlayer::QueueFrameActions(ScriptThread* timeline, int32_t frame, ActionList* list, SecurityContext* context) {
  const uint8_t* script = timeline->parser.script;
  // A timeline without bytes has nothing to queue, which is not a failure.
  if (!script) return true;
  int32_t at = timeline->tagStart;
  const int32_t limit = timeline->tagLimit;
  // Counts the ShowFrame tags passed so far, so frame 0 is the stretch before the first of them.
  int32_t current = 0;
  // A header needs two bytes within the limit. The walk ends as soon as the wanted frame's own
  // ShowFrame has been passed.
  while (at + 2 <= limit && current <= frame) {
    // The header is little-endian, with the length in the low six bits and the code above them.
    // Bytes 0x43 0x02 give 0x0243: length 3, code 9.
    const uint16_t header = uint16_t(script[at] | (script[at + 1] << 8));
    at += 2;
    int32_t length = header & 0x3F;
    const int code = header >> 6;
    // All six length bits set means that the real length follows as four more bytes.
    if (length == 0x3F) {
      if (at + 4 > limit) return false;
      const uint32_t wide = uint32_t(script[at]) | (uint32_t(script[at + 1]) << 8) | (uint32_t(script[at + 2]) << 16) |
                            (uint32_t(script[at + 3]) << 24);
      at += 4;
      // Compared unsigned, before the cast: 0xFFFFFFFF would turn into -1, pass the signed test
      // below and move the walk backwards.
      if (wide > uint32_t(limit - at)) return false;
      length = int32_t(wide);
    }
    // A tag that runs past the limit ends the walk with false. Blocks queued from earlier tags
    // stay in the list.
    if (length > limit - at) return false;
    if (code == kTagEnd) break;
    if (code == kTagShowFrame) ++current;
    // A frame may hold several action tags; each is queued in stream order, starting just past its
    // header.
    if (code == kTagDoAction && current == frame) {
      list->Push(script + at, ActionEntry::kUnbounded, timeline, length, ActionEntry::kActions, context);
    }
    at += length;
  }
  // A stream that ends before the wanted frame also gives true, with nothing queued.
  return true;
}

ScriptThread* CorePlayer::FindTargetTimeline(ScriptThread* base, const char* path) {
  return names_.FindTargetThread(base, path, ScriptNames::kAccessOrdinary);
}

ScriptThread* CorePlayer::FindSetTarget(ScriptThread* base, const char* path, bool setTarget2) {
  // The flag sits in the run counters that RunCounters() shares, so it is up only during this
  // lookup. It has to come down on a miss too, or later lookups would still see it.
  scripts.setTarget2Resolving = setTarget2;
  ScriptThread* found = names_.FindTargetThread(base, path, ScriptNames::kAccessPrivate);
  scripts.setTarget2Resolving = false;
  return found;
}

bool CorePlayer::TargetPath(GlintString& path, ScriptThread* timeline, char separator) {
  return names_.GetTargetPath(path, timeline, separator);
}

int32_t CorePlayer::LevelNumber(const char* text) { return Levels().NumberOf(text, false); }

void CorePlayer::ReadVariable(ScriptThread* base, const char* name, ScriptAtom* out, bool rememberResolve) {
  names_.GetVariable(base, name, out, nullptr, rememberResolve ? ScriptNames::kReadRememberResolve : 0);
}

void CorePlayer::WriteVariable(ScriptThread* base, const char* name, ScriptAtom& value) {
  names_.SetVariable(base, name, value, true, true);
}

bool CorePlayer::RemoveVariable(ScriptThread* base, const char* name) { return names_.DeleteVariable(base, name); }

// The object form of GetVariable takes its flags before the last pointer, while the timeline form
// used by ReadVariable takes them after it.
void CorePlayer::ReadMember(ScriptObject* object, const char* name, ScriptAtom* out) {
  names_.GetVariable(object, name, out, ScriptNames::kReadRememberResolve, nullptr);
}

bool CorePlayer::MayAccessPrivate(ScriptObject* object) {
  return names_.CanAccessPrivate(object, ScriptNames::kAccessPrivate);
}

// DoActions2 is not called here, as ConstructThreadObject does after a true result, so running
// what the call set up is left to the caller.
bool CorePlayer::CallFunction(ScriptObject* object, ScriptThread* base, const char* name, int argc, bool construct) {
  return DoCallFunction(object, base, name, argc, construct, nullptr, ScriptNames::kReadRememberResolve, false);
}

ScriptObject* CorePlayer::ObjectPrototype() { return GlobalClassPrototype(this, ScriptRuntime::kNameObject); }

// The true asks SetObjectProto for its method form, which marks the prototype slot
// kSlotHiddenBelow6. An object whose class cannot be found is left unchanged.
void CorePlayer::MakeInstanceOf(ScriptObject* object, const char* className) {
  SetObjectProto(object, className, true);
}

int CorePlayer::PropertyNumber(const char* name) { return names_.GetPropertyFromName(name); }

void CorePlayer::GetTimelineProperty(ScriptThread* timeline, int index, ScriptAtom* out) {
  names_.GetPropertyAtom(timeline, index, out);
}

void CorePlayer::SetTimelineProperty(ScriptThread* timeline, int index, double value) {
  names_.SetProperty(timeline, index, value);
}

void CorePlayer::SetTimelinePropertyText(ScriptThread* timeline, int index, const char* text) {
  names_.SetPropertyStr(timeline, index, text);
}

void CorePlayer::SetTimelinePropertyValue(ScriptThread* timeline, int index, const ScriptAtom& value) {
  names_.SetPropertyAtom(timeline, index, value);
}

// False means that the timeline is null or has no placed object, and depth is then left untouched.
// A null depth serves callers that only want the test.
bool CorePlayer::ClipDepth(ScriptThread* timeline, int32_t* depth) {
  SObject* clip = timeline ? timeline->rootObject : nullptr;
  if (!clip) return false;
  if (depth) *depth = clip->depth;
  return true;
}

// Null for a timeline without a placed object or whose object has no parent.
ScriptThread* CorePlayer::ParentTimeline(ScriptThread* timeline) {
  return timeline->rootObject && timeline->rootObject->parent ? timeline->rootObject->parent->thread : nullptr;
}

void CorePlayer::CloneClip(ScriptThread* timeline, const char* name, int32_t depth) {
  names_.CloneSprite(timeline, name, depth, nullptr);
}

void CorePlayer::RemoveClip(ScriptThread* timeline) { names_.RemoveSprite(timeline, false); }

ScriptPlayer* CorePlayer::MovieHolding(ScriptPlayer* hint, const uint8_t* bytes, int32_t length) {
  return Levels().MovieHoldingBytes(hint, bytes, length);
}

ConstantPoolCache* CorePlayer::ConstantPoolsOf(ScriptPlayer* movie) { return movie->ConstantPools(); }

// The address of the movie's own field, so the caller can fill or replace the record in place. It
// is good only as long as the movie lives.
ScriptRefCountStruct** CorePlayer::FunctionRecordOf(ScriptPlayer* movie) { return &movie->functionRecord; }

const uint8_t* CorePlayer::MovieBytes(ScriptPlayer* movie) { return movie->Script(); }

int CorePlayer::MovieVersion(ScriptPlayer* movie) { return movie->version; }

// Any quality but 2 goes to 2, and 2 goes to 0. A start at 1 therefore gives 2, 0, 2 and never
// returns to 1.
void CorePlayer::ToggleQuality() { Screen().SetQuality(Screen().Quality() != 2 ? 2 : 0); }

void CorePlayer::StopSounds() { StopAllSounds(); }

void CorePlayer::HostTrace(const char* line) { Host()->TraceText(line); }

bool CorePlayer::PointerSupported() { return Screen().IsMouseOrStylusSupported(); }

void CorePlayer::StartScriptDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left,
                                 int32_t top, int32_t right, int32_t bottom) {
  Input().StartDrag(timeline, lockCenter, constrain, left, top, right, bottom);
}

void CorePlayer::EndScriptDrag() { Input().StopDrag(); }

bool CorePlayer::HostCommandTakesNulls(const char* name) { return Host()->HostCommand2TakesNulls(name); }

int32_t CorePlayer::RunHostCommand(const char* name, char** texts, uint16_t count, ScriptThread* caller,
                                   const char* callerPath) {
  return Host()->RunHostCommand2(name, texts, count, caller, callerPath);
}

PlayerTextServices CorePlayer::HostTextServices() { return Host()->TextServices(); }

int32_t CorePlayer::RandomBelow(int32_t limit) { return RandomNumber(limit); }

uint32_t CorePlayer::MovieTime() {
  const uint32_t now = GetTime() & kClockMask;
  // Masking the difference keeps the elapsed time right when the clock wraps. If the mask kept
  // eight bits, a start of 250 and a present of 4 would give 10.
  return (now - clock_.StartTime()) & kClockMask;
}

// The request runs in the caller's sandbox; an asfunction: link calls into the caller's
// timeline.
bool CorePlayer::QueueUrlRequest(const ScriptUrlRequest& script) {
  Allocator* allocator = MainAllocator();
  URLRequest request;
  // The url is cut at its given length, whereas the target is measured with strlen and so must be
  // a terminated, non-null text.
  request.url = CopyRequestText(allocator, script.url, script.urlLength);
  request.target = CopyRequestText(allocator, script.target, std::strlen(script.target));
  // The post data is passed on by pointer, not copied here, and its length stops at the first null
  // byte.
  request.postData = script.postData;
  request.postDataLength = script.postData ? uint32_t(std::strlen(script.postData)) : 0;
  request.flags = (script.loadVariables ? URLRequest::kVariablesLoad : 0) |
                  (script.targetIsTimeline ? URLRequest::kTargetIsText : 0);
  // Tested before any reference is taken, so a failed copy leaves no count to undo.
  if (!request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return false;
  }
  request.securityContext = CurrentSecurityContext();
  // The request keeps its own reference to the sandbox, because it can outlast the script that
  // made it.
  if (request.securityContext) request.securityContext->AddRef();
  ScriptObject* caller = script.caller ? script.caller->GetScriptObject() : nullptr;
  // The caller is kept through its object's counted handle, and stays null when there is no
  // calling timeline or object.
  request.handle = caller ? caller->GetHandle() : nullptr;
  if (request.handle) request.handle->AddRef();
  // Loads of variables may not use asfunction: links; other requests may.
  request.asfunctionAllowed = script.loadVariables ? 0 : 1;
  return Requests().Add(&request);
}
