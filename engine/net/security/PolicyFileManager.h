// The cross-domain policy files of a player: which files are known, fetching them over HTTP
// (through the player's request queue) and over sockets, the meta-policies of their hosts,
// and the policy check that decides cross-domain requests against them. Serviced once per
// tick.
#ifndef VIREO_NET_POLICYFILEMANAGER_H
#define VIREO_NET_POLICYFILEMANAGER_H

#include "net/security/PolicyFile.h"

#include <cstdint>

class Allocator;
class PolicyFilePlayer;
class SecurityCallbackData;
class SecurityContext;
class SecurityPlayer;
class URLStream;

class PolicyFileManager {
 public:
  // Default locations (DefaultLocation's kind).
  static constexpr int kLocationHttpMaster = 0;
  static constexpr int kLocationSocketMaster = 1;
  static constexpr int kLocationItself = 2;
  static constexpr int kLocationHostMaster = 3;
  // Policy sockets open at once, and how long an exchange may take.
  static constexpr int32_t kMaxActiveSockets = 2;
  static constexpr uint32_t kSocketTimeoutMs = 3000;

  // What a policy file's HTTP response said about itself.
  struct Response {
    bool hasHeaders = false;
    const char* contentType = nullptr;
    const char* metaPolicy = nullptr;  // X-Permitted-Cross-Domain-Policies, or the older name
  };

  PolicyFileManager() = default;
  ~PolicyFileManager() { Clear(); }
  PolicyFileManager(const PolicyFileManager&) = delete;
  PolicyFileManager& operator=(const PolicyFileManager&) = delete;

  // The player the files are fetched for. Without one nothing can be fetched: the check
  // leaves every cross-domain request to the user-trust fallback.
  void SetPlayer(PolicyFilePlayer* player) { player_ = player; }
  PolicyFilePlayer* Player() const { return player_; }

  void DoPolicyFileRequests();
  // Destroys every file (their waiting records unanswered) and explicit socket request.
  void Clear();
  // Decides a cross-domain request, parks it on a file still loading, or leaves it to the
  // user-trust fallback; the record is answered through SecurityCallbackData::ReceiveResult.
  void PolicyCheck(SecurityCallbackData* record);

  // System.security.loadPolicyFile: an XML socket pseudo-URL or an HTTP(S)/FTP URL.
  void LoadPolicyFile(const char* url, SecurityContext* context);
  void LoadSocketPolicyFile(const char* host, int32_t port);
  void LoadUrlPolicyFile(const char* url, SecurityContext* context);

  // A policy file's load ended: the URL it was asked for, the URL it came from after
  // redirects, whether it counts (the load succeeded, it stayed in the requested domain and
  // its content type is one a policy file may have), its text (valid for the call) and the
  // stream, whose response headers stay readable during the call.
  void ReceiveUrlPolicyFile(const char* requestedUrl, const char* finalUrl, bool ok, const uint8_t* data,
                            int32_t length, const URLStream* stream);
  void ReceiveUrlPolicyFile(const char* requestedUrl, const char* finalUrl, bool ok, const char* text,
                            const Response& response);
  // A policy socket's exchange ended (text valid for the call).
  void ReceiveSocketPolicyFile(PolicyFile* file, bool ok, const char* text);
  // A policy socket learned its host's address.
  void ResolvedSocketAddress(PolicyFile* file, const ZI_IpInfo& address);
  void FinishUrlPolicyFile(PolicyFile* file);

  // Content types a policy file may come as: any "text/" type, "application/xml" and
  // "application/xhtml+xml" (case ignored, parameters after ';' ignored). None is not allowed.
  static bool IsAllowedContentType(const char* contentType);

  bool HasPendingCallback() const;
  PolicyFile* Files() const { return files_; }
  int32_t ActiveSockets() const { return activeSockets_; }

  // The text helpers of the grammar and the pseudo-URLs.
  static bool IsDomainName(const char* text);
  static bool IsIpAddr(const char* text);
  // "xmlsocket://" (case aside), a domain name or IPv4 address, ':' and a port 1..65535 with
  // nothing after it; the host is a new text of allocator.
  static bool ParseXmlSocketPseudoUrl(Allocator* allocator, const char* text, char** host, int32_t* port);
  // New texts of allocator (null without memory or for an unusable URL).
  static char* DefaultLocation(Allocator* allocator, const char* url, int kind);
  static char* PolicyFileScope(Allocator* allocator, const char* url);
  // url without a default HTTP port, as a new text.
  static char* Normalized(Allocator* allocator, const char* url);
  static const char* MetaPolicyName(int32_t policy);

  // Runs the file's waiting records through the check again, oldest first.
  void ProcessPolicyFile(PolicyFile* file);
  void AddPolicyFile(PolicyFile* file);
  PolicyFile* CheckSocketMasterPolicy(const char* host, const SocketAddress& address, int32_t addressState,
                                      const ZI_PlayerEventInfo& eventInfo);
  bool ProcessSocketPolicyRequests(const char* host, const SocketAddress& address, PolicyFile* master,
                                   const ZI_PlayerEventInfo& eventInfo);
  // Socket of a file ended: one fewer open.
  void SocketFinished() {
    if (activeSockets_ > 0) --activeSockets_;
  }

 private:
  struct SocketRequest {
    char* url;
    char* host;
    int32_t port;
    SocketRequest* next;
  };

  Allocator* GetAllocator() const;
  bool ShuttingDown() const;
  // A new file in state 0 for url (an HTTP file) or host:port (a socket file), in domain,
  // added to the list; null without memory or domain.
  PolicyFile* CreateUrlFile(const char* url, SecurityDomain* domain, bool isExplicit, const ZI_PlayerEventInfo* event);
  PolicyFile* CreateSocketFile(const char* host, int32_t port, SecurityDomain* domain, const SocketAddress& address,
                               bool isExplicit, const ZI_PlayerEventInfo* event);
  PolicyFile* FindByUrl(const char* url, const PolicyFile* except, bool skipSuperseded) const;
  void Request(PolicyFile* file);
  void RequestSocket(PolicyFile* file);
  void DestroyFile(PolicyFile* file);
  void CopyEvent(const ZI_PlayerEventInfo* from, ZI_PlayerEventInfo* to);
  // Logs once why a file does not count.
  void NoteRefusal(PolicyFile* file, const char* reason);
  bool ExplicitSocketRequestFor(const char* host, int32_t port) const;

  PolicyFilePlayer* player_ = nullptr;
  PolicyFile* files_ = nullptr;
  int32_t activeSockets_ = 0;
  SocketRequest* socketRequests_ = nullptr;
};

#endif
