// The default contents of the native class registry.
#include "core/NativeClassTable.h"

#include "core/IntervalMgr.h"
#include "core/NativeRegistry.h"
#include "core/natives/ArrayNatives.h"
#include "core/natives/BooleanNatives.h"
#include "core/natives/DateNatives.h"
#include "core/natives/EscapeNatives.h"
#include "core/natives/LegacyStringNatives.h"
#include "core/natives/MathNatives.h"
#include "core/natives/MovieClipLoaderNatives.h"
#include "core/natives/NativeXMLObject.h"
#include "core/natives/NumberNatives.h"
#include "core/natives/ObjectNatives.h"
#include "core/natives/StringNatives.h"
#include "core/natives/SystemCapabilities.h"
#include "core/natives/XMLSendLoad.h"

// Pairs native class ids with the procedures that serve them, and finds a procedure by its id. The
// rows follow no numeric order, so Lookup walks them from the front and the first row with the
// wanted id wins. A row with a null procedure still counts as registered: its id is found, but
// there is nothing to call. The array is sized by kDefaultNativeClassCount, which has to change
// together with the rows, because extra rows do not compile.
const NativeClassPair gDefaultNativeClassPairs[kDefaultNativeClassCount] = {
    {101, &ObjectDispatchProc},  // Object, Function, AsBroadcaster
    {106, &NumberDispatchProc},
    {107, &BooleanDispatchProc},
    {251, &NativeStringObject::DispatchProc},
    {252, &NativeArrayObject::DispatchProc},
    {105, nullptr},   // ButtonDispatchProc
    {1, &SetPropertyFlagsProc},  // ASSetPropFlags
    {900, nullptr},   // MovieDispatchProc
    {102, &StringDispatchProc},  // legacy string functions
    {104, nullptr},   // TextFieldDispatchProc
    {800, nullptr},   // KeyDispatchProc
    {103, &DateProc},
    {200, &MathDispatchProc},
    {110, nullptr},   // TextFormatDispatchProc
    {253, &NativeXMLObject::DispatchProc},
    {300, &XMLParseProc},
    {301, &XMLSendLoadProc},
    {400, nullptr},   // XMLSocketProc
    {3, &CastProc},
    {2, &IsNewObjectProc},
    {700, nullptr},   // ColorDispatchProc
    {11, &SystemCapabilitiesQuery},
    {500, nullptr},   // SoundDispatchProc
    {667, nullptr},   // VideoDispatchProc
    {113, nullptr},   // StyleSheetDispatchProc
    {250, &IntervalFunc::DispatchProc},
    {2203, nullptr},  // ExtensionManager::DispatchProc
    {2100, nullptr},  // TeleSocket::DispatchProc (NetConnection)
    {2101, nullptr},  // TeleStream::DispatchProc (NetStream)
    {2107, nullptr},  // reserved: registered without a procedure
    {2106, nullptr},  // SharedObject::DispatchProc
    {2200, nullptr},  // LocalConnectionManager::DispatchProc
    {12, nullptr},    // SecuritySandbox::DispatchProc (System.security)
    {666, nullptr},   // StageProc
    {901, nullptr},   // DrawProc
    {100, &EscapeProc},
    {4, &SetupNativesProc},
    {600, nullptr},   // SelectionProc
    {112, &MovieClipLoaderDispatchProc},
    {1100, nullptr},  // BitmapDataProc
    {1105, nullptr},  // ColorTransformProc
    {1106, nullptr},  // TransformProc
};

// A null result alone does not say that the id is unknown, which is why found exists; it may be
// null when the caller does not care. With the default pairs, id 105 gives null with *found true,
// while id 5, which has no row, gives null with *found false.
NativeDispatchProc NativeClassTable::Lookup(uint32_t id, bool* found) const {
  // kCapacity is a second bound beside count, so a count larger than the capacity cannot carry the
  // search past it.
  for (uint16_t i = 0; i < count && i < kCapacity; ++i) {
    if (pairs[i].id != id) continue;
    if (found) *found = true;
    return pairs[i].proc;
  }
  if (found) *found = false;
  return nullptr;
}
