// Clip events: reading the clip-action records of a placement within their bounds, queuing
// the records that answer an event, and the once-per-frame delivery record.
#include "core/display/ClipEvents.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/navigation/CoreNavigation.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/vm/UserMethods.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptObject.h"

#include <cstring>

namespace {

// Clip events are the first events of the method table: their bits are 1 << index.
constexpr int kEventCount = 19;

uint32_t ReadLittle(const uint8_t* p, uint32_t width) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= uint32_t(p[i]) << (8 * i);
  return value;
}

// One clip-action record: its events and its action bytes (after a key press's key code).
struct ClipActionRecord {
  uint32_t events = 0;
  uint8_t keyCode = 0;
  const uint8_t* actions = nullptr;
  uint32_t length = 0;
};

// Walks the records of a block, never past its end. A record that does not fit ends the walk,
// as does the record with no events that closes the list.
class ClipActionReader {
 public:
  ClipActionReader(const Behavior& block, bool wide) : block(block), width(wide ? 4 : 2) {}

  bool Next(ClipActionRecord* record) {
    const uint32_t length = block.length;
    if (!block.records || length - pos < width) return false;
    uint32_t events = ReadLittle(block.records + pos, width);
    pos += width;
    if (events == 0 || length - pos < 4) return false;
    uint32_t size = ReadLittle(block.records + pos, 4);
    pos += 4;
    if (size > BehaviorList::kMaxActionSize || size > length - pos) return false;
    const uint8_t* body = block.records + pos;
    pos += size;
    record->events = events;
    record->keyCode = 0;
    if (events & kClipEventKeyPress) {
      // The key code is counted in the size.
      if (size == 0) return false;
      record->keyCode = body[0];
      ++body;
      --size;
    }
    record->actions = body;
    record->length = size;
    return true;
  }

 private:
  const Behavior& block;
  const uint32_t width;
  uint32_t pos = 0;
};

}  // namespace

bool EventInfo::IsDirty(int32_t bit) const {
  const uint32_t event = uint32_t(bit);
  if (event & ~uint32_t(kOncePerFrame | kRepeatable)) return true;
  if (event == 0 || (event & (event - 1)) != 0) return true;
  if (event & uint32_t(kRepeatable)) return false;
  return (uint32_t(delivered) & event) != 0;
}

// The list points at guards that live on the stack of its dispatch loops; each guard unlinks
// itself when it goes, so the pointer never outlives it (g++ cannot see that).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
BehaviorList::DispatchGuard::DispatchGuard(BehaviorList& list) : list(&list), outer(list.guards) { list.guards = this; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

BehaviorList::DispatchGuard::~DispatchGuard() {
  if (!removed) list->guards = outer;
}

BehaviorList::~BehaviorList() {
  for (DispatchGuard* guard = guards; guard; guard = guard->outer) guard->removed = true;
  SetContext(nullptr);
}

void BehaviorList::SetContext(SecurityContext* actionsContext) {
  if (actionsContext == context) return;
  if (actionsContext) actionsContext->AddRef();
  SecurityContext* old = context;
  context = actionsContext;
  if (old) old->Release();
}

bool BehaviorList::AddStaticActions(const uint8_t* data, uint32_t len, int placingVersion,
                                    SecurityContext* actionsContext) {
  const uint32_t width = placingVersion > 5 ? 4 : 2;
  const uint32_t header = 2 + width;
  if (!data || len < header) return false;
  version = placingVersion;
  DisplayHost* host = Host();
  SetContext(actionsContext ? actionsContext : (thread && host ? host->TimelineContext(thread) : nullptr));
  embedded.data = data;
  embedded.records = data + header;
  embedded.length = len - header;
  embedded.eventFlags = ReadLittle(data + 2, width);
  bool linked = false;
  for (Behavior* block = first; block; block = block->next) linked = linked || block == &embedded;
  if (!linked) {
    embedded.next = first;
    first = &embedded;
    if (!last) last = &embedded;
  }
  return true;
}

uint32_t BehaviorList::GetEventFlags() const {
  uint32_t flags = 0;
  for (const Behavior* block = first; block; block = block->next) flags |= block->eventFlags;
  return flags;
}

uint32_t BehaviorList::GetEventFlags(SParser& parser) const {
  return EventsAreWide() ? parser.GetDWord() : parser.GetWord();
}

DisplayHost* BehaviorList::Host() const {
  DisplayList* display = Display();
  return display ? display->host : nullptr;
}

int BehaviorList::GetEventIndex(int32_t bit) {
  for (int index = 0; index < kEventCount; ++index) {
    if (bit == int32_t(1) << index) return index;
  }
  return -1;
}

int BehaviorList::GetEventMethodIndex(const char* name) { return UserMethods::GetMethodIndex(name); }

bool BehaviorList::IsLoadUnload(const uint8_t* actions, int index) const {
  if (index != -1) return index == 0 || index == 2;
  if (!actions) return false;
  for (const Behavior* block = first; block; block = block->next) {
    ClipActionReader reader(*block, EventsAreWide());
    ClipActionRecord record;
    while (reader.Next(&record)) {
      if ((record.events & (kClipEventLoad | kClipEventUnload)) && record.actions == actions) return true;
    }
  }
  return false;
}

int BehaviorList::ListFor(int32_t bit, int useFourthList, int list) const {
  if (list != kNoList) return list;
  if (bit == kClipEventInitialize) return DisplayList::kInitActionList;
  if (useFourthList) return kFourthActionList;
  return DisplayList::kActionList;
}

bool BehaviorList::DoBlockEvent(const Behavior& block, int32_t bit, int index, int keyCode, int list,
                                DispatchGuard& guard) {
  DisplayList* display = Display();
  DisplayHost* host = display ? display->host : nullptr;
  if (!display || index < 0) return false;
  if (UserMethods::IsMouseRelatedMethods(index) && !(host && host->PointerSupported())) return false;
  bool queued = false;
  ClipActionReader reader(block, EventsAreWide());
  ClipActionRecord record;
  while (reader.Next(&record)) {
    if (!(record.events & uint32_t(bit))) continue;
    if (bit == kClipEventKeyPress && record.keyCode != keyCode) continue;
    // The back extent lets a jump reach no further back than the clip-action data.
    display->PushAction(record.actions, int32_t(record.actions - block.data), thread, list, int32_t(record.length),
                        context);
    queued = true;
    if (guard.Removed()) return queued;
  }
  return queued;
}

bool BehaviorList::CollectEvent(int32_t bit, ActionList* list) const {
  bool collected = false;
  for (const Behavior* block = first; block; block = block->next) {
    if (!(block->eventFlags & uint32_t(bit))) continue;
    ClipActionReader reader(*block, EventsAreWide());
    ClipActionRecord record;
    while (reader.Next(&record)) {
      if (!(record.events & uint32_t(bit))) continue;
      list->Push(record.actions, int32_t(record.actions - block->data), thread, int32_t(record.length),
                 ActionEntry::kActions, context);
      collected = true;
    }
  }
  return collected;
}

bool BehaviorList::DoEvent(int32_t bit, int keyCode, int buttonState, int useFourthList, int list) {
  // A timeline on no display list (a loaded movie between the clips that show it) has no
  // queue to put work on and takes no event.
  DisplayHost* host = Host();
  if (!thread || !host) return false;
  const int index = GetEventIndex(bit);
  EventInfo& info = host->TimelineEventInfo(thread);
  if (bit == kClipEventEnterFrame) info.Clear();
  if (info.IsDirty(bit)) return false;
  info.SetDirty(bit);
  const int target = ListFor(bit, useFourthList, list);
  DispatchGuard guard(*this);
  bool queued = false;
  for (const Behavior* block = first; block;) {
    if ((block->eventFlags & uint32_t(bit)) && DoBlockEvent(*block, bit, index, keyCode, target, guard)) {
      queued = true;
    }
    // What the queued work did may have freed the timeline and this list with it.
    if (guard.Removed()) return queued;
    block = block->next;
  }
  if (index < 0 || host->TimelineVersion(thread) < kMethodVersion) return queued;
  ShowButtonFrame(index, buttonState);
  if (CallEventMethod(bit, index, list)) queued = true;
  return queued;
}

// Clips of version 6 and later that label frames "_up", "_over" and "_down" act as buttons.
void BehaviorList::ShowButtonFrame(int index, int buttonState) {
  const char* label = UserMethods::GetMethodFrameLabel(index, buttonState);
  if (!label) return;
  DisplayHost* host = Host();
  if (!host) return;
  const int32_t frame = host->Machine().FindFrameLabel(thread, label);
  if (frame >= 0) host->Machine().SeekFrame(thread, frame);
}

// The clip's object answers the event with its method (defined on it or its prototypes).
// Load is always called: a class registered for the clip may define it on an object that
// the constructor only makes later. Key-down and key-up methods go only to the clip that holds
// the key focus: the navigation's selection.
bool BehaviorList::CallEventMethod(int32_t bit, int index, int list) {
  DisplayList* display = Display();
  DisplayHost* host = display ? display->host : nullptr;
  if (!display || !host || !UserMethods::IsClipEvent(index)) return false;
  const bool keyMethod = bit == kClipEventKeyDown || bit == kClipEventKeyUp;
  if (keyMethod && host->FocusNavigation().SelectedObject() != host->TimelineRoot(thread)) return false;
  if (UserMethods::IsMouseRelatedMethods(index) && !host->PointerSupported()) return false;
  ScriptObject* object = host->TimelineScriptObject(thread);
  const bool handled = bit == kClipEventLoad || (object && (object->GetEventFlags() & uint32_t(bit)));
  if (!handled) return false;
  int target = list;
  if (target == kNoList) target = bit == kClipEventInitialize ? DisplayList::kInitActionList : DisplayList::kActionList;
  display->PushMethodCall(thread, index, target, host->TimelineContext(thread));
  return true;
}

bool BehaviorList::DoEventGlobally(DisplayHost* host, int32_t bit, int keyCode) {
  if (!host) return false;
  DisplayList& display = host->StageObjects();
  // The display list moves this walk past a timeline removed meanwhile.
  ScriptThread* outerPass = display.nextThreadInPass;
  bool queued = false;
  for (ScriptThread* thread = display.threads; thread;) {
    display.nextThreadInPass = host->NextTimeline(thread);
    if (host->TimelineClipEvents(thread).DoEvent(bit, keyCode)) queued = true;
    thread = display.nextThreadInPass;
  }
  display.nextThreadInPass = outerPass;
  return queued;
}

void StartClipEvents(DisplayHost& host, ScriptThread* thread, SObject* object, int placingVersion) {
  if (!thread || !object || !object->clipActions || object->clipActionsLength <= 0) return;
  BehaviorList& events = host.TimelineClipEvents(thread);
  events.SetThread(thread);
  if (!events.AddStaticActions(object->clipActions, uint32_t(object->clipActionsLength), placingVersion,
                               object->clipActionsContext)) {
    return;
  }
  BehaviorList::DispatchGuard guard(events);
  events.DoEvent(kClipEventInitialize);
  if (guard.Removed()) return;
  const bool madeAtRunTime = object->character && object->character->id == kEmptySpriteCharacterId;
  const int movieVersion = host.TimelineVersion(thread);
  if (madeAtRunTime && movieVersion >= 6) return;
  host.MarkLoadEventAtPlace(thread);
  events.DoEvent(kClipEventLoad);
}
