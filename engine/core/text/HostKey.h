// A key as the host named it and how it was pressed: what text fields read of a key. The
// player's keys (GlintKey) are these, with the memory that owns the name and the key code
// scripts read.
#ifndef VIREO_CORE_TEXT_HOSTKEY_H
#define VIREO_CORE_TEXT_HOSTKEY_H

#include "public/ZI_Fncs.h"

#include <cstdint>

class HostKey {
 public:
  // Flags.
  static constexpr uint16_t kCodeKey = 0x1;
  static constexpr uint16_t kBackwardKey = 0x2;
  static constexpr uint16_t kControl = 0x4;
  static constexpr uint16_t kCodeOffsetMode = 0x8;
  static constexpr uint16_t kInitialised = 0x10;
  static constexpr uint16_t kHeld = 0x20;      // between the key's down and its up
  static constexpr uint16_t kRepeated = 0x40;  // a repeated press of a held key

  const ZI_KeyId& Id() const { return id; }

  ZI_KeyId id = {nullptr, 0};
  uint16_t flags = 0;

 protected:
  HostKey() = default;
  HostKey(const HostKey&) = default;
  HostKey& operator=(const HostKey&) = default;
  ~HostKey() = default;
};

#endif
