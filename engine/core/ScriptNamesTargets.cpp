// Timelines named by target paths ("/a/b", "_level0.a.b", "_root", "_parent", ".."), the
// variables of timelines named as "path:name" or "path.name", and frame labels behind a path.
#include "core/CorePlayer.h"
#include "core/text/EditTextTable.h"
#include "foundation/HashTable.h"
#include "core/vm/ActionContext.h"
#include "core/vm/FunctionScriptObject.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/TargetPathText.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "net/security/SecurityContext.h"
#include "script/NumberConversion.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

using targetpath::kMaxComponent;
using targetpath::NextComponent;
using targetpath::SameName;

}  // namespace

// The root movie's version decides this for the whole player, so name matching follows the same
// case rule in each loaded movie, whatever that movie's own version is.
bool ScriptNames::SwfSevenRules() const {
  return player_->RootMovie().version >= ScriptMachineHost::kCaseSensitiveVersion;
}

// A dot or colon anywhere rejects the text, and at least one slash is required: "/a/b" passes,
// while "a", "/a:x" and "a.b" do not. Null and empty text give false.
bool ScriptNames::IsSlashTargetPath(const char* text) {
  if (!text) return false;
  bool slash = false;
  for (; *text; ++text) {
    if (*text == '.' || *text == ':') return false;
    if (*text == '/') slash = true;
  }
  return slash;
}

// More than a getter: it points the one shared runtime at the thread's movie. The version and code
// page set here steer later string conversions, so callers run it before converting text and again
// once a path has led to another timeline. Null means that there is no script state yet.
ScriptRuntime* ScriptNames::ScriptStateFor(const ScriptThread* thread) {
  ScriptRuntime* runtime = player_->Scripts().ScriptState();
  if (!runtime) return nullptr;
  const ScriptPlayer* movie = thread && thread->movie ? thread->movie : &player_->RootMovie();
  // A movie whose version is still 0 borrows the root movie's.
  runtime->swfVersion = movie->version ? movie->version : player_->RootMovie().version;
  runtime->caseSensitive = SwfSevenRules();
  runtime->codePage = player_->Host()->TextServices().EffectiveCodePage();
  player_->Scripts().ExistingOperations()->version4Context = false;
  player_->Scripts().ExistingOperations()->swf7Rules = SwfSevenRules();
  return runtime;
}

// Climbs to the ancestor directly under the display root, or stops sooner at a root clip or at an
// object without a parent. Null in gives null out.
SObject* ScriptNames::LevelRootOf(SObject* object) {
  while (object && object->parent && object->parent != &player_->DisplayObjects().root &&
         object->Kind() != kCharacterRootClip) {
    object = object->parent;
  }
  return object;
}

// "_root" names the clip that shows the timeline's root movie: a movie loaded into a clip
// is its own root up to SWF 5 and sees the enclosing movie's root from SWF 6 on.
SObject* ScriptNames::RootOf(SObject* object) {
  ScriptPlayer* movie = object && object->thread ? object->thread->RootMovie() : nullptr;
  if (movie && movie->rootObject) {
    // A locked clip between the object and its movie's root stands in for that root.
    for (SObject* up = object; up && up != movie->rootObject; up = up->parent) {
      // The walk starts at the object itself, so a clip with lockRoot set is its own "_root".
      if (up->lockRoot) return up;
    }
    return movie->rootObject;
  }
  return LevelRootOf(object);
}

namespace {

// Buttons and the other kinds with a timeline of their own answer to their names like clips.
bool AnswersToName(const SObject* child) { return (child->IsClip() || child->ownsThread) && child->thread; }

}  // namespace

// The AnswersToName filter guarantees that a returned child has a thread, and callers dereference
// it without a check.
SObject* ScriptNames::ChildClipNamed(SObject* parent, const char* name) {
  return player_->DisplayObjects().FindChildNamed(parent, name, SwfSevenRules(), AnswersToName);
}

ScriptThread* ScriptNames::FindTarget(SObject* base, const char* path) { return FindTargetFrom(base, path, 0); }

// A null base means the root movie's clip. The path may lead through variables, but an end that is
// not a timeline gives null.
ScriptThread* ScriptNames::FindTargetFrom(SObject* base, const char* path, int flags) {
  if (!path || !*path) return nullptr;
  if (!base) base = player_->RootMovie().rootObject;
  if (!base || !base->thread) return nullptr;
  ScriptStateFor(base->thread);
  ScriptObject* found = FindScriptObject(base->thread->GetScriptObject(), path, flags);
  return found ? found->GetThread() : nullptr;
}

namespace {

// Where a path walk stands: on a display object (display mode) or on a plain object.
struct PathWalk {
  // At most one of the two pointers is set after OnObject. Both null means that the last component
  // led nowhere, which ends the walk.
  SObject* display = nullptr;
  ScriptObject* object = nullptr;

  // A timeline's script object switches the walk back to display mode, so that the next component
  // can again be "_parent" or a child clip even when a variable led there.
  void OnObject(ScriptObject* next) {
    ScriptThread* thread = next ? next->GetThread() : nullptr;
    display = thread ? thread->rootObject : nullptr;
    object = thread ? nullptr : next;
  }
};

}  // namespace

bool ScriptNames::InVersion4Context() const {
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  return context && context->version4 != 0;
}

// The timeline a component names from a display object, or null (the walk then tries the
// component as a variable).
SObject* ScriptNames::ComponentTimeline(SObject* current, const char* component, bool first, bool version4,
                                        bool* known) {
  const bool caseSensitive = SwfSevenRules();
  *known = true;
  // Level names count only as the first component; later in a path the same text is looked up as a
  // child or a variable.
  int32_t level = first ? player_->Levels().NumberOf(component, true) : -1;
  if (level >= 0) {
    ScriptPlayer* movie = level <= LevelList::kHighestLevel ? player_->Levels().Find(level) : nullptr;
    // A level without a movie returns null with known still true, so the walk ends here instead of
    // trying a variable of that name.
    return movie ? movie->rootObject : nullptr;
  }
  if (!version4 && SameName(component, "_root", caseSensitive)) return RootOf(current);
  // ".." also works in version 4 code, where "_parent" and "_root" are ordinary names. At the top
  // of a level the result is a known null, because the display root itself is no target.
  if (std::strcmp(component, "..") == 0 || (!version4 && SameName(component, "_parent", caseSensitive))) {
    SObject* parent = current->parent;
    return parent && parent != &player_->DisplayObjects().root && parent->thread ? parent : nullptr;
  }
  // Children come before variables: a clip named "a" hides a variable "a" of the same timeline
  // during a path walk.
  if (SObject* child = ChildClipNamed(current, component)) return child;
  *known = false;
  return nullptr;
}

// Walks the path one component at a time, in display mode through timelines and in object mode
// through variables. For "/a/b" it goes to the level root, then to a, then to b. Null covers an
// empty path, a dead end, refused access and an object that would not outlive the walk.
ScriptObject* ScriptNames::FindScriptObject(ScriptObject* start, const char* path, int flags, OwnedAtom* keep) {
  if (!path || !*path || !start || !player_->Scripts().ScriptState()) return nullptr;
  const bool version4 = InVersion4Context();
  const bool caseSensitive = SwfSevenRules();
  PathWalk walk;
  walk.OnObject(start);
  // A timeline with no display object of its own starts from the root movie's clip.
  if (start->GetThread() && !walk.display) walk.display = player_->RootMovie().rootObject;
  const char* at = path;
  bool dotsSeparate = !version4;
  bool first = true;
  // A leading slash rewinds to the level root and uses up the first position, so a level name
  // right after it is not read as a level.
  if (*at == '/' && walk.display) {
    walk.display = LevelRootOf(walk.display);
    ++at;
    first = false;
  }
  char component[kMaxComponent + 1];
  // The value the walk stands on: a wrapper or a getter's result may have no other holder, and
  // must live while the walk reads it.
  OwnedAtom held(player_->Scripts().Runtime()->chunkMalloc);
  while (*at && (walk.display || walk.object)) {
    // A component the splitter refuses fails the whole lookup. An empty one is skipped and leaves
    // the first position open.
    if (!NextComponent(&at, component, &dotsSeparate, (flags & kFindColonIsPlain) != 0)) return nullptr;
    if (!component[0]) continue;
    const bool firstComponent = first;
    first = false;
    if (walk.display) {
      if (!version4 && player_->Scripts().CalcCorePlayerVersion() >= 6 &&
          SameName(component, "_global", caseSensitive)) {
        walk.OnObject(player_->Scripts().GetGlobalObject());
        continue;
      }
      bool known = false;
      SObject* next = ComponentTimeline(walk.display, component, firstComponent, version4, &known);
      if (known) {
        walk.display = next;
        continue;
      }
      // No timeline goes by this name, so the same component is tried below as a variable of the
      // timeline's script object.
      walk.object = walk.display->thread ? walk.display->thread->GetScriptObject() : nullptr;
      walk.display = nullptr;
    }
    // Object mode: the component is a variable of the object.
    ScriptAtom value;
    ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
    ScriptObject* next = nullptr;
    // With kFindNoVariables next stays null, so the walk can pass through timelines only.
    if (!(flags & kFindNoVariables) && walk.object && GetVariable(walk.object, component, &value, 0, nullptr)) {
      next = player_->Scripts().ExistingOperations()->ToObject(value);
    }
    // Moved only after the read above: the value held until now may be all that keeps the object
    // just read from alive.
    held->Move(malloc, value);
    if (next == player_->Scripts().GetGlobalObject()) {
      walk.object = next;
      walk.display = nullptr;
    } else {
      walk.OnObject(next);
    }
  }
  ScriptObject* found =
      walk.display ? (walk.display->thread ? walk.display->thread->GetScriptObject() : nullptr) : walk.object;
  // An object nothing but the walk holds goes with it: it is no target.
  if (found && found == held->GetScriptObject() && found->RefCount() <= 1 && found->HardRefCount() == 0 &&
      !found->IsThreadScriptObject()) {
    // Returning the bare pointer would leave it dangling once held is destroyed. Only an object
    // with an origin text, which can answer for a field, is passed on, and then the caller's atom
    // takes over the holding.
    if (!keep || !found->Aux().originText) return nullptr;
    held.MoveTo(**keep);
  }
  if (flags & kFindUnchecked) return found;
  return found && CanAccessPrivate(found, kAccessOrdinary) ? found : nullptr;
}

ScriptThread* ScriptNames::FindTargetThread(ScriptThread* thread, const char* path, int access) {
  // Unchecked access (the player's own lookups) reaches timelines of any sandbox.
  ScriptThread* found =
      FindTargetFrom(thread ? thread->rootObject : nullptr, path, access == kAccessUnchecked ? kFindUnchecked : 0);
  if (!found || access == kAccessUnchecked) return found;
  // The timeline's script object carries its sandbox; without one (no memory) the timeline
  // is not handed out.
  ScriptObject* object = found->GetScriptObject();
  if (!object) return nullptr;
  // The search has already checked ordinary access, which lets a movie's main timeline through.
  // Private access has no such exemption, so the check is repeated with the caller's own kind.
  return CanAccessPrivate(object, access) ? found : nullptr;
}

// Splits at the last delimiter and finds the timeline before it: "/a/b:x" gives the timeline of
// "/a/b" and the name "x". The name points into text, so it lives only as long as text does, and
// it is set even when the result is null.
ScriptThread* ScriptNames::ResolveVariable(const char* text, ScriptThread* thread, const char** name) {
  if (!thread) thread = &player_->RootMovie();
  *name = text;
  int delimiter = targetpath::LastDelimiter(text, InVersion4Context());
  if (delimiter < 0) return thread;
  *name = text + delimiter + 1;
  // With nothing before the delimiter, as in ":x", the name belongs to the starting timeline.
  if (delimiter == 0) return thread;
  GlintString path(player_->MainAllocator(), delimiter + 1, 16);
  path.SetN(text, delimiter);
  if (!path.CStr()) return nullptr;
  return FindTargetThread(thread, path.CStr(), kAccessPrivate);
}

// Accepts a frame number or a label, either one with a path in front. The frame is written only on
// success, and null reports a missing timeline or frame.
ScriptThread* ScriptNames::ResolveFrameNum(const char* text, ScriptThread* thread, int32_t* frame) {
  if (!text) return nullptr;
  if (!thread) thread = &player_->RootMovie();
  const char* label = text;
  double number = 0;
  // Text that converts as a number is not split, so the dot in "2.5" is not taken for a path
  // delimiter.
  if (!ConvertStringToDouble(text, &number, false)) thread = ResolveVariable(text, thread, &label);
  if (!thread) return nullptr;
  int32_t index = 0;
  // Scripts count frames from 1 and the player from 0: "5" becomes 4, and "0" becomes -1, which
  // the next test rejects.
  int32_t found = ConvertStringToInteger(label, &index, 10, true) ? index - 1 : thread->FindLabel(label, 0);
  if (found < 0) return nullptr;
  *frame = found;
  return thread;
}

char* ScriptNames::GetVariable(ScriptThread* thread, const char* name) {
  if (!name || !*name) return nullptr;
  if (!thread) thread = &player_->RootMovie();
  if (!ScriptStateFor(thread)) return nullptr;
  ChunkMalloc* malloc = player_->Scripts().Runtime()->chunkMalloc;
  // A name that is a path to a timeline reads as that timeline: its target path.
  if (std::strchr(name, '/') && !std::strchr(name, ':')) {
    // A slash name that finds no timeline is not a failure; it falls through and is resolved as a
    // variable.
    if (ScriptThread* target = FindTargetThread(thread, name, kAccessOrdinary)) {
      GlintString path(player_->MainAllocator(), 32, 32);
      if (!GetTargetPath(path, target, '.') || !path.CStr()) return nullptr;
      return CreateStr(malloc, path.CStr());
    }
  }
  const char* slotName = name;
  thread = ResolveVariable(name, thread, &slotName);
  if (!thread || !*slotName) return nullptr;
  // The path may have led into a movie of another version, and the conversion to text below
  // depends on the runtime's settings.
  ScriptStateFor(thread);
  ThreadScriptObject* object = thread->GetScriptObject();
  ScriptVariable* slot = object ? object->FindVariable(slotName) : nullptr;
  // Only the timeline's own slot is read, as its stored value: this form neither follows
  // prototypes nor calls getters. A variable wins over a child clip or property of the same name.
  if (slot) return player_->Scripts().ExistingOperations()->ToString(slot->value);
  // Timelines also answer to the names of their child clips and of their properties.
  if (thread->rootObject) {
    if (SObject* child = ChildClipNamed(thread->rootObject, slotName)) {
      GlintString path(player_->MainAllocator(), 32, 32);
      if (!GetTargetPath(path, child->thread, '.') || !path.CStr()) return nullptr;
      return CreateStr(malloc, path.CStr());
    }
  }
  int property = PropertyIndex(slotName);
  return property >= 0 ? GetPropertyStr(thread, property) : nullptr;
}

bool ScriptNames::SetVariable(ScriptThread* thread, const char* name, const char* value, bool mark) {
  if (!name || !*name || !value) return false;
  if (!thread) thread = &player_->RootMovie();
  if (!ScriptStateFor(thread)) return false;
  const char* slotName = name;
  thread = ResolveVariable(name, thread, &slotName);
  if (!thread || !*slotName) return false;
  ScriptRuntime* runtime = ScriptStateFor(thread);
  int property = PropertyIndex(slotName);
  // Properties are tried first here, the reverse of the read above, so a store to a property name
  // never makes a variable. True means the name was a property, not that the value was accepted.
  if (property >= 0) {
    SetPropertyStr(thread, property, value);
    return true;
  }
  ThreadScriptObject* object = thread->GetScriptObject();
  if (!object) return false;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  ScriptAtom atom;
  if (!atom.SetString(malloc, value, runtime->swfVersion, runtime->codePage)) {
    atom.Reset(malloc);
    return false;
  }
  bool stored = object->SetSlot(slotName, atom, mark, 0) != nullptr;
  // The atom is reset on the failure path and here alike, to give back what SetString took from
  // the runtime's allocator.
  atom.Reset(malloc);
  return stored;
}

// Appends to out without clearing it, so callers pass an empty string. Clip b inside a on level 0
// gives "_level0.a.b" with a dot and "/a/b" with a slash; on level 1 the slash form is
// "_level1/a/b".
bool ScriptNames::GetTargetPath(GlintString& out, ScriptThread* thread, char separator) {
  if (!thread) return false;
  SObject* object = thread->rootObject;
  int32_t level = thread->movie ? thread->movie->level : 0;
  // A timeline with no display object can be named only by its level.
  if (!object) {
    if (separator == '/' && level == 0) {
      out.AppendString("/");
    } else {
      out.AppendString("_level");
      out.AppendInt(level, 10);
    }
    return true;
  }
  constexpr int kMaxDepth = 256;
  SObject* chain[kMaxDepth];
  int count = 0;
  SObject* at = object;
  for (; at && at->parent && at->parent != &player_->DisplayObjects().root && at->Kind() != kCharacterRootClip;
       at = at->parent) {
    // Exactly 256 clips below the level root still fit; one more fails before anything has been
    // appended.
    if (count == kMaxDepth) return false;
    chain[count++] = at;
  }
  // The slash form leaves out level 0, since its leading slash already stands for that level's
  // root.
  if (at && at->parent == &player_->DisplayObjects().root && !(separator == '/' && level == 0)) {
    out.AppendString("_level");
    out.AppendInt(level, 10);
  }
  // The chain was gathered from the clip upwards, so it is written out backwards. An unnamed clip
  // becomes "?", which keeps the depth of the path visible.
  for (int i = count - 1; i >= 0; --i) {
    out.AppendChar(separator);
    out.AppendString(chain[i]->name ? chain[i]->name : "?");
  }
  // Reached with nothing written when the timeline is itself the root, for example level 0 in
  // slash form, which becomes "/".
  if (!out.CStr() || !out.CStr()[0]) out.AppendString(separator == '.' ? "_root" : "/");
  return true;
}
