// Opening the shared-object store directory under the module's base directory.
#include "VireoSharedObject.h"

#include <android/log.h>

#include "KXMemory.h"

namespace glint {
namespace VireoSharedObject {

const char* const kStoreDirectoryName = "shared-objects";

namespace {

const char* const kLogTag = "IGlintLibImpl";

struct StoreState {
  KXString directory;
  bool open = false;
};

StoreState* g_store = nullptr;

}  // namespace

void InitializeSharedObjects(kx::core::IFileSystem* fileSystem, const KXString& baseDirectory) {
  UninitializeSharedObjects();
  g_store = KX_NEW StoreState();
  if (g_store == nullptr) return;
  const char* base = baseDirectory.GetText();
  uint32_t baseLength = baseDirectory.GetTextLength();
  const char* separator = baseLength != 0 && base[baseLength - 1] == '/' ? "" : "/";
  if (!g_store->directory.Assign(base) || !g_store->directory.Append(separator) ||
      !g_store->directory.Append(kStoreDirectoryName)) {
    g_store->directory.Assign(nullptr);
    return;
  }
  kx::core::KXDirEntry entry;
  g_store->open = fileSystem != nullptr &&
                  fileSystem->GetEntryInfo(g_store->directory.GetText(), &entry) == kx::core::KXError_OK &&
                  entry.isDirectory;
  if (g_store->open)
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "shared-object store %s", g_store->directory.GetText());
  else
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "no shared-object store at %s", g_store->directory.GetText());
}

void UninitializeSharedObjects() {
  KXDelete(g_store);
  g_store = nullptr;
}

bool IsStoreOpen() { return g_store != nullptr && g_store->open; }

const char* GetStoreDirectory() { return g_store == nullptr ? "" : g_store->directory.GetText(); }

}  // namespace VireoSharedObject
}  // namespace glint
