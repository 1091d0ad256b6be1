// What a streaming connection needs of the player it belongs to. The connections live below
// the player, so they reach it only through this interface, which the player core implements.
#ifndef VIREO_NET_TELEPLAYER_H
#define VIREO_NET_TELEPLAYER_H

#include <cstdint>

class Allocator;
class ChunkStreamOwner;
class NetworkPlayer;
class ScriptOperations;
class SocketHost;
class TSocketIO;
class KopekObjectPool;
class ScriptAtom;
class ScriptObject;
class ScriptRuntime;
class TeleSocket;
class ThreadQueue;
class TSafeThread;

typedef void (*TeleThreadEntry)(void* argument);

class TelePlayer {
 public:
  virtual Allocator* TeleAllocator() = 0;
  // The running script runtime, or null while the player has none.
  virtual ScriptRuntime* TeleRuntime() = 0;
  // The head of the player's list of connections.
  virtual TeleSocket*& TeleSockets() = 0;
  virtual KopekObjectPool* TelePool() = 0;
  // The player clock in milliseconds.
  virtual uint32_t TeleClock() = 0;

  // Calls the named method of object with the arguments (first first); false when the object
  // has no function of that name (nothing ran then).
  virtual bool TeleCallMethod(ScriptObject* object, const char* name, ScriptAtom* args, int argc,
                              ScriptAtom* result) = 0;
  // A new object of class Object.
  virtual bool TeleNewObject(ScriptAtom* out) = 0;
  // The object told of errors nobody handled: the global "System" object, or the global object
  // when "System" is not an object; null without either.
  virtual ScriptObject* TeleSystemObject() = 0;

  // The cooperative threads the connection's transport and its streams run in, a slice per
  // tick (null without memory).
  virtual ThreadQueue* TeleNewThreadQueue() = 0;
  virtual void TeleDeleteThreadQueue(ThreadQueue* queue) = 0;
  // Runs one slice of every thread of the queue.
  virtual void TeleServiceThreads(ThreadQueue* queue) = 0;
  // A thread registered in the queue, or null; stopping runs its entry once more with the
  // stop flag set, unregisters and frees it.
  virtual TSafeThread* TeleStartThread(ThreadQueue* queue, TeleThreadEntry entry, void* argument) = 0;
  virtual void TeleStopThread(TSafeThread* thread) = 0;
  virtual bool TeleThreadStopping(TSafeThread* thread) = 0;

  // What an RTMP transport is made of: the player its raw socket belongs to, the host's
  // sockets and the chunk streams' owner (null where the platform has none), and the list of
  // transports given up, destroyed once per tick.
  virtual NetworkPlayer* TeleCorePlayer() = 0;
  virtual SocketHost* TeleSocketHost() = 0;
  virtual ChunkStreamOwner* TeleChunkOwner() = 0;
  virtual TSocketIO*& TeleDeadTransports() = 0;
  virtual ScriptOperations* TeleOperations() = 0;
  // The player's "$version" text, the device's name (false when the host has none) and the
  // network kind (1 2G, 2 2.5G, 3 3G, anything else unknown).
  virtual const char* TeleVersionText() = 0;
  virtual bool TeleDeviceName(char* text, uint32_t size) = 0;
  virtual int32_t TeleNetworkKind() = 0;
  // Queues an HTTP POST of the body to the url for a remoting packet (serial), in the name of
  // the connection object; false when it could not be queued.
  virtual bool TelePostRemoting(const char* url, const uint8_t* body, uint32_t length, ScriptObject* connection,
                                uint32_t serial) = 0;

 protected:
  ~TelePlayer() = default;
};

#endif
