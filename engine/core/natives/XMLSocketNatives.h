// The natives of the XMLSocket class: a TCP connection that exchanges text messages ended by
// a zero byte, opened after the sandbox allowed the target, through the host's sockets.
#ifndef VIREO_CORE_NATIVES_XMLSOCKETNATIVES_H
#define VIREO_CORE_NATIVES_XMLSOCKETNATIVES_H

#include "net/socket/GlintNetSocket.h"

#include <cstdint>

class NativeContext;
class NativeInfo;
class ScriptAtom;
class ScriptObject;
class SecurityCallbackData;
struct ZI_PlayerEventInfo;

// The object kind of an XMLSocket object while it has a socket; its user word is the socket.
constexpr uint8_t kNativeKindXMLSocket = 1;

// connect 0, send 1, close 2.
void XMLSocketProc(NativeInfo* info);

class XMLScriptSocket : public GlintNetSocket {
 public:
  // A message longer than this without its zero byte closes the connection.
  static constexpr uint32_t kMaxMessageBytes = 1u << 20;

  XMLScriptSocket(NativeContext* natives, ScriptObject* object);
  // Closes the host socket when still open, then lets go of the object.
  ~XMLScriptSocket() override;

  // Remembers the target and asks the host for the connection; false when it was refused.
  bool Connect(const char* host, int32_t port, const ZI_PlayerEventInfo* event);
  // Immediate: the host socket is closed. Otherwise nothing: the host closed it already.
  void Close(bool immediate) override;
  // Detaches from the object and gives the socket up to the registry.
  void DestroySocket();

  void OnConnect(bool failed) override;
  void OnClose() override;
  // Splits the bytes into messages at their zero bytes; each complete message reaches
  // onData through a delayed event, the rest waits for the next bytes.
  void OnReceive(bool ignored, const uint8_t* bytes, uint32_t length) override;
  void DelayedOnReceive(char* text) override;

  ScriptObject* scriptObject;
  // What the socket connects to: the host named, or the dotted address the check chose.
  char* host = nullptr;
  // The host the script named, which a retry after a failed connect resolves afresh.
  char* name = nullptr;
  int32_t port = -1;
  // How the address was had (SecurityCallbackData::kAddress*).
  int32_t resolutionStatus = 0;

  uint32_t BufferedBytes() const { return receiveLength_; }

 private:
  // The buffered bytes as the text onData gets (a new text of the main allocator).
  char* DecodeMessage();
  bool Buffer(const uint8_t* bytes, uint32_t length);
  void DeliverMessage();
  // A message that would pass kMaxMessageBytes: the connection closes, the content hears
  // onClose once.
  void CloseOverlongMessage();
  // Calls a method of the object with at most one argument, keeping both alive meanwhile.
  void CallObject(const char* name, ScriptAtom* argument);

  uint8_t* receive_ = nullptr;
  uint32_t receiveLength_ = 0;
  uint32_t receiveCapacity_ = 0;
  // The player's services, reached as the natives reach them (the socket's own player is
  // the registry's handle).
  NativeContext* natives_;
};

// The security check's answer for a connect request (the record's data is the object's
// handle): allowed, the connection is made; refused, onConnect (false).
void XMLSocketTrustCallbackProc(SecurityCallbackData* record, bool allowed);
// Attaches a new socket to the object and connects it to host (or the dotted form of an
// IPv4 address, given in address when hasAddress), unless the player has no sockets.
void ConnectXMLSocket(NativeContext* player, ScriptObject* object, const char* host, int32_t port,
                      const ZI_PlayerEventInfo* event, bool hasAddress, uint32_t address, int32_t status);

#endif
