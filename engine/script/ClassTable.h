// The registerClass bindings of one security domain: class names (compared with or without
// case) mapped to constructor objects, each held with a reference; the collector marks them.
#ifndef VIREO_SCRIPT_CLASSTABLE_H
#define VIREO_SCRIPT_CLASSTABLE_H

class Allocator;
class ScriptObject;

class ClassTable {
 public:
  explicit ClassTable(Allocator* allocator) : allocator_(allocator) {}
  ~ClassTable() { Clear(); }

  // Replaces any binding of the name; a null constructor only removes it. False when the
  // name cannot be copied.
  bool Register(const char* name, ScriptObject* constructor, bool caseSensitive);
  ScriptObject* Find(const char* name, bool caseSensitive) const;
  void MarkAllUsed();
  static void MarkUsedProc(ScriptObject* constructor);
  void Clear();

 private:
  struct Entry {
    char* name;
    ScriptObject* constructor;
    Entry* next;
  };
  Entry** FindLink(const char* name, bool caseSensitive);
  void Unbind(Entry* entry);

  Allocator* allocator_;
  Entry* head_ = nullptr;

  ClassTable(const ClassTable&) = delete;
  ClassTable& operator=(const ClassTable&) = delete;
};

#endif
