// The process host module: objects shared by the processes of the device under a name. A named
// lock excludes every other holder of that name, in other processes and in this one; named shared
// memory is one block of bytes that every opener of the name sees, with a lock of its own.
#ifndef KX_CORE_IPROCHOST_H
#define KX_CORE_IPROCHOST_H

#include <stdint.h>

#include "kx/core/IKXKernel.h"
#include "kx/core/IKXModule.h"

namespace kx {
namespace core {

// A name is 1 to 64 letters, digits, '_', '-' or '.', not starting with '.'; other names are refused.
const uint32_t kKXProcNameMaxLength = 64;

// OpenSharedMemory: make the segment when no process has it yet.
const uint32_t kKXSharedMemoryCreate = 1;

// Each lock object is one holder: two objects of the same name exclude each other even in one
// thread. A holder that ends (its process dies) gives the lock up. Not recursive.
class IKXNamedLock {
 public:
  // Waits at most timeLimit (kKXTimeInfinite: no limit): KXError_OK once held, KXError_Timeout
  // when another holder kept it, KXError_Usage when this object holds it already.
  virtual KXError Lock(KXTime timeLimit) = 0;
  // KXError_Usage when this object does not hold it.
  virtual KXError Unlock() = 0;

 protected:
  virtual ~IKXNamedLock() {}
};

class IKXSharedMemory {
 public:
  // The mapped bytes, valid until the segment is handed back.
  virtual void* GetAddress() = 0;
  virtual uint32_t GetSize() = 0;
  // True when this open made the segment (its bytes are all zero then).
  virtual bool WasCreated() = 0;
  // The segment's own lock, as IKXNamedLock's.
  virtual KXError Lock(KXTime timeLimit) = 0;
  virtual KXError Unlock() = 0;

 protected:
  virtual ~IKXSharedMemory() {}
};

class IProcHost : public IKXModule {
 public:
  // Null for a refused name or when the lock cannot be made.
  virtual IKXNamedLock* CreateNamedLock(const char* name) = 0;
  // Unlocks it when held, then frees it; null is ignored.
  virtual void DestroyNamedLock(IKXNamedLock* lock) = 0;

  // Opens the segment of that name, at least size bytes long (size 1 or more). Without
  // kKXSharedMemoryCreate a segment no process has made yet is not made: null. The segment comes
  // back with its lock held by the caller, so that a new segment can be set up before anyone
  // else sees it. Null for a refused name or size, or when it cannot be opened.
  virtual IKXSharedMemory* OpenSharedMemory(const char* name, uint32_t size, uint32_t flags) = 0;
  // Unlocks it when held, unmaps it and frees the object; the bytes stay for the other openers
  // and later ones. Null is ignored.
  virtual void CloseSharedMemory(IKXSharedMemory* segment) = 0;
};

}  // namespace core
}  // namespace kx

#endif
