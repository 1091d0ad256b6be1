// Actions that reach the player: timeline control, targets, numbered properties, clips made
// and removed by script, host commands, trace output, the clock and URL requests.
#include "core/vm/ActionRun.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "script/ScriptObjectHandle.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "net/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/UrlEncodedVariables.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int32_t kFirstScriptDepth = 0x4000;
constexpr int32_t kEndScriptDepth = 0x104000;
constexpr int32_t kEndScriptDepthLater = 0x7EFFFFF0;
// GetURL2 flags.
constexpr uint8_t kSendGet = 1;
constexpr uint8_t kSendPost = 2;
constexpr uint8_t kTargetIsTimeline = 0x40;
constexpr uint8_t kLoadVariables = 0x80;

// The text a main-allocator copy holds, or null.
char* CopyText(Allocator* allocator, const char* text, size_t length) {
  char* copy = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

char* CopyText(Allocator* allocator, const char* text) { return CopyText(allocator, text, std::strlen(text)); }

ScriptThread* PathTarget(ActionRun& run, const char* path) {
  if (!path || !*path) return run.target;
  return run.player->FindTargetThread(run.target, path, CorePlayer::kAccessOrdinary);
}

// The loaded-frame count of the target's movie against a frame (0-based).
bool FrameNotLoaded(ScriptThread* thread, int32_t frame) { return thread->numFramesLoaded < frame; }

void WaitForFrame2(ActionRun& run) {
  PayloadReader reader(run);
  ScratchText frameText(run.malloc, run.ops->Pop());
  int32_t frame = 0;
  ScriptThread* thread = run.player->ResolveFrameNum(frameText.Get(), run.target, &frame);
  if (thread && FrameNotLoaded(thread, frame)) run.skip = reader.U8();
}

void GotoFrame2(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t flags = reader.U8();
  ScratchText frameText(run.malloc, run.ops->Pop());
  int32_t frame = 0;
  ScriptThread* thread = run.player->ResolveFrameNum(frameText.Get(), run.target, &frame);
  if (!thread) return;
  if (flags & 0x2) frame += reader.U16();
  thread->Seek(frame);
  if (flags & 0x1) thread->Play();
}

void SetTarget(ActionRun& run, const char* path, bool resolving) {
  ActionContext* context = run.context;
  if (!path || !*path) {
    context->ClearTarget();
    return;
  }
  ScriptThread* thread = nullptr;
  if (run.entry->thread) {
    run.player->scripts.setTarget2Resolving = resolving;
    thread = run.player->FindTargetThread(run.entry->thread, path, CorePlayer::kAccessPrivate);
    run.player->scripts.setTarget2Resolving = false;
  }
  context->SetTarget(thread);
}

void Trace(ActionRun& run) {
  ScratchText text(run.malloc, run.ops->Pop());
  static constexpr char kFormat[] = "trace(\"%s\")";
  const size_t size = std::strlen(text.Get()) + sizeof kFormat;
  char* line = static_cast<char*>(AllocatorAlloc(run.player->MainAllocator(), size));
  if (!line) return;
  std::snprintf(line, size, kFormat, text.Get());
  run.player->Host()->TraceText(line);
  AllocatorFree(line);
}

void StartDrag(ActionRun& run) {
  ScratchText target(run.malloc, run.ops->Pop());
  const int32_t lockCenter = run.ops->ToInt(run.ops->PopNumber());
  const int32_t constrain = run.ops->ToInt(run.ops->PopNumber());
  SRECT bounds = {0, 0, 0, 0};
  if (constrain == 1) {
    bounds.ymax = run.ops->ToInt(run.ops->PopNumber());
    bounds.xmax = run.ops->ToInt(run.ops->PopNumber());
    bounds.ymin = run.ops->ToInt(run.ops->PopNumber());
    bounds.xmin = run.ops->ToInt(run.ops->PopNumber());
  }
  // Only a device with a pointer drags; the operands are taken either way.
  if (!run.player->IsMouseOrStylusSupported()) return;
  ScriptThread* timeline = PathTarget(run, target.Get());
  run.player->StartDrag(timeline, lockCenter, constrain, bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax);
}

// Commands that act on the device or tell about it need the content's permission.
bool NeedsPermission(const char* name) {
  static const char* const kGuarded[] = {"quit",           "fullscreen",  "setsoftkeys",
                                         "resetsoftkeys",  "startvibrate", "stopvibrate",
                                         "extendbacklightduration", "getdeviceid", "getcallerinfo"};
  for (const char* guarded : kGuarded) {
    if (strcasecmp(name, guarded) == 0) return true;
  }
  return false;
}

bool BrowserInteractionPermitted(ActionRun& run) {
  SecurityContext* context = run.runtime->currentSecurityContext;
  return context && context->GetRealm() == kSecurityRealmLocalTrusted;
}

void HxCommand2(ActionRun& run) {
  const int32_t requested = run.ops->ToInt(run.ops->PopNumber());
  if (requested < 1) return;
  // A count beyond the stack is cut to it: one action never pops more than there is.
  const int32_t count = requested <= run.ops->Stack().Count() ? requested : run.ops->Stack().Count();
  ScratchText name(run.malloc, run.ops->Pop());
  const int32_t items = count > 1 ? count - 1 : 0;
  char** texts = static_cast<char**>(run.malloc->Alloc(sizeof(char*) * size_t(items + 1)));
  if (!texts) {
    for (int32_t i = 0; i < items; ++i) run.ops->PopAndDiscard();
    run.ops->PushForOneScriptAtom();
    return;
  }
  const bool nulls = run.player->Host()->HostCommand2TakesNulls(name.Get());
  for (int32_t i = 0; i < items; ++i) texts[i] = nulls ? run.ops->PopStringOrNull() : run.ops->Pop();
  int32_t result = -1;
  if (!NeedsPermission(name.Get()) || BrowserInteractionPermitted(run)) {
    GlintString path(run.player->MainAllocator(), 32, 32);
    ScriptThread* caller = run.entry->thread;
    if (caller) run.player->GetTargetPath(path, caller, '/');
    const char* callerPath = path.CStr() && std::strcmp(path.CStr(), "/") != 0 ? path.CStr() : "_level0";
    result = run.player->Host()->RunHostCommand2(name.Get(), texts, uint16_t(items), caller, callerPath);
  }
  for (int32_t i = 0; i < items; ++i) {
    if (texts[i]) run.malloc->Free(texts[i]);
  }
  run.malloc->Free(texts);
  run.ops->PushNumber(result);
}

// Queues the first urlLength bytes of url as a request of the running code.
bool QueueRequest(ActionRun& run, const char* url, size_t urlLength, const char* target, char* postData,
                  uint32_t flags) {
  Allocator* allocator = run.player->MainAllocator();
  URLRequest request;
  request.url = CopyText(allocator, url, urlLength);
  request.target = CopyText(allocator, target);
  request.postData = postData;
  request.postDataLength = postData ? uint32_t(std::strlen(postData)) : 0;
  request.flags = flags;
  if (!request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return false;
  }
  // The request runs in the caller's sandbox; an asfunction: link calls into the caller's
  // timeline.
  request.securityContext = run.player->CurrentSecurityContext();
  if (request.securityContext) request.securityContext->AddRef();
  ScriptObject* caller = run.entry && run.entry->thread ? run.entry->thread->GetScriptObject() : nullptr;
  request.handle = caller ? caller->GetHandle() : nullptr;
  if (request.handle) request.handle->AddRef();
  request.asfunctionAllowed = (flags & URLRequest::kVariablesLoad) ? 0 : 1;
  return run.player->Requests().Add(&request);
}

// Without a path the URL gets one, so that a query follows a slash.
void AppendQuery(GlintString& url, const char* query) {
  if (!url.CStr()) return;
  const char* scheme = std::strstr(url.CStr(), "://");
  if (scheme && !std::strchr(scheme + 3, '/')) url.AppendChar('/');
  url.AppendChar(std::strchr(url.CStr(), '?') ? '&' : '?');
  url.AppendString(query);
}

}  // namespace

namespace actions {

ActionFlow TimelineAction(ActionRun& run) {
  PayloadReader reader(run);
  ScriptThread* target = run.target;
  switch (run.code) {
    case 0x8D: WaitForFrame2(run); return ActionFlow::kNext;
    case 0x9F: GotoFrame2(run); return ActionFlow::kNext;
    default: break;
  }
  if (!target) return ActionFlow::kNext;
  switch (run.code) {
    case 0x04: target->Seek(target->curFrame + 1); break;
    case 0x05: target->Seek(target->curFrame - 1); break;
    case 0x06: target->Play(); break;
    case 0x07: target->StopPlay(); break;
    case 0x81: target->Seek(reader.U16()); break;
    case 0x8A: {
      const int32_t frame = reader.U16();
      const uint8_t skip = reader.U8();
      if (FrameNotLoaded(target, frame)) run.skip = skip;
      break;
    }
    case 0x8C: {
      const char* label = reader.String();
      const int32_t frame = label ? target->FindLabel(label, 0) : -1;
      if (frame >= 0) target->Seek(frame);
      break;
    }
    default: break;
  }
  return ActionFlow::kNext;
}

ActionFlow TargetAction(ActionRun& run) {
  if (run.code == 0x8B) {
    PayloadReader reader(run);
    SetTarget(run, reader.String(), false);
    return ActionFlow::kNext;
  }
  ScratchText path(run.malloc, run.ops->Pop());
  SetTarget(run, path.Get(), true);
  return ActionFlow::kNext;
}

ActionFlow PropertyAction(ActionRun& run) {
  if (run.code == 0x22) {
    const int32_t index = run.ops->ToInt(run.ops->PopNumber());
    ScratchAtom pathValue(run.malloc);
    run.ops->PopScriptAtom(&pathValue.value);
    ScratchText path(run.malloc, run.ops->ToString(pathValue.value));
    ScriptThread* thread = PathTarget(run, path.Get());
    if (!thread) {
      run.ops->PushScriptAtomThenResetIt(pathValue.value);
      return ActionFlow::kNext;
    }
    ScratchAtom value(run.malloc);
    run.player->GetPropertyAtom(thread, index, &value.value);
    run.ops->PushScriptAtomThenResetIt(value.value);
    return ActionFlow::kNext;
  }
  ScratchAtom value(run.malloc);
  run.ops->PopScriptAtom(&value.value);
  const int32_t index = run.ops->ToInt(run.ops->PopNumber());
  ScratchText path(run.malloc, run.ops->Pop());
  ScriptThread* thread = PathTarget(run, path.Get());
  if (!thread) return ActionFlow::kNext;
  if (value.value.IsNumeric()) {
    run.player->SetProperty(thread, index, value.value.GetNumber());
  } else {
    ScratchText text(run.malloc, run.ops->ToString(value.value));
    run.player->SetPropertyStr(thread, index, text.Get());
  }
  return ActionFlow::kNext;
}

ActionFlow SpriteAction(ActionRun& run) {
  if (run.code == 0x25) {
    ScratchText path(run.malloc, run.ops->Pop());
    ScriptThread* thread = PathTarget(run, path.Get());
    SObject* clip = thread ? thread->rootObject : nullptr;
    const int32_t end = run.version > 8 ? kEndScriptDepthLater : kEndScriptDepth;
    if (clip && clip->depth >= kFirstScriptDepth && clip->depth < end) run.player->RemoveSprite(thread, false);
    return ActionFlow::kNext;
  }
  const int32_t depth = run.ops->ToInt(run.ops->PopNumber());
  ScratchText name(run.malloc, run.ops->Pop());
  ScratchText source(run.malloc, run.ops->Pop());
  if (depth < 0) return ActionFlow::kNext;
  ScriptThread* thread = PathTarget(run, source.Get());
  if (!thread) return ActionFlow::kNext;
  if (*source.Get()) {
    ScriptThread* existing = run.player->FindTargetThread(thread->rootObject && thread->rootObject->parent
                                                              ? thread->rootObject->parent->thread
                                                              : nullptr,
                                                          name.Get(), CorePlayer::kAccessOrdinary);
    if (existing && existing != thread && existing->rootObject) run.player->RemoveSprite(existing, false);
  }
  run.player->CloneSprite(thread, name.Get(), depth + kFirstScriptDepth, nullptr);
  return ActionFlow::kNext;
}

ActionFlow HostAction(ActionRun& run) {
  CorePlayer* player = run.player;
  switch (run.code) {
    case 0x08:
      player->SetQuality(player->screen.quality != 2 ? 2 : 0);
      break;
    case 0x09: player->StopAllSounds(); break;
    case 0x26: Trace(run); break;
    case 0x27: StartDrag(run); break;
    case 0x28:
      if (run.player->IsMouseOrStylusSupported()) run.player->StopDrag();
      break;
    case 0x2D: HxCommand2(run); break;
    case 0x30: {
      const int32_t limit = run.ops->ToInt(run.ops->PopNumber());
      run.ops->PushNumber(player->RandomNumber(limit));
      break;
    }
    case 0x34: {
      const uint32_t now = player->GetTime() & CorePlayer::kClockMask;
      run.ops->PushNumber(double((now - player->clock.startTime) & CorePlayer::kClockMask));
      break;
    }
    default: break;
  }
  return ActionFlow::kNext;
}

// How much of a URL content of the local-with-file sandbox may send: a "print:" URL whole,
// any other without its query and fragment, so that what it read stays here. 0 refuses it.
size_t LocalWithFileUrlLength(const char* url) {
  if (strncasecmp(url, "print:", 6) == 0) return std::strlen(url);
  return std::strcspn(url, "?#");
}

bool RunsLocalWithFile(ActionRun& run) {
  SecurityContext* context = run.runtime->currentSecurityContext;
  return context && context->GetRealm() == kSecurityRealmLocalWithFile;
}

// The target is queued as written: a "_level" name is what makes the request a level load.
ActionFlow GetUrl(ActionRun& run) {
  PayloadReader reader(run);
  const char* url = reader.String();
  const char* target = reader.String();
  if (!url || !target) return ActionFlow::kNext;
  const size_t length = RunsLocalWithFile(run) ? LocalWithFileUrlLength(url) : std::strlen(url);
  if (length > 0 || !*url) QueueRequest(run, url, length, target, nullptr, 0);
  return ActionFlow::kNext;
}

ActionFlow GetUrl2(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t flags = reader.U8();
  if (reader.Short()) return run.BadData();
  ScratchText target(run.malloc, run.ops->Pop());
  ScratchText url(run.malloc, run.ops->Pop());
  const bool localWithFile = RunsLocalWithFile(run);
  ScriptThread* variables = run.target;
  if (flags & kTargetIsTimeline) {
    variables = PathTarget(run, target.Get());
    if (!variables && run.player->Levels().NumberOf(target.Get(), false) < 0) return ActionFlow::kNext;
  }
  const uint8_t method = flags & 0x3;
  const bool mailto = strncasecmp(url.Get(), "mailto:", 7) == 0;
  GlintString fullUrl(run.player->MainAllocator(), 32, 32);
  fullUrl.AppendString(url.Get());
  char* postData = nullptr;
  if ((method == kSendGet || method == kSendPost) && !mailto && !localWithFile && variables) {
    GlintString query(run.player->MainAllocator(), 32, 32);
    PlayerTextServices text = run.player->Host()->TextServices();
    ScriptObject* object = variables->GetScriptObject();
    EncodeVariables(query, run.ops, &text, object ? object->FirstSlot() : nullptr, run.version, true);
    if (method == kSendGet && query.CStr() && *query.CStr()) AppendQuery(fullUrl, query.CStr());
    if (method == kSendPost && query.CStr()) postData = CopyText(run.player->MainAllocator(), query.CStr());
  }
  const char* queued = fullUrl.CStr() ? fullUrl.CStr() : "";
  const size_t length =
      localWithFile && !(flags & kTargetIsTimeline) ? LocalWithFileUrlLength(queued) : std::strlen(queued);
  if (length == 0 && *queued) {
    if (postData) AllocatorFree(postData);
    return ActionFlow::kNext;
  }
  uint32_t requestFlags = 0;
  if (flags & kLoadVariables) requestFlags |= URLRequest::kVariablesLoad;
  if (flags & kTargetIsTimeline) requestFlags |= URLRequest::kTargetIsText;
  QueueRequest(run, queued, length, target.Get(), postData, requestFlags);
  return ActionFlow::kNext;
}

}  // namespace actions
