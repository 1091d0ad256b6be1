// Splitting a text into tokens in place, in the token array's own copy.
#include "KXTokenArray.h"

namespace glint {

namespace {

// Cuts a private copy of the text by writing NULs over its delimiters and lists a pointer to the
// start of each run between them, so the tokens are valid only as long as that copy, until the
// next Split or the destructor.
bool IsDelimiter(char c, const char* delimiters) {
  for (const char* d = delimiters; *d != '\0'; ++d) {
    if (*d == c) return true;
  }
  return false;
}

}  // namespace

bool KXTokenArray::Split(const char* text, const char* delimiters) {
  m_tokens.RemoveAll();
  KXMemFree(m_copy);
  m_copy = nullptr;
  if (text == nullptr || text[0] == '\0') return true;
  if (delimiters == nullptr) delimiters = "";
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  size_t length = kernel->StrLen(text);
  m_copy = static_cast<char*>(KX_MALLOC(length + 1));
  if (m_copy == nullptr) return false;
  kernel->MemCpy(m_copy, text, length + 1);
  char* tokenStart = nullptr;
  // Splitting "a,,b" at "," leaves tokens at offsets 0 and 3; the second comma finds no open token
  // and adds nothing.
  for (char* c = m_copy;; ++c) {
    bool end = *c == '\0' || IsDelimiter(*c, delimiters);
    if (!end) {
      if (tokenStart == nullptr) tokenStart = c;
      continue;
    }
    // Read before the overwrite, because afterwards a delimiter and the real end look alike.
    bool last = *c == '\0';
    *c = '\0';
    if (tokenStart != nullptr && !m_tokens.Append(tokenStart)) {
      m_tokens.RemoveAll();
      return false;
    }
    tokenStart = nullptr;
    if (last) return true;
  }
}

}  // namespace glint
