// Placing, moving and removing objects under a parent, the hold that a rewinding timeline
// wraps its replay in, and the timeline list of the display list.
#include "core/DisplayList.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "foundation/CStringHelpers.h"

#include <cstdio>

namespace {

// Keeps the tree of placed objects under root, with each child list sorted by ascending depth, and
// the list of timelines that play them. Placing a sprite also makes a timeline that the object
// owns and draws its first frame, which may place children in turn; freeing the object unlists and
// deletes that timeline. For a rewind, BeginHold sets a clip's children aside, the replay places
// objects afresh, and FinishHold merges the two lists by depth. The observer, when set, is called
// after a change has been made.
constexpr int kErrorBadData = 3;
// One below kScriptDepthBase: depths up to 16383 belong to the timeline, and script depth 0 is
// stored as 16384.
constexpr uint32_t kLastTimelineDepth = 0x3FFF;

// Gives 0 when the character or its player is absent, so the tests for version 6 and up then fail.
int MovieVersion(const SCharacter* character) {
  return character && character->player ? character->player->version : 0;
}

bool IsClipKind(uint8_t kind) { return kind == kCharacterSprite || kind == kCharacterLoadedMovieClip; }

// Every link of a parent's child list, for walks that unlink.
SObject** LinkOf(SObject* parent, const SObject* object) {
  SObject** link = &parent->bottomChild;
  while (*link && *link != object) link = &(*link)->above;
  // If the object is not among the children, this is the null link at the end of the list, which
  // callers must test before unlinking.
  return link;
}

bool SameTransform(const SObject* a, const SObject* b) {
  return MatrixEqual(&a->mat, &b->mat, 0) && Equal(a->cxform, b->cxform);
}

}  // namespace

// A fresh record has no character, so PlaceObject refuses it until one is set, and with flags 0
// MoveObject changes nothing.
void PlaceInfo::Init() {
  MatrixIdentity(&mat);
  cxform.Clear();
  character = nullptr;
  reserved = nullptr;
  depth = 0;
  ratio = 0;
  clipDepth = 0;
  flags = 0;
  name = nullptr;
  actions = nullptr;
  actionsLength = 0;
  initObject = nullptr;
  version = 0;
  spare = 0;
  cacheAsBitmap = 0;
  context = nullptr;
}

DisplayList::DisplayList(CoreGlobals* globals, CorePlayer* player) : globals(globals), player(player) {
  backgroundColor = SRGB{255, 255, 255, 255};
}

DisplayList::~DisplayList() {
  FreeChildren(&root);
  // Children are still set aside here if a hold was begun and not finished; they are no longer
  // reachable from root.
  while (heldChildren) {
    SObject* object = heldChildren;
    heldChildren = object->above;
    FreeChildren(object);
    FreeObject(object);
  }
  // This comes last because freeing objects edits the thread list. The timelines left are not
  // deleted here; they only lose their pointer to this list.
  for (ScriptThread* thread = threads; thread; thread = thread->next) thread->displayList = nullptr;
}

// The newest timeline goes to the front of the list.
void DisplayList::AddThread(ScriptThread* thread) {
  thread->next = threads;
  threads = thread;
  thread->displayList = this;
}

void DisplayList::RemoveThread(ScriptThread* thread) {
  // The pass has to step on before next is cleared below, or it would lose the rest of the list.
  if (nextThreadInPass == thread) nextThreadInPass = thread->next;
  for (ScriptThread** link = &threads; *link; link = &(*link)->next) {
    if (*link != thread) continue;
    *link = thread->next;
    thread->next = nullptr;
    return;
  }
}

SObject* DisplayList::CreateObject() {
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  return allocator ? AllocatorNew<SObject>(allocator) : nullptr;
}

void DisplayList::FreeObject(SObject* object) {
  // An object without its own timeline merely borrows its parent's, which must survive it. An
  // owned one is detached from the object, marked removed and unlisted before it is deleted.
  if (object->ownsThread && object->thread) {
    ScriptThread* thread = object->thread;
    thread->rootObject = nullptr;
    thread->flags |= ScriptThread::kRemoved;
    RemoveThread(thread);
    AllocatorDelete(thread);
  }
  if (object->name) AllocatorFree(object->name);
  AllocatorDelete(object);
}

// Recursion is bounded: nothing is placed deeper than kMaxNesting.
void DisplayList::FreeChildren(SObject* object) {
  while (SObject* child = object->bottomChild) {
    object->bottomChild = child->above;
    FreeChildren(child);
    FreeObject(child);
  }
}

void DisplayList::DoRemove(SObject* object) {
  if (object->parent) {
    SObject** link = LinkOf(object->parent, object);
    if (*link) *link = object->above;
  }
  FreeChildren(object);
  FreeObject(object);
}

// Counts the parents above an object: 0 for the stage root, 1 for its direct children.
int DisplayList::Nesting(const SObject* object) {
  int nesting = 0;
  for (; object && object->parent; object = object->parent) ++nesting;
  return nesting;
}

SObject* DisplayList::FindObject(SObject* parent, int32_t depth) const {
  if (!parent) return nullptr;
  // The sort order lets the walk stop at the first child that is not below the wanted depth.
  SObject* object = parent->bottomChild;
  while (object && object->depth < depth) object = object->above;
  return object && object->depth == depth ? object : nullptr;
}

void DisplayList::NameObject(SObject* object, const PlaceInfo* info) {
  // globals needs no test here: CreateObject has already returned null if it was missing.
  Allocator* allocator = globals->MainAllocator();
  // A record with the name flag but a null name leaves the object unnamed; no automatic name is
  // made up for it.
  if (info->flags & PlaceInfo::kName) {
    if (info->name) object->name = CreateStr(allocator, info->name);
    return;
  }
  uint8_t kind = info->character->kind;
  bool automatic = IsClipKind(kind) || kind == kCharacterButton ||
                   (kind == kCharacterEditText && MovieVersion(info->character) >= 6);
  if (!automatic) return;
  // The longest text is "instance" plus 11 characters of a negative number plus the terminator, 20
  // bytes in all. The counter is raised first, so the first name is "instance1".
  char text[24];
  std::snprintf(text, sizeof(text), "instance%d", int(++instanceCounter));
  object->name = CreateStr(allocator, text);
}

bool DisplayList::StartClipTimeline(SObject* object, PlaceInfo* info) {
  Allocator* allocator = globals->MainAllocator();
  ScriptThread* thread = allocator ? AllocatorNew<ScriptThread>(allocator) : nullptr;
  if (!thread) return false;
  object->thread = thread;
  // Ownership is recorded before the sprite is attached, so that if attaching fails the caller's
  // DoRemove frees the timeline too.
  object->ownsThread = true;
  if (!thread->AttachSprite(this, object, info->character)) return false;
  AddThread(thread);
  return true;
}

SObject* DisplayList::PlaceObject(SObject* parent, PlaceInfo* info) {
  // MayBeSubstitutingObject reads this, so every way out of the method has to clear it.
  placing = 1;
  if (!info->character) {
    if (player) player->NotifyError(kErrorBadData);
    placing = 0;
    return nullptr;
  }
  // A parent at nesting 63 can still take a child, which then sits at 64; a parent at 64 is
  // refused.
  if (!parent || Nesting(parent) >= kMaxNesting) {
    placing = 0;
    return nullptr;
  }
  SObject** link = &parent->bottomChild;
  while (*link && (*link)->depth < info->depth) link = &(*link)->above;
  // Whether a taken depth refuses the newcomer depends on the version of the object already there.
  // Below version 6 the new object is linked in front of the old one at the same depth, and
  // FindObject then finds the new one.
  if (*link && (*link)->depth == info->depth && MovieVersion((*link)->character) >= 6) {
    placing = 0;
    if (observer) observer->ObjectPlaced(parent, *info, nullptr);
    return nullptr;
  }
  SObject* object = CreateObject();
  if (!object) {
    placing = 0;
    return nullptr;
  }
  object->parent = parent;
  object->above = *link;
  *link = object;

  object->character = info->character;
  object->mat = info->mat;
  object->cxform = info->cxform;
  object->depth = info->depth;
  object->ratio = info->ratio;
  object->scriptControlled = (info->flags & PlaceInfo::kMove) ? 1 : 0;
  object->spare = info->spare;
  object->cacheAsBitmap = info->cacheAsBitmap;
  NameObject(object, info);
  // Borrowed for now; a sprite gets its own timeline in StartClipTimeline below.
  object->thread = parent->thread;
  object->clipDepth = (info->flags & PlaceInfo::kClipDepth) ? info->clipDepth : 0;
  if (info->flags & PlaceInfo::kClipActions) {
    object->clipActions = info->actions;
    object->clipActionsLength = info->actionsLength;
    object->clipActionsContext = info->context;
  }
  if (info->character->kind == kCharacterSprite && !StartClipTimeline(object, info)) {
    // The object is already linked and named, so it is unlinked and freed as a whole.
    DoRemove(object);
    placing = 0;
    return nullptr;
  }
  // Cleared before the first frame is drawn, since that frame can place children through this same
  // method.
  placing = 0;
  if (observer) observer->ObjectPlaced(parent, *info, object);
  // A new clip shows its first frame at once.
  if (object->ownsThread) object->thread->DrawFrame(0, false);
  return object;
}

SObject* DisplayList::MoveObject(SObject* parent, PlaceInfo* info) {
  SObject* object = FindObject(parent, info->depth);
  // Once the transform is under script control, the timeline's moves pass the object by, and the
  // observer is told that nothing was moved.
  if (object && object->scriptControlled) object = nullptr;
  if (object) {
    if ((info->flags & PlaceInfo::kCharacter) && info->character) {
      uint8_t was = object->character ? object->character->kind : 0;
      uint8_t now = info->character->kind;
      bool keepsTimeline = was == kCharacterSprite || was == kCharacterButton || now == kCharacterSprite ||
                           now == kCharacterButton;
      // A sprite or button accepts only a character of its own kind, and no other kind can turn
      // into one. The remaining changes in the record apply even when the character is refused.
      if (was == now || !keepsTimeline) object->character = info->character;
    }
    if (info->flags & PlaceInfo::kMatrix) object->mat = info->mat;
    if (info->flags & PlaceInfo::kColorTransform) object->cxform = info->cxform;
    if (info->flags & PlaceInfo::kRatio) object->ratio = info->ratio;
  }
  if (observer) observer->ObjectMoved(parent, *info, object);
  return object;
}

bool DisplayList::RemoveObject(SObject* parent, int32_t depth) {
  SObject* object = FindObject(parent, depth);
  if (object) DoRemove(object);
  if (observer) observer->ObjectRemoved(parent, depth, object != nullptr);
  return object != nullptr;
}

void DisplayList::BeginHold(SObject* clip) {
  if (!clip) return;
  holdObject = clip;
  // The whole list is moved, so the replay starts with an empty clip and its placements do not
  // collide with the old objects.
  heldChildren = clip->bottomChild;
  clip->bottomChild = nullptr;
  if (observer) observer->HoldBegun(clip);
}

// Whether an old object at the same depth as a new one stays in its place.
bool DisplayList::Survives(const SObject* old, const SObject* made) const {
  uint8_t oldKind = old->character ? old->character->kind : 0;
  uint8_t newKind = made->character ? made->character->kind : 0;
  bool sameCharacter = old->character == made->character && old->ratio == made->ratio &&
                       old->clipDepth == made->clipDepth;
  // With a different character or clip depth, only a clip replaced by a clip of equal ratio stays.
  if (!sameCharacter) return old->ratio == made->ratio && IsClipKind(oldKind) && IsClipKind(newKind);
  if (oldKind == kCharacterSprite) return true;
  // From version 6 on, these kinds are matched by name, so a changed transform does not cost them
  // their state; a missing name counts as empty.
  bool namedKind = oldKind == kCharacterButton || oldKind == kCharacterEditText || oldKind == kCharacterVideoStream;
  if (namedKind && MovieVersion(old->character) >= 6 && StrEqual(old->name ? old->name : "", made->name ? made->name : "")) {
    return true;
  }
  // Anything else stays only if it has not moved: a shape whose matrix differs gives way to the
  // new one.
  return SameTransform(old, made);
}

// Old objects that the replay placed again keep their state (a sprite keeps playing where it
// was); the rest of the old objects go, except those at script depths.
void DisplayList::FinishHold() {
  SObject* clip = holdObject;
  if (!clip) return;
  finishingHold = 1;
  // Both lists ascend by depth, so one pass merges them; link is the slot where the next old
  // object may go. With old depths 1, 5, 16384 and new depths 1, 7, depth 1 is compared, 5 is
  // freed, 7 stays, and 16384 is linked in after it.
  SObject** link = &clip->bottomChild;
  while (SObject* old = heldChildren) {
    heldChildren = old->above;
    SObject* made = *link;
    while (made && made->depth < old->depth) {
      link = &made->above;
      made = *link;
    }
    if (!made || old->depth < made->depth) {
      // The cast turns a negative depth into a large number, so those objects are kept like the
      // ones at script depths.
      if (uint32_t(old->depth) > kLastTimelineDepth) {
        old->above = made;
        *link = old;
        link = &old->above;
      } else {
        FreeChildren(old);
        FreeObject(old);
      }
      continue;
    }
    if (!Survives(old, made)) {
      FreeChildren(old);
      FreeObject(old);
      // Stepping past the new object keeps a second old object of the same depth from being
      // matched with it.
      link = &made->above;
      continue;
    }
    // The old object takes over the replayed transform, unless a script controls it.
    if (!SameTransform(old, made) && !old->scriptControlled) {
      old->mat = made->mat;
      old->cxform = made->cxform;
    }
    // The old object takes the new one's place in the list; the new one is then freed with its
    // children and any timeline of its own.
    old->above = made->above;
    *link = old;
    link = &old->above;
    FreeChildren(made);
    FreeObject(made);
  }
  holdObject = nullptr;
  finishingHold = 0;
  if (observer) observer->HoldFinished(clip);
}

void DisplayList::SetBackgroundColor(SRGB color, int priority) {
  // Equal priority replaces the color, so the latest call wins among equals. The stored priority
  // starts at 0, so a negative one has no effect.
  if (priority < backgroundPriority) return;
  backgroundColor = color;
  backgroundPriority = priority;
  if (observer) observer->BackgroundColorSet(color, priority);
}

void DisplayList::PushAction(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t priority) {
  if (observer) observer->ActionQueued(code, offset, thread, list, priority);
}
