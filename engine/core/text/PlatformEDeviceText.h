// Text of EChars in the host's form: UTF-16 units from content version 6, code-page bytes
// (a double-byte character high byte first) before; held in the device's allocator.
#ifndef VIREO_CORE_TEXT_PLATFORMEDEVICETEXT_H
#define VIREO_CORE_TEXT_PLATFORMEDEVICETEXT_H

#include "core/text/ECharFormat.h"
#include "public/ZI_Text.h"

class Allocator;

class HostDeviceText {
 public:
  HostDeviceText(Allocator* allocator, const EChar* chars, int count, int version);
  ~HostDeviceText();
  HostDeviceText(const HostDeviceText&) = delete;
  HostDeviceText& operator=(const HostDeviceText&) = delete;

  bool ok() const { return text.text != nullptr || text.length == 0; }
  bool utf16() const { return text.encoding == ZI_UTF16EncodingForm; }
  const uint16_t* units() const { return static_cast<const uint16_t*>(text.text); }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(text.text); }
  // A part of the text as its own ZI_Text (units or bytes from start).
  ZI_Text Part(uint32_t start, uint32_t length) const;

  ZI_Text text = {nullptr, ZI_UTF16EncodingForm, 0};
};

#endif
