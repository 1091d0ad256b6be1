// The platform's character format: an ECharFormat with the host font made for it, shared
// between copies through a reference-counted FontWrapper.
#ifndef VIREO_CORE_TEXT_PLATFORMECHARFORMAT_H
#define VIREO_CORE_TEXT_PLATFORMECHARFORMAT_H

#include "core/text/ECharFormat.h"

class TextDeviceHost;

class FontWrapper {
 public:
  // A wrapper with no references; the creator adds the first.
  static FontWrapper* Create(Allocator* allocator, TextDeviceHost* host, void* hostFont);
  void AddRef() { ++references_; }
  // Destroys the host font and the wrapper when the last reference goes.
  void Release();
  // Selects the host font in the host; nothing for a null handle.
  void SelectFont();
  void* hostFont() const { return hostFont_; }
  int references() const { return references_; }

  FontWrapper(TextDeviceHost* host, void* hostFont) : hostFont_(hostFont), host_(host) {}

 private:
  void* hostFont_;
  int references_ = 0;
  TextDeviceHost* host_;
};

class PlatformECharFormat : public ECharFormat {
 public:
  explicit PlatformECharFormat(Allocator* allocator) : ECharFormat(allocator) {}
  ~PlatformECharFormat() override;
  PlatformECharFormat(const PlatformECharFormat&) = delete;
  // Copies every field and shares the other's host font.
  PlatformECharFormat& operator=(const PlatformECharFormat& other);

  void SetPlatformCharFormat(EDevice* device, int version) override;
  // Every format of a field is the platform's, so the host font is shared with the copy.
  void CopyFrom(const ECharFormat& other) override { *this = static_cast<const PlatformECharFormat&>(other); }
  // Takes a reference on wrapper (may be null) and releases the one held.
  void SetFontWrapper(FontWrapper* wrapper);
  void ReleaseFont() { SetFontWrapper(nullptr); }
  FontWrapper* fontWrapper() const { return font_; }

 private:
  FontWrapper* font_ = nullptr;
};

#endif
