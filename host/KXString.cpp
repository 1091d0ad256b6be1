// The framework's string over its byte array.
#include "KXString.h"

namespace glint {

// Keeps a text and its NUL in one byte array, so an assigned "abc" has array length 4 and text
// length 3, while an array of length 0 reads as "" without any allocation.
bool KXString::Assign(const char* text) {
  m_bytes.RemoveAll();
  if (text == nullptr) return true;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  size_t length = kernel->StrLen(text);
  if (length >= UINT32_MAX || !m_bytes.SetSize(uint32_t(length + 1))) return false;
  kernel->MemCpy(m_bytes.GetData(), text, length + 1);
  return true;
}

bool KXString::Append(const char* text) {
  if (text == nullptr) return true;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  size_t added = kernel->StrLen(text);
  uint32_t kept = GetTextLength();
  if (added >= UINT32_MAX - kept - 1) return false;
  if (!m_bytes.SetSize(uint32_t(kept + added + 1))) return false;
  // The copy starts on the old NUL: "abc" plus "de" has kept 3 and added 2, so the array becomes 6
  // bytes and three of them go in at offset 3.
  kernel->MemCpy(m_bytes.GetData() + kept, text, added + 1);
  return true;
}

const char* KXString::GetText() const { return m_bytes.GetLength() == 0 ? "" : m_bytes.GetData(); }

uint32_t KXString::GetTextLength() const { return m_bytes.GetLength() == 0 ? 0 : m_bytes.GetLength() - 1; }

}  // namespace glint
