// Host-filled results: texts in the kind the engine expects, conversions between kinds,
// and arrays of 16-bit values.
#include "script/ReturnString.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"
#include "script/CharacterEncoding.h"

#include <cstring>

// Takes texts and arrays of 16-bit values from the host and hands them to the engine in the
// encoding it asks for. A holder gives out its record, and the record's static callbacks find the
// holder again through the engine field and copy the host's data into its typed buffer. Getters
// convert the stored text on demand and keep one conversion in a cache that the holder frees,
// while the retain functions pass ownership to the caller. Conversions that need the host use a
// temporary holder of their own.
size_t TypedElementSize(uint16_t kind) {
  switch (kind) {
    case kTypedUShortArray:
      return 2;
    case kTypedWords:
      return 4;
    case kTypedCString:
      return 1;
    case kTypedBytes:
      return 1;
    case kTypedUTF16:
      return 2;
    default:
      // Allocate takes a size of 0 as a kind it must refuse.
      return 0;
  }
}

bool TypedPtrWrapper::Allocate(uint16_t newKind, uint32_t newCount) {
  // The old block goes first, so a refused request leaves the wrapper empty and not with its
  // former content.
  Release();
  size_t element = TypedElementSize(newKind);
  // Dividing SIZE_MAX keeps the product below from wrapping where size_t has 32 bits.
  if (!allocator || element == 0 || newCount == 0 || newCount > SIZE_MAX / element) return false;
  size_t bytes = size_t(newCount) * element;
  data = AllocatorAlloc(allocator, bytes);
  if (!data) return false;
  // The zero fill also terminates texts: Store asks for one element more than it copies.
  std::memset(data, 0, bytes);
  count = newCount;
  kind = newKind;
  return true;
}

void TypedPtrWrapper::Release() {
  AllocatorFree(data);
  data = nullptr;
  count = 0;
  kind = kTypedEmpty;
}

void* TypedPtrWrapper::Retain() {
  void* taken = data;
  // Clearing data keeps a later Release from freeing the caller's block. The allocator stays set,
  // so the wrapper can be filled again.
  data = nullptr;
  count = 0;
  kind = kTypedEmpty;
  return taken;
}

namespace {

uint16_t ExpectedKind(int kind) {
  // The setters pass only the two accepted kinds to Store, so an expected kind of 0 matches
  // neither and refuses every text.
  return kind == ZI_CStringEncodingForm || kind == ZI_UTF16EncodingForm ? uint16_t(kind) : 0;
}

// A host conversion counts only when the host answered 1 and stored the text.
void* HostToUTF16(const PlayerTextServices& services, Allocator* allocator, const char* text) {
  ReturnString result(allocator, ZI_UTF16EncodingForm);
  if (PX_SI_ConvertCStringToUTF16String(&services, text, result.Wrapper()) != 1) return nullptr;
  // The kind asked for is the kind stored, so the block is handed over without another conversion
  // and outlives the temporary holder.
  return result.RetainString(ZI_UTF16EncodingForm);
}

void* HostToCString(const PlayerTextServices& services, Allocator* allocator, const uint16_t* units) {
  ReturnString result(allocator, ZI_CStringEncodingForm);
  if (PX_SI_ConvertUTF16StringToCString(&services, units, result.Wrapper()) != 1) return nullptr;
  return result.RetainString(ZI_CStringEncodingForm);
}

}  // namespace

void* ConvertTextKind(const PlayerTextServices& services, Allocator* allocator, const void* text, int from, int to) {
  if (!text || !allocator) return nullptr;
  bool known = (from >= 1 && from <= 3) && (to >= 1 && to <= 3);
  if (!known) return nullptr;
  if (from == to) {
    if (from == ZI_UTF16EncodingForm) {
      const auto* units = static_cast<const uint16_t*>(text);
      // The terminator is copied too: three units take (3 + 1) * 2 = 8 bytes.
      size_t bytes = (size_t(wstrlen(units)) + 1) * 2;
      void* copy = AllocatorAlloc(allocator, bytes);
      if (copy) std::memcpy(copy, units, bytes);
      return copy;
    }
    return CreateStr(allocator, static_cast<const char*>(text));
  }
  // Everything goes through UTF-16: the host knows the code page, the engine UTF-8.
  void* units = nullptr;
  // Tells whether units is a temporary to free at the end; it is not when it is the caller's text
  // or has become the result.
  bool ownUnits = true;
  if (from == ZI_CStringEncodingForm) units = HostToUTF16(services, allocator, static_cast<const char*>(text));
  if (from == ZI_UTF8EncodingForm) units = CopyUTF8to16(allocator, static_cast<const char*>(text), false);
  if (from == ZI_UTF16EncodingForm) {
    // The text is only read. from and to differ here, so this borrowed pointer cannot be returned
    // as the result.
    units = const_cast<void*>(text);
    ownUnits = false;
  }
  if (!units) return nullptr;
  void* result = nullptr;
  if (to == ZI_UTF16EncodingForm) {
    result = units;
    ownUnits = false;
  } else if (to == ZI_UTF8EncodingForm) {
    result = CopyUTF16to8(allocator, static_cast<const uint16_t*>(units), false);
  } else {
    result = HostToCString(services, allocator, static_cast<const uint16_t*>(units));
  }
  if (ownUnits) AllocatorFree(units);
  return result;
}

ReturnString::ReturnString(Allocator* allocator, int kind) : ReturnString(PlayerTextServices(), allocator, kind) {}

ReturnString::ReturnString(const PlayerTextServices& services, Allocator* allocator, int kind)
    : TypedBuffer(services, allocator), expectedKind_(ExpectedKind(kind)) {
  record_.SetCString = &ZI_SetCString;
  record_.SetUTF16String = &ZI_SetUTF16String;
  // The record points back at this holder, so the holder must live as long as the host may call
  // the setters.
  record_.engine = this;
}

ReturnString::~ReturnString() { DropCache(); }

ZI_ReturnString* ReturnString::Wrapper() {
  recordMade_ = true;
  return &record_;
}

void ReturnString::DropCache() {
  AllocatorFree(cached_);
  cached_ = nullptr;
  cachedKind_ = 0;
}

bool ReturnString::IsWrapperNull(const ZI_ReturnString* record) {
  if (!record || !record->engine) return true;
  // A record that was handed out but never filled successfully also counts as null.
  return static_cast<const ReturnString*>(record->engine)->ResultKind() == 0;
}

int ReturnString::ResultKind() const {
  if (buffer_.kind == kTypedCString) return ZI_CStringEncodingForm;
  if (buffer_.kind == kTypedUTF16) return ZI_UTF16EncodingForm;
  return 0;
}

const char* ReturnString::CString() const {
  return ResultKind() == ZI_CStringEncodingForm ? static_cast<const char*>(buffer_.data) : nullptr;
}

const uint16_t* ReturnString::UTF16String() const {
  return ResultKind() == ZI_UTF16EncodingForm ? static_cast<const uint16_t*>(buffer_.data) : nullptr;
}

const void* ReturnString::GetString(int kind) {
  int stored = ResultKind();
  if (stored == 0 || kind < 1 || kind > 3) return nullptr;
  if (kind == stored) return buffer_.data;
  if (cached_ && cachedKind_ == kind) return cached_;
  // Only one conversion is kept, so asking for another kind frees the one returned before; callers
  // must not hold on to the old pointer.
  DropCache();
  cached_ = ConvertTextKind(services_, buffer_.allocator, buffer_.data, stored, kind);
  if (cached_) cachedKind_ = uint16_t(kind);
  return cached_;
}

const char* ReturnString::GetTemporaryUTF8OrCString() {
  int kind = services_.swfVersion < 6 ? ZI_CStringEncodingForm : ZI_UTF8EncodingForm;
  return static_cast<const char*>(GetString(kind));
}

void* ReturnString::RetainString(int kind) {
  int stored = ResultKind();
  if (stored == 0) return nullptr;
  // Handing over the stored text empties the buffer, so later getters give null. Handing over a
  // conversion below leaves the stored text in place, and it can be converted again.
  if (kind == stored) return buffer_.Retain();
  if (!GetString(kind)) return nullptr;
  void* taken = cached_;
  cached_ = nullptr;
  cachedKind_ = 0;
  return taken;
}

char* ReturnString::RetainUTF8OrCString() {
  int kind = services_.swfVersion < 6 ? ZI_CStringEncodingForm : ZI_UTF8EncodingForm;
  return static_cast<char*>(RetainString(kind));
}

int ReturnString::Store(int kind, const void* text, size_t units) {
  // A wrong kind is refused before anything changes, so a text stored earlier survives it.
  if (!text || kind != expectedKind_) return 0;
  DropCache();
  appended_ = 0;
  uint16_t typed = kind == ZI_CStringEncodingForm ? kTypedCString : kTypedUTF16;
  // The bound keeps units + 1 within 32 bits. If memory is refused, the earlier text is already
  // gone and nothing is stored.
  if (units >= UINT32_MAX || !buffer_.Allocate(typed, uint32_t(units + 1))) return 0;
  std::memcpy(buffer_.data, text, units * TypedElementSize(typed));
  appended_ = uint32_t(units);
  return 1;
}

int ReturnString::ZI_SetCString(ZI_ReturnString* record, const char* text) {
  if (!record || !record->engine || !text) return 0;
  return static_cast<ReturnString*>(record->engine)->Store(ZI_CStringEncodingForm, text, std::strlen(text));
}

int ReturnString::ZI_SetUTF16String(ZI_ReturnString* record, const uint16_t* text) {
  if (!record || !record->engine || !text) return 0;
  return static_cast<ReturnString*>(record->engine)->Store(ZI_UTF16EncodingForm, text, size_t(wstrlen(text)));
}

ReturnUShortArray::ReturnUShortArray(Allocator* allocator) : TypedBuffer(PlayerTextServices(), allocator) {
  record_.InitUShortArray = &ZI_InitUShortArray;
  record_.AppendUShortArray = &ZI_AppendUShortArray;
  record_.engine = this;
}

ZI_ReturnUShortArray* ReturnUShortArray::Wrapper() { return &record_; }

int ReturnUShortArray::ZI_InitUShortArray(ZI_ReturnUShortArray* record, uint32_t count) {
  if (!record || !record->engine) return 0;
  auto* self = static_cast<ReturnUShortArray*>(record->engine);
  self->appended_ = 0;
  // A repeated call discards the values appended before, and a count of 0 answers 0.
  return self->buffer_.Allocate(kTypedUShortArray, count) ? 1 : 0;
}

int ReturnUShortArray::ZI_AppendUShortArray(ZI_ReturnUShortArray* record, uint16_t value) {
  if (!record || !record->engine) return 0;
  auto* self = static_cast<ReturnUShortArray*>(record->engine);
  // Nothing is accepted before a successful init or beyond its count: after an init for 3 values,
  // the fourth append answers 0.
  if (self->buffer_.kind != kTypedUShortArray || self->appended_ >= self->buffer_.count) return 0;
  static_cast<uint16_t*>(self->buffer_.data)[self->appended_++] = value;
  return 1;
}
