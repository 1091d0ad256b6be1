// The script object of a NetStream: what the NetStream natives (slot 2101) see. One per
// NetStream object, owned by its NetConnection; it makes the stream for its object, hands
// script's commands to its source (TeleStreamSource) and its playback (TeleStreamPlayback),
// and carries the stream's status events and data messages to script.
#ifndef VIREO_CORE_TELESTREAM_H
#define VIREO_CORE_TELESTREAM_H

#include "core/stream/TeleStreamSource.h"

#include <cstdint>

class CorePlayer;
class ScriptObject;
class TeleSocket;

class TeleStream final : public TeleStreamSource {
 public:
  // The stream behind a NetStream object (kind 16), or null.
  static TeleStream* Of(ScriptObject* object);
  // Makes the stream of object on the connection (the constructor's work); null when it
  // cannot be allocated.
  static TeleStream* Create(CorePlayer* player, TeleSocket* connection, ScriptObject* object);

  TeleStream(CorePlayer* player, ScriptObject* object) : TeleStreamSource(player, object) {}
  // Destroys and frees the stream.
  void Delete();
  ~TeleStream();
  TeleStream(const TeleStream&) = delete;
  TeleStream& operator=(const TeleStream&) = delete;

  // A status event: the object's onStatus with a new status object.
  void DoOnStatus(const char* code, const char* level, const char* details) override;
  // A data message: the object's function it names, with its values.
  void CallSendMsg(const uint8_t* data, uint32_t length, bool excludeCommands);

 private:
  void DeliverDataMessage(const uint8_t* data, uint32_t length) override { CallSendMsg(data, length, true); }
  friend struct NetStreamNatives;
};

#endif
