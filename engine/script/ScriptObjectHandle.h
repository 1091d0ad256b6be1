// A counted, weak reference to a script object that can also find a timeline again by its
// target path; movie-clip values and scope chains hold these.
#ifndef VIREO_SCRIPT_SCRIPTOBJECTHANDLE_H
#define VIREO_SCRIPT_SCRIPTOBJECTHANDLE_H

#include <cstdint>

class ScriptObject;
class ScriptRuntime;

class ScriptObjectHandle {
 public:
  // A new handle (reference count 0) from the player's chunk malloc, or null.
  static ScriptObjectHandle* New(ScriptRuntime* player, ScriptObject* object, bool strong);

  void AddRef() { ++refCount_; }
  // At 0 the handle is reset and freed.
  void Release();
  // A strong handle drops its object's reference; the target path is freed.
  void Reset();
  // The object; a timeline reached by path is found again. Unless skipCheck, the player's
  // private-access check must pass.
  ScriptObject* GetScriptObject(bool skipCheck);
  void SetWithPtrs(const uint8_t* start, const uint8_t* end) {
    withStart_ = start;
    withEnd_ = end;
  }
  bool HasWithRange() const { return withStart_ != nullptr; }
  bool WithRangeHolds(const uint8_t* position) const { return position >= withStart_ && position <= withEnd_; }
  // The object is going away: the handle finds nothing from now on (unless by path).
  void Detach() { object_ = nullptr; }

  int RefCount() const { return refCount_; }
  ScriptObject* Object() const { return object_; }
  const char* TargetPath() const { return targetPath_; }
  bool IsStrong() const { return strong_ != 0; }

 private:
  void Init(ScriptRuntime* player, ScriptObject* object, bool strong);

  ScriptRuntime* player_;
  ScriptObject* object_;
  int refCount_;
  const uint8_t* withStart_;
  const uint8_t* withEnd_;
  char* targetPath_;
  uint8_t strong_;
};

// Follows an object across script that may take it away (an argument's valueOf or toString, a
// getter, a setter, a watch handler). A clip's timeline frees its object when the clip is
// removed, whatever counts it; the object's own handle lets go of it then, and this holds that
// handle for its life. Code that ran such script asks Gone() before it touches the object
// again. A counted object is never gone here (whoever handed it over holds a reference); a null
// object, or a timeline's whose handle could not be had, counts as gone.
class ScriptObjectLife {
 public:
  // Follows nothing: never gone.
  ScriptObjectLife() = default;
  explicit ScriptObjectLife(ScriptObject* object) { Follow(object); }
  ~ScriptObjectLife();
  void Follow(ScriptObject* object);
  bool Gone() const { return followed_ && (!handle_ || handle_->Object() != object_); }

 private:
  ScriptObject* object_ = nullptr;
  ScriptObjectHandle* handle_ = nullptr;
  bool followed_ = false;

  ScriptObjectLife(const ScriptObjectLife&) = delete;
  ScriptObjectLife& operator=(const ScriptObjectLife&) = delete;
};

#endif
