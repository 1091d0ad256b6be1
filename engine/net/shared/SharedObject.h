// Local shared objects: one record per opened object, kept by the player's SharedObjectList.
// The record binds to its script object (user data and destroy function), names its stored
// bytes by two MD5 keys (the storage scope and the full name), loads and writes the "KPSO"
// record through the host's store, which answers later through the list's StatusCallback.
#ifndef VIREO_NET_SHAREDOBJECT_H
#define VIREO_NET_SHAREDOBJECT_H

#include <cstdint>

class GlintString;
class ScriptObject;
class SecurityContext;
class SharedObjectList;

class SharedObject {
 public:
  // Flag bits.
  static constexpr uint32_t kFlagStored = 0x1;  // written to the device store
  static constexpr uint32_t kFlagLocal = 0x4;
  static constexpr uint32_t kFlagSecure = 0x8;
  // States.
  static constexpr uint16_t kStateIdle = 0;
  static constexpr uint16_t kStateSizing = 1;
  static constexpr uint16_t kStateReading = 2;
  static constexpr uint16_t kStateWriting = 3;
  static constexpr uint16_t kStateFailed = 5;
  // Host answer codes, and the engine's own code that delivers onInit.
  static constexpr int32_t kCodeNoData = 0;
  static constexpr int32_t kCodeSize = 1;
  static constexpr int32_t kCodeRead = 2;
  static constexpr int32_t kCodeReadFailed = 3;
  static constexpr int32_t kCodeWritten = 4;
  static constexpr int32_t kCodeWriteFailed = 5;
  static constexpr int32_t kCodeInit = 4096;
  // The host's answer to a limit query that means "no limit".
  static constexpr uint32_t kNoLimit = 0xFFFFFFFEu;
  // Length of a host key: 32 hexadecimal digits.
  static constexpr int kKeyLength = 32;

  // What a stored record's check found.
  enum class RecordCheck { kOk, kBadSize, kBadTag, kBadLength, kBadMagic, kBadVersion, kBadName };
  // Where a checked record's parts lie.
  struct RecordView {
    uint32_t version = 0;
    uint32_t headerWord = 0;
    uint32_t dataStart = 0;  // offset of the data section
    uint32_t dataEnd = 0;    // offset just past the first tag
  };
  // Checks a stored record of size bytes (read into a buffer of bufferSize) against the
  // object name (ASCII letter case ignored); fills view when it is accepted. Never reads
  // outside bytes[0, size).
  static RecordCheck CheckRecord(const uint8_t* bytes, uint32_t size, uint32_t bufferSize, const char* name,
                                 RecordView* view);
  static const char* RecordCheckText(RecordCheck check);
  // onInit still follows a record refused for its size, its length or its name.
  static bool InitFollows(RecordCheck check) {
    return check == RecordCheck::kOk || check == RecordCheck::kBadSize || check == RecordCheck::kBadLength ||
           check == RecordCheck::kBadName;
  }

  // The storage scope of content of that context: "/" and the settings scope of its URL
  // ("#localhost" for a local host, "localhost" or "#localWithNet" for local files).
  static void ResolvePersistentStore(SecurityContext* context, GlintString& out);
  // Uppercase hexadecimal MD5 of text: 32 digits and a terminator.
  static void HostKey(const char* text, char out[kKeyLength + 1]);

  // Data marking as the array natives see it. Changes are found by comparing what a write
  // would store with what was stored last, so marking has nothing to record.
  static void MarkParentDirty(ScriptObject* object) { (void)object; }
  static void MarkDirty(ScriptObject* object, const char* name) {
    (void)object;
    (void)name;
  }

  SharedObjectList* list = nullptr;
  char* fullName = nullptr;
  char* name = nullptr;
  char* storePath = nullptr;
  SecurityContext* context = nullptr;  // held
  ScriptObject* scriptObject = nullptr;
  uint32_t flags = 0;
  uint32_t headerWord = 0;
  uint32_t dataWord = 0;
  bool dirty = true;
  bool flushedAtExit = false;
  bool written = false;  // lastDigest holds the digest of the record last stored or loaded
  uint8_t lastDigest[16] = {};
  uint32_t requestId = 0;
  char siName[kKeyLength + 1] = {};
  char dirName[kKeyLength + 1] = {};
  uint8_t* readBuffer = nullptr;
  uint32_t readBufferSize = 0;
  ScriptObject* listener = nullptr;  // held by a hard reference
  char* listenerMethod = nullptr;
  bool heldByList = false;
  uint16_t state = kStateIdle;
  uint16_t stage = 0;
  int32_t pendingInit = 0;
  SharedObject* next = nullptr;

  bool IsStored() const { return (flags & kFlagStored) != 0; }
  bool IsPending() const { return state == kStateSizing || state == kStateReading || state == kStateWriting; }
};

#endif
