// Edit texts on the display list: the text engine made when a field is placed (its variable
// read at once, or after a rewind when the field was placed under a held clip), and the
// refresh of every field of a subtree from its variable.
#include "core/display/DisplayList.h"

#include "foundation/EngineMemory.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/text/RichEdit.h"
#include "core/display/DisplayHost.h"
#include "foundation/Allocator.h"

#include <strings.h>

namespace {

constexpr int kPrivateTimelineVersion = 6;
constexpr int kRestrictionStackEntries = 32;
constexpr int kStackLimitError = 2;

}  // namespace

bool DisplayList::StartEditText(SObject* object, PlaceInfo* info) {
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  TextFieldHost* fields = host ? host->FieldHost() : nullptr;
  RichEdit* text = allocator ? AllocatorNew<RichEdit>(allocator, object, fields) : nullptr;
  if (!text) return false;
  if (!text->IsValid()) {
    AllocatorDelete(text);
    return false;
  }
  object->text = text;
  // However the field came to be, one whose text the host draws needs the device-text walk.
  if (text->DrawsDeviceText()) deviceText[1] = 1;
  // A field placed again while its clip rewinds reads its variable when the rewind is over.
  const bool deferred = holdObject && object->IsChildOf(holdObject);
  if (deferred) editTextUnderHold = 1;
  const ScriptPlayer* movie = info->character->player;
  if (movie && host && host->MovieVersion(movie) >= kPrivateTimelineVersion && !StartPrivateThread(object))
    return false;
  if (!deferred) text->UpdateFromVariable();
  return true;
}

void DisplayList::UpdateEditText(SObject* object) {
  if (!object) return;
  if (object->Kind() == kCharacterEditText && object->text) object->text->UpdateFromVariable();
  for (SObject* child = object->bottomChild; child; child = child->above) UpdateEditText(child);
}

// Depth first with a stack of its own, as deep as the host allows a walk to be.
int32_t DisplayList::SetInputRestriction(const char* canonicalName, uint32_t bits) {
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  const size_t bytes = sizeof(SObject*) * kRestrictionStackEntries;
  auto** stack = allocator ? static_cast<SObject**>(AllocatorAlloc(allocator, bytes)) : nullptr;
  if (!stack) {
    if (host) host->ReportError(kStackLimitError);
    return -1;
  }
  int32_t matched = 0;
  int depth = 0;
  bool overflowed = false;
  for (SObject* child = root.bottomChild; child; child = child->above) {
    if (depth == kRestrictionStackEntries) {
      overflowed = true;
      break;
    }
    stack[depth++] = child;
  }
  while (depth > 0) {
    SObject* object = stack[--depth];
    RichEdit* text = object->Kind() == kCharacterEditText ? object->text : nullptr;
    if (text && text->CanonicalName() && canonicalName && strcasecmp(text->CanonicalName(), canonicalName) == 0) {
      text->SetFlags((text->flags() & ~RichEdit::kRestrictionBits) | (bits & RichEdit::kRestrictionBits));
      ++matched;
    }
    for (SObject* child = object->bottomChild; child; child = child->above) {
      if (depth == kRestrictionStackEntries) {
        overflowed = true;
        break;
      }
      stack[depth++] = child;
    }
  }
  AllocatorFree(stack);
  if (overflowed && host) host->ReportError(kStackLimitError);
  return overflowed ? -1 : matched;
}

ImageTag* DisplayList::FindImageTagForDeletedObject(SObject* parent, int32_t depth) {
  if (!parent) return nullptr;
  SObject* child = FindObject(parent, depth);
  if (!child || child->HasFlag(SObject::kUnderConstruction)) return nullptr;
  for (SObject* sibling = parent->bottomChild; sibling; sibling = sibling->above) {
    if (sibling->Kind() != kCharacterEditText || !sibling->text) continue;
    ImageTag* tag = sibling->text->FindImageTagForClip(child);
    if (tag) return tag;
  }
  return nullptr;
}
