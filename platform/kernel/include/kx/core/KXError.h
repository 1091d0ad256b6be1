// The framework's error value: a short name and a code, with the seven constants every module uses.
#ifndef KX_CORE_KXERROR_H
#define KX_CORE_KXERROR_H

#include <stdint.h>
#include <string.h>

namespace kx {
namespace core {

class KXError {
 public:
  static const size_t kNameCapacity = 32;

  KXError(const char* name, int32_t code) : m_code(code) { SetName(name); }
  KXError(const KXError& other) : m_code(other.m_code) { memcpy(m_name, other.m_name, kNameCapacity); }
  KXError& operator=(const KXError& other) {
    memcpy(m_name, other.m_name, kNameCapacity);
    m_code = other.m_code;
    return *this;
  }
  virtual ~KXError() {}

  int32_t GetCode() const { return m_code; }
  const char* GetName() const { return m_name; }

  // Two errors are the same error when their codes agree; the name is only for people.
  bool operator==(const KXError& other) const { return m_code == other.m_code; }
  bool operator!=(const KXError& other) const { return m_code != other.m_code; }

 private:
  void SetName(const char* name) {
    memset(m_name, 0, kNameCapacity);
    if (name == nullptr) return;
    size_t length = strlen(name);
    if (length > kNameCapacity - 1) length = kNameCapacity - 1;
    memcpy(m_name, name, length);
  }

  char m_name[kNameCapacity];
  int32_t m_code;
};

// Namespace-scope constants have internal linkage: each translation unit gets its own copies.
const KXError KXError_OK("KXError_OK", 0);
const KXError KXError_NoMemory("KXError_NoMemory", 1);
const KXError KXError_Timeout("KXError_Timeout", 2);
const KXError KXError_Generic("KXError_Generic", 3);
const KXError KXError_NotFound("KXError_NotFound", 4);
const KXError KXError_Usage("KXError_Usage", 5);
const KXError KXError_InvalidParameters("KXError_InvalidParameters", 6);

}  // namespace core
}  // namespace kx

#endif
