// The canonical names text fields and variables agree on ("_level0/clip:v"), found through
// the timelines or built from the text alone, and the bindings a renamed or moved clip must
// work out again.
#include "core/CorePlayer.h"

#include "core/text/EditTextTable.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/TargetPathText.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Display objects a canonical name climbs through.
constexpr int kMaxChain = 256;

// The display objects from a timeline's up to (not including) its level root, innermost
// first; false when the chain is longer than a name may climb.
bool NameChain(SObject* object, const DisplayList& list, SObject** chain, int* count) {
  *count = 0;
  for (SObject* at = object; at && at->parent && at->parent != &list.root && at->Kind() != kCharacterRootClip;
       at = at->parent) {
    if (*count == kMaxChain) return false;
    chain[(*count)++] = at;
  }
  return true;
}

int DepthOf(const SObject* object) {
  int depth = 0;
  for (const SObject* at = object; at && at->parent; at = at->parent) ++depth;
  return depth;
}

struct FieldsUnder {
  SObject* root;
  BoundTextField** found;
  int count;
  int capacity;
};

void CollectFieldUnder(BoundTextField* field, void* user) {
  FieldsUnder* fields = static_cast<FieldsUnder*>(user);
  SObject* object = field->DisplayObject();
  if (!object || fields->count == fields->capacity) return;
  if (object != fields->root && !object->IsChildOf(fields->root)) return;
  fields->found[fields->count++] = field;
}

void CountField(BoundTextField* field, void* user) {
  (void)field;
  ++*static_cast<int*>(user);
}

}  // namespace

// Both sides of a binding name a variable the same way: "_level0/clip:v". The variable of
// a level's main timeline is "_level0:v", as the name built without lookups has it.
char* ScriptNames::CanonicalizeVariableName(ScriptThread* thread, const char* text) {
  if (!text || !player_->Scripts().ScriptState()) return nullptr;
  const char* name = text;
  ScriptThread* timeline = ResolveVariable(text, thread, &name);
  GlintString out(player_->MainAllocator(), 32, 32);
  if (timeline && name && *name) {
    GlintString path(player_->MainAllocator(), 32, 32);
    if (!GetTargetPath(path, timeline, '/') || !path.CStr()) return nullptr;
    if (path.CStr()[0] == '/') out.AppendString("_level0");
    if (std::strcmp(path.CStr(), "/") != 0) out.AppendString(path.CStr());
    out.AppendChar(':');
    out.AppendString(name);
  } else if (!CanonicalizeVariableName2(out, thread, text)) {
    return nullptr;
  }
  return out.CStr() ? CreateStr(player_->Scripts().Runtime()->chunkMalloc, out.CStr()) : nullptr;
}

// The canonical name from the text alone: the timeline's chain of names is edited by the
// path's components, so that a field can be bound to a clip that does not exist yet.
bool ScriptNames::CanonicalizeVariableName2(GlintString& out, ScriptThread* thread, const char* text) {
  if (!text) return false;
  if (!thread) thread = &player_->RootMovie();
  const bool version4 = InVersion4Context();
  const bool caseSensitive = SwfSevenRules();
  int32_t level = thread->movie ? thread->movie->level : 0;
  SObject* objects[kMaxChain];
  int depth = 0;
  if (!NameChain(thread->rootObject, player_->DisplayObjects(), objects, &depth)) return false;
  // The chain's names, outermost first; components of the path are copied behind them.
  const char* names[kMaxChain];
  int count = 0;
  for (int i = depth - 1; i >= 0; --i) names[count++] = objects[i]->name ? objects[i]->name : "?";
  const int delimiter = targetpath::LastDelimiter(text, version4);
  const char* variable = delimiter >= 0 ? text + delimiter + 1 : text;
  const size_t pathLength = delimiter > 0 ? size_t(delimiter) : 0;
  char* scratch = static_cast<char*>(AllocatorAlloc(player_->MainAllocator(), 2 * pathLength + 2));
  char* path = static_cast<char*>(AllocatorAlloc(player_->MainAllocator(), pathLength + 1));
  bool ok = scratch && path;
  if (ok) {
    std::memcpy(path, text, pathLength);
    path[pathLength] = '\0';
    const char* at = path;
    if (*at == '/') {
      count = 0;
      ++at;
    }
    bool dotsSeparate = !version4;
    bool first = at == path;
    char component[targetpath::kMaxComponent + 1];
    size_t used = 0;
    while (ok && *at) {
      ok = targetpath::NextComponent(&at, component, &dotsSeparate, false);
      if (!ok || !component[0]) continue;
      const bool firstComponent = first;
      first = false;
      const int32_t named = firstComponent ? player_->Levels().NumberOf(component, true) : -1;
      if (named >= 0) {
        level = named;
        count = 0;
      } else if (!version4 && targetpath::SameName(component, "_root", caseSensitive)) {
        count = 0;
      } else if (!version4 && targetpath::SameName(component, "_global", caseSensitive)) {
        level = LevelList::kGlobalPseudoLevel;
        count = 0;
      } else if (std::strcmp(component, "..") == 0 ||
                 (!version4 && targetpath::SameName(component, "_parent", caseSensitive))) {
        if (count > 0) --count;
      } else if (count < kMaxChain) {
        const size_t length = std::strlen(component);
        if (used + length + 1 > 2 * pathLength + 2) {
          ok = false;
          continue;
        }
        std::memcpy(scratch + used, component, length + 1);
        names[count++] = scratch + used;
        used += length + 1;
      }
    }
  }
  if (ok) {
    LevelList::AppendName(out, level);
    for (int i = 0; i < count; ++i) {
      out.AppendChar('/');
      out.AppendString(names[i]);
    }
    out.AppendChar(':');
    out.AppendString(variable);
  }
  AllocatorFree(scratch);
  AllocatorFree(path);
  return ok && out.CStr() != nullptr;
}

// A renamed or moved clip changes the canonical names of the variables its fields show:
// the fields under it (deepest first) work theirs out again.
void ScriptNames::RenameTextFields(SObject* object) {
  EditTextTable* table = player_->Scripts().EditTexts(false);
  if (!object || !table || !table->HasFields()) return;
  int total = 0;
  table->ForEachField(&CountField, &total);
  auto** found =
      static_cast<BoundTextField**>(AllocatorAlloc(player_->MainAllocator(), sizeof(BoundTextField*) * size_t(total)));
  if (!found) return;
  FieldsUnder fields{object, found, 0, total};
  table->ForEachField(&CollectFieldUnder, &fields);
  // Deepest first, so that a field's name is new before its ancestors' fields look.
  for (int i = 1; i < fields.count; ++i) {
    BoundTextField* field = found[i];
    const int depth = DepthOf(field->DisplayObject());
    int j = i;
    for (; j > 0 && DepthOf(found[j - 1]->DisplayObject()) < depth; --j) found[j] = found[j - 1];
    found[j] = field;
  }
  for (int i = 0; i < fields.count; ++i) found[i]->UpdateVariableName();
  AllocatorFree(found);
}

// The names recorded for a subtree's variables are those of its old place: they are
// dropped, with the pending updates filed under them.
void ScriptNames::FreeTargetCache(SObject* object) {
  if (!object || !player_->Scripts().Runtime()) return;
  for (SObject* child = object->bottomChild; child; child = child->above) FreeTargetCache(child);
  ScriptThread* thread = object->thread;
  if (!thread || thread->rootObject != object) return;
  ScriptObject* variables = thread->scriptObject;
  if (!variables) return;
  for (ScriptVariable* slot = variables->FirstSlot(); slot; slot = slot->Next()) {
    StringUID* origin = slot->value.GetOrigin();
    if (!origin) continue;
    if (player_->Scripts().EditTexts(false) &&
        player_->Scripts().EditTexts(false)->RemovePending(origin->Text(), slot)) {
      slot->RemoveFlags(player_->Scripts().Runtime(), kSlotEditTextBound);
    }
    slot->value.SetOrigin(nullptr, player_->Scripts().Runtime());
  }
}
