// The format stack of the HTML import: a singly linked list of saved formats.
#include "core/text/EFormatStack.h"

#include "core/text/ECharFormat.h"
#include "core/text/EParaFormat.h"
#include "core/text/TextDeviceHost.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"

// Formats saved once and shared by the entries that saved equal ones.
struct EFormatStack::Saved {
  // Takes ownership of the character format, while the paragraph format starts blank and is filled
  // in afterwards by NewSaved.
  Saved(Allocator* allocator, ECharFormat* format) : charFormat(format), paraFormat(allocator) {}
  ~Saved() {
    if (charFormat) AllocatorDelete(charFormat);
  }
  ECharFormat* charFormat;
  EParaFormat paraFormat;
  // Starts at 1 for the entry that made it; Push adds one for each further entry that shares it.
  int32_t users = 1;
};

struct EFormatStack::Entry {
  ~Entry() {
    if (ownsTag) AllocatorFree(const_cast<char*>(tag));
    // The saved formats go with their last user. The pointer is null here when Push could not make
    // them.
    if (saved && --saved->users == 0) AllocatorDelete(saved);
  }
  const char* tag = nullptr;
  bool ownsTag = false;
  Saved* saved = nullptr;
  int8_t display = kBlock;
  Entry* next = nullptr;
};

EFormatStack::~EFormatStack() {
  while (top_) Drop();
}

EFormatStack::Saved* EFormatStack::NewSaved(const ECharFormat& charFormat, const EParaFormat& paraFormat) {
  ECharFormat* format = host_->NewCharFormat(allocator_);
  if (!format) return nullptr;
  Saved* saved = AllocatorNew<Saved>(allocator_, allocator_, format);
  if (!saved) {
    // No Saved owns the format yet, so it has to be deleted by itself. After a failed paragraph
    // copy below, deleting the Saved takes the format with it.
    AllocatorDelete(format);
    return nullptr;
  }
  format->CopyFrom(charFormat);
  if (saved->paraFormat.CopyFrom(paraFormat)) return saved;
  AllocatorDelete(saved);
  return nullptr;
}

bool EFormatStack::Push(const char* tag, const ECharFormat& charFormat, const EParaFormat& paraFormat, bool copyTag) {
  if (!allocator_ || !host_) return false;
  Entry* entry = AllocatorNew<Entry>(allocator_);
  if (!entry) return false;
  // Only the top entry is compared, not the whole stack. A linked entry has a non-null saved,
  // because Push links an entry only once it is complete.
  if (top_ && top_->saved->charFormat->IsEqual(charFormat) && top_->saved->paraFormat.IsEqual(paraFormat)) {
    entry->saved = top_->saved;
    ++entry->saved->users;
  } else {
    entry->saved = NewSaved(charFormat, paraFormat);
  }
  entry->tag = tag && copyTag ? CreateStr(allocator_, tag) : tag;
  entry->ownsTag = tag && copyTag;
  // The entry's destructor undoes a half-built push: it gives back the shared use or deletes the
  // new formats, and the list is still untouched.
  if (!entry->saved || (tag && !entry->tag)) {
    AllocatorDelete(entry);
    return false;
  }
  entry->next = top_;
  top_ = entry;
  ++depth_;
  return true;
}

// Needs a non-empty stack: both callers test top_ first.
void EFormatStack::Drop() {
  Entry* entry = top_;
  top_ = entry->next;
  --depth_;
  AllocatorDelete(entry);
}

bool EFormatStack::Pop(ECharFormat& charFormat, EParaFormat& paraFormat) {
  if (!top_) return false;
  // Deep nesting of one tag pops formats equal to the current ones: nothing to copy.
  if (!charFormat.IsEqual(*top_->saved->charFormat)) charFormat.CopyFrom(*top_->saved->charFormat);
  if (!paraFormat.IsEqual(top_->saved->paraFormat)) paraFormat.CopyFrom(top_->saved->paraFormat);
  // Must come after the copies, since dropping the entry may delete the formats they read from.
  Drop();
  return true;
}

const char* EFormatStack::TopTag() const { return top_ ? top_->tag : nullptr; }

bool EFormatStack::TopIs(const char* tag) const {
  return top_ && top_->tag && tag && GlintStrICmp(top_->tag, tag) == 0;
}

int EFormatStack::GetTopDisplayType() const { return top_ ? int(top_->display) : int(kEmpty); }

void EFormatStack::SetTopDisplayType(int kind) {
  if (top_) top_->display = int8_t(kind);
}
