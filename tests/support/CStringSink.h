// A ZI_ReturnString that keeps the last C string the engine returned through it, and counts
// the returns.
#ifndef VIREO_TESTS_SUPPORT_CSTRINGSINK_H
#define VIREO_TESTS_SUPPORT_CSTRINGSINK_H

#include "public/ZI_Text.h"

#include <string>

struct CStringSink {
  ZI_ReturnString record{};
  std::string text;
  int calls = 0;

  CStringSink() {
    record.SetCString = [](ZI_ReturnString* r, const char* t) {
      auto* self = static_cast<CStringSink*>(r->engine);
      self->text = t;
      ++self->calls;
      return 1;
    };
    record.engine = this;
  }
  // The record points back at its sink.
  CStringSink(const CStringSink&) = delete;
  CStringSink& operator=(const CStringSink&) = delete;
};

#endif
