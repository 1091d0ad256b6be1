// The "KPSO" record check, the storage scope and the host keys of local shared objects.
#include "net/shared/SharedObject.h"

#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/MD5.h"
#include "net/security/SecurityContext.h"
#include "net/url/UrlResolution.h"

#include <cstring>

namespace {

// Validates a stored record byte by byte, and turns a security context and a name into the texts
// under which the host files records. CheckRecord walks tag header, magic, version, optional
// header word and name in stored order, testing the remaining length before each read, and reports
// where the data section lies. ResolvePersistentStore builds the scope text; HostKey turns such a
// text into a fixed-length key.
constexpr uint32_t kStoredRecordMinimum = 10;
constexpr int32_t kStoredRecordTag = 2;

// Does no bounds check: the caller must have made sure that width bytes, at most 4, are there.
uint32_t ReadBE(const uint8_t* bytes, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

bool SameNameIgnoringCase(const uint8_t* stored, uint32_t length, const char* name) {
  if (!name || strlen(name) != length) return false;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t a = stored[i];
    uint8_t b = uint8_t(name[i]);
    if (a >= 'A' && a <= 'Z') a = uint8_t(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = uint8_t(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

SharedObject::RecordCheck SharedObject::CheckRecord(const uint8_t* bytes, uint32_t size, uint32_t bufferSize,
                                                    const char* name, RecordView* view) {
  // With at least 10 bytes, the long tag header (2 + 4 bytes) can be read unchecked and size - pos
  // below cannot wrap.
  if (!bytes || size < kStoredRecordMinimum || size > bufferSize) return RecordCheck::kBadSize;
  // Tag header: code in the top ten bits, 0x3F in the low six for the long form.
  const uint32_t header = ReadBE(bytes, 2);
  // Example: bytes 00 BF give 0xBF; 0xBF >> 6 is 2, and the low six bits are 0x3F, so a four-byte
  // length follows.
  if (int32_t(header >> 6) != kStoredRecordTag) return RecordCheck::kBadTag;
  uint32_t pos = 2;
  uint32_t bodyLength = header & 0x3F;
  if (bodyLength == 0x3F) {
    bodyLength = ReadBE(bytes + pos, 4);
    pos += 4;
  }
  // Compared by subtraction, since pos + bodyLength could overflow with a huge stored length.
  if (bodyLength > size - pos) return RecordCheck::kBadLength;
  const uint32_t end = pos + bodyLength;
  if (end - pos < 6) return RecordCheck::kBadLength;
  if (memcmp(bytes + pos, "KPSO", 4) != 0) return RecordCheck::kBadMagic;
  pos += 4;
  const uint32_t version = ReadBE(bytes + pos, 2);
  pos += 2;
  if (version < 2 || version > 4) return RecordCheck::kBadVersion;
  uint32_t headerWord = 0;
  // Only version 4 carries the extra word; versions 2 and 3 report it as 0.
  if (version == 4) {
    if (end - pos < 4) return RecordCheck::kBadLength;
    headerWord = ReadBE(bytes + pos, 4);
    pos += 4;
  }
  if (end - pos < 2) return RecordCheck::kBadLength;
  const uint32_t nameLength = ReadBE(bytes + pos, 2);
  pos += 2;
  if (nameLength > end - pos) return RecordCheck::kBadLength;
  if (!SameNameIgnoringCase(bytes + pos, nameLength, name)) return RecordCheck::kBadName;
  pos += nameLength;
  // dataEnd comes from the tag length, not from size, so bytes after the first tag are left out.
  if (view) {
    view->version = version;
    view->headerWord = headerWord;
    view->dataStart = pos;
    view->dataEnd = end;
  }
  return RecordCheck::kOk;
}

const char* SharedObject::RecordCheckText(RecordCheck check) {
  switch (check) {
    case RecordCheck::kOk:
      return "accepted";
    case RecordCheck::kBadSize:
      return "size outside 10 bytes .. the read buffer";
    case RecordCheck::kBadTag:
      return "first tag is not code 2";
    case RecordCheck::kBadLength:
      return "tag length passes the bytes read";
    case RecordCheck::kBadMagic:
      return "magic is not KPSO";
    case RecordCheck::kBadVersion:
      return "version outside 2..4";
    case RecordCheck::kBadName:
      return "stored name differs";
  }
  return "unknown";
}

void SharedObject::ResolvePersistentStore(SecurityContext* context, GlintString& out) {
  GlintString scope(out.GetAllocator(), 64, 64);
  if (!context) {
    scope = "localhost";
  } else if (context->url.protocolType == UrlResolution::kProtocolFile) {
    scope = context->GetRealm() == kSecurityRealmLocalWithNetwork ? "#localWithNet" : "localhost";
  } else {
    UrlResolution::ComputeSettingsScope(scope, context, false);
    const char* text = scope.CStr();
    // The "#" keeps content from a local host apart from local files, which use plain "localhost".
    if (text && strcmp(text, "localhost") == 0) scope = "#localhost";
  }
  const char* text = scope.CStr() ? scope.CStr() : "";
  out = "/";
  // Drops a leading slash of the scope, as out already starts with one.
  out.AppendString(text[0] == '/' ? text + 1 : text);
}

void SharedObject::HostKey(const char* text, char out[kKeyLength + 1]) {
  static const char kDigits[] = "0123456789ABCDEF";
  MD5_CTX md5;
  MD5Init(&md5);
  if (text) MD5Update(&md5, reinterpret_cast<const uint8_t*>(text), strlen(text));
  uint8_t digest[kMD5DigestSize];
  MD5Final(digest, &md5);
  // Two digits per byte, high half first: 0xA7 becomes "A7".
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[kKeyLength] = '\0';
}
