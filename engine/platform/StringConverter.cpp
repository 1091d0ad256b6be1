// Text adapters at the host boundary.
#include "platform/StringConverter.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/WideString.h"
#include "platform/PlatformPlayer.h"
#include "script/ReturnString.h"

#include <cstring>

namespace {

// Turns text between the engine's and the host's kinds for callers that need the other one. The
// constructors that take a player reduce it to its text services and version, so the work below
// runs the same for services filled by hand. Conversion waits until text is asked for, and the
// converter then owns the result until its destructor frees it. Source text is borrowed, not
// copied, so it must outlive the converter. Failure comes out as null text with kind and length 0.
PlayerTextServices ServicesOf(PlatformPlayer* player) { return player ? player->TextServices() : PlayerTextServices(); }

int VersionOf(PlatformPlayer* player) { return player ? player->Version() : 0; }

uint32_t LengthOf(const void* text, int kind) {
  if (!text) return 0;
  if (kind == ZI_UTF16EncodingForm) return uint32_t(wstrlen(static_cast<const uint16_t*>(text)));
  return uint32_t(std::strlen(static_cast<const char*>(text)));
}

}  // namespace

StringConverter::StringConverter(PlatformPlayer* player, Allocator* allocator, const char* text)
    : StringConverter(ServicesOf(player), allocator, text, VersionOf(player)) {}

StringConverter::StringConverter(PlatformPlayer* player, Allocator* allocator, const char* text, int version)
    : StringConverter(ServicesOf(player), allocator, text, version) {}

StringConverter::StringConverter(PlatformPlayer* player, Allocator* allocator, const ZI_Text& text)
    : StringConverter(ServicesOf(player), allocator, text, VersionOf(player)) {}

StringConverter::StringConverter(PlatformPlayer* player, Allocator* allocator, const ZI_Text& text, int version)
    : StringConverter(ServicesOf(player), allocator, text, version) {}

StringConverter::StringConverter(const PlayerTextServices& services, Allocator* allocator, const char* text,
                                 int version)
    : services_(services), allocator_(allocator), source_(text), version_(version) {
  // Set in the body because EngineKind() reads version_, which is declared after sourceKind_ and
  // so would not yet be set in the initializer list.
  sourceKind_ = uint16_t(EngineKind());
}

StringConverter::StringConverter(const PlayerTextServices& services, Allocator* allocator, const ZI_Text& text,
                                 int version)
    : services_(services), allocator_(allocator), version_(version) {
  // Host text in another encoding leaves source_ null, and GetString then answers null for
  // whatever kind is asked.
  if (text.text && text.encoding == services.HostEncoding()) {
    source_ = text.text;
    sourceKind_ = text.encoding;
  }
}

StringConverter::~StringConverter() { AllocatorFree(cached_); }

const void* StringConverter::GetString(int kind) {
  if (!source_ || kind < 1 || kind > 3) return nullptr;
  // The source's own kind needs no work: the caller gets the borrowed pointer itself.
  if (kind == sourceKind_) return source_;
  if (cached_ && cachedKind_ == kind) return cached_;
  // There is one cache slot. With a kind 3 source, GetString(1) followed by GetString(2) frees the
  // kind 1 text, so the earlier pointer ends there.
  AllocatorFree(cached_);
  // Cleared before converting, so a failure leaves an empty slot and the next call tries again.
  cachedKind_ = 0;
  cached_ = ConvertTextKind(services_, allocator_, source_, sourceKind_, kind);
  if (cached_) cachedKind_ = uint16_t(kind);
  return cached_;
}

const char* StringConverter::GetTemporaryUTF8OrCString() { return static_cast<const char*>(GetString(EngineKind())); }

const char* StringConverter::GetTemporaryCString() {
  return static_cast<const char*>(GetString(ZI_CStringEncodingForm));
}

char* StringConverter::RetainUTF8OrCString() {
  const char* text = GetTemporaryUTF8OrCString();
  return text ? CreateStr(allocator_, text) : nullptr;
}

void StringConverter::GetTemporaryZI_Text(ZI_Text& out) {
  int kind = services_.HostEncoding();
  const void* text = GetString(kind);
  out.text = const_cast<void*>(text);
  out.encoding = text ? uint16_t(kind) : 0;
  out.length = LengthOf(text, kind);
}

ECharToZI_TextConverter::ECharToZI_TextConverter(PlatformPlayer* player, const EChar* characters, uint32_t count,
                                                 int version)
    : ECharToZI_TextConverter(ServicesOf(player), characters, count, version) {}

ECharToZI_TextConverter::ECharToZI_TextConverter(const PlayerTextServices& services, const EChar* characters,
                                                 uint32_t count, int version)
    : services_(services), characters_(characters), count_(count), version_(version) {}

ECharToZI_TextConverter::~ECharToZI_TextConverter() { AllocatorFree(text_); }

bool ECharToZI_TextConverter::Convert() {
  Allocator* allocator = services_.mainAllocator;
  // Null characters with a count of 0 pass and give an empty, terminated text rather than a
  // failure.
  if (!allocator || (!characters_ && count_ != 0)) return false;
  if (count_ > (UINT32_MAX - 1) / 2) return false;
  int host = services_.HostEncoding();
  if (version_ < 6) {
    // Code-page bytes: a double-byte character is written high byte first.
    auto* bytes = static_cast<char*>(AllocatorAlloc(allocator, size_t(count_) * 2 + 1));
    if (!bytes) return false;
    // Runs apart from i because a double-byte character takes two bytes.
    size_t at = 0;
    for (uint32_t i = 0; i < count_; ++i) {
      uint16_t c = uint16_t(characters_[i]);
      // Tested on the whole character before it is split: 0xA0 becomes a space, while 0x82A0 keeps
      // its low byte and is written as 0x82, 0xA0.
      if (c == 0xA0) c = ' ';
      if (c > 0xFF) bytes[at++] = char(c >> 8);
      bytes[at++] = char(c & 0xFF);
    }
    bytes[at] = '\0';
    // Either the buffer itself becomes text_ and the destructor frees it, or it is only a step
    // towards the converted text and is freed here, even when the conversion fails.
    if (host == ZI_CStringEncodingForm) {
      text_ = bytes;
    } else {
      text_ = ConvertTextKind(services_, allocator, bytes, ZI_CStringEncodingForm, ZI_UTF16EncodingForm);
      AllocatorFree(bytes);
    }
  } else {
    auto* units = static_cast<uint16_t*>(AllocatorAlloc(allocator, (size_t(count_) + 1) * 2));
    if (!units) return false;
    for (uint32_t i = 0; i < count_; ++i) units[i] = uint16_t(characters_[i]);
    units[count_] = 0;
    if (host == ZI_UTF16EncodingForm) {
      text_ = units;
    } else {
      text_ = ConvertTextKind(services_, allocator, units, ZI_UTF16EncodingForm, ZI_CStringEncodingForm);
      AllocatorFree(units);
    }
  }
  if (!text_) return false;
  kind_ = uint16_t(host);
  length_ = LengthOf(text_, host);
  return true;
}

void ECharToZI_TextConverter::GetTemporaryZI_Text(ZI_Text& out) {
  // Marked before converting, so a failure is final too. A second Convert() would overwrite text_
  // and lose the block it holds.
  if (!tried_) {
    tried_ = true;
    Convert();
  }
  out.text = text_;
  out.encoding = text_ ? kind_ : 0;
  out.length = text_ ? length_ : 0;
}

void* AllocatorWrapper::Malloc(void* context, size_t size) {
  auto* self = static_cast<AllocatorWrapper*>(context);
  // A null context or allocator reads as out of memory, which C callers already expect from an
  // allocation callback.
  return self && self->allocator ? AllocatorAlloc(self->allocator, size) : nullptr;
}

// The context is ignored because the block alone is enough for AllocatorFree.
void AllocatorWrapper::Free(void*, void* block) { AllocatorFree(block); }
