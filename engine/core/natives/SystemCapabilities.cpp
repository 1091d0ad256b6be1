// The System.capabilities object, the _cap variables of the root movie and $version, from
// the host's sound flags, device word, creation flags, soft-key count and media types.
#include "core/natives/SystemCapabilities.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/NativeContext.h"
#include "core/ScriptPlayer.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// Host facts are turned into script properties here. Tables pair a script name with a flag bit,
// and SetBooleans and SetNumbers walk them against a flags word read from the host.
// SystemCapabilitiesQuery fills the capabilities object, first with the common properties and then
// with the host's own. The sound and device functions write the legacy numbers on the root movie's
// object from the same words, so both views of a flag agree.
struct FlagName {
  const char* name;
  uint32_t bit;
};

// The sound flags as capabilities and as root variables.
constexpr FlagName kSoundCapabilities[] = {{"hasMP3", kSoundMP3},
                                           {"hasMFI", kSoundMFI},
                                           {"hasMIDI", kSoundMIDI},
                                           {"hasSMAF", kSoundSMAF},
                                           {"hasCMIDI", kSoundCMIDI}};
// _capCompoundSound, always 1, sits between the two parts.
constexpr FlagName kSoundVariables[] = {
    {"_capMFI", kSoundMFI}, {"_capMIDI", kSoundMIDI}, {"_capSMAF", kSoundSMAF}, {"_capCMIDI", kSoundCMIDI}};
constexpr FlagName kLaterSoundVariables[] = {{"_capMP3", kSoundMP3}, {"_capStreamSound", kSoundStream}};
constexpr FlagName kDeviceCapabilities[] = {
    {"hasEmail", kDeviceEmail}, {"hasMMS", kDeviceMMS}, {"hasSMS", kDeviceSMS}, {"hasDataLoading", kDeviceDataLoading}};
constexpr FlagName kDeviceVariables[] = {{"_capEmail", kDeviceEmail},
                                         {"_capMMS", kDeviceMMS},
                                         {"_capSMS", kDeviceSMS},
                                         {"_capLoadData", kDeviceDataLoading}};
constexpr FlagName kPointerVariables[] = {
    {"_capMouse", kDeviceMouse}, {"_capStylus", kDeviceStylus}, {"_capMappableSoftKeys", kDeviceMappableSoftKeys}};

// N comes from the array itself, so a row added to a table is written without further change. With
// the sound word 0x14, hasMP3 (0x10) and hasMIDI (0x4) are true and the other rows of
// kSoundCapabilities false.
template <size_t N>
void SetBooleans(ScriptObject* object, const FlagName (&flags)[N], uint32_t word) {
  for (const FlagName& flag : flags) object->SetBoolean(flag.name, (word & flag.bit) != 0, 0);
}

// The legacy variables are the numbers 1 and 0.
template <size_t N>
void SetNumbers(ScriptObject* object, const FlagName (&flags)[N], uint32_t word) {
  for (const FlagName& flag : flags) object->SetNumber(flag.name, (word & flag.bit) != 0 ? 1 : 0, 0);
}

// A property name and the media category its array holds. Category 0 is no filter, so MIMETypes
// lists the types of the other three arrays and whatever falls outside them.
struct MIMEArray {
  const char* name;
  uint8_t category;
};
constexpr MIMEArray kMIMEArrays[] = {
    {"imageMIMETypes", 1}, {"videoMIMETypes", 2}, {"audioMIMETypes", 3}, {"MIMETypes", 0}};

void SetMIMEArrays(NativeContext* player, ScriptObject* object) {
  // A host without media types leaves the four properties unset instead of giving empty arrays.
  if (player->Host()->MediaTypeCount() == 0) return;
  for (const MIMEArray& array : kMIMEArrays) {
    // Each pass builds its own value, so the properties do not share an array. When one array
    // cannot be made, its property is skipped and the loop goes on.
    OwnedAtom value(player->Scripts().ScriptState()->chunkMalloc);
    if (GetMIMETypeArray(player, &*value, array.category)) object->SetSlotThenResetSrc(array.name, *value, false, 0);
  }
}

ScriptObject* RootObject(NativeContext* player) { return player->RootMovie().GetScriptObject(); }

}  // namespace

void SystemCapabilities::SetActionscriptObject(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptObject* object = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!object) return;
  CoreHost* host = player->Host();
  // The one member that is not fixed: it has to be read from the globals before the property of
  // the same name is written near the end.
  avHardwareDisable = player->Globals()->avHardwareDisabled != 0;
  const uint32_t sound = host->SoundCapabilityFlags();
  const uint32_t device = host->DeviceCapabilityWord();
  const uint32_t creation = host->CreationFlags();
  object->SetVariable("version", versionText, 0);
  // The properties that need no host word. The rows copy the members as they are now, and their
  // order is the order in which they are set.
  const struct {
    const char* name;
    bool value;
  } record[] = {{"hasAudio", hasAudio},
                {"hasStreamingAudio", hasStreamingAudio},
                {"hasStreamingVideo", hasStreamingVideo},
                {"hasEmbeddedVideo", hasEmbeddedVideo},
                {"hasAudioEncoder", hasAudioEncoder},
                {"hasVideoEncoder", hasVideoEncoder},
                {"hasAccessibility", hasAccessibility},
                {"hasPrinting", hasPrinting},
                {"hasScreenPlayback", hasScreenPlayback},
                {"hasScreenBroadcast", hasScreenBroadcast},
                {"isDebugger", isDebugger}};
  for (const auto& entry : record) object->SetBoolean(entry.name, entry.value, 0);
  SetBooleans(object, kSoundCapabilities, sound);
  object->SetBoolean("hasCompoundSound", true, 0);
  SetBooleans(object, kDeviceCapabilities, device);
  // Four-way keys and shared objects come from the creation flags, not from the device word, so
  // they cannot join kDeviceCapabilities.
  object->SetBoolean("has4WayKeyAS", (creation & kCreateFourWayKeys) != 0, 0);
  object->SetBoolean("hasMouse", (device & kDeviceMouse) != 0, 0);
  // A stylus is never announced here, whatever the device says; _capStylus tells it.
  object->SetBoolean("hasStylus", false, 0);
  object->SetBoolean("hasMappableSoftKeys", (device & kDeviceMappableSoftKeys) != 0, 0);
  object->SetBoolean("hasSharedObjects", (creation & kCreateSharedObjects) != 0, 0);
  object->SetBoolean("hasQWERTYKeyboard", (device & kDeviceQWERTYKeyboard) != 0, 0);
  object->SetBoolean("hasXMLSocket", (device & kDeviceXMLSocket) != 0, 0);
  const int16_t softKeys = host->SoftKeyCount();
  // An unknown count leaves the property off the object, while a count of 0 is still reported.
  if (softKeys != kSoftKeysUnknown) object->SetNumber("softKeyCount", softKeys, 0);
  object->SetBoolean("localFileReadDisable", true, 0);
  object->SetBoolean("avHardwareDisable", avHardwareDisable, 0);
  SetMIMEArrays(player, object);
}

void SystemCapabilitiesQuery(NativeInfo* info) {
  // SetActionscriptObject uses the context without testing it, so the test has to stand here.
  if (info->userData != 0 || !info->context || !info->thisValue.IsObject()) return;
  // A new record for each query, so nothing set on it carries over to the next.
  SystemCapabilities capabilities;
  capabilities.SetActionscriptObject(info);
  // The host comes last and finds the common properties already set. It also receives the version
  // of the root movie.
  info->context->Host()->AddPlatformCapabilities(info->thisValue.GetScriptObject(), info->context->RootMovie().version);
}

// False means that no array could be made. An array without entries is still a success, so callers
// have to look at its length to tell whether a category is empty.
bool GetMIMETypeArray(NativeContext* player, ScriptAtom* out, uint8_t category) {
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  if (!runtime || !out->NewArray(runtime)) return false;
  ScriptObject* array = out->GetScriptObject();
  CoreHost* host = player->Host();
  const int version = player->Scripts().CalcCorePlayerVersion();
  int count = 0;
  for (uint32_t i = 0; i < host->MediaTypeCount(); ++i) {
    uint8_t entryCategory = 0;
    const char* type = host->MediaType(i, &entryCategory);
    // Category 0 takes each entry that has a text. Otherwise the categories must be equal: for
    // entries of categories 1, 2, 2 and 3, asking for 2 gives an array of length 2.
    if (!type || (category != 0 && entryCategory != category)) continue;
    OwnedAtom text(runtime->chunkMalloc);
    // A text that cannot be made is passed over before it is counted, so count stays equal to the
    // number of entries pushed.
    if (!text->SetString(runtime->chunkMalloc, type, version, runtime->codePage)) continue;
    array->Push(*text, 0, true);
    ++count;
  }
  array->SetLength(count, false);
  return true;
}

void SetSoundVariables(NativeContext* player) {
  ScriptObject* root = RootObject(player);
  if (!root) return;
  // Read once and used for both tables, so the variables before and after _capCompoundSound
  // describe the same state.
  const uint32_t sound = player->Host()->SoundCapabilityFlags();
  SetNumbers(root, kSoundVariables, sound);
  root->SetNumber("_capCompoundSound", 1, 0);
  SetNumbers(root, kLaterSoundVariables, sound);
}

void SetDeviceCapabilitiesVariables(NativeContext* player) {
  ScriptObject* root = RootObject(player);
  if (!root) return;
  const uint32_t device = player->Host()->DeviceCapabilityWord();
  SetNumbers(root, kDeviceVariables, device);
  // This bit is in the creation flags, so it is written by hand between the two device tables.
  root->SetNumber("_cap4WayKeyAS", (player->Host()->CreationFlags() & kCreateFourWayKeys) != 0 ? 1 : 0, 0);
  SetNumbers(root, kPointerVariables, device);
}

void SetVersionVariable(ScriptObject* timelineObject) {
  // The same text that the capabilities object shows as "version". A null object is ignored.
  if (timelineObject) timelineObject->SetVariable("$version", kPlayerVersionText, 0);
}
