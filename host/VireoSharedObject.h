// The shared-object store of the module, opened under the base directory when the module loads.
#ifndef VIREO_HOST_VIREOSHAREDOBJECT_H
#define VIREO_HOST_VIREOSHAREDOBJECT_H

#include "KXString.h"
#include "kx/core/IFileSystem.h"

namespace glint {
namespace VireoSharedObject {

// The store's directory under the base directory.
extern const char* const kStoreDirectoryName;

// Opens the store directory when it exists; the store's files are kept by the store itself.
void InitializeSharedObjects(kx::core::IFileSystem* fileSystem, const KXString& baseDirectory);
void UninitializeSharedObjects();
// Whether the store directory was found when the module loaded.
bool IsStoreOpen();
// "" before InitializeSharedObjects.
const char* GetStoreDirectory();

}  // namespace VireoSharedObject
}  // namespace glint

#endif
