// What a movie learns of the player and the device: the System.capabilities object, filled
// when the library first asks (native 11), and the text of the $version variable. The
// legacy _cap variables on the root movie, which the player asks for through its native
// library, from the same device facts.
#ifndef VIREO_CORE_NATIVES_SYSTEMCAPABILITIES_H
#define VIREO_CORE_NATIVES_SYSTEMCAPABILITIES_H

#include "core/PlayerVersion.h"

#include <cstdint>

class NativeContext;
class NativeInfo;
class ScriptAtom;
class ScriptObject;

// The sound flags word of the platform player.
constexpr uint32_t kSoundMFI = 0x1;
constexpr uint32_t kSoundCMIDI = 0x2;
constexpr uint32_t kSoundMIDI = 0x4;
constexpr uint32_t kSoundSMAF = 0x8;
constexpr uint32_t kSoundMP3 = 0x10;
constexpr uint32_t kSoundStream = 0x8000;
// The device capability word of the host.
constexpr uint32_t kDeviceEmail = 0x1;
constexpr uint32_t kDeviceSMS = 0x2;
constexpr uint32_t kDeviceMMS = 0x4;
constexpr uint32_t kDeviceDataLoading = 0x8;
constexpr uint32_t kDeviceMouse = 0x10;
constexpr uint32_t kDeviceStylus = 0x20;
constexpr uint32_t kDeviceMappableSoftKeys = 0x40;
constexpr uint32_t kDeviceXMLSocket = 0x80;
constexpr uint32_t kDeviceQWERTYKeyboard = 0x100;
// Player creation flags that scripts see.
constexpr uint32_t kCreateFourWayKeys = 0x1;
constexpr uint32_t kCreateSharedObjects = 0x200;
// The soft-key count of a host that does not say.
constexpr int16_t kSoftKeysUnknown = int16_t(0xFFFF);

// The fixed part of the capabilities, built for each query.
struct SystemCapabilities {
  const char* versionText = kPlayerVersionText;
  bool hasAudio = true;
  bool hasStreamingAudio = true;
  bool hasStreamingVideo = true;
  bool hasEmbeddedVideo = false;
  uint8_t reserved = 0;
  bool hasAudioEncoder = false;
  bool hasVideoEncoder = false;
  bool hasAccessibility = false;
  bool hasPrinting = false;
  bool hasScreenPlayback = false;
  bool hasScreenBroadcast = false;
  bool isDebugger = false;
  bool avHardwareDisable = false;

  // Sets every property on the object in info's thisValue.
  void SetActionscriptObject(NativeInfo* info);
};

// Query (index 0) on an object: fills it with the capabilities, then the platform's own.
void SystemCapabilitiesQuery(NativeInfo* info);
// A new Array of the player's media type texts of one category (0 all), in table order.
bool GetMIMETypeArray(NativeContext* player, ScriptAtom* out, uint8_t category);
// The legacy _cap variables of the root movie: its sound flags, then its device's.
void SetSoundVariables(NativeContext* player);
void SetDeviceCapabilitiesVariables(NativeContext* player);
// The $version variable of a timeline's object.
void SetVersionVariable(ScriptObject* timelineObject);

#endif
