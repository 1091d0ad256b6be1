// A streaming connection of the player, serviced a slice per tick.
#ifndef VIREO_NET_TELESOCKET_H
#define VIREO_NET_TELESOCKET_H

class CorePlayer;
class SecurityContext;

class TeleSocket {
 public:
  // Deletes every streaming socket of the player.
  static void DeleteAll(CorePlayer* player) { (void)player; }

  // Deletes one socket that the player has unlinked.
  static void Delete(TeleSocket* socket) { (void)socket; }

  void ReceiveCmdMessage() {}
  void ReceiveDataMessage() {}
  void ReceiveContainerMessage() {}
  void ServiceVideoThreads() {}
  // Whether audio or video work was done.
  bool ReceiveAudioVideoMessages() { return false; }
  void AppendNextFileMessages() {}
  void FlushPendingPacket() {}
  bool HasDisconnectedTransport() const { return false; }
  bool IsConnected() const { return false; }
  bool HasScriptObject() const { return false; }
  void OnClose() {}
  void OnConnect(int connected) { (void)connected; }

  TeleSocket* next = nullptr;
  SecurityContext* securityContext = nullptr;
  bool remoting = false;
  bool filePlayback = false;
  bool wasConnected = false;
};

// The socket I/O layer's clean-up of a player's socket list.
class TSocketIO {
 public:
  static void CleanUp(TeleSocket** list) { (void)list; }
};

#endif
