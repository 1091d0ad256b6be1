// Variables as scripts read, write and delete them: through the running code's scope chain
// (with objects, the activation, the timeline, the global object), along prototype chains
// with their getters and __resolve handlers, and through the special names timelines answer.
#include "core/vm/ActionContext.h"
#include "core/CorePlayer.h"
#include "core/display/SObject.h"
#include "core/ScriptNamesCalls.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/TargetPathText.h"
#include "core/text/EditTextTable.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

using targetpath::SameName;

namespace {

// Prototype links an object-level read follows before the script is aborted.
constexpr int kMaxReadChain = 257;
// The pseudo-level "_global" names.
constexpr int32_t kGlobalLevel = 15999;
// The scope objects of one lookup: the chain's entries plus the two that stand in for a
// context-less read.
constexpr int kMaxScopes = ScopeChain::kCapacity + 2;

// A name split at its last delimiter into a path (empty when none) and the variable.
class SplitName {
 public:
  SplitName(Allocator* allocator, const char* text, bool version4) : path_(allocator, 16, 16) {
    const int at = targetpath::LastDelimiter(text, version4);
    valid_ = at != 0;
    name_ = at > 0 ? text + at + 1 : text;
    if (at > 0) {
      path_.SetN(text, at);
      valid_ = path_.CStr() != nullptr;
    }
  }
  bool Valid() const { return valid_; }
  bool HasPath() const { return path_.CStr() && path_.CStr()[0]; }
  const char* Path() const { return path_.CStr(); }
  const char* Name() const { return name_; }

 private:
  GlintString path_;
  const char* name_;
  bool valid_;
};

// A slot counts for the running version unless its flags hide it from that version.
bool SlotVisible(const ScriptVariable* slot, int version, bool hiddenToo) {
  if (hiddenToo) return true;
  return slot->IsVisibleTo(version) && !slot->IsHiddenFromObjectRead(version);
}

// The names under which an object that wraps a field's variable answers for the field.
enum class FieldName { kNone, kScroll, kMaxScroll };
FieldName FieldNameOf(const char* name, bool caseSensitive) {
  if (SameName(name, "scroll", caseSensitive)) return FieldName::kScroll;
  if (SameName(name, "maxscroll", caseSensitive)) return FieldName::kMaxScroll;
  return FieldName::kNone;
}

}  // namespace

BoundTextField* ScriptNames::BoundField(ScriptObject* object) {
  EditTextTable* table = player_->Scripts().EditTexts(false);
  const char* origin = object ? object->Aux().originText : nullptr;
  if (!table || !origin || !table->HasFields()) return nullptr;
  player_->Scripts().UpdateEditText(origin);
  table->SetCaseSensitive(SwfSevenRules());
  return table->Lookup(origin);
}

bool ScriptNames::SetBoundFieldScroll(ScriptObject* object, const char* name, const ScriptAtom& value) {
  if (!object || !object->Aux().originText || FieldNameOf(name, SwfSevenRules()) != FieldName::kScroll) return false;
  ScriptOperations* ops = player_->Scripts().ExistingOperations();
  BoundTextField* field = ops ? BoundField(object) : nullptr;
  if (!field) return false;
  const int32_t line = ops->ToInt(value);
  field->SetVScrollIndex(line == INT32_MIN ? line : line - 1);
  return true;
}

int ScriptNames::LookupVersion() const {
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  return context && context->version > 0 ? context->version : 127;
}

int ScriptNames::ScopeObjects(ScriptThread* thread, ScriptObject** scopes) {
  ScriptObject* timeline = thread->GetScriptObject();
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  int count = 0;
  if (!context || context->scopeChain.Count() == 0) {
    if (timeline) scopes[count++] = timeline;
    if (!context || !context->version4) {
      if (ScriptObject* global = player_->Scripts().ExistingGlobalObject()) scopes[count++] = global;
    }
    return count;
  }
  if (context->version4) {
    if (timeline) scopes[count++] = timeline;
    return count;
  }
  const ScopeChain& chain = context->scopeChain;
  for (int i = 0; i < chain.Count() && count < kMaxScopes; ++i) {
    if (ScriptObject* object = chain.At(i)) scopes[count++] = object;
  }
  // SetTarget redirects unqualified names: the timeline entry follows the target.
  const bool pseudoGlobal = thread->movie && thread == thread->movie && thread->movie->level == kGlobalLevel;
  if (count > 2 && timeline && !pseudoGlobal) scopes[count - 2] = timeline;
  return count;
}

bool ScriptNames::GetVariable(ScriptThread* thread, const char* name, ScriptAtom* out, ScriptAtom* thisOut, int flags) {
  if (!name || !*name || !player_->Scripts().ScriptState()) return false;
  if (!thread) thread = &player_->RootMovie();
  ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
  const bool version4 = InVersion4Context();
  if (!version4 && targetpath::LooksLikeSlashPath(name)) {
    if (ScriptThread* found = FindTargetThread(thread, name, kAccessOrdinary)) {
      if (thisOut) thisOut->Reset(malloc);
      return out->SetMovieClip(malloc, found->GetScriptObject());
    }
  }
  SplitName split(player_->MainAllocator(), name, version4);
  if (!split.Valid()) return false;
  ScriptObject* scopes[kMaxScopes];
  const int count = ScopeObjects(thread, scopes);
  // A path may end at the value a field shows, which answers for the field's scrolling.
  const bool fieldName = FieldNameOf(split.Name(), SwfSevenRules()) != FieldName::kNone;
  for (int i = 0; i < count; ++i) {
    OwnedAtom wrapper(malloc);
    ScriptObject* object =
        split.HasPath() ? FindScriptObject(scopes[i], split.Path(), 0, fieldName ? &wrapper : nullptr) : scopes[i];
    if (!object) continue;
    if (thisOut) thisOut->SetScriptObject(malloc, object);
    if (GetVariable(object, split.Name(), out, flags, nullptr)) return true;
  }
  return false;
}

// Getters run under the slot's guard, so that a getter reading its own property gets the
// stored value instead of calling itself.
bool ScriptNames::ReadSlot(ScriptObject* self, ScriptObject* owner, ScriptVariable* slot, ScriptAtom* out) {
  ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
  if (!slot->property || (slot->flags & kSlotGetterRunning) || !slot->property->getter.IsObject()) {
    return out->Copy(malloc, slot->value);
  }
  ScriptAtom getter;
  getter.Copy(malloc, slot->property->getter);
  ScriptVariableName name;
  name.Set(slot->Name());
  owner->HardAddRef();
  ScriptRuntime* runtime = player_->Scripts().Runtime();
  slot->AddFlags(runtime, kSlotGetterRunning);
  out->Reset(malloc);
  player_->Scripts().CallFunctionNow(self, getter, nullptr, 0, out);
  if (ScriptVariable* still = owner->FindVariable(name.Get())) still->RemoveFlags(runtime, kSlotGetterRunning);
  owner->HardRelease();
  getter.Reset(malloc);
  return true;
}

// The names a timeline answers besides its variables: _global, _parent, _root, levels,
// child clips and properties.
bool ScriptNames::GetTimelineName(ScriptThread* thread, const char* name, ScriptAtom* out) {
  ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
  const bool caseSensitive = SwfSevenRules();
  if (name[0] == '_') {
    if (SameName(name, "_global", caseSensitive)) {
      ScriptObject* global = LookupVersion() >= 6 ? player_->Scripts().GetGlobalObject() : nullptr;
      return global && out->SetScriptObject(malloc, global);
    }
    if (SameName(name, "_parent", caseSensitive)) {
      SObject* object = thread->rootObject;
      SObject* parent = object ? object->parent : nullptr;
      if (parent && parent != &player_->DisplayObjects().root && parent->thread) {
        return out->SetMovieClip(malloc, parent->thread->GetScriptObject());
      }
      out->Reset(malloc);
      return true;
    }
    if (SameName(name, "_root", caseSensitive)) {
      SObject* root = thread->rootObject ? RootOf(thread->rootObject) : player_->RootMovie().rootObject;
      return root && root->thread && out->SetMovieClip(malloc, root->thread->GetScriptObject());
    }
    const int32_t level = player_->Levels().NumberOf(name, false);
    if (level >= 0) {
      ScriptPlayer* movie = level <= LevelList::kHighestLevel ? player_->Levels().Find(level) : nullptr;
      return movie && movie->GetScriptObject() && out->SetMovieClip(malloc, movie->GetScriptObject());
    }
  }
  if (thread->rootObject) {
    if (SObject* child = ChildClipNamed(thread->rootObject, name)) {
      return child->thread->GetScriptObject() && out->SetMovieClip(malloc, child->thread->GetScriptObject());
    }
  }
  const int property = GetPropertyFromName(name);
  return property >= 0 && GetPropertyAtom(thread, property, out);
}

bool ScriptNames::GetVariable(ScriptObject* object, const char* name, ScriptAtom* out, int flags,
                              ScriptObject** foundIn) {
  if (!object || !name || !player_->Scripts().ScriptState()) return false;
  ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
  const int version = LookupVersion();
  const bool version4 = InVersion4Context();
  const bool strict = SwfSevenRules();
  ScriptObject* self = object;
  ScriptObject* at = object;
  // A super object reads from the class above (its prototype) on behalf of the object it
  // stands for, on which getters run; its own slots are not seen.
  if (ScriptObject* receiver = object->GetSuperObject()) {
    self = receiver;
    at = object->GetPrototypeObject(version);
  }
  ScriptObject* resolve = nullptr;
  ScriptObject* resolveOwner = nullptr;
  bool movieClipProtoGiven = false;
  const bool protoName = std::strcmp(name, "__proto__") == 0;
  const FieldName fieldName = FieldNameOf(name, strict);
  for (int steps = 0; at; ++steps) {
    if (steps >= kMaxReadChain) {
      player_->Scripts().Runtime()->scriptAbort = true;
      return false;
    }
    const bool accessible = !strict || CanAccessPrivate(at, kAccessPrivate);
    ScriptVariable* slot = accessible ? at->FindVariable(name) : nullptr;
    ScriptThread* thread = at->GetThread();
    if (slot && SlotVisible(slot, version, (flags & kReadHidden) != 0)) {
      if (foundIn) *foundIn = at;
      // A timeline variable read carries its canonical name, so that the value can find the
      // fields that show it.
      if (thread && !slot->value.HasOrigin() && player_->Scripts().EditTexts(false) &&
          player_->Scripts().EditTexts(false)->HasFields()) {
        if (char* canonical = CanonicalizeVariableName(thread, slot->Name()->Text())) {
          slot->value.SetOrigin(canonical, player_->Scripts().Runtime());
          malloc->Free(canonical);
        }
      }
      return ReadSlot(self, at, slot, out);
    }
    if (thread && !version4 && GetTimelineName(thread, name, out)) {
      if (foundIn) *foundIn = at;
      return true;
    }
    if (fieldName != FieldName::kNone) {
      if (BoundTextField* field = BoundField(at)) {
        if (foundIn) *foundIn = at;
        const int32_t index = fieldName == FieldName::kScroll ? field->VScrollIndex() : field->MaxVScrollIndex();
        return out->SetInt(malloc, index + 1);
      }
    }
    if ((flags & kReadRememberResolve) && !resolve && accessible) {
      ScriptVariable* handler = at->FindVariable(player_->Scripts().Runtime()->resolveName.Get());
      if (handler && handler->value.IsObject()) {
        resolve = handler->value.GetScriptObject();
        resolveOwner = at;
      }
    }
    if (protoName && version >= 6) break;
    ScriptObject* next = at->GetPrototypeObject(version);
    if (!next && thread && !movieClipProtoGiven) {
      movieClipProtoGiven = true;
      next = MovieClipPrototype();
    }
    at = next;
  }
  if (!resolve) return false;
  ScriptAtom function;
  ScriptAtom argument;
  function.SetScriptObject(malloc, resolve);
  argument.SetString(malloc, name, player_->Scripts().Runtime()->swfVersion, player_->Scripts().Runtime()->codePage);
  out->Reset(malloc);
  player_->Scripts().CallFunctionNow(self, function, &argument, 1, out);
  function.Reset(malloc);
  argument.Reset(malloc);
  if (foundIn) *foundIn = resolveOwner;
  return !(out->IsUndefined() && resolveOwner == player_->Scripts().GetGlobalObject());
}

// Whether a prototype of the object has a setter for the name (which then takes the store).
bool ScriptNames::HasInheritedSetter(ScriptObject* object, const char* name) {
  const int version = LookupVersion();
  int steps = 0;
  for (ScriptObject* at = object->GetPrototypeObject(version); at; at = at->GetPrototypeObject(version)) {
    if (++steps > kMaxPrototypeWalk) {
      player_->Scripts().Runtime()->scriptAbort = true;
      return false;
    }
    ScriptVariable* slot = at->FindVariable(name);
    if (slot) return slot->property != nullptr;
  }
  return false;
}

void ScriptNames::SetVariable(ScriptThread* thread, const char* name, ScriptAtom& value, bool mark, bool move) {
  ChunkMalloc* malloc = player_->Scripts().Runtime() ? player_->Scripts().Runtime()->chunkMalloc : nullptr;
  if (!name || !*name || !player_->Scripts().ScriptState()) return;
  if (!thread) thread = &player_->RootMovie();
  const bool version4 = InVersion4Context();
  SplitName split(player_->MainAllocator(), name, version4);
  if (!split.Valid()) {
    if (move) value.Reset(malloc);
    return;
  }
  ScriptObject* scopes[kMaxScopes];
  const int count = ScopeObjects(thread, scopes);
  // The two bottom entries (timeline and global) always take a value; the ones above only
  // a name they already have.
  const int alwaysFrom = count > 2 ? count - 2 : 0;
  const bool scrollName = FieldNameOf(split.Name(), SwfSevenRules()) == FieldName::kScroll;
  for (int i = 0; i < count; ++i) {
    OwnedAtom wrapper(malloc);
    ScriptObject* object =
        split.HasPath() ? FindScriptObject(scopes[i], split.Path(), 0, scrollName ? &wrapper : nullptr) : scopes[i];
    if (!object || !CanAccessPrivate(object, kAccessPrivate)) continue;
    if (scrollName && SetBoundFieldScroll(object, split.Name(), value)) {
      if (move) value.Reset(malloc);
      return;
    }
    ScriptThread* timeline = object->GetThread();
    const int property = timeline && !version4 ? GetPropertyFromName(split.Name()) : -1;
    if (property >= 0) {
      SetPropertyAtom(timeline, property, value);
      if (move) value.Reset(malloc);
      return;
    }
    if (i < alwaysFrom && !split.HasPath() && !object->FindVariable(split.Name()) &&
        !HasInheritedSetter(object, split.Name())) {
      continue;
    }
    if (move) {
      object->SetSlotThenResetSrc(split.Name(), value, mark, 0);
    } else {
      object->SetSlot(split.Name(), value, mark, 0);
    }
    return;
  }
  if (move) value.Reset(malloc);
}

bool ScriptNames::DeleteVariable(ScriptThread* thread, const char* name) {
  if (!name || !*name || !player_->Scripts().ScriptState()) return false;
  if (!thread) thread = &player_->RootMovie();
  SplitName split(player_->MainAllocator(), name, InVersion4Context());
  if (!split.Valid()) return false;
  ScriptObject* scopes[kMaxScopes];
  const int count = ScopeObjects(thread, scopes);
  for (int i = 0; i < count; ++i) {
    ScriptObject* object = split.HasPath() ? FindScriptObject(scopes[i], split.Path(), 0) : scopes[i];
    if (object && object->FindVariable(split.Name())) return object->DeleteSlot(split.Name(), nullptr);
  }
  return false;
}

namespace {

// A name the scoped short forms take: no path and no slash path, so that the general form
// would look it up as it is in each scope.
bool PlainScopedName(StringUID* name) {
  const char* text = name ? name->Text() : nullptr;
  if (!text || !*text) return false;
  for (; *text; ++text) {
    if (*text == '/' || *text == ':' || *text == '.') return false;
  }
  return true;
}

}  // namespace

void ScriptNames::Remember(RememberedSlot* remember, uint64_t seen, ScriptObject* owner, ScriptVariable* slot,
                           ScriptObject* timeline) {
  if (!remember) return;
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  if (!context) {
    remember->slot = nullptr;
    return;
  }
  remember->Set(*player_->Scripts().Runtime(), seen, owner, slot, context, context->version, timeline,
                owner && owner->GetThread());
}

bool ScriptNames::Remembers(const RememberedSlot* remember, StringUID* name, ScriptObject* timeline) {
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  return remember && context && remember->Holds(*player_->Scripts().Runtime(), context, context->version) &&
         remember->slot->Name() == name && remember->timeline == timeline;
}

bool ScriptNames::ReadOwnMember(ScriptObject* object, StringUID* name, ScriptAtom* out, RememberedSlot* remember) {
  if (!object || !name || !player_->Scripts().ScriptState()) return false;
  // Super links move the start, timelines answer names of their own, and a getter runs code.
  if (object->GetSuperObject() || object->GetThread()) return false;
  if (SwfSevenRules() && !CanAccessPrivate(object, kAccessPrivate)) return false;
  const uint64_t seen = player_->Scripts().Runtime()->slotChanges;
  ScriptVariable* slot = object->FindVariable(name);
  if (!slot || slot->property || !SlotVisible(slot, LookupVersion(), false)) return false;
  Remember(remember, seen, object, slot, nullptr);
  return out->Copy(player_->Scripts().Runtime()->chunkMalloc, slot->value);
}

bool ScriptNames::WriteOwnMember(ScriptObject* object, StringUID* name, const ScriptAtom& value,
                                 RememberedSlot* remember) {
  // A timeline's properties and a field's scroll line take their stores elsewhere.
  if (!object || !name || object->GetThread() || object->Aux().originText) return false;
  if (!CanAccessPrivate(object, kAccessPrivate)) return false;
  const uint64_t seen = player_->Scripts().Runtime()->slotChanges;
  ScriptVariable* slot = object->SetSlot(name, value, true, 0);
  // Only a store that found the object's own slot and ran nothing is taken again.
  if (remember) Remember(remember, seen, object, slot == object->FindVariable(name) ? slot : nullptr, nullptr);
  return true;
}

// Whether a scoped lookup passes over the object for the name without doing anything there:
// no slot of that name, nothing it would look at further (prototypes, super links, a
// timeline's own names, a field's scroll names, a __resolve handler). Kept inline: it runs
// for every scope of every scoped lookup.
__attribute__((always_inline)) inline bool ScriptNames::PassesOver(ScriptObject* object, StringUID* name, int version) {
  if (object->GetSuperObject() || object->GetThread() || object->Aux().originText) return false;
  if (object->GetPrototypeObject(version) || object->FindVariable(name)) return false;
  return !object->FindVariable(player_->Scripts().Runtime()->resolveName.Get());
}

bool ScriptNames::FieldsShowVariables() {
  EditTextTable* fields = player_->Scripts().EditTexts(false);
  return fields && fields->HasFields();
}

bool ScriptNames::ReadScopedSlot(ScriptThread* thread, StringUID* name, ScriptAtom* out, ScriptObject** foundIn,
                                 RememberedSlot* remember) {
  if (!thread) thread = &player_->RootMovie();
  if (Remembers(remember, name, thread->scriptObject)) {
    ScriptVariable* slot = remember->slot;
    if (remember->object->GetThread() && !slot->value.HasOrigin() && FieldsShowVariables()) return false;
    if (foundIn) *foundIn = remember->object;
    return out->Copy(player_->Scripts().Runtime()->chunkMalloc, slot->value);
  }
  if (!PlainScopedName(name) || !player_->Scripts().ScriptState()) return false;
  const uint64_t seen = player_->Scripts().Runtime()->slotChanges;
  ScriptObject* scopes[kMaxScopes];
  const int count = ScopeObjects(thread, scopes);
  const int version = LookupVersion();
  for (int i = 0; i < count; ++i) {
    ScriptObject* object = scopes[i];
    if (PassesOver(object, name, version)) continue;
    if (object->GetSuperObject()) return false;
    if (SwfSevenRules() && !CanAccessPrivate(object, kAccessPrivate)) return false;
    ScriptVariable* slot = object->FindVariable(name);
    if (!slot || slot->property || !SlotVisible(slot, version, false)) return false;
    // A timeline variable read where fields show variables carries the variable's path.
    if (object->GetThread() && !slot->value.HasOrigin() && FieldsShowVariables()) return false;
    if (foundIn) *foundIn = object;
    Remember(remember, seen, object, slot, thread->scriptObject);
    return out->Copy(player_->Scripts().Runtime()->chunkMalloc, slot->value);
  }
  return false;
}

bool ScriptNames::WriteScopedSlot(ScriptThread* thread, StringUID* name, ScriptAtom& value, RememberedSlot* remember) {
  if (!thread) thread = &player_->RootMovie();
  if (Remembers(remember, name, thread->scriptObject) && remember->object->TakesPlainStore(remember->slot)) {
    remember->object->StorePlain(remember->slot, value);
    return true;
  }
  if (!PlainScopedName(name) || !player_->Scripts().ScriptState()) return false;
  const uint64_t seen = player_->Scripts().Runtime()->slotChanges;
  const char* text = name->Text();
  if ((text[0] == 's' || text[0] == 'S') && FieldNameOf(text, SwfSevenRules()) == FieldName::kScroll) return false;
  if (!thread) thread = &player_->RootMovie();
  ScriptObject* scopes[kMaxScopes];
  const int count = ScopeObjects(thread, scopes);
  // The two bottom entries always take a value; the ones above only a name they have.
  const int alwaysFrom = count > 2 ? count - 2 : 0;
  const int version = LookupVersion();
  for (int i = 0; i < count; ++i) {
    ScriptObject* object = scopes[i];
    if (!CanAccessPrivate(object, kAccessPrivate)) return false;
    if (object->GetThread() && !InVersion4Context() && GetPropertyFromName(name->Text()) >= 0) return false;
    if (ScriptVariable* slot = object->FindVariable(name)) {
      object->SetSlotThenResetSrc(name, value, true, 0);
      if (remember)
        Remember(remember, seen, object, slot == object->FindVariable(name) ? slot : nullptr, thread->scriptObject);
      return true;
    }
    // A new slot, or a setter a prototype has, is the general form's to make or call.
    if (i >= alwaysFrom || object->GetPrototypeObject(version)) return false;
  }
  return false;
}

void ScriptNames::RememberCall(RememberedCall* memory, const RememberedSlot& found, ScriptObject* object,
                               ScriptThread* thread, const ActionContext* context) {
  memory->found.slot = nullptr;
  if (!found.slot || !context) return;
  memory->scopeCount = 0;
  if (!object) {
    // Only a chain of a few scopes, each held as its object (no timeline found again by its
    // path), outside with blocks and version 4 code, is compared again. A scope whose object
    // has gone finds nothing ever again unless it finds a timeline by its path (the activation
    // of the frame that defined a function is mostly gone by the time it is called).
    const ScopeChain& chain = context->scopeChain;
    const int count = chain.Count();
    if (context->version4 || chain.WithCount() != 0 || count == 0 || count > RememberedCall::kScopes) return;
    for (int i = 0; i < count; ++i) {
      const ScriptObjectHandle* handle = chain.HandleAt(i);
      memory->scopes[i] = handle->Object();
      if (!memory->scopes[i] && handle->TargetPath()) return;
    }
    memory->scopeCount = count;
  }
  memory->builtFor = context->HoldsBuiltChain() ? context->callee : nullptr;
  memory->thread = thread;
  memory->thisThread = context->thisThread;
  memory->found = found;
  memory->found.context = nullptr;
}

const ScriptAtom* ScriptNames::ReadCalledSlot(ScriptObject* object, ScriptThread* thread, StringUID* name,
                                              ScriptAtom* out, ScriptObject** holder, RememberedCall* memory) {
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  RememberedSlot found;
  const bool read = object ? ReadOwnMember(object, name, out, memory ? &found : nullptr)
                           : ReadScopedSlot(thread, name, out, holder, memory ? &found : nullptr);
  if (memory) RememberCall(memory, read ? found : RememberedSlot(), object, thread, context);
  return read ? out : nullptr;
}

ScriptObject* ScriptNames::MovieClipPrototype() {
  ScriptObject* global = player_->Scripts().ExistingGlobalObject();
  ScriptVariable* clip = global ? global->FindVariable("MovieClip") : nullptr;
  ScriptObject* constructor = clip ? clip->value.GetScriptObject() : nullptr;
  ScriptVariable* prototype = constructor ? constructor->FindVariable("prototype") : nullptr;
  return prototype ? prototype->value.GetScriptObject() : nullptr;
}
