// The host adapter's module object: it makes player instances and chooses the writable base
// directory under which the module keeps its files.
#ifndef VIREO_HOST_IGLINTLIBIMPL_H
#define VIREO_HOST_IGLINTLIBIMPL_H

#include "KXString.h"
#include "kx/core/IFileSystem.h"
#include "kx/core/glintlib/IGlintLib.h"

namespace glint {

// The platform's default base directories, tried in this order.
extern const char* const kPrimaryBaseDirectory;
extern const char* const kSecondaryBaseDirectory;
// Environment variable of the stand-in platform naming a base directory to use instead.
extern const char* const kBaseDirectoryVariable;
extern const char* const kVireoVersionText;

class IGlintLibImpl : public kx::core::glintlib::IGlintLib {
 public:
  IGlintLibImpl();
  ~IGlintLibImpl() override;

  kx::core::glintlib::GlintInstance* CreateGlintInstance(kx::marquee::StageWindow* window) override;
  void DestroyGlintInstance(kx::core::glintlib::GlintInstance* instance) override;
  uint32_t GetSupportedColorFormats() override { return 1; }
  size_t GetDevezIredadVersion(char* buffer, size_t length) override;

  // True when the path exists and may be written.
  bool EnsureWritability(const KXString& path);

  kx::core::IFileSystem* GetFileSystem() const { return m_fileSystem; }
  const KXString& GetBaseDirectory() const { return m_baseDirectory; }

  // The one live module object, null outside its life.
  static IGlintLibImpl* s_pThis;

 private:
  void ChooseBaseDirectory();
  bool TryBaseDirectoryFromEnvironment();

  kx::core::IFileSystem* m_fileSystem = nullptr;
  KXString m_baseDirectory;
};

}  // namespace glint

#endif
