// Converting a field's characters to the text form the host's text rendering takes.
#include "core/text/PlatformEDeviceText.h"

#include "foundation/Allocator.h"
#include "foundation/ELocal.h"

#include <cstring>

namespace {

constexpr int kVersionWithUTF16 = 6;

}  // namespace

// When there are no characters or an allocation fails, text keeps its null pointer and zero
// length, and the device's methods test that pointer before using it.
HostDeviceText::HostDeviceText(Allocator* allocator, const EChar* chars, int count, int version) {
  if (!chars || count <= 0) return;
  if (version >= kVersionWithUTF16) {
    auto* units = static_cast<uint16_t*>(AllocatorAlloc(allocator, (size_t(count) + 1) * 2));
    if (!units) return;
    for (int i = 0; i < count; ++i) units[i] = chars[i].code;
    units[count] = 0;
    text = {units, ZI_UTF16EncodingForm, uint32_t(count)};
    return;
  }
  auto* units = static_cast<uint16_t*>(AllocatorAlloc(allocator, size_t(count) * 2));
  if (!units) return;
  for (int i = 0; i < count; ++i) units[i] = chars[i].code;
  char* bytes = ELocal::WideToMBCS(allocator, units, 0, count);
  AllocatorFree(units);
  if (!bytes) return;
  // The length counts bytes and not characters: two double-byte characters give 4.
  text = {bytes, ZI_CStringEncodingForm, uint32_t(std::strlen(bytes))};
}

HostDeviceText::~HostDeviceText() { AllocatorFree(text.text); }

// Points into this object's storage without copying, so the part must not outlive it. In UTF-16 a
// start of 3 is byte offset 6.
ZI_Text HostDeviceText::Part(uint32_t start, uint32_t length) const {
  const size_t unit = utf16() ? 2 : 1;
  return {static_cast<uint8_t*>(text.text) + start * unit, text.encoding, length};
}
