// The player as the text fields' host (TextFieldHost): what fields ask of memory, the host,
// movies and fonts, bound variables, requests, the display list and host text input,
// answered with the player's own parts; and the delayed events that carry text-field notices.
#include "core/PlayerTextFieldHost.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/PlayerInput.h"
#include "core/navigation/DelayedEvent.h"
#include "core/navigation/GlintKey.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "core/swf/SCharacter.h"
#include "core/text/TextFieldEvent.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/SecurityContext.h"
#include "render/CRaster.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"

// Lets text fields use the player without knowing its structure: short forwarders reach its host,
// globals, fonts, names, display list and event queue, while the longer methods build something
// first. RequestFor turns a link or an image into a URLRequest for the player's requests.
// QueueTextFieldNotices puts notices among the delayed events to run later, whereas
// RunNavigationKey and RunNavigationPointer build an event and run it before they return. No
// answer is cached here, so a call sees the player as it is at that moment. The assertion keeps
// the mask fields use equal to the one ClockTime applies.
static_assert(TextFieldHost::kClockMask == CorePlayer::kClockMask, "fields read the player's clock");

namespace {

// A navigation event runs in a few steps; a handler that never finishes is cut off here.
constexpr int kMaxNavigationSteps = 16;
// Text-field notices queued at once (a press and an activation).
constexpr int kMaxNotices = 2;

// Returns 0 for a code that is not one of the three mouse events, which RunNavigationPointer takes
// as a refusal.
uint32_t HostMouseNavigationCode(uint32_t code) {
  switch (code) {
    case ZI_MouseDown:
      return DelayedEvent::kEventMouseDown;
    case ZI_MouseUp:
      return DelayedEvent::kEventMouseUp;
    case ZI_MouseMove:
      return DelayedEvent::kEventMouseMove;
    default:
      return 0;
  }
}

// A text-field notice in the player's queue. It keeps the field that was selected when it
// was queued, tracked so that it reads as gone once its object goes.
class TextFieldNoticeEvent : public DelayedInvokeEvent {
 public:
  // Takes the selection at construction, so a later change of selection does not redirect the
  // notice. Tracking is not started here because it can fail, and a constructor could not report
  // that; QueueTextFieldNotices starts it and handles the failure.
  TextFieldNoticeEvent(CoreNavigation* owner, int32_t selector, SPOINT at)
      : navigation(owner), point(at), field(owner, owner ? owner->SelectedObject() : nullptr) {
    // The selector lives in the base class's value, which both TypeString and Invoke read back.
    value = selector;
  }
  const char* TypeString() const override { return DelayedTextFieldEvent::SelectorName(value); }
  // Reads field.object when the notice runs, not when it was queued, so an object that has gone
  // since is passed as null.
  void Invoke() override { DelayedTextFieldEvent::Run(navigation, value, point, field.object); }

  CoreNavigation* navigation;
  SPOINT point;
  SControl field;
};

}  // namespace

Allocator* PlayerTextFieldHost::MainAllocator() { return player_->MainAllocator(); }

int PlayerTextFieldHost::PlayerVersion() { return player_->Version(); }

void PlayerTextFieldHost::AbortPlayer(int code) { player_->AbortPlayer(code); }

bool PlayerTextFieldHost::Halted() { return player_->Tick().Halted(); }

uint32_t PlayerTextFieldHost::ClockTime() { return player_->GetTime() & CorePlayer::kClockMask; }

bool PlayerTextFieldHost::CursorVisible() { return player_->Clock().CursorVisible(); }

ScriptRuntime* PlayerTextFieldHost::Runtime() { return player_->Scripts().Runtime(); }

// Hands out the address of the flag in the globals, so a write through it changes the shared flag
// itself. Null when the player has no globals.
uint32_t* PlayerTextFieldHost::InsertModeFlag() {
  CoreGlobals* globals = player_->Globals();
  return globals ? &globals->textInsertMode : nullptr;
}

TextDeviceHost* PlayerTextFieldHost::DeviceHost() { return player_->Host(); }

PlayerTextServices PlayerTextFieldHost::TextServices() { return player_->Host()->TextServices(); }

bool PlayerTextFieldHost::HostTextInputRefused() { return player_->Host()->HostTextInputRefused(); }

void PlayerTextFieldHost::EnableInputMethod(ZI_TextField* field) { player_->Host()->EnableIME(field); }

void PlayerTextFieldHost::DisableInputMethod() { player_->Host()->DisableIME(); }

SCharacter* PlayerTextFieldHost::FindAsset(ScriptPlayer* movie, const char* name) { return movie->FindAsset(name); }

SCharacter* PlayerTextFieldHost::FindFont(ScriptPlayer* movie, const char* name, int style) {
  return movie->FindFont(name, style);
}

// Searches the root movie first and then the levels in nextLayer order; the first match wins. The
// excepted movie is skipped wherever it stands: passing the root goes straight to the levels.
SCharacter* PlayerTextFieldHost::FindLoadedFont(ScriptPlayer* except, const char* name, int style) {
  if (&player_->RootMovie() != except) {
    if (SCharacter* font = player_->RootMovie().FindFont(name, style)) return font;
  }
  for (ScriptPlayer* level = player_->Levels().FirstAboveRoot(); level; level = level->nextLayer) {
    if (level == except) continue;
    if (SCharacter* font = level->FindFont(name, style)) return font;
  }
  return nullptr;
}

SCharacter* PlayerTextFieldHost::FindDeviceFont(const char* name, int style) {
  return player_->Fonts().Find(name, style);
}

// The outline is read through the font movie that opened the file.
bool PlayerTextFieldHost::FontFileGlyph(const SCharacter* font, uint16_t glyph, const uint8_t** outline,
                                        int32_t* length) {
  // The font must be one that came from a font file, since its fileFont is read below without a
  // check.
  const SFileFont* file = font->u.font.fileFont;
  for (ScriptPlayer* movie = player_->Fonts().Movies(); movie; movie = movie->nextFontMovie) {
    // Movies are matched by the identity of the open file, not by font name. The first match
    // decides: if it has no data for the glyph the answer is false, and no further movie is tried.
    if (movie->vectorFontFile != file->file) continue;
    return movie->GetGlyphData(const_cast<SCharacter*>(font), glyph, outline, length) != 0;
  }
  return false;
}

GlyphEdgeCache* PlayerTextFieldHost::GlyphEdges() {
  CoreGlobals* globals = player_->Globals();
  return globals ? globals->GlyphEdges() : nullptr;
}

GlyphMaskCache* PlayerTextFieldHost::GlyphMasks() {
  CoreGlobals* globals = player_->Globals();
  return globals ? globals->GlyphMasks() : nullptr;
}

SCharacter* PlayerTextFieldHost::FindCharacter(ScriptPlayer* movie, uint16_t id) { return movie->FindCharacter(id); }

SCharacter* PlayerTextFieldHost::FollowImports(SCharacter* character) { return ScriptPlayer::FollowImports(character); }

SCharacter* PlayerTextFieldHost::EmptyClipCharacter(ScriptPlayer* movie) { return movie->EmptyClipCharacter(); }

int PlayerTextFieldHost::MovieVersion(ScriptPlayer* movie) { return movie->version; }

// A movie is itself a ScriptThread, so its main timeline is the same object and no lookup is
// needed.
ScriptThread* PlayerTextFieldHost::MovieTimeline(ScriptPlayer* movie) { return movie; }

ScriptPlayer* PlayerTextFieldHost::MovieOf(ScriptThread* timeline) { return timeline->movie; }

bool PlayerTextFieldHost::TargetPath(GlintString& path, ScriptThread* timeline, char separator) {
  return player_->Names().GetTargetPath(path, timeline, separator);
}

EditTextTable* PlayerTextFieldHost::EditTexts(bool make) { return player_->Scripts().EditTexts(make); }

char* PlayerTextFieldHost::CanonicalVariableName(ScriptThread* timeline, const char* name) {
  return player_->Names().CanonicalizeVariableName(timeline, name);
}

char* PlayerTextFieldHost::VariableText(ScriptThread* timeline, const char* name) {
  return player_->Names().GetVariable(timeline, name);
}

void PlayerTextFieldHost::SetVariableText(ScriptThread* timeline, const char* name, const char* text) {
  player_->Names().SetVariable(timeline, name, text, false);
}

// A field's events go to its TextField object: the timeline made for the field, when it has
// its script object.
void PlayerTextFieldHost::QueueFieldEvent(SObject* field, int method) {
  // The thread is looked at only when the field owns it; otherwise the pointer may name a timeline
  // that was not made for this field.
  if (!field->ownsThread) return;
  ScriptThread* thread = field->thread;
  if (!thread || !thread->scriptObject || thread->rootObject != field) return;
  // The call goes on the action list with the timeline's own security context, so the handler runs
  // in the field's sandbox and not in that of whichever script caused the event.
  player_->DisplayObjects().PushMethodCall(thread, method, DisplayList::kActionList, thread->securityContext);
}

bool PlayerTextFieldHost::RequestLink(ScriptThread* timeline, const char* url, const char* target) {
  return RequestFor(timeline, url, target, true);
}

bool PlayerTextFieldHost::RequestImage(ScriptThread* timeline, const char* url, const char* target) {
  return RequestFor(timeline, url, target, false);
}

// A link may run asfunction: in the timeline's clip; an image loads into a text target.
bool PlayerTextFieldHost::RequestFor(ScriptThread* timeline, const char* url, const char* target, bool link) {
  Allocator* allocator = player_->MainAllocator();
  URLRequest request;
  request.url = CreateStr(allocator, url);
  request.target = CreateStr(allocator, target);
  // Checked before the context and the handle are attached, so at this point only the strings need
  // releasing, and one of them may be null.
  if (!request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return false;
  }
  if (link) {
    request.asfunctionAllowed = 1;
  } else {
    request.flags = URLRequest::kTargetIsText;
  }
  // The request holds its own references to the context and the handle, because the timeline may
  // be gone before it is served. Without a timeline both stay null.
  request.securityContext = timeline ? timeline->securityContext : nullptr;
  if (request.securityContext) request.securityContext->AddRef();
  ScriptObject* owner = timeline ? timeline->GetScriptObject() : nullptr;
  request.handle = owner ? owner->GetHandle() : nullptr;
  if (request.handle) request.handle->AddRef();
  return player_->Requests().Add(&request);
}

DisplayList* PlayerTextFieldHost::DisplayObjects() { return &player_->DisplayObjects(); }

PlatformBitBuffer* PlayerTextFieldHost::RasterBits() {
  CRaster* raster = player_->DisplayObjects().raster;
  return raster ? raster->buffer : nullptr;
}

SPOINT PlayerTextFieldHost::PixelsToDevice(SPOINT pixels) {
  return player_->Screen().DirtyRegions().PixelsToDevice(pixels);
}

// Comes from the same dirty regions as PixelsToDevice, so the shift and the converted points
// belong to one scale.
int PlayerTextFieldHost::DeviceShift() { return player_->Screen().DirtyRegions().Shift(); }

InputTextField* PlayerTextFieldHost::ActiveInputField() { return player_->Input().ActiveInputField(); }

void PlayerTextFieldHost::SetActiveInputField(InputTextField* field) {
  if (field) {
    player_->Input().SetActiveInputField(field);
  } else {
    player_->Input().ClearActiveInputField();
  }
}

bool PlayerTextFieldHost::InRestrictedMode() { return player_->Events().IsInRestrictedMode(); }

void PlayerTextFieldHost::BeginRestrictedMode() { player_->Events().BeginRestrictedMode(); }

void PlayerTextFieldHost::EndRestrictedMode() { player_->Events().EndRestrictedMode(); }

// Queues all the notices or none, to run in the order of the selectors. With two, selectors[1] is
// put at the front first and selectors[0] then goes before it, so selectors[0] runs first.
bool PlayerTextFieldHost::QueueTextFieldNotices(CoreNavigation* navigation, const int32_t* selectors, int count,
                                                SPOINT point) {
  // The upper bound protects the fixed array below: a count of 3 is refused before anything is
  // allocated.
  if (!navigation || count < 1 || count > kMaxNotices) return false;
  // Starts as all nulls so that the clean-up can go over the whole array, whichever allocation
  // failed.
  TextFieldNoticeEvent* events[kMaxNotices] = {};
  bool made = true;
  for (int i = 0; i < count && made; ++i) {
    events[i] = AllocatorNew<TextFieldNoticeEvent>(player_->MainAllocator(), navigation, selectors[i], point);
    // A failure ends the loop through its condition, leaving the later entries null.
    made = events[i] != nullptr;
    // An untracked object could go unnoticed: the notice then names no field.
    if (made && events[i]->field.object && !events[i]->field.StartTracking(&SControl::SimplestTracking, nullptr)) {
      // The notice is still queued and will run with a null field, rather than keep a pointer
      // nobody would clear.
      events[i]->field.object = nullptr;
    }
  }
  // Nothing is in the queue yet, so the events can be freed directly. If the second of two failed,
  // the first is deleted here and the caller gets false.
  if (!made) {
    for (TextFieldNoticeEvent* event : events) AllocatorDelete(event);
    return false;
  }
  // Each goes to the front: the last queued runs first.
  for (int i = count - 1; i >= 0; --i) player_->Events().PrependDelayedEvent(events[i]);
  return true;
}

// The event may change the selection, which replaces (and frees) the selected field's host
// view that asked.
void PlayerTextFieldHost::RunNavigationEvent(DelayedEvent* event) {
  // Taken from the player, so the loop depends on nothing that belongs to the asking field.
  CoreNavigation& navigation = player_->Navigation();
  // Reset once, before the loop and not inside it, so that what one step leaves in value is there
  // for the next.
  event->value = 0;
  for (int step = 0; step < kMaxNavigationSteps; ++step) {
    // Cleared before each step, so another step follows only if this one asks for it. An event
    // that keeps asking gets steps 0 to 15 and is then dropped.
    event->again = 0;
    event->inProgress = 1;
    navigation.ProcessDelayedEvent(event);
    if (!event->again) break;
  }
  // Frees the event whether it finished or was cut off; callers must not touch it afterwards.
  AllocatorDelete(event);
}

// True means that the event was built and run, not that the key changed the selection or anything
// else.
bool PlayerTextFieldHost::RunNavigationKey(uint32_t code, const ZI_KeyId* key) {
  const uint32_t type = PlayerInput::NavigationCodeOfKey(code);
  if (!key || !type) return false;
  Allocator* allocator = player_->MainAllocator();
  auto* glintKey = AllocatorNew<PlatformGlintKey>(allocator);
  // A key that could not be allocated skips Initialise and shares the clean-up with one that
  // failed to initialise.
  if (!glintKey || !glintKey->Initialise(allocator, key, 0)) {
    AllocatorDelete(glintKey);
    return false;
  }
  auto* event = AllocatorNew<DelayedNavigationEvent>(allocator, type, &glintKey, 0, 0);
  // Without an event no constructor has run, so the key is still this method's to free. Once the
  // event exists the key is left to it.
  if (!event) {
    AllocatorDelete(glintKey);
    return false;
  }
  RunNavigationEvent(event);
  return true;
}

bool PlayerTextFieldHost::RunNavigationPointer(uint32_t code, SPOINT point) {
  const uint32_t type = HostMouseNavigationCode(code);
  if (!type) return false;
  // The event takes the address of a key pointer, so a pointer event needs a null variable to
  // pass; the point travels in the last two arguments.
  PlatformGlintKey* none = nullptr;
  auto* event = AllocatorNew<DelayedNavigationEvent>(player_->MainAllocator(), type, &none, point.x, point.y);
  if (!event) return false;
  RunNavigationEvent(event);
  return true;
}
