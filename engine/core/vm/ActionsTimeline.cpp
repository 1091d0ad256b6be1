// Actions that reach the player: timeline control, targets, numbered properties, clips made
// and removed by script, host commands, trace output, the clock and URL requests.
#include "core/vm/ActionRun.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObjectHandle.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/Geometry.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/UrlEncodedVariables.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// CloneSprite adds this base to the depth a script asks for, so script depth 5 becomes 0x4005.
// RemoveSprite tests against the same base, which keeps it from removing a clip that sits at a
// lower depth.
constexpr int32_t kFirstScriptDepth = 0x4000;
// The bound itself is excluded: RemoveSprite still removes a clip at 0x103FFF but not one at
// 0x104000. Code of a version above 8 gets the wider bound below instead.
constexpr int32_t kEndScriptDepth = 0x104000;
constexpr int32_t kEndScriptDepthLater = 0x7EFFFFF0;

// The text a main-allocator copy holds, or null.
char* CopyText(Allocator* allocator, const char* text, size_t length) {
  // The extra byte holds the terminator written below, since the copied range need not end in one.
  // The block belongs to the given allocator, so it is returned with AllocatorFree and not through
  // run.malloc.
  char* copy = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

char* CopyText(Allocator* allocator, const char* text) { return CopyText(allocator, text, std::strlen(text)); }

// The clip a path operand names. The target is refreshed first, because converting operands can
// run script that changes things; a null or empty path then means the current target, and any
// other path is looked up from it. The result can be null.
ScriptThread* PathTarget(ActionRun& run, const char* path) {
  run.RefreshTarget();
  if (!path || !*path) return run.target;
  return run.host->FindTargetTimeline(run.target, path);
}

// The loaded-frame count of the target's movie against a frame (0-based).
bool FrameNotLoaded(ActionRun& run, ScriptThread* thread, int32_t frame) {
  return run.host->FramesLoaded(thread) < frame;
}

// An empty path clears the target, while a path that finds nothing sets a null one: the context is
// told of the two cases by different calls. The search starts at the entry's own thread and not at
// the current target, so a second SetTarget does not nest inside the first.
void SetTargetPath(ActionRun& run, const char* path, bool resolving) {
  ActionContext* context = run.context;
  if (!path || !*path) {
    context->ClearTarget();
    return;
  }
  ScriptThread* thread = nullptr;
  if (run.entry->thread) thread = run.host->FindSetTarget(run.entry->thread, path, resolving);
  context->SetTarget(thread);
}

// Commands that act on the device or tell about it need the content's permission.
bool NeedsPermission(const char* name) {
  static const char* const kGuarded[] = {"quit",
                                         "fullscreen",
                                         "setsoftkeys",
                                         "resetsoftkeys",
                                         "startvibrate",
                                         "stopvibrate",
                                         "extendbacklightduration",
                                         "getdeviceid",
                                         "getcallerinfo"};
  // Whole names are compared without regard to case: "Quit" is guarded, "quitnow" is not.
  for (const char* guarded : kGuarded) {
    if (strcasecmp(name, guarded) == 0) return true;
  }
  return false;
}

// A host command runs script in the page: the movie's script access and the page decide.
bool BrowserInteractionPermitted(ActionRun& run) {
  return run.host->BrowserInteractionPermitted(run.runtime->currentSecurityContext, 0);
}

// Queues the first urlLength bytes of url as a request of the running code.
bool QueueRequest(ActionRun& run, const char* url, size_t urlLength, const char* target, char* postData,
                  uint8_t getUrl2Flags) {
  // The length travels beside the pointer because a URL can be cut short without a copy being
  // made: GetUrl passes the string it read as it stands, and its terminator may lie beyond the
  // cut.
  ScriptUrlRequest request = {url,
                              urlLength,
                              target,
                              postData,
                              (getUrl2Flags & kGetUrl2LoadVariables) != 0,
                              (getUrl2Flags & kGetUrl2LoadTarget) != 0,
                              run.entry ? run.entry->thread : nullptr};
  return run.host->QueueUrlRequest(request);
}

// Without a path the URL gets one, so that a query follows a slash. A fragment stays last:
// the query goes before it.
void AppendQuery(GlintString& url, const char* query) {
  if (!url.CStr()) return;
  const char* hash = std::strchr(url.CStr(), '#');
  GlintString fragment(url.GetAllocator(), 16, 16);
  if (hash) {
    fragment.AppendString(hash);
    // Nothing has been cut yet, so if the fragment cannot be copied the URL stays whole and goes
    // without the query.
    if (!fragment.CStr()) return;
    url.Truncate(int(hash - url.CStr()));
  }
  const char* scheme = std::strstr(url.CStr(), "://");
  if (scheme && !std::strchr(scheme + 3, '/')) url.AppendChar('/');
  url.AppendChar(std::strchr(url.CStr(), '?') ? '&' : '?');
  url.AppendString(query);
  if (fragment.CStr()) url.AppendString(fragment.CStr());
}

// How much of a URL content of the local-with-file sandbox may send: a "print:" URL whole,
// any other without its query and fragment, so that what it read stays here. 0 refuses it.
size_t LocalWithFileUrlLength(const char* url) {
  if (strncasecmp(url, "print:", 6) == 0) return std::strlen(url);
  // "page?a=1#t" gives 4, which leaves "page"; "?a=1" gives 0. An empty URL gives 0 as well, so
  // callers look at the first character to tell it from a refused one.
  return std::strcspn(url, "?#");
}

bool RunsLocalWithFile(ActionRun& run) {
  SecurityContext* context = run.runtime->currentSecurityContext;
  return context && context->GetRealm() == kSecurityRealmLocalWithFile;
}

}  // namespace

namespace actions {

ActionFlow NextFrame(ActionRun& run) {
  if (ScriptThread* target = run.target) run.host->SeekFrame(target, run.host->CurrentFrame(target) + 1);
  return ActionFlow::kNext;
}

ActionFlow PrevFrame(ActionRun& run) {
  if (ScriptThread* target = run.target) run.host->SeekFrame(target, run.host->CurrentFrame(target) - 1);
  return ActionFlow::kNext;
}

ActionFlow Play(ActionRun& run) {
  if (run.target) run.host->PlayTimeline(run.target);
  return ActionFlow::kNext;
}

ActionFlow Stop(ActionRun& run) {
  if (run.target) run.host->StopTimeline(run.target);
  return ActionFlow::kNext;
}

ActionFlow GotoFrame(ActionRun& run) {
  PayloadReader reader(run);
  if (run.target) run.host->SeekFrame(run.target, reader.U16());
  return ActionFlow::kNext;
}

ActionFlow GoToLabel(ActionRun& run) {
  ScriptThread* target = run.target;
  if (!target) return ActionFlow::kNext;
  PayloadReader reader(run);
  const char* label = reader.String();
  // A missing label string counts as not found. Frame 0 is a valid result, so only a negative one
  // leaves the clip where it is.
  const int32_t frame = label ? run.host->FindFrameLabel(target, label) : -1;
  if (frame >= 0) run.host->SeekFrame(target, frame);
  return ActionFlow::kNext;
}

ActionFlow WaitForFrame(ActionRun& run) {
  ScriptThread* target = run.target;
  if (!target) return ActionFlow::kNext;
  PayloadReader reader(run);
  // The payload holds the frame first and the skip count after it, so both are read in that order
  // before the test. The count is only noted in run.skip; this action moves past nothing itself.
  const int32_t frame = reader.U16();
  const uint8_t skip = reader.U8();
  if (FrameNotLoaded(run, target, frame)) run.skip = skip;
  return ActionFlow::kNext;
}

ActionFlow WaitForFrame2(ActionRun& run) {
  PayloadReader reader(run);
  // The frame is popped whether or not it resolves, which keeps the stack balanced. Here it comes
  // from the stack, so the skip count is the payload's first byte and is read only when it is
  // needed.
  ScratchText frameText(run.malloc, run.ops->Pop());
  int32_t frame = 0;
  ScriptThread* thread = run.host->ResolveFrame(frameText.Get(), run.RefreshTarget(), &frame);
  if (thread && FrameNotLoaded(run, thread, frame)) run.skip = reader.U8();
  return ActionFlow::kNext;
}

ActionFlow GotoFrame2(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t flags = reader.U8();
  ScratchText frameText(run.malloc, run.ops->Pop());
  int32_t frame = 0;
  // ResolveFrame yields both the clip and the frame, so the text may lead to a clip other than the
  // current target. The seek and the play below therefore use its thread and not run.target.
  ScriptThread* thread = run.host->ResolveFrame(frameText.Get(), run.RefreshTarget(), &frame);
  if (!thread) return ActionFlow::kNext;
  // The bias follows the flags byte in the payload only when this flag is set. A resolved frame 4
  // with a bias of 10 seeks to 14.
  if (flags & kGotoFrame2HasBias) frame += reader.U16();
  run.host->SeekFrame(thread, frame);
  if (flags & kGotoFrame2Play) run.host->PlayTimeline(thread);
  return ActionFlow::kNext;
}

ActionFlow SetTarget(ActionRun& run) {
  PayloadReader reader(run);
  SetTargetPath(run, reader.String(), false);
  return ActionFlow::kNext;
}

ActionFlow SetTarget2(ActionRun& run) {
  ScratchText path(run.malloc, run.ops->Pop());
  SetTargetPath(run, path.Get(), true);
  return ActionFlow::kNext;
}

ActionFlow GetProperty(ActionRun& run) {
  const int32_t index = run.ops->ToInt(run.ops->PopNumber());
  OwnedAtom pathValue(run.malloc);
  run.ops->PopScriptAtom(&*pathValue);
  // The text is made from the kept atom instead of popping straight to text, because the original
  // value is still needed if no clip is found.
  ScratchText path(run.malloc, run.ops->ToString(*pathValue));
  ScriptThread* thread = PathTarget(run, path.Get());
  if (!thread) {
    // With no clip the popped path value goes back as the result, so the action leaves one value
    // in place of its two operands on either way out.
    run.ops->PushScriptAtomThenResetIt(*pathValue);
    return ActionFlow::kNext;
  }
  OwnedAtom value(run.malloc);
  run.host->GetTimelineProperty(thread, index, &*value);
  run.ops->PushScriptAtomThenResetIt(*value);
  return ActionFlow::kNext;
}

ActionFlow SetProperty(ActionRun& run) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  const int32_t index = run.ops->ToInt(run.ops->PopNumber());
  ScratchText path(run.malloc, run.ops->Pop());
  ScriptThread* thread = PathTarget(run, path.Get());
  if (!thread) return ActionFlow::kNext;
  // A numeric value is handed over as it is; only other values go through text, and only that
  // conversion makes a second lookup necessary.
  if (value->IsNumeric()) {
    run.host->SetTimelineProperty(thread, index, value->GetNumber());
  } else {
    ScratchText text(run.malloc, run.ops->ToString(*value));
    // The conversion may have run script that removed the clip: it is looked up again.
    thread = PathTarget(run, path.Get());
    if (thread) run.host->SetTimelinePropertyText(thread, index, text.Get());
  }
  return ActionFlow::kNext;
}

ActionFlow RemoveSprite(ActionRun& run) {
  ScratchText path(run.malloc, run.ops->Pop());
  ScriptThread* thread = PathTarget(run, path.Get());
  int32_t depth = 0;
  const int32_t end = run.version > 8 ? kEndScriptDepthLater : kEndScriptDepth;
  // The depth is read only after ClipDepth has succeeded, so the 0 set above is never taken for a
  // real depth.
  if (run.host->ClipDepth(thread, &depth) && depth >= kFirstScriptDepth && depth < end) run.host->RemoveClip(thread);
  return ActionFlow::kNext;
}

ActionFlow CloneSprite(ActionRun& run) {
  const int32_t depth = run.ops->ToInt(run.ops->PopNumber());
  ScratchText name(run.malloc, run.ops->Pop());
  ScratchText source(run.malloc, run.ops->Pop());
  // This test waits until all three operands are popped, so a refused clone still leaves the stack
  // balanced. A negative depth would land below kFirstScriptDepth once the base is added.
  if (depth < 0) return ActionFlow::kNext;
  ScriptThread* thread = PathTarget(run, source.Get());
  if (!thread) return ActionFlow::kNext;
  if (*source.Get()) {
    // The new clip replaces a sibling that already bears its name. The source itself is spared
    // even if the names match, since it is still to be cloned below. An empty source path, meaning
    // the current target, skips this replacement.
    ScriptThread* existing = run.host->FindTargetTimeline(run.host->ParentTimeline(thread), name.Get());
    if (existing && existing != thread && run.host->ClipDepth(existing, nullptr)) run.host->RemoveClip(existing);
  }
  run.host->CloneClip(thread, name.Get(), depth + kFirstScriptDepth);
  return ActionFlow::kNext;
}

ActionFlow ToggleQuality(ActionRun& run) {
  run.host->ToggleQuality();
  return ActionFlow::kNext;
}

ActionFlow StopSounds(ActionRun& run) {
  run.host->StopSounds();
  return ActionFlow::kNext;
}

ActionFlow Trace(ActionRun& run) {
  ScratchText text(run.malloc, run.ops->Pop());
  static constexpr char kFormat[] = "trace(\"%s\")";
  // The size of the format already counts the terminator, and its "%s" gives two spare bytes. For
  // "hi" this is 2 + 12 = 14, while the finished line needs 12, so snprintf does not cut it.
  const size_t size = std::strlen(text.Get()) + sizeof kFormat;
  char* line = static_cast<char*>(AllocatorAlloc(run.host->PlayerAllocator(), size));
  if (!line) return ActionFlow::kNext;
  std::snprintf(line, size, kFormat, text.Get());
  run.host->HostTrace(line);
  AllocatorFree(line);
  return ActionFlow::kNext;
}

ActionFlow StartDrag(ActionRun& run) {
  ScratchText target(run.malloc, run.ops->Pop());
  const int32_t lockCenter = run.ops->ToInt(run.ops->PopNumber());
  const int32_t constrain = run.ops->ToInt(run.ops->PopNumber());
  SRECT bounds = {0, 0, 0, 0};
  // The four bounds are on the stack only when constrain is 1, and come off in the reverse of
  // their push order: ymax first, xmin last. Popping them in any other case would eat values that
  // belong to later actions.
  if (constrain == 1) {
    bounds.ymax = run.ops->ToInt(run.ops->PopNumber());
    bounds.xmax = run.ops->ToInt(run.ops->PopNumber());
    bounds.ymin = run.ops->ToInt(run.ops->PopNumber());
    bounds.xmin = run.ops->ToInt(run.ops->PopNumber());
  }
  // Only a device with a pointer drags; the operands are taken either way.
  if (!run.host->PointerSupported()) return ActionFlow::kNext;
  ScriptThread* timeline = PathTarget(run, target.Get());
  run.host->StartScriptDrag(timeline, lockCenter, constrain, bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax);
  return ActionFlow::kNext;
}

ActionFlow EndDrag(ActionRun& run) {
  if (run.host->PointerSupported()) run.host->EndScriptDrag();
  return ActionFlow::kNext;
}

ActionFlow HxCommand2(ActionRun& run) {
  const int32_t requested = run.ops->ToInt(run.ops->PopNumber());
  // A count below 1 ends the action with no name popped and no result pushed.
  if (requested < 1) return ActionFlow::kNext;
  // A count beyond the stack is cut to it: one action never pops more than there is.
  const int32_t count = requested <= run.ops->Stack().Count() ? requested : run.ops->Stack().Count();
  ScratchText name(run.malloc, run.ops->Pop());
  // The count includes the name, which is already off the stack. A request for 5 with 3 values on
  // the stack gives a count of 3 and so 2 items.
  const int32_t items = count > 1 ? count - 1 : 0;
  // The one extra slot keeps the size above zero when the command has no arguments.
  char** texts = static_cast<char**>(run.malloc->Alloc(sizeof(char*) * size_t(items + 1)));
  if (!texts) {
    // Without room for the texts the arguments are still dropped and one value is pushed, so the
    // code that follows finds the stack as deep as after a normal run.
    for (int32_t i = 0; i < items; ++i) run.ops->PopAndDiscard();
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  // This is asked before the arguments are popped because it decides how each is converted. Only
  // PopStringOrNull may leave a null entry, which is why the loop that frees them tests for it.
  const bool nulls = run.host->HostCommandTakesNulls(name.Get());
  for (int32_t i = 0; i < items; ++i) texts[i] = nulls ? run.ops->PopStringOrNull() : run.ops->Pop();
  // A command that is not permitted is never run, and the script receives this -1 as its result.
  int32_t result = -1;
  if (!NeedsPermission(name.Get()) || BrowserInteractionPermitted(run)) {
    GlintString path(run.host->PlayerAllocator(), 32, 32);
    ScriptThread* caller = run.entry->thread;
    if (caller) run.host->TargetPath(path, caller, '/');
    // A missing path or the bare root "/" is reported as "_level0". Otherwise the pointer leads
    // into path, which must therefore stay alive until the command returns.
    const char* callerPath = path.CStr() && std::strcmp(path.CStr(), "/") != 0 ? path.CStr() : "_level0";
    result = run.host->RunHostCommand(name.Get(), texts, uint16_t(items), caller, callerPath);
  }
  for (int32_t i = 0; i < items; ++i) {
    if (texts[i]) run.malloc->Free(texts[i]);
  }
  run.malloc->Free(texts);
  run.ops->PushNumber(result);
  return ActionFlow::kNext;
}

ActionFlow RandomNumber(ActionRun& run) {
  const int32_t limit = run.ops->ToInt(run.ops->PopNumber());
  run.ops->PushNumber(run.host->RandomBelow(limit));
  return ActionFlow::kNext;
}

ActionFlow GetTime(ActionRun& run) {
  run.ops->PushNumber(double(run.host->MovieTime()));
  return ActionFlow::kNext;
}

// The target is queued as written: a "_level" name is what makes the request a level load.
ActionFlow GetUrl(ActionRun& run) {
  PayloadReader reader(run);
  const char* url = reader.String();
  const char* target = reader.String();
  if (!url || !target) return ActionFlow::kNext;
  const size_t length = RunsLocalWithFile(run) ? LocalWithFileUrlLength(url) : std::strlen(url);
  // A URL that was empty from the start is still queued, with length 0. One that only the trimming
  // emptied, such as "?a=1", is dropped.
  if (length > 0 || !*url) QueueRequest(run, url, length, target, nullptr, 0);
  return ActionFlow::kNext;
}

ActionFlow GetUrl2(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t flags = reader.U8();
  // A cut payload is caught before anything is popped, so the operands are still on the stack when
  // BadData is reported.
  if (reader.Short()) return run.BadData();
  ScratchText target(run.malloc, run.ops->Pop());
  ScratchText url(run.malloc, run.ops->Pop());
  const bool localWithFile = RunsLocalWithFile(run);
  ScriptThread* variables = run.RefreshTarget();
  if (flags & kGetUrl2LoadTarget) {
    // With this flag the variables sent are those of the named clip and not of the current target.
    // A level name with no clip behind it passes with variables null, so the request goes out but
    // carries no variables.
    variables = PathTarget(run, target.Get());
    if (!variables && run.host->LevelNumber(target.Get()) < 0) return ActionFlow::kNext;
  }
  const uint8_t method = flags & kGetUrl2MethodMask;
  const bool mailto = strncasecmp(url.Get(), "mailto:", 7) == 0;
  GlintString fullUrl(run.host->PlayerAllocator(), 32, 32);
  fullUrl.AppendString(url.Get());
  char* postData = nullptr;
  // Variables are encoded only for the GET and POST methods. A "mailto:" URL, local-with-file
  // content or a missing clip leaves the URL as popped and postData null.
  if ((method == kGetUrl2SendGet || method == kGetUrl2SendPost) && !mailto && !localWithFile && variables) {
    GlintString query(run.host->PlayerAllocator(), 32, 32);
    PlayerTextServices text = run.host->HostTextServices();
    ScriptObject* object = run.host->TimelineObject(variables);
    EncodeVariables(query, run.ops, &text, object ? object->FirstSlot() : nullptr, run.version, true);
    if (method == kGetUrl2SendGet && query.CStr() && *query.CStr()) AppendQuery(fullUrl, query.CStr());
    // The body is copied out because query ends with this block, while the request is queued after
    // it. GET needs no copy, as its query has already been joined to fullUrl.
    if (method == kGetUrl2SendPost && query.CStr()) postData = CopyText(run.host->PlayerAllocator(), query.CStr());
  }
  const char* queued = fullUrl.CStr() ? fullUrl.CStr() : "";
  const size_t length =
      localWithFile && !(flags & kGetUrl2LoadTarget) ? LocalWithFileUrlLength(queued) : std::strlen(queued);
  if (length == 0 && *queued) {
    if (postData) AllocatorFree(postData);
    return ActionFlow::kNext;
  }
  // Both queued and the target text lead into locals of this function, so they last only until it
  // returns.
  QueueRequest(run, queued, length, target.Get(), postData, flags);
  return ActionFlow::kNext;
}

}  // namespace actions
