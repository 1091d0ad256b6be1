// The script methods and accessors of movie clips (native class 900): playback, depths,
// clones, coordinate conversion, bounds, hit tests, masks, bitmap caching and transforms.
#ifndef VIREO_CORE_NATIVES_MOVIECLIPNATIVES_H
#define VIREO_CORE_NATIVES_MOVIECLIPNATIVES_H

class NativeInfo;
class ScriptAtom;
struct SObject;
struct SRECT;

void MovieDispatchProc(NativeInfo* info);

// Places a new clip under clip from the call's arguments: attachMovie's (idName, newName,
// depth [, initObject]) with attach set, else createEmptyMovieClip's (newName, depth).
void AttachProc(NativeInfo* info, bool attach, SObject* clip);

// The display object a value names: a movie clip's own, or that of the timeline a target
// path text reaches from the caller's timeline; null for every other value.
SObject* FindSObjectFromAtom(NativeInfo* info, const ScriptAtom& value);

#endif
