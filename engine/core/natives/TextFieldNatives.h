// The natives of the TextField class (native class 104): the constructor, the property
// accessors of a placed field, the format and text methods, createTextField on MovieClip
// and the font list.
#ifndef VIREO_CORE_NATIVES_TEXTFIELDNATIVES_H
#define VIREO_CORE_NATIVES_TEXTFIELDNATIVES_H

#include <cstdint>

class NativeInfo;

// The object kind of a text field's script object.
constexpr uint8_t kNativeKindTextField = 2;

void TextFieldDispatchProc(NativeInfo* info);

#endif
