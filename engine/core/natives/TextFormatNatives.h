// The natives of the TextFormat class (native class 110): the constructor, the property
// accessors over NativeTextFormat data and getTextExtent.
#ifndef VIREO_CORE_NATIVES_TEXTFORMATNATIVES_H
#define VIREO_CORE_NATIVES_TEXTFORMATNATIVES_H

class NativeContext;
class NativeInfo;
class NativeTextFormat;
class ScriptAtom;
class ScriptThread;

void TextFormatDispatchProc(NativeInfo* info);

// The native data of a TextFormat object, null for any other value.
NativeTextFormat* TextFormatData(const ScriptAtom& value);
// A new TextFormat object in out (through the script class, so it has its accessors); its
// data, null when none could be made.
NativeTextFormat* NewTextFormatObject(NativeContext* player, ScriptThread* thread, ScriptAtom* out);

#endif
