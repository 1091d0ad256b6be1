// Host fonts of character formats: counted so that copies of a format share one host font,
// destroyed in the host when the last copy lets go.
#include "core/text/PlatformECharFormat.h"

#include "core/text/PlatformEDevice.h"
#include "core/text/TextDeviceHost.h"
#include "foundation/Allocator.h"

FontWrapper* FontWrapper::Create(Allocator* allocator, TextDeviceHost* host, void* hostFont) {
  return AllocatorNew<FontWrapper>(allocator, host, hostFont);
}

void FontWrapper::Release() {
  if (references_ <= 0) return;
  if (--references_ > 0) return;
  if (hostFont_ && host_) host_->DestroyDeviceFont(hostFont_);
  AllocatorDelete(this);
}

void FontWrapper::SelectFont() {
  if (hostFont_ && host_) host_->SelectDeviceFont(hostFont_);
}

PlatformECharFormat::~PlatformECharFormat() { ReleaseFont(); }

PlatformECharFormat& PlatformECharFormat::operator=(const PlatformECharFormat& other) {
  if (this == &other) return *this;
  ECharFormat::operator=(other);
  SetFontWrapper(other.font_);
  return *this;
}

void PlatformECharFormat::SetFontWrapper(FontWrapper* wrapper) {
  if (wrapper == font_) return;
  if (wrapper) wrapper->AddRef();
  FontWrapper* old = font_;
  font_ = wrapper;
  if (old) old->Release();
}

void PlatformECharFormat::SetPlatformCharFormat(EDevice* device, int version) {
  if (!device) return;
  static_cast<PlatformEDevice*>(device->GetPlatformDevice())->SetCharFormat(this, version);
}
