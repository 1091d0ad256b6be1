// The framework's token list: a copy of a text split at a set of delimiter characters.
#ifndef VIREO_HOST_KXTOKENARRAY_H
#define VIREO_HOST_KXTOKENARRAY_H

#include "KXArray.h"

namespace glint {

class KXTokenArray {
 public:
  KXTokenArray() : m_tokens(KXArray<char*>::kDefaultCapacity) {}
  ~KXTokenArray() { KXMemFree(m_copy); }
  KXTokenArray(const KXTokenArray&) = delete;
  KXTokenArray& operator=(const KXTokenArray&) = delete;

  // Replaces the tokens with those of the text; empty tokens are dropped. False when out of
  // memory (the array is then empty).
  bool Split(const char* text, const char* delimiters);

  uint32_t GetLength() const { return m_tokens.GetLength(); }
  // The index must be below the length.
  const char* operator[](uint32_t index) const { return m_tokens[index]; }

 private:
  char* m_copy = nullptr;
  KXArray<char*> m_tokens;
};

}  // namespace glint

#endif
