// Module acquisition by name: in-process modules registered by the host program, else libI<Name>.so
// found on VIREO_MODULE_PATH, beside the kernel library, or on the loader's path; reference counted.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "KernelParts.h"
#include "kx/core/KXKernelHost.h"

namespace kx {
namespace core {
namespace kernel {

namespace {

// Keeps one record per loaded module and hands out its shared object by name, counting each
// successful acquire. ModuleAcquire returns a loaded module or runs Load, which takes registered
// entry points or opens a library, passes in the kernel and then calls load. ModuleRelease undoes
// this at the last reference. One recursive mutex guards both lists and stays held while load and
// unload run, so acquires and releases on other threads wait for them to finish.
const size_t kMaxModuleName = 64;

// The list holds these by pointer, so a record stays put when nested loads make the list grow. The
// reference count stays 0 until load has succeeded.
struct LoadedModule {
  std::string name;
  void* library;  // null for an in-process module
  KXModuleEntryPoints entryPoints;
  IKXModule* module;
  uint32_t references;
  bool loading;
};

struct Registry {
  pthread_mutex_t mutex;
  std::vector<LoadedModule*> loaded;
  std::vector<std::pair<std::string, KXModuleEntryPoints>> registered;

  Registry() {
    // Recursive: a module's load and unload acquire and release other modules.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
};

// Never destroyed, so module objects stay reachable until the process ends.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

class RegistryLock {
 public:
  RegistryLock() { pthread_mutex_lock(&TheRegistry().mutex); }
  ~RegistryLock() { pthread_mutex_unlock(&TheRegistry().mutex); }
};

// Names become file and symbol names, so only letters, digits and '_' are accepted.
bool IsValidName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  size_t length = 0;
  for (const char* c = name; *c != '\0'; ++c, ++length) {
    bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    bool digit = *c >= '0' && *c <= '9';
    if (!letter && !digit && *c != '_') return false;
    // Here length is the index of the current character, so 64 characters pass and a 65th is
    // refused.
    if (length >= kMaxModuleName) return false;
  }
  return true;
}

LoadedModule* FindByName(const char* name) {
  for (LoadedModule* entry : TheRegistry().loaded) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

const KXModuleEntryPoints* FindRegistered(const char* name) {
  for (auto& entry : TheRegistry().registered) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

// Asks the loader which file holds ModuleAcquire and cuts off the file name. An empty result makes
// OpenLibrary skip this place.
std::string KernelDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ModuleAcquire), &info) == 0 || info.dli_fname == nullptr) return std::string();
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void* OpenFrom(const std::string& directory, const std::string& fileName) {
  std::string path = directory.empty() ? fileName : directory + "/" + fileName;
  // An absent file is passed over in silence, so only a library that exists but doesn't load is
  // traced. An empty directory leaves the search to the loader, and its failure isn't traced.
  if (!directory.empty() && access(path.c_str(), F_OK) != 0) return nullptr;
  // RTLD_NOW makes unresolved functions fail here, not at a later call; RTLD_LOCAL keeps apart the
  // PutKernel symbol, which has the same name in each module library.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && !directory.empty()) TraceFormat("KXKernel: cannot load %s: %s\n", path.c_str(), dlerror());
  return library;
}

void* OpenLibrary(const std::string& name) {
  std::string fileName = "lib" + name + ".so";
  const char* searchPath = getenv(kKXModulePathVariable);
  if (searchPath != nullptr) {
    std::string list = searchPath;
    size_t start = 0;
    // For "/a:/b", end is 2 and then 5, and start goes 0, 3, 6, which is past the size and ends
    // the loop. Empty items, as in "/a::/b", are skipped.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string directory = list.substr(start, end - start);
      if (!directory.empty()) {
        if (void* library = OpenFrom(directory, fileName)) return library;
      }
      start = end + 1;
    }
  }
  std::string kernelDirectory = KernelDirectory();
  if (!kernelDirectory.empty()) {
    if (void* library = OpenFrom(kernelDirectory, fileName)) return library;
  }
  return OpenFrom(std::string(), fileName);
}

bool FindEntryPoints(void* library, const std::string& name, KXModuleEntryPoints* entryPoints) {
  std::string load = "IKXModule_" + name + "_ModuleLoad";
  std::string unload = "IKXModule_" + name + "_ModuleUnload";
  entryPoints->putKernel = reinterpret_cast<KXModulePutKernelProc>(dlsym(library, "IKXModule_KXModule_PutKernel"));
  entryPoints->load = reinterpret_cast<KXModuleLoadProc>(dlsym(library, load.c_str()));
  entryPoints->unload = reinterpret_cast<KXModuleUnloadProc>(dlsym(library, unload.c_str()));
  return entryPoints->putKernel != nullptr && entryPoints->load != nullptr && entryPoints->unload != nullptr;
}

// Only takes the record off the list; the caller still owns it and must delete it.
void Forget(LoadedModule* entry) {
  std::vector<LoadedModule*>& loaded = TheRegistry().loaded;
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (loaded[i] == entry) {
      loaded.erase(loaded.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

IKXModule* Load(IKXKernel* kernel, const char* name) {
  LoadedModule* entry = new (std::nothrow) LoadedModule();
  if (entry == nullptr) return nullptr;
  entry->name = name;
  entry->library = nullptr;
  entry->module = nullptr;
  entry->references = 0;
  entry->loading = true;
  if (const KXModuleEntryPoints* registered = FindRegistered(name)) {
    // Copied, because load may register other modules and so move the storage this pointer refers
    // to.
    entry->entryPoints = *registered;
  } else {
    entry->library = OpenLibrary(entry->name);
    if (entry->library == nullptr || !FindEntryPoints(entry->library, entry->name, &entry->entryPoints)) {
      if (entry->library != nullptr) {
        TraceFormat("KXKernel: lib%s.so lacks the module entry points\n", name);
        dlclose(entry->library);
      }
      delete entry;
      return nullptr;
    }
  }
  // Listed before the module's entry points run, so a nested acquire of the same name finds the
  // loading record and gets null instead of loading again without end.
  TheRegistry().loaded.push_back(entry);
  // The kernel goes in first so that load can already use it.
  entry->entryPoints.putKernel(kernel);
  entry->module = entry->entryPoints.load();
  // A null result counts as a failed load: unload isn't called, and the record leaves the list
  // before deletion so no dangling pointer stays behind.
  if (entry->module == nullptr) {
    Forget(entry);
    if (entry->library != nullptr) dlclose(entry->library);
    delete entry;
    return nullptr;
  }
  entry->loading = false;
  entry->references = 1;
  return entry->module;
}

}  // namespace

IKXModule* ModuleAcquire(IKXKernel* kernel, const char* name) {
  if (!IsValidName(name)) return nullptr;
  RegistryLock lock;
  if (LoadedModule* entry = FindByName(name)) {
    // A module that asks for itself while it is still loading gets nothing.
    if (entry->loading) return nullptr;
    ++entry->references;
    return entry->module;
  }
  return Load(kernel, name);
}

KXError ModuleRelease(IKXModule* module) {
  if (module == nullptr) return KXError_InvalidParameters;
  RegistryLock lock;
  LoadedModule* found = nullptr;
  for (LoadedModule* entry : TheRegistry().loaded) {
    if (entry->module == module && !entry->loading) found = entry;
  }
  if (found == nullptr) return KXError_NotFound;
  // Each successful acquire needs its own release: after two acquires, the first release goes from
  // 2 to 1 and returns, and the second unloads.
  if (--found->references != 0) return KXError_OK;
  // Taken off the list before unload, so an acquire of this name made during unload starts a new
  // load instead of returning the object being destroyed. The library closes last because the
  // unload code lives in it.
  Forget(found);
  found->entryPoints.unload(found->module);
  if (found->library != nullptr) dlclose(found->library);
  delete found;
  return KXError_OK;
}

KXError ModuleRegister(const char* name, const KXModuleEntryPoints& entryPoints) {
  if (!IsValidName(name) || entryPoints.putKernel == nullptr || entryPoints.load == nullptr ||
      entryPoints.unload == nullptr)
    return KXError_InvalidParameters;
  RegistryLock lock;
  if (FindByName(name) != nullptr) return KXError_Usage;
  for (auto& entry : TheRegistry().registered) {
    if (entry.first == name) {
      // Replacing in place keeps one entry per name; FindRegistered stops at the first match, so
      // an appended duplicate would have no effect.
      entry.second = entryPoints;
      return KXError_OK;
    }
  }
  TheRegistry().registered.emplace_back(name, entryPoints);
  return KXError_OK;
}

KXError ModuleUnregister(const char* name) {
  if (!IsValidName(name)) return KXError_InvalidParameters;
  RegistryLock lock;
  // As in ModuleRegister, a name in use, or still loading, is refused, so a module's registration
  // can't change under it.
  if (FindByName(name) != nullptr) return KXError_Usage;
  auto& registered = TheRegistry().registered;
  for (size_t i = 0; i < registered.size(); ++i) {
    if (registered[i].first == name) {
      registered.erase(registered.begin() + static_cast<std::ptrdiff_t>(i));
      return KXError_OK;
    }
  }
  return KXError_NotFound;
}

}  // namespace kernel
}  // namespace core
}  // namespace kx
