// What the player asks of the built-in classes (core/natives) and the host extension classes
// (core/extensions), which sit above it: the natives the global object starts from, the
// objects the player keeps for them, the version and capability variables, the collection of
// the XML documents, the ends of sound loads and the extensions' life. The natives implement
// it and the platform's player installs it (CorePlayer::InstallNatives); the player calls
// no native otherwise.
#ifndef VIREO_CORE_NATIVELIBRARY_H
#define VIREO_CORE_NATIVELIBRARY_H

#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstdint>

class NativeContext;
class ScriptAtom;
class ScriptPlayer;
class SharedObjectList;
class XMLDoms;

class NativeLibrary {
 public:
  // How the data of a sound's ID3 tags is handed over (SetID3Data).
  enum class ID3Data : int {
    kStreamChunk = 2,  // each chunk of a streaming MP3 as it arrives
    kStreamTail = 4,   // the last 128 bytes of a streaming MP3
  };

  // The natives the global object is built from: ASnative and ASconstructor (one procedure,
  // user data 0 and 1), a constructor made from the native pair of Object (the global Object
  // and Function are two such), and the prototype of a global class of the running code's
  // domain.
  virtual NativeProc NativeLookupProc() = 0;
  virtual bool MakeObjectConstructor(NativeContext& context, ScriptAtom* out) = 0;
  virtual ScriptObject* GlobalClassPrototype(NativeContext& context, ScriptRuntime::WellKnownName className) = 0;

  // The shared-object list the player keeps for the natives: made with it, deleted by it.
  virtual SharedObjectList* MakeSharedObjects(NativeContext& context) = 0;
  // The runtime hooks of the shared objects, installed when the script state is made.
  virtual void InstallSharedObjectHooks(ScriptRuntime* runtime) = 0;
  // The local connections leave with the script state, while it still exists.
  virtual void DeleteLocalConnections(NativeContext& context) = 0;

  // The $version variable of a timeline object and the legacy _cap variables of the root movie.
  virtual void SetVersionVariable(ScriptObject* timelineObject) = 0;
  virtual void SetSoundVariables(NativeContext& context) = 0;
  virtual void SetDeviceCapabilitiesVariables(NativeContext& context) = 0;

  // The XML documents and orphan nodes the natives keep (ScriptHost::XmlDoms).
  virtual bool XmlCollectionDue(XMLDoms* doms) = 0;
  virtual void SweepXmlDoms(XMLDoms* doms) = 0;
  virtual void DeleteXmlDoms(XMLDoms* doms) = 0;

  // A Sound's file load ended; the movie a script object's own load fills; a Sound's tags.
  virtual void SoundLoadCompleted(NativeContext& context, ScriptPlayer* movie, bool success) = 0;
  virtual ScriptPlayer* OpenObjectAssetMovie(NativeContext& context, ScriptObject* owner) = 0;
  virtual void SetID3Data(NativeContext& context, ScriptObject* soundObject, const uint8_t* data, uint32_t length,
                          ID3Data mode) = 0;

  // The host extension classes: made with the first global object, run each tick, dropped
  // with the player.
  virtual void InitExtensions(NativeContext& context, ScriptObject* global) = 0;
  virtual void ExtensionIdle(NativeContext& context) = 0;
  virtual void DestroyExtensions(NativeContext& context) = 0;

 protected:
  ~NativeLibrary() = default;
};

#endif
