// The Sound class (native class 500): a script handle on the sound of a timeline, on a
// library sound it attached, or on a sound file it loads; volume, pan and channel
// transforms, starting and stopping, duration, position and the sound's ID3 tags.
#ifndef VIREO_CORE_NATIVES_SOUNDNATIVES_H
#define VIREO_CORE_NATIVES_SOUNDNATIVES_H

#include <cstdint>

class NativeContext;
class NativeInfo;
class ScriptPlayer;
class ScriptObject;
class ScriptThread;

void SoundDispatchProc(NativeInfo* info);

// How SetID3Data is handed its data.
enum class ID3DataMode : int {
  kAttached = 0,     // after attachSound: the attached sound's own data
  kStreamChunk = 2,  // each chunk of a streaming MP3 as it arrives
  kWholeFile = 3,    // a completely loaded sound file
  kStreamTail = 4,   // the last 128 bytes of a streaming MP3
};

// Collects the tags of a Sound object's sound from the data and calls its onID3 when a tag
// became known; true when onID3 was called.
bool SetID3Data(NativeContext* player, ScriptObject* soundObject, const uint8_t* data, uint32_t length,
                ID3DataMode mode);

// The asset movie a Sound of this player loads its file into, or null.
ScriptPlayer* SoundAssetMovie(NativeContext* player, ScriptObject* owner);

// A sound character of the timeline's movie (the root movie without a timeline) that the
// host plays from its own store; -1 is never one.
bool IsDeviceSound(int32_t characterId, NativeContext* player, ScriptThread* timeline);

// The load of a Sound's file into its asset movie ended: the file becomes the movie's sound
// (a device sound), its tags are read, and the Sound hears onLoad. A movie no Sound waits for
// any longer (it was dropped, or loadSound was called again) is left alone.
void SoundLoadCompleted(NativeContext* player, ScriptPlayer* movie, bool success);

#endif
