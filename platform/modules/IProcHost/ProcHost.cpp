// IProcHost over files under the base directory: a named lock is flock on "prochost-<name>.lock";
// named shared memory is "prochost-<name>.shm" mapped shared, with the lock "prochost-<name>.shm.lock".
// flock belongs to the open file, so every lock object opens the file itself: two objects exclude
// each other in one process as in two, and the kernel drops a dead process's locks. The files
// are made for the device's user only, since what one process writes there others trust.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

#include "ModuleKernel.h"
#include "kx/core/IProcHost.h"

namespace vireo_platform {
namespace {

using namespace kx::core;

// The stand-in platform's base directory, as the host adapter chooses it.
const char kBaseDirectoryVariable[] = "VIREO_BASE_DIR";
const char* const kDefaultBaseDirectories[] = {"/system/etc", "/data/data/com.android.parlorbox"};
const char kFilePrefix[] = "prochost-";
const long kPollNanos = 1000000;

bool IsValidName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    char c = name[length];
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!allowed || length >= kKXProcNameMaxLength) return false;
  }
  return true;
}

bool IsWritableDirectory(const char* path) {
  struct stat info;
  return path != nullptr && path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         access(path, W_OK) == 0;
}

// "<base>/prochost-<name><suffix>"; empty when there is no usable base directory or the name is refused.
std::string PathFor(const char* name, const char* suffix) {
  if (!IsValidName(name)) return std::string();
  const char* base = getenv(kBaseDirectoryVariable);
  if (!IsWritableDirectory(base)) {
    base = nullptr;
    for (const char* candidate : kDefaultBaseDirectories)
      if (IsWritableDirectory(candidate)) {
        base = candidate;
        break;
      }
  }
  if (base == nullptr) return std::string();
  std::string path = base;
  if (path.back() != '/') path += '/';
  return path + kFilePrefix + name + suffix;
}

int OpenPrivateFile(const std::string& path) {
  if (path.empty()) return -1;
  int descriptor;
  do {
    descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  // A file another user made (or left readable to others) is not ours to trust.
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// The lock of one holder: flock on a descriptor of its own.
class FileLock {
 public:
  ~FileLock() {
    if (m_descriptor >= 0) close(m_descriptor);  // drops the lock with it
  }
  bool Open(const std::string& path) {
    m_descriptor = OpenPrivateFile(path);
    return m_descriptor >= 0;
  }
  KXError Lock(KXTime timeLimit) {
    if (m_held) return KXError_Usage;
    if (timeLimit == kKXTimeInfinite) {
      while (flock(m_descriptor, LOCK_EX) != 0)
        if (errno != EINTR) return KXError_Generic;
      m_held = true;
      return KXError_OK;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      if (flock(m_descriptor, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
        return KXError_OK;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return KXError_Generic;
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      KXTime waited = KXTime(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
      if (waited >= timeLimit) return KXError_Timeout;
      struct timespec pause = {0, kPollNanos};
      nanosleep(&pause, nullptr);
    }
  }
  KXError Unlock() {
    if (!m_held) return KXError_Usage;
    m_held = false;
    return flock(m_descriptor, LOCK_UN) == 0 ? KXError_OK : KXError_Generic;
  }
  bool IsHeld() const { return m_held; }

 private:
  int m_descriptor = -1;
  bool m_held = false;
};

class NamedLock final : public IKXNamedLock {
 public:
  bool Open(const char* name) { return m_lock.Open(PathFor(name, ".lock")); }
  KXError Lock(KXTime timeLimit) override { return m_lock.Lock(timeLimit); }
  KXError Unlock() override { return m_lock.Unlock(); }

 private:
  FileLock m_lock;
};

class SharedMemory final : public IKXSharedMemory {
 public:
  ~SharedMemory() override {
    if (m_address != nullptr) munmap(m_address, m_size);
    if (m_lock.IsHeld()) m_lock.Unlock();
  }

  // Under the segment's lock: a file of length 0 is a segment nobody has made yet.
  bool Open(const char* name, uint32_t size, uint32_t flags) {
    if (size == 0 || !m_lock.Open(PathFor(name, ".shm.lock")) || m_lock.Lock(kKXTimeInfinite) != KXError_OK)
      return false;
    int descriptor = OpenPrivateFile(PathFor(name, ".shm"));
    if (descriptor < 0) return false;
    bool ready = false;
    struct stat info;
    if (fstat(descriptor, &info) == 0) {
      uint64_t existing = uint64_t(info.st_size);
      m_created = existing == 0;
      if (m_created && (flags & kKXSharedMemoryCreate) == 0) {
        ready = false;
      } else if (existing < size) {
        // New bytes of a file read as zeros.
        ready = ftruncate(descriptor, off_t(size)) == 0;
        m_size = size;
      } else {
        ready = existing <= UINT32_MAX;
        m_size = uint32_t(existing);
      }
    }
    if (ready) {
      void* address = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
      ready = address != MAP_FAILED;
      m_address = ready ? address : nullptr;
    }
    close(descriptor);
    return ready;
  }

  void* GetAddress() override { return m_address; }
  uint32_t GetSize() override { return m_size; }
  bool WasCreated() override { return m_created; }
  KXError Lock(KXTime timeLimit) override { return m_lock.Lock(timeLimit); }
  KXError Unlock() override { return m_lock.Unlock(); }

 private:
  FileLock m_lock;
  void* m_address = nullptr;
  uint32_t m_size = 0;
  bool m_created = false;
};

class ProcHost final : public IProcHost {
 public:
  IKXNamedLock* CreateNamedLock(const char* name) override {
    NamedLock* lock = new (std::nothrow) NamedLock();
    if (lock != nullptr && !lock->Open(name)) {
      delete lock;
      lock = nullptr;
    }
    return lock;
  }

  void DestroyNamedLock(IKXNamedLock* lock) override { delete static_cast<NamedLock*>(lock); }

  IKXSharedMemory* OpenSharedMemory(const char* name, uint32_t size, uint32_t flags) override {
    SharedMemory* segment = new (std::nothrow) SharedMemory();
    if (segment != nullptr && !segment->Open(name, size, flags)) {
      delete segment;
      segment = nullptr;
    }
    return segment;
  }

  void CloseSharedMemory(IKXSharedMemory* segment) override { delete static_cast<SharedMemory*>(segment); }
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IProcHost_ModuleLoad() {
  return new (std::nothrow) vireo_platform::ProcHost();
}

KX_MODULE_EXPORT void IKXModule_IProcHost_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
