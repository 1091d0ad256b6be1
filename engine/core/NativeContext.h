// What a native procedure reaches of the player: the script host and names, the allocator,
// the host side, the display list and the other services of one player, each as its own
// type. The player binds one when its native library is installed and every native call
// record carries it (NativeInfo::context); natives see the player only through it.
#ifndef VIREO_CORE_NATIVECONTEXT_H
#define VIREO_CORE_NATIVECONTEXT_H

#include "core/CoreGlobals.h"
#include "core/DelayedEventQueue.h"
#include "core/LevelList.h"
#include "core/LoadStreams.h"
#include "core/PlayerInput.h"
#include "core/PlayerScreen.h"
#include "core/PlayerSecurity.h"
#include "core/PlayerSound.h"
#include "core/ScriptHost.h"
#include "core/ScriptNames.h"
#include "core/ScriptPlayer.h"
#include "core/TickState.h"
#include "core/URLRequestQueue.h"
#include "core/display/DisplayList.h"
#include "core/navigation/CoreNavigation.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "net/security/PolicyFileManager.h"
#include "net/socket/SocketConnector.h"
#include "net/url/UrlResolution.h"

#include <cstddef>
#include <cstdint>

class CoreHost;
class DisplayHost;
class CorePlayer;
class KopekObjectPool;
class LocalConnectionManager;
class NativeLibrary;
class NetworkPlayer;
class ScriptRuntime;
struct NativeClassTable;
class SharedObjectList;
class TelePlayer;
class TextFieldHost;
class TeleSocket;

// The item size of the pool the XML nodes come from (XMLNodePool), as PoolItemSizeForWords
// explains.
constexpr size_t kXMLNodePoolItemSize = PoolItemSizeForWords(88);

class NativeContext {
 public:
  NativeContext() = default;
  // The player whose services these are, the library installed into it and the table of
  // native classes its procedures are looked up in.
  void Bind(CorePlayer* player, NativeLibrary* library, const NativeClassTable* classTable) {
    player_ = player;
    library_ = library;
    classTable_ = classTable;
  }

  // The player as the functions of the rooms below that still take one (the display's
  // drawing, the text fields, the request rules, the movies) name it: natives pass it on
  // and call nothing on it.
  CorePlayer* PlayerHandle() const { return player_; }
  NativeLibrary* Library() const { return library_; }
  const NativeClassTable* ClassTable() const { return classTable_; }

  // The player's parts (NativeContext.cpp). The objects made on the heap (shared objects,
  // connection pools, local connections, streaming connections) are null before they are
  // made and after they are deleted.
  CoreGlobals* Globals() const;
  Allocator* MainAllocator() const;
  // The host's clock in milliseconds.
  uint32_t GetTime() const;
  // The date the movie reads as now (CorePlayer::MovieDate).
  bool MovieDate(int64_t* now) const;
  CoreHost* Host() const;
  ScriptHost& Scripts() const;
  ScriptNames& Names() const;
  ScriptPlayer& RootMovie() const;
  int Version() const;
  // Reported to the host as the player reports its own errors.
  void NotifyError(int code) const;
  DisplayList& DisplayObjects() const;
  CoreNavigation& Navigation() const;
  PlayerScreen& Screen() const;
  PlayerInput& Input() const;
  PlayerSound& Sound() const;
  PlayerSecurity& Security() const;
  TickState& Tick() const;
  void SetNetworkDataLoading(int flag) const;
  DelayedEventQueue& Events() const;
  URLRequestQueue& Requests() const;
  LevelList& Levels() const;
  LoadStreams& Loads() const;
  SocketConnector& Sockets() const;
  // The player as its network objects (sockets, policy files) reach it.
  NetworkPlayer* Network() const;
  // The player as the display list and navigation reach it (drawing into bitmaps, clip events).
  DisplayHost* Stage() const;
  // The host of the text fields natives make (measuring fields).
  TextFieldHost* TextFields() const;
  PolicyFileManager& PolicyFiles() const;
  UrlResolution& MovieUrl() const;
  ChunkAllocator& XMLNodePool() const;
  SharedObjectList* SharedObjects() const;
  KopekObjectPool* KopekObjects() const;
  LocalConnectionManager* LocalConnections() const;
  void SetLocalConnections(LocalConnectionManager* manager) const;
  TeleSocket*& TeleSockets() const;
  TelePlayer* Tele() const;

 private:
  CorePlayer* player_ = nullptr;
  NativeLibrary* library_ = nullptr;
  const NativeClassTable* classTable_ = nullptr;

  NativeContext(const NativeContext&) = delete;
  NativeContext& operator=(const NativeContext&) = delete;
};

// The context of the player that owns a script runtime (null for none): what natives that
// are reached from a script object alone (its hooks, its destroy function) use.
NativeContext* NativeContextOf(ScriptRuntime* runtime);
// The same for a player named by an object of a room below (a text field, a movie).
NativeContext* NativeContextOf(CorePlayer* player);

#endif
