// The names running code uses, as the player resolves them: timelines named by target paths
// ("/a/b", "_level0.a.b", "_root", "_parent"), variables read, written and deleted through the
// scope chain and along prototype chains, the numbered properties of timelines and the table
// of their names, the canonical names text fields bind to, what script does to clips
// (removed, duplicated, loaded into), query strings decoded into variables, and whether the
// running code may reach an object under the sandboxes. It owns the property-name table.
#ifndef VIREO_CORE_SCRIPTNAMES_H
#define VIREO_CORE_SCRIPTNAMES_H

#include "script/ScriptRuntime.h"

#include <cstdint>

class ActionContext;
class CorePlayer;
class CorePlayerPropertyHashTable;
class BoundTextField;
class GlintString;
class OwnedAtom;
struct SObject;
class ScriptAtom;
class ScriptObject;
struct RememberedSlot;
class ScriptPlayer;
class ScriptRuntime;
class ScriptThread;
class ScriptVariable;
class SecurityContext;
class StringUID;
struct ASColorTransform;

// Where a call record found its function the last time it ran. Across calls the running
// context differs, so instead of it the lookup's inputs are kept: the scopes of the chain
// (by their handles' objects, innermost first), the timeline the lookup started from and
// the running context's own timeline (whose version opens old movies to it). A method
// keeps only the object it was found on. A table of kRememberedCalls of them serves a few
// records at once, each at one of the two places its address picks (a record takes over the
// place of the one that came there first).
struct RememberedCall {
  static constexpr int kScopes = 8;
  static constexpr int kRememberedCalls = 8;
  const void* record = nullptr;
  RememberedSlot found;
  ScriptThread* thread = nullptr;
  ScriptThread* thisThread = nullptr;
  ScriptObject* scopes[kScopes] = {};
  int32_t scopeCount = 0;
  // The callee of the context the call was remembered in, where that context's chain was
  // built as every call of it builds it (ActionContext::HoldsBuiltChain); null otherwise.
  const ScriptObject* builtFor = nullptr;
};

class ScriptNames {
 public:
  static constexpr int kAccessOrdinary = 0;
  static constexpr int kAccessPrivate = 1;
  static constexpr int kAccessUnchecked = 2;
  // Path walk flags: ':' is an ordinary character; no variables read.
  static constexpr int kFindColonIsPlain = 0x1;
  static constexpr int kFindNoVariables = 0x2;
  // The player's own lookups: the result is not checked against the running sandbox.
  static constexpr int kFindUnchecked = 0x4;
  // Object-level read flags: remember a __resolve handler; read hidden slots too.
  static constexpr int kReadRememberResolve = 0x1;
  static constexpr int kReadHidden = 0x2;

  explicit ScriptNames(CorePlayer* player) : player_(player) {}

  // Whether names compare with case (the root movie is of SWF 7 or later).
  bool SwfSevenRules() const;
  // A path with '/' and neither '.' nor ':'.
  static bool IsSlashTargetPath(const char* text);

  // Clips as script changes them (ScriptNamesClips.cpp).
  // A level's root timeline unloads its level; any other clip leaves its parent.
  void RemoveSprite(ScriptThread* thread, bool replaceWithEmpty);
  // Loads a movie into an existing clip: a new movie, flagged as loaded into a clip, takes
  // the clip's place (depth, transform, ratio, clip depth, name and clip actions) through a
  // placeholder character; the old clip goes. The new movie, or null when nothing changed.
  ScriptPlayer* OpenSprite(ScriptThread* thread);
  // A copy of a clip made by script; null for a depth above LevelList::kHighestLevel, a
  // timeline not on the stage, or a movie's root timeline.
  SObject* CloneSprite(ScriptThread* thread, const char* name, int32_t depth, ScriptObject* init);

  // Timelines as scripts name them (ScriptNamesTargets.cpp).
  // The timeline a slash or dot path names from a display object (null: level 0's).
  ScriptThread* FindTarget(SObject* base, const char* path);
  ScriptThread* FindTargetThread(ScriptThread* thread, const char* path, int access);
  // Splits "path:name" or "path.name"; *name points into text. Null when the path names
  // no timeline.
  ScriptThread* ResolveVariable(const char* text, ScriptThread* thread, const char** name);
  // The timeline and frame (from 0) a frame number or label names, or null.
  ScriptThread* ResolveFrameNum(const char* text, ScriptThread* thread, int32_t* frame);
  // The text of a variable (chunk malloc, GlintString::StrFree) or null when it is not set.
  char* GetVariable(ScriptThread* thread, const char* name);
  // Stores a text variable; false when no timeline took it.
  bool SetVariable(ScriptThread* thread, const char* name, const char* value, bool mark);
  bool GetTargetPath(GlintString& out, ScriptThread* thread, char separator);
  ScriptThread* FindTargetFrom(SObject* base, const char* path, int flags);
  // The object a path names from start (a timeline object or any object), or null. A wrapper
  // the walk made for a value that a text field shows is handed out only when keep is given,
  // which then holds it.
  ScriptObject* FindScriptObject(ScriptObject* start, const char* path, int flags, OwnedAtom* keep = nullptr);
  bool InVersion4Context() const;
  // "_root" of a display object: its movie's root clip (lock-root aside).
  SObject* RootOf(SObject* object);

  // Numbered properties, 0 x to 22 forceframerate (ScriptNamesProperties.cpp).
  // Their text (chunk malloc) or null.
  char* GetPropertyStr(ScriptThread* thread, int index);
  bool GetPropertyAtom(ScriptThread* thread, int index, ScriptAtom* out);
  // The index of a property name ("_x" to "_forceframerate", without regard to case), or -1.
  static int PropertyIndex(const char* name);
  // The same through the player's property-name table once the global object made it.
  int GetPropertyFromName(const char* name) const;
  // Enters the property names (without the underscore) in the table; false without memory.
  bool BuildPropertyNameTable();
  bool HasPropertyNameTable() const { return propertyNames_ != nullptr; }
  // The table goes with the script state whose global object made it.
  void DropPropertyNameTable();
  void SetPropertyStr(ScriptThread* thread, int index, const char* text);
  void SetProperty(ScriptThread* thread, int index, double value);
  void SetPropertyAtom(ScriptThread* thread, int index, const ScriptAtom& value);

  // Variables of running code (ScriptNamesVariables.cpp).
  // The version lookups admit slots for: the running code's, every version without code.
  int LookupVersion() const;
  // Scoped read through the running code's scope chain; thisOut gets the scope object.
  bool GetVariable(ScriptThread* thread, const char* name, ScriptAtom* out, ScriptAtom* thisOut, int flags);
  // Read on an object and its prototypes; foundIn gets the object that answered.
  bool GetVariable(ScriptObject* object, const char* name, ScriptAtom* out, int flags, ScriptObject** foundIn);
  // Scoped write; with move the value is taken (left undefined).
  void SetVariable(ScriptThread* thread, const char* name, ScriptAtom& value, bool mark, bool move);
  bool DeleteVariable(ScriptThread* thread, const char* name);
  // Short forms of the reads and writes above for an interned name. Each answers only where
  // the general form would stop at a plain slot of the object itself, or for the scoped forms
  // (names without a path) of a scope that only plain scopes without the name come before,
  // and does there what the general form does; false means nothing was done: take the general form.
  // remember, where given, is the record's remembered slot: the scoped forms answer from it
  // without walking the scopes while it holds, and each form fills it where it answered
  // from a slot that a later run of the record may take again (a member record takes its
  // remembered slot itself: RememberedMemberHolds).
  bool ReadOwnMember(ScriptObject* object, StringUID* name, ScriptAtom* out, RememberedSlot* remember = nullptr);
  bool WriteOwnMember(ScriptObject* object, StringUID* name, const ScriptAtom& value,
                      RememberedSlot* remember = nullptr);
  // foundIn, where given, gets the scope that answered.
  bool ReadScopedSlot(ScriptThread* thread, StringUID* name, ScriptAtom* out, ScriptObject** foundIn = nullptr,
                      RememberedSlot* remember = nullptr);
  bool WriteScopedSlot(ScriptThread* thread, StringUID* name, ScriptAtom& value,
                       RememberedSlot* remember = nullptr);  // takes the value
  // The function a call record names: what ReadOwnMember gives for a method (on object)
  // and ReadScopedSlot for a function (object null; holder gets the scope). A record's
  // remembered call (RememberedCall) is its place in the table calls, picked by record, the
  // address of its payload (CallMemory); RememberedCallee answers from it while it holds
  // (ScriptNamesCalls.h), and ReadCalledSlot looks the function up and remembers it in memory
  // again where it may be taken again (null remembers nothing). The answer is the remembered
  // slot's own value, good until anything else runs, or out where a short form answered into
  // it; null where neither did.
  static RememberedCall* CallMemory(const void* record, RememberedCall* calls);
  const ScriptAtom* RememberedCallee(const RememberedCall& memory, ScriptObject* object, ScriptThread* thread,
                                     StringUID* name, ScriptObject** holder);
  const ScriptAtom* ReadCalledSlot(ScriptObject* object, ScriptThread* thread, StringUID* name, ScriptAtom* out,
                                   ScriptObject** holder, RememberedCall* memory);
  // Whether text fields show variables (a timeline variable read then carries its path).
  bool FieldsShowVariables();
  // The text field showing the variable whose value the object wraps, its variable's
  // pending change shown first; null for any other object.
  BoundTextField* BoundField(ScriptObject* object);
  // `scroll` written to such an object scrolls the field (value - 1 is the first line shown);
  // false for any other object or name.
  bool SetBoundFieldScroll(ScriptObject* object, const char* name, const ScriptAtom& value);

  // Canonical variable names of bound text fields (ScriptNamesCanonical.cpp).
  // The canonical name of a variable ("_level0/clip:v", a chunk-malloc copy), found through
  // the timelines, or built from the text when its timeline is not there.
  char* CanonicalizeVariableName(ScriptThread* thread, const char* text);
  bool CanonicalizeVariableName2(GlintString& out, ScriptThread* thread, const char* text);
  void RenameTextFields(SObject* object);
  // Drops the names a subtree's variables recorded for their old place.
  void FreeTargetCache(SObject* object);

  // Name=value pairs of a query into the object's variables (ScriptNamesQueryString.cpp).
  bool DecodeQueryString(ScriptObject* object, const char* text, int version, bool utf8Default, bool toUtf8);
  // The query of a movie's URL (the text after its first '?') into the variables of the
  // movie's timeline, inside the timeline's sandbox; false when there is none or nothing was
  // decoded.
  bool ExtractVariables(ScriptThread* thread, const char* url, int version);
  // A URL's text in the other encoding: from the host's code page to UTF-8 (toUtf8) or back.
  // A new text from the main allocator; null when it cannot be made.
  char* ConvertURLEncoding(const char* url, bool toUtf8);

  // Geometry values of scripts (natives/ASColorTransform.cpp): a ColorTransform object's
  // terms; false, with out unchanged, for any other value.
  bool ToColorTransform(const ScriptAtom& value, ASColorTransform* out);

  // Sandboxes (ScriptNamesSecurity.cpp).
  // Joins the runtime's access checks to the player's sandboxes.
  void InstallSecurityHooks(ScriptRuntime* runtime);
  // Whether the running code may reach object (access: kAccessOrdinary, kAccessPrivate or
  // kAccessUnchecked) under the current script security context.
  bool CanAccessPrivate(ScriptObject* object, int access);
  // The context of the page at pageUrl (options: the sandbox a local page gets); made on
  // first need, and a page's own context counts as content of version 5. The caller gets a
  // reference, which it releases. Null without a URL or memory.
  SecurityContext* GetSecurityContextForPage(const char* pageUrl, int32_t options);

  ScriptNames(const ScriptNames&) = delete;
  ScriptNames& operator=(const ScriptNames&) = delete;

 private:
  // Prepares the script state for a lookup in movie's rules; null when there is none.
  ScriptRuntime* ScriptStateFor(const ScriptThread* thread);
  SObject* LevelRootOf(SObject* object);
  SObject* ChildClipNamed(SObject* parent, const char* name);
  // Lookup steps (ScriptNamesTargets.cpp, ScriptNamesVariables.cpp).
  SObject* ComponentTimeline(SObject* current, const char* component, bool first, bool version4, bool* known);
  int ScopeObjects(ScriptThread* thread, ScriptObject** scopes);
  bool ReadSlot(ScriptObject* self, ScriptObject* owner, ScriptVariable* slot, ScriptAtom* out);
  bool PassesOver(ScriptObject* object, StringUID* name, int version);
  // The remembered slot of a record: filled for a slot found while the change counter stood
  // at seen, and whether it answers for the name from the timeline object given.
  void Remember(RememberedSlot* remember, uint64_t seen, ScriptObject* owner, ScriptVariable* slot,
                ScriptObject* timeline);
  bool Remembers(const RememberedSlot* remember, StringUID* name, ScriptObject* timeline);
  bool GetTimelineName(ScriptThread* thread, const char* name, ScriptAtom* out);
  bool HasInheritedSetter(ScriptObject* object, const char* name);
  // MovieClip.prototype of the running sandbox, when its global object was made already.
  ScriptObject* MovieClipPrototype();

  bool CallRemembered(const RememberedCall& memory, ScriptObject* object, ScriptThread* thread, StringUID* name,
                      const ActionContext* context);
  void RememberCall(RememberedCall* memory, const RememberedSlot& found, ScriptObject* object, ScriptThread* thread,
                    const ActionContext* context);

  CorePlayer* player_;
  // Property names to their indexes, made with the first global object.
  CorePlayerPropertyHashTable* propertyNames_ = nullptr;
};

#endif
