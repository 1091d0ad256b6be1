// The Transform class of the geometry package (native class 1106): a live view of one movie
// clip's matrix and colour transform, alone and combined with its ancestors'.
#ifndef VIREO_CORE_NATIVES_TRANSFORMNATIVES_H
#define VIREO_CORE_NATIVES_TRANSFORMNATIVES_H

class NativeInfo;
class ScriptAtom;
struct SObject;

void TransformProc(NativeInfo* info);

// The display object of a Transform value whose clip is still alive, else null.
SObject* TransformTarget(NativeInfo* info, const ScriptAtom& value);

#endif
