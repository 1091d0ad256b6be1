// The default contents of the native class registry.
#include "core/natives/NativeClassTable.h"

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
#include "core/natives/NetStreamNatives.h"
#include "core/natives/IntervalNatives.h"
#include "core/natives/LocalConnectionNatives.h"
#include "core/natives/NativeMethods.h"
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

namespace {

// In search order.
const NativeClassPair kDefaultPairs[] = {
    {kNativeObjectClass, &ObjectDispatchProc},  // Object, Function, AsBroadcaster
    {kNativeNumberClass, &NumberDispatchProc},
    {kNativeBooleanClass, &BooleanDispatchProc},
    {kNativeStringClass, &NativeStringObject::DispatchProc},
    {kNativeArrayClass, &NativeArrayObject::DispatchProc},
    {kNativeButtonClass, &ButtonDispatchProc},
    {kNativeSetPropFlagsClass, &SetPropertyFlagsProc},  // ASSetPropFlags
    {kNativeMovieClipClass, &MovieDispatchProc},
    {kNativeLegacyStringClass, &StringDispatchProc},  // legacy string functions
    {kNativeTextFieldClass, &TextFieldDispatchProc},
    {kNativeKeyClass, &KeyDispatchProc},
    {kNativeDateClass, &DateProc},
    {kNativeMathClass, &MathDispatchProc},
    {kNativeTextFormatClass, &TextFormatDispatchProc},
    {kNativeXMLNodeClass, &NativeXMLObject::DispatchProc},
    {kNativeXMLParseClass, &XMLParseProc},
    {kNativeXMLSendLoadClass, &XMLSendLoadProc},
    {kNativeXMLSocketClass, &XMLSocketProc},
    {kNativeCastClass, &CastProc},
    {kNativeIsNewObjectClass, &IsNewObjectProc},
    {kNativeColorClass, &ColorDispatchProc},
    {kNativeSystemCapabilitiesClass, &SystemCapabilitiesQuery},
    {kNativeSoundClass, &SoundDispatchProc},
    {kNativeVideoClass, &VideoDispatchProc},
    {kNativeStyleSheetClass, &StyleSheetDispatchProc},
    {kNativeIntervalClass, &IntervalFunc::DispatchProc},
    {kNativeExtensionClass, &ExtensionManager::DispatchProc},
    {kNativeNetConnectionClass, &NetConnectionNatives::DispatchProc},
    {kNativeNetStreamClass, &NetStreamNatives::DispatchProc},
    {kNativeReserved2107Class, nullptr},  // reserved: registered without a procedure
    {kNativeSharedObjectClass, &SharedObjectNatives::DispatchProc},
    {kNativeLocalConnectionClass, &LocalConnectionNatives::DispatchProc},
    {kNativeSecuritySandboxClass, &SecuritySandbox::DispatchProc},
    {kNativeStageClass, &StageProc},
    {kNativeMovieClipDrawClass, &DrawProc},
    {kNativeEscapeClass, &EscapeProc},
    {kNativeSetupNativesClass, &SetupNativesProc},
    {kNativeSelectionClass, &SelectionProc},
    {kNativeMovieClipLoaderClass, &MovieClipLoaderDispatchProc},
    {kNativeBitmapDataClass, &BitmapDataProc},
    {kNativeColorTransformClass, &ColorTransformProc},
    {kNativeTransformClass, &TransformProc},
};

}  // namespace

// The view borrows the array above instead of copying it; both have static storage, so the pointer
// stays valid for the whole run. The count is worked out from the array's size, so a pair added to
// the list is picked up without a second edit: if a pair takes 16 bytes, an array of 640 bytes
// gives 40.
const NativeClassTable gDefaultNativeClassTable = {kDefaultPairs, sizeof(kDefaultPairs) / sizeof(kDefaultPairs[0])};

// Walks the pairs from the front and stops at the first match, so the list needs no sorting, and
// if an id were listed twice the earlier entry would serve it. A null return has two meanings,
// which only found tells apart: kNativeReserved2107Class gives null with found true, an id not in
// the table gives null with found false.
NativeDispatchProc NativeClassTable::Lookup(uint32_t id, bool* found) const {
  // A table with a count of 0 skips the loop without reading pairs and ends as not registered.
  for (size_t i = 0; i < count; ++i) {
    if (pairs[i].id != id) continue;
    // found is optional: a caller that need not tell a reserved class from an unknown one may pass
    // null.
    if (found) *found = true;
    // Returned as registered, null included, so a caller has to test the procedure before calling
    // it even when found is true.
    return pairs[i].proc;
  }
  // Written on a miss as well, so the caller's flag is set on both ways out and needs no starting
  // value.
  if (found) *found = false;
  return nullptr;
}
