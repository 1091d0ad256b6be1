// One cross-domain policy file: where it came from, what it governs, its state while it is
// fetched, and the allow entries its document grants; and a socket policy file's address.
// The document grammar (ParseFile and the routines it calls) lives in PolicyFileGrammar.cpp.
#ifndef VIREO_NET_POLICYFILE_H
#define VIREO_NET_POLICYFILE_H

#include "public/ZI_Fncs.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class PolicyFileManager;
class PolicyFileSocket;
class SecurityCallbackData;
class SecurityDomain;
class XMLParser;
class XMLTag;

// A socket host's address as the host reported it: the 24-byte record (IPv4 bytes first, a
// kind word that is 0 for IPv4, the port), valid once set.
class SocketAddress {
 public:
  SocketAddress() = default;
  virtual ~SocketAddress() = default;
  virtual bool IsValid() const { return valid; }

  void Set(const ZI_IpInfo& info);
  // An IPv4 address as the socket records keep it (a<<24|b<<16|c<<8|d); 0 clears it.
  void SetIPv4(uint32_t address, uint16_t port);
  void Clear();
  void CopyWithDifferentPort(const SocketAddress& other, uint16_t port);
  // Byte for byte; two invalid addresses are equal.
  bool Equals(const SocketAddress& other) const;
  // Equal with both ports taken as 0.
  bool HostEquals(const SocketAddress& other) const;
  bool IsIPv4() const { return valid && info.kind == 0; }
  // The IPv4 address as a<<24|b<<16|c<<8|d; 0 when not valid or not IPv4.
  uint32_t IPv4() const;
  // Dotted decimal of an IPv4 address; false (out empty) otherwise.
  bool GetHostAsString(char* out, size_t size) const;

  bool valid = false;
  ZI_IpInfo info = {};
};

// Which policy files of a host count, and how that was learned (kept per domain for HTTP and
// for socket files).
enum SecurityMetaPolicy : int32_t {
  kMetaPolicyUnknown = 0,
  kMetaPolicyAll = 1,
  kMetaPolicyByContentType = 2,
  kMetaPolicyByFtpFilename = 3,
  kMetaPolicyMasterOnly = 4,
  kMetaPolicyNone = 5,
};
enum MetaPolicySource : int32_t {
  kMetaSourceNone = 0,
  kMetaSourceNoHeaders = 1,
  kMetaSourceDefaultOtherType = 2,
  kMetaSourceDefaultPolicyType = 3,
  kMetaSourceHeader = 4,
  kMetaSourceSiteControl = 5,
};

class PolicyFile {
 public:
  enum State : int32_t {
    kKnown = 0,       // not yet requested
    kRequested = 1,   // requested, or parsed and waiting for the master file
    kFailed = 2,      // could not be loaded
    kRefused = 3,     // not a policy document, wrong meta-policy, moved elsewhere
    kSuperseded = 4,  // another file has the same URL or address
    kParsed = 5,      // a socket document parsed, valid from the next tick
    kValid = 6,       // its entries count
  };
  // Why a socket exchange failed.
  static constexpr int32_t kSocketErrorTooLong = 1;
  static constexpr int32_t kSocketErrorNotPolicy = 2;
  // A socket answer may not grow past this.
  static constexpr uint32_t kMaxSocketDocument = 20480;
  // Nor may an HTTP one pass this. Sites serve policy files of a few kilobytes; a server that
  // sends megabytes of entries would otherwise hold the player while it reads them all.
  static constexpr uint32_t kMaxHttpDocument = 1048576;

  struct PortRange {
    bool all = false;
    int32_t first = 0;
    int32_t last = 0;
    PortRange* next = nullptr;
  };
  struct Item {
    char* domain = nullptr;
    bool allowInsecure = false;
    PortRange* ports = nullptr;
    Item* next = nullptr;
  };

  PolicyFile(PolicyFileManager* manager, Allocator* allocator) : manager(manager), allocator(allocator) {}
  ~PolicyFile();
  PolicyFile(const PolicyFile&) = delete;
  PolicyFile& operator=(const PolicyFile&) = delete;

  // The grammar. ParseFile: true when the document is valid; on failure no entries stay.
  bool ParseFile(const char* text);
  bool SkipTag(XMLParser* parser, XMLTag* tag);
  void AddAccessorDomainSpec(const char* domain, const char* secure, const char* toPorts);
  // The port list of a "to-ports" value; false when the whole text is rejected. The ranges
  // kept (possibly none) go to *out, owned by the caller (FreePortRanges).
  bool ParsePortRange(const char* text, PortRange** out);
  bool RequestorDomainAllowed(const char* name, bool insecure, int32_t port) const;
  // The first element after an optional byte-order mark, XML declaration, document type and
  // comments is "cross-domain-policy".
  static bool ValidateStreamingFile(Allocator* allocator, const char* text);
  // The tokens of a meta-policy response header: the strictest known token (0 for none)
  // and whether "none-this-response" was among them.
  static int32_t ReadMetaPolicyHeader(const char* value, bool* noneThisResponse);
  // Applies a header's value to the domain's HTTP meta-policy.
  void ProcessMetaPolicyHeader(const char* value);
  // The site-control attribute of a master file.
  void ProcessMetaPolicyTagAttribute(const char* value);

  // Sets isMaster, the domain's master link and the scope for the file's (final) URL.
  bool ApplyUrl(const char* url);
  bool IsUrlInScope(const char* url) const;
  bool IsHttps() const;
  bool IsFtp() const;
  // The URL the file was asked for or came from equals url (letter case aside).
  bool HasUrl(const char* url) const;

  void ClearItems();
  static void FreePortRanges(PortRange* ranges);
  void AddCallback(SecurityCallbackData* record);
  // Takes the waiting records (oldest first) off the file.
  SecurityCallbackData* TakeWaiting();

  PolicyFileManager* manager;
  Allocator* allocator;
  SecurityDomain* domain = nullptr;  // referenced
  char* scope = nullptr;
  char* requestedUrl = nullptr;
  char* finalUrl = nullptr;
  char* contentType = nullptr;
  bool isMaster = false;
  bool isExplicit = false;
  bool isSocket = false;
  char* host = nullptr;
  SocketAddress address;
  int32_t port = 0;
  PolicyFileSocket* socket = nullptr;
  int32_t socketError = 0;
  bool timeoutEnabled = false;
  uint32_t startTime = 0;
  bool timedOut = false;
  int32_t state = kKnown;
  bool noContentType = false;
  bool noneThisResponse = false;
  bool refusalLogged = false;
  // Taken out of the check (a failed socket file a retry forgets); freed at the next tick.
  bool removed = false;
  SecurityCallbackData* waitingHead = nullptr;
  SecurityCallbackData* waitingTail = nullptr;
  PolicyFile* pendingFiles = nullptr;  // linked through pendingNext, in order
  PolicyFile* pendingNext = nullptr;
  Item* items = nullptr;
  // The last entry of items, so that a document of many entries is read in linear time.
  Item* lastItem = nullptr;
  ZI_PlayerEventInfo eventInfo = {0, 0, nullptr};
  PolicyFile* next = nullptr;

 private:
  bool AddItem(const char* domainText, bool allowInsecure, PortRange* ports);
  bool ParseDocument(XMLParser* parser, XMLTag* tag);
};

#endif
