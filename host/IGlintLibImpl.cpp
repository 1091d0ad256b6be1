// The module object: base directory choice, the file system it borrows to the instances, and
// the shared-object store opened under the base directory.
#include "IGlintLibImpl.h"

#include <android/log.h>
#include <stdlib.h>

#include "VireoMainstage.h"
#include "VireoSharedObject.h"

namespace glint {

// Sets up the module object: it takes the file system from the kernel, settles on a base directory
// and opens the shared-object store there, then hands the same file system to the instances it
// creates. The candidates are the environment variable's directory, then the two defaults here,
// and the first one that proves writable wins. If none does, the second default stays in force, so
// the module runs on with a directory it may be unable to write.
const char* const kPrimaryBaseDirectory = "/system/etc";
const char* const kSecondaryBaseDirectory = "/data/data/com.android.parlorbox/";
const char* const kBaseDirectoryVariable = "VIREO_BASE_DIR";
const char* const kVireoVersionText = "Vireo_3.1";

namespace {
const char* const kLogTag = "IGlintLibImpl";
}

IGlintLibImpl* IGlintLibImpl::s_pThis = nullptr;

// The order matters: the writability check needs the file system, and the store needs the chosen
// directory. Without a file system every check fails and the secondary directory is kept.
IGlintLibImpl::IGlintLibImpl() {
  s_pThis = this;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (kernel != nullptr) m_fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
  ChooseBaseDirectory();
  VireoSharedObject::InitializeSharedObjects(m_fileSystem, m_baseDirectory);
}

IGlintLibImpl::~IGlintLibImpl() {
  // The store was given the file system, so it is shut down before that module is released.
  VireoSharedObject::UninitializeSharedObjects();
  s_pThis = nullptr;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (m_fileSystem != nullptr && kernel != nullptr) kernel->ReleaseModule(m_fileSystem);
  m_fileSystem = nullptr;
}

// The stand-in platform may point the base directory elsewhere (tests and the runner use a
// temporary directory); when that directory is unusable the device's defaults apply.
bool IGlintLibImpl::TryBaseDirectoryFromEnvironment() {
  const char* configured = getenv(kBaseDirectoryVariable);
  // An unset and an empty variable are treated alike, and neither logs a warning.
  if (configured == nullptr || configured[0] == '\0') return false;
  // The configured path stays in m_baseDirectory even when the check fails; ChooseBaseDirectory
  // then overwrites it with a default.
  if (m_baseDirectory.Assign(configured) && EnsureWritability(m_baseDirectory)) {
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "base directory %s (from %s)", configured, kBaseDirectoryVariable);
    return true;
  }
  __android_log_print(ANDROID_LOG_WARN, kLogTag, "%s=%s does not exist or is not writable; using the defaults",
                      kBaseDirectoryVariable, configured);
  return false;
}

void IGlintLibImpl::ChooseBaseDirectory() {
  if (TryBaseDirectoryFromEnvironment()) return;
  m_baseDirectory.Assign(kPrimaryBaseDirectory);
  if (EnsureWritability(m_baseDirectory)) {
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "base directory %s", kPrimaryBaseDirectory);
    return;
  }
  // Assigned before it is checked, so this path remains the base directory when the check fails
  // too.
  m_baseDirectory.Assign(kSecondaryBaseDirectory);
  if (EnsureWritability(m_baseDirectory)) {
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "base directory %s", kSecondaryBaseDirectory);
    return;
  }
  __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                      "YELLOW ALERT: IGlintLibImpl::IGlintLibImpl() - /system/etc/ does not exist or is not "
                      "writable\n");
  __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                      "RED ALERT: IGlintLibImpl::IGlintLibImpl() - /data/data/com.android.parlorbox does not "
                      "exist or is not writable\n");
  __android_log_print(ANDROID_LOG_INFO, kLogTag, "base directory %s (not writable)", kSecondaryBaseDirectory);
}

bool IGlintLibImpl::EnsureWritability(const KXString& path) {
  if (m_fileSystem == nullptr) return false;
  kx::core::IFile* file = m_fileSystem->CreateFile();
  if (file == nullptr) return false;
  // A path that SetPath rejects counts as not writable. The file object is released on either
  // outcome.
  bool writable = file->SetPath(path.GetText()) == kx::core::KXError_OK && file->IsWritable(1);
  m_fileSystem->ReleaseFile(file);
  return writable;
}

kx::core::glintlib::GlintInstance* IGlintLibImpl::CreateGlintInstance(kx::marquee::StageWindow* window) {
  // The instance receives the module object's own file system pointer, which the destructor gives
  // back to the kernel.
  return VireoMainstage::Create(window, m_fileSystem);
}

void IGlintLibImpl::DestroyGlintInstance(kx::core::glintlib::GlintInstance* instance) { KXDelete(instance); }

size_t IGlintLibImpl::GetDevezIredadVersion(char* buffer, size_t length) {
  return kx::core::IKXKernel::GetKernel()->StrLCpy(buffer, kVireoVersionText, length);
}

}  // namespace glint
