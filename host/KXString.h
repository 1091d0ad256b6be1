// The framework's string: a KXArray of bytes whose length counts the terminating NUL.
#ifndef VIREO_HOST_KXSTRING_H
#define VIREO_HOST_KXSTRING_H

#include "KXArray.h"

namespace glint {

class KXString {
 public:
  KXString() : m_bytes(KXArray<char>::kDefaultCapacity) {}
  KXString(const KXString&) = delete;
  KXString& operator=(const KXString&) = delete;

  // Copies the text with its NUL; null empties the string. False when out of memory, which leaves
  // the string empty.
  bool Assign(const char* text);
  // Appends a text; false when out of memory (the string is then unchanged).
  bool Append(const char* text);
  // "" for an empty string.
  const char* GetText() const;
  // Characters without the NUL.
  uint32_t GetTextLength() const;
  bool IsEmpty() const { return m_bytes.GetLength() <= 1; }

 private:
  KXArray<char> m_bytes;
};

}  // namespace glint

#endif
