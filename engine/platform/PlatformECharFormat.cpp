// Host fonts of character formats: counted so that copies of a format share one host font,
// destroyed in the host when the last copy lets go.
#include "platform/PlatformECharFormat.h"

#include "foundation/Allocator.h"
#include "platform/PX_SI.h"
#include "platform/PlatformEDevice.h"

FontWrapper* FontWrapper::Create(Allocator* allocator, PlatformPlayer* player, void* hostFont) {
  return AllocatorNew<FontWrapper>(allocator, player, hostFont);
}

void FontWrapper::Release() {
  if (references_ <= 0) return;
  if (--references_ > 0) return;
  if (hostFont_ && player_) PX_SI_DestroyFont(player_, hostFont_);
  AllocatorDelete(this);
}

void FontWrapper::SelectFont() {
  if (hostFont_ && player_) PX_SI_SelectFont(player_, hostFont_);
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
