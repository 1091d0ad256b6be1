// The default contents of the native class registry.
#include "core/natives/NativeClassTable.h"

#include "core/IntervalMgr.h"
#include "core/stream/TeleStream.h"
#include "core/natives/NativeRegistry.h"
#include "core/extensions/ExtensionManager.h"
#include "core/natives/ArrayNatives.h"
#include "core/natives/BitmapDataNatives.h"
#include "core/natives/BooleanNatives.h"
#include "core/natives/ButtonNatives.h"
#include "core/natives/ColorNatives.h"
#include "core/natives/SoundNatives.h"
#include "core/natives/ColorTransformNatives.h"
#include "core/natives/DateNatives.h"
#include "core/natives/EscapeNatives.h"
#include "core/natives/KeyNatives.h"
#include "core/natives/LegacyStringNatives.h"
#include "core/natives/MathNatives.h"
#include "core/natives/MovieClipDrawNatives.h"
#include "core/natives/MovieClipLoaderNatives.h"
#include "core/natives/MovieClipNatives.h"
#include "core/natives/NativeXMLObject.h"
#include "core/natives/NumberNatives.h"
#include "core/natives/ObjectNatives.h"
#include "core/natives/SecuritySandboxNatives.h"
#include "core/natives/SelectionNatives.h"
#include "core/natives/NetConnectionNatives.h"
#include "net/shared/LocalConnectionManager.h"
#include "core/natives/SharedObjectNatives.h"
#include "core/natives/StageNatives.h"
#include "core/natives/StringNatives.h"
#include "core/natives/SystemCapabilities.h"
#include "core/natives/StyleSheetNatives.h"
#include "core/natives/TextFieldNatives.h"
#include "core/natives/TextFormatNatives.h"
#include "core/natives/TransformNatives.h"
#include "core/natives/VideoNatives.h"
#include "core/natives/XMLSendLoad.h"
#include "core/natives/XMLSocketNatives.h"

const NativeClassPair gDefaultNativeClassPairs[kDefaultNativeClassCount] = {
    {101, &ObjectDispatchProc},  // Object, Function, AsBroadcaster
    {106, &NumberDispatchProc},
    {107, &BooleanDispatchProc},
    {251, &NativeStringObject::DispatchProc},
    {252, &NativeArrayObject::DispatchProc},
    {105, &ButtonDispatchProc},
    {1, &SetPropertyFlagsProc},  // ASSetPropFlags
    {900, &MovieDispatchProc},
    {102, &StringDispatchProc},  // legacy string functions
    {104, &TextFieldDispatchProc},
    {800, &KeyDispatchProc},
    {103, &DateProc},
    {200, &MathDispatchProc},
    {110, &TextFormatDispatchProc},
    {253, &NativeXMLObject::DispatchProc},
    {300, &XMLParseProc},
    {301, &XMLSendLoadProc},
    {400, &XMLSocketProc},
    {3, &CastProc},
    {2, &IsNewObjectProc},
    {700, &ColorDispatchProc},
    {11, &SystemCapabilitiesQuery},
    {500, &SoundDispatchProc},
    {667, &VideoDispatchProc},
    {113, &StyleSheetDispatchProc},
    {250, &IntervalFunc::DispatchProc},
    {2203, &ExtensionManager::DispatchProc},
    {2100, &NetConnectionNatives::DispatchProc},
    {2101, &TeleStream::DispatchProc},  // NetStream
    {2107, nullptr},  // reserved: registered without a procedure
    {2106, &SharedObjectNatives::DispatchProc},
    {2200, &LocalConnectionManager::DispatchProc},
    {kNativeSecuritySandbox, &SecuritySandbox::DispatchProc},
    {666, &StageProc},
    {901, &DrawProc},
    {100, &EscapeProc},
    {4, &SetupNativesProc},
    {600, &SelectionProc},
    {112, &MovieClipLoaderDispatchProc},
    {1100, &BitmapDataProc},
    {1105, &ColorTransformProc},
    {1106, &TransformProc},
};

NativeDispatchProc NativeClassTable::Lookup(uint32_t id, bool* found) const {
  for (uint16_t i = 0; i < count && i < kCapacity; ++i) {
    if (pairs[i].id != id) continue;
    if (found) *found = true;
    return pairs[i].proc;
  }
  if (found) *found = false;
  return nullptr;
}
