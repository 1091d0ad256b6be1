// The saved formats of an HTML import: each open tag keeps the character and paragraph
// formats that were current before it, so its closing tag can bring them back. Entries come
// from the allocator one by one and the stack is a list, so nesting depth costs no recursion.
#ifndef VIREO_CORE_TEXT_EFORMATSTACK_H
#define VIREO_CORE_TEXT_EFORMATSTACK_H

#include <cstdint>

class Allocator;
class TextDeviceHost;
class ECharFormat;
class EParaFormat;

class EFormatStack {
 public:
  // How the element of an entry shows its content.
  enum Display : int8_t { kBlock = 0, kInline = 1, kNone = 2, kNoStyle = 3, kEmpty = -1 };

  // Character formats are the platform's, made through the host.
  EFormatStack(Allocator* allocator, TextDeviceHost* host) : allocator_(allocator), host_(host) {}
  ~EFormatStack();
  EFormatStack(const EFormatStack&) = delete;
  EFormatStack& operator=(const EFormatStack&) = delete;

  // Saves copies of both formats under the tag (null: none); false without memory. A tag
  // that lives as long as the stack (a literal) is kept without a copy. Formats equal to the
  // top entry's are shared with it, so deep nesting of one tag costs little memory.
  bool Push(const char* tag, const ECharFormat& charFormat, const EParaFormat& paraFormat, bool copyTag = true);
  // Restores both formats from the top entry and drops it; false when empty.
  bool Pop(ECharFormat& charFormat, EParaFormat& paraFormat);
  // The tag of the top entry (null when empty or pushed without one).
  const char* TopTag() const;
  bool TopIs(const char* tag) const;
  int GetTopDisplayType() const;
  void SetTopDisplayType(int kind);
  bool Empty() const { return top_ == nullptr; }
  int32_t Depth() const { return depth_; }

 private:
  struct Saved;
  struct Entry;
  void Drop();
  Saved* NewSaved(const ECharFormat& charFormat, const EParaFormat& paraFormat);

  Allocator* allocator_;
  TextDeviceHost* host_;
  Entry* top_ = nullptr;
  int32_t depth_ = 0;
};

#endif
