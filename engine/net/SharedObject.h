// Local shared objects as the script natives see them: marking changed data for the next
// flush. There are no shared objects yet, so marking does nothing.
#ifndef VIREO_NET_SHAREDOBJECT_H
#define VIREO_NET_SHAREDOBJECT_H

class ScriptObject;

class SharedObject {
 public:
  // object is a shared object's data or belongs to it: its owner needs flushing.
  static void MarkParentDirty(ScriptObject* object) { (void)object; }
  // The slot of that name (an element's decimal index text) of object changed.
  static void MarkDirty(ScriptObject* object, const char* name) {
    (void)object;
    (void)name;
  }
};

#endif
