// A heap text that frees itself: the one holder for a text a function is given (a conversion's
// result, a copy in the player's memory) and must free on every way out.
#ifndef VIREO_FOUNDATION_OWNEDTEXT_H
#define VIREO_FOUNDATION_OWNEDTEXT_H

#include "foundation/Allocator.h"

class OwnedText {
 public:
  // Takes text, a block of allocator (either may be null).
  OwnedText(Allocator* allocator, char* text) : allocator_(allocator), text_(text) {}
  ~OwnedText() { Free(); }

  OwnedText(OwnedText&& other) : allocator_(other.allocator_), text_(other.text_) { other.text_ = nullptr; }
  OwnedText& operator=(OwnedText&& other) {
    if (this != &other) {
      Free();
      allocator_ = other.allocator_;
      text_ = other.text_;
      other.text_ = nullptr;
    }
    return *this;
  }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;

  // The text; null when there is none (memory was refused).
  char* Get() const { return text_; }
  // The text, or an empty one when there is none.
  const char* OrEmpty() const { return text_ ? text_ : ""; }

 private:
  void Free() {
    if (allocator_ && text_) allocator_->Free(text_);
  }

  Allocator* allocator_;
  char* text_;
};

#endif
