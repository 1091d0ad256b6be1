// StringRep16 bodies (mode, conversion, caches, comparison) and GlintString16 handles.
#include "foundation/GlintString16.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"
#include "foundation/ELocal.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Joins refuse texts of this many units or more.
constexpr int64_t kMaxJoinedUnits = 0x3FFFFFFF;

// The script runtime's reference counting of interned names, known once a name was kept.
std::atomic<const StringRep16::NameReferences*> nameReferences{nullptr};

void FreeBlock(Allocator* allocator, void* block) {
  if (allocator && block) allocator->Free(block);
}

// The buffer holds count units plus a terminating 0, so 5 units take 12 bytes. With a count of 0
// the units are never read and may be null. The caller owns the result.
uint16_t* CopyUnits(Allocator* allocator, const uint16_t* units, int count) {
  if (!allocator || count < 0) return nullptr;
  auto* copy = static_cast<uint16_t*>(allocator->Alloc((size_t(count) + 1) * 2));
  if (!copy) return nullptr;
  if (count) GlintMemCpy(copy, units, size_t(count) * 2);
  copy[count] = 0;
  return copy;
}

// The -1 makes the scan run to the terminating 0. Null units count as plain ASCII.
bool HasWideUnit(const uint16_t* units) { return !GlintString16::IsTextPlainASCII(units, -1); }

}  // namespace

// ---- bodies ----

uint8_t StringRep16::FlagsFor(int version, int codePage) {
  if (version >= 6) return 0;
  // Bit 0 marks 8-bit mode and the bits above it hold the code page, so code page 3 becomes 7 and
  // CodePage() shifts it back to 3. Only the low seven bits of the code page fit.
  return uint8_t((unsigned(codePage) * 2u + 1u) & 0xFFu);
}

StringRep16* StringRep16::New(Allocator* allocator, uint8_t flags) {
  void* block = AllocatorAlloc(allocator, sizeof(StringRep16));
  if (!block) return nullptr;
  // The body is built inside a block from the allocator, so plain delete must not be used on it.
  // Release runs the destructor and gives the block back.
  auto* body = new (block) StringRep16(allocator);
  body->flags_ = flags;
  return body;
}

StringRep16* StringRep16::NewEmpty(Allocator* allocator) { return New(allocator, 0); }

StringRep16* StringRep16::NewFrom8Bit(Allocator* allocator, const char* text, int length, int version, int codePage) {
  StringRep16* body = New(allocator, FlagsFor(version, codePage));
  if (!body || !text || length <= 0) return body;
  if (body->IsMultiByte()) {
    body->text8_ = CreateStr(allocator, text, length);
    // IsEmpty looks only at the pointers, so a buffer that holds just its terminator must not be
    // kept. Dropping it here keeps "no buffer" as the single form of empty text.
    if (body->text8_ && !body->text8_[0]) {
      FreeBlock(allocator, body->text8_);
      body->text8_ = nullptr;
    }
    return body;
  }
  uint16_t* units = CopyUTF8to16N(allocator, text, length);
  if (units && !units[0]) {
    FreeBlock(allocator, units);
    units = nullptr;
  }
  // The decoded count differs from the byte length wherever a character took several bytes, so the
  // units are measured afresh. "é" arrives as 2 bytes and gives 1 unit.
  body->SetUnits(units, units ? wstrlen(units) : 0);
  return body;
}

StringRep16* StringRep16::NewFromUTF16(Allocator* allocator, const uint16_t* units, int version, int codePage) {
  StringRep16* body = New(allocator, FlagsFor(version, codePage));
  int count = wstrlen(units);
  // Empty text gets no buffer, which keeps IsEmpty true. If the copy fails, SetUnits sees null and
  // sets the count to 0, so the body is empty rather than inconsistent.
  if (body && count) body->SetUnits(CopyUnits(allocator, units, count), count);
  return body;
}

StringRep16* StringRep16::NewCopy(StringRep16* source) {
  if (!source) return nullptr;
  StringRep16* body = New(source->allocator_, source->flags_);
  if (!body) return nullptr;
  if (source->text8_) body->text8_ = CreateStr(source->allocator_, source->text8_);
  if (source->utf16_)
    body->SetUnits(CopyUnits(source->allocator_, source->utf16_, source->unitCount_), source->unitCount_);
  if (source->utf8_) body->utf8_ = CreateStr(source->allocator_, source->utf8_);
  // The copy can end up empty when the allocator refused its text, and then the source's byte
  // length would be wrong for it.
  body->byteLength_ = body->IsEmpty() ? 0 : source->byteLength_;
  // The text is the same, so the interned name still fits. The copy takes a reference of its own,
  // which its own Release gives back.
  if (source->name_) body->SetCachedName(source->name_, nameReferences.load(std::memory_order_relaxed));
  return body;
}

StringRep16* StringRep16::NewSubString(StringRep16* source, int start, int count) {
  if (!source) return nullptr;
  // The source is converted in place, because start and count are measured in units and not in
  // bytes of a code page.
  source->ConvertToUTF16();
  StringRep16* body = New(source->allocator_, source->flags_);
  int length = source->unitCount_;
  if (!body || start < 0 || start >= length || count <= 0) return body;
  // The count is compared with what is left instead of adding start and count, which could
  // overflow. With length 10, start 7 and count 5 the result has 3 units.
  if (count > length - start) count = length - start;
  body->SetUnits(CopyUnits(source->allocator_, source->utf16_ + start, count), count);
  return body;
}

StringRep16* StringRep16::NewConcatenation(StringRep16* a, StringRep16* b) {
  if (!a || !b) return nullptr;
  // Even when one side is empty the result is a fresh copy with a count of 1, so the caller may
  // change or release it without touching a or b. The mode then comes from the side that has text.
  if (b->IsEmpty()) return NewCopy(a);
  if (a->IsEmpty()) return NewCopy(b);
  StringRep16* body = New(a->allocator_, a->flags_);
  if (!body) return nullptr;
  // Two texts still held as bytes are joined as bytes without conversion, and the result carries
  // the mode and code page of a.
  if (a->text8_ && b->text8_) {
    body->text8_ = ConcatStr(a->allocator_, a->text8_, b->text8_);
    return body;
  }
  a->ConvertToUTF16();
  b->ConvertToUTF16();
  int lengthA = a->unitCount_;
  int lengthB = b->unitCount_;
  // The sum is made in 64 bits so that it cannot wrap. A join at or over the limit gives an empty
  // body, not null.
  if (int64_t(lengthA) + lengthB >= kMaxJoinedUnits) return body;
  auto* units = static_cast<uint16_t*>(AllocatorAlloc(a->allocator_, (size_t(lengthA) + size_t(lengthB) + 1) * 2));
  if (!units) return body;
  if (lengthA) std::memcpy(units, a->utf16_, size_t(lengthA) * 2);
  if (lengthB) std::memcpy(units + lengthA, b->utf16_, size_t(lengthB) * 2);
  units[lengthA + lengthB] = 0;
  body->SetUnits(units, lengthA + lengthB);
  return body;
}

bool StringRep16::AppendGrowing(const uint16_t* units, int count) {
  // A shared body is refused because the other holders would see their text change. The units must
  // not point into this body's own buffer, since growing frees that buffer before they are copied.
  if (refCount_ != 1 || IsMultiByte() || text8_ || !utf16_ || !units || count <= 0) return false;
  const int64_t joined = int64_t(unitCount_) + count;
  if (joined >= kMaxJoinedUnits) return false;
  if (joined > unitCapacity_) {
    // For a joined length of 10 the capacity becomes 15, and 16 units are allocated because
    // capacity leaves out the terminator. Near the limit the exact length is used instead.
    int64_t capacity = joined + joined / 2;
    if (capacity >= kMaxJoinedUnits) capacity = joined;
    auto* grown = static_cast<uint16_t*>(AllocatorAlloc(allocator_, size_t(capacity + 1) * 2));
    if (!grown && capacity > joined) {
      capacity = joined;
      grown = static_cast<uint16_t*>(AllocatorAlloc(allocator_, size_t(capacity + 1) * 2));
    }
    if (!grown) return false;
    std::memcpy(grown, utf16_, size_t(unitCount_) * 2);
    FreeBlock(allocator_, utf16_);
    utf16_ = grown;
    unitCapacity_ = int(capacity);
  }
  std::memcpy(utf16_ + unitCount_, units, size_t(count) * 2);
  unitCount_ = int(joined);
  utf16_[unitCount_] = 0;
  // Zero means not measured yet, so GetNumOfBytes works it out again for the longer text.
  byteLength_ = 0;
  DropDerived();
  return true;
}

void StringRep16::Release() {
  if (--refCount_ > 0) return;
  DropName();
  // The allocator is read into a local because the member must not be used once the destructor has
  // run, and the block itself is still to be freed.
  Allocator* allocator = allocator_;
  FreeBlock(allocator, utf16_);
  FreeBlock(allocator, utf8_);
  FreeBlock(allocator, text8_);
  this->~StringRep16();
  FreeBlock(allocator, this);
}

int StringRep16::GetNumOfBytes() {
  // Units count two bytes each, so three units give 6, while 8-bit text counts its bytes. Neither
  // includes the terminator.
  if (byteLength_ == 0) byteLength_ = text8_ ? GlintStrLen(text8_) : unitCount_ * 2;
  return byteLength_;
}

int StringRep16::Length8Bit() {
  if (!text8_) return 0;
  int bytes = GlintStrLen(text8_);
  // In a single-byte code page each byte is one character. Otherwise lead and trail bytes have to
  // be paired up by the code page's rules.
  if (!ELocal::IsMultiByte(CodePage())) return bytes;
  return ELocal::GetNumOfChars(reinterpret_cast<const uint8_t*>(text8_), bytes, CodePage());
}

// The conversion goes one way: the bytes are freed and the units take their place, but flags_
// stays, so the body remains in 8-bit mode with its code page. On failure the bytes are kept and
// false is returned.
bool StringRep16::ConvertToUTF16() {
  if (!text8_) return true;
  uint16_t* units =
      ELocal::MBCSToWide(allocator_, reinterpret_cast<const uint8_t*>(text8_), 0, GlintStrLen(text8_), CodePage());
  if (!units) return false;
  if (!units[0]) {
    FreeBlock(allocator_, units);
    units = nullptr;
  }
  FreeBlock(allocator_, text8_);
  text8_ = nullptr;
  SetUnits(units, units ? wstrlen(units) : 0);
  byteLength_ = 0;
  return true;
}

const uint16_t* StringRep16::String() {
  ConvertToUTF16();
  return utf16_;
}

// The UTF-8 text is made on first use and kept until DropDerived. If making it fails, null is
// returned and the next call tries again.
const char* StringRep16::CachedUTF8() {
  if (!utf8_ && utf16_) utf8_ = CopyUTF16to8(allocator_, utf16_, false);
  return utf8_;
}

char* StringRep16::Get8BitCopyOfStringData() {
  if (IsEmpty()) return nullptr;
  if (text8_) return CreateStr(allocator_, text8_);
  // An 8-bit mode body that was converted to units is turned back into its code page here. That
  // result is not cached, which is why Borrow8BitText has nothing to lend in this state.
  if (IsMultiByte()) return ELocal::WideToMBCS(allocator_, utf16_, 0, unitCount_);
  const char* utf8 = CachedUTF8();
  return utf8 ? CreateStr(allocator_, utf8) : nullptr;
}

bool StringRep16::Borrow8BitText(const char** text) {
  *text = nullptr;
  if (IsEmpty()) return true;
  if (text8_) {
    *text = text8_;
    return true;
  }
  if (IsMultiByte()) return false;
  *text = CachedUTF8();
  return true;
}

double StringRep16::CharCodeAt(int i) {
  if (i < 0) return kNaN;
  ConvertToUTF16();
  if (i < unitCount_) return utf16_[i];
  // Past the end, 8-bit mode answers 0 and Unicode text answers NaN. A negative index gives NaN in
  // both modes.
  return IsMultiByte() ? 0 : kNaN;
}

// Call this after every change to the units, because the UTF-8 text and the name describe the old
// text.
void StringRep16::DropDerived() {
  FreeBlock(allocator_, utf8_);
  utf8_ = nullptr;
  DropName();
}

void StringRep16::SetCachedName(StringUID* name, const NameReferences* references) {
  if (name == name_) return;
  if (name && references) {
    // Every runtime hands over the same procedures.
    nameReferences.store(references, std::memory_order_relaxed);
    // The new name gains its reference before DropName gives up the old one. Without procedures to
    // count references no name is kept at all.
    references->addRef(name);
  }
  DropName();
  name_ = references ? name : nullptr;
}

void StringRep16::DropName() {
  const NameReferences* references = nameReferences.load(std::memory_order_relaxed);
  if (name_ && references) references->release(name_);
  name_ = nullptr;
}

void StringRep16::Fold(bool upper) {
  if (!ConvertToUTF16() || !utf16_) return;
  uint16_t* unit = utf16_;
  // The leading ASCII run uses the cheap byte functions. From the first unit at 0x80 or above, the
  // wide functions handle the rest, so in "abÉc" both É and c go through them.
  for (; *unit && *unit < 0x80; ++unit) {
    char c = char(*unit);
    *unit = uint8_t(upper ? CharToUpper(c) : CharToLower(c));
  }
  for (; *unit; ++unit) *unit = upper ? wCharToUpper(*unit) : wCharToLower(*unit);
  DropDerived();
}

void StringRep16::ToLower() { Fold(false); }
void StringRep16::ToUpper() { Fold(true); }

int StringRep16::Compare(StringRep16* other) {
  if (!other) return -1;
  if (other == this) return 0;
  // Empty bodies are settled first, so the comparisons below have text on both sides. An empty
  // body against text gives 1, and text against an empty body gives -1.
  if (IsEmpty()) return other->IsEmpty() ? 0 : 1;
  if (other->IsEmpty()) return -1;
  if (IsMultiByte() && other->IsMultiByte()) {
    // When just one side still holds bytes it is converted, so that both sides end up in the same
    // form.
    if (text8_ && !other->text8_) ConvertToUTF16();
    if (other->text8_ && !text8_) other->ConvertToUTF16();
  } else if (IsMultiByte() != other->IsMultiByte()) {
    StringRep16* eightBit = IsMultiByte() ? this : other;
    eightBit->ConvertToUTF16();
    // Across modes only plain ASCII text can compare as equal. A unit of 0x80 or above on either
    // side gives 1, which here means "different" and not "greater", whichever side is asked.
    if (HasWideUnit(utf16_) || HasWideUnit(other->utf16_)) return 1;
  }
  if (text8_ && other->text8_) return GlintStrCmp(text8_, other->text8_);
  return wstrcmp(utf16_, other->utf16_);
}

// ---- handles ----

GlintString16::GlintString16(Allocator* allocator) : allocator_(allocator), body_(StringRep16::NewEmpty(allocator)) {}

// The handle adds its own reference and the caller keeps the one it had. The constructors that
// make a new body take over its initial count of 1 instead.
GlintString16::GlintString16(StringRep16* body) : allocator_(body ? body->GetAllocator() : nullptr), body_(body) {
  if (body_) body_->AddRef();
}

GlintString16::GlintString16(Allocator* allocator, const GlintString& text, int version, int codePage)
    : allocator_(allocator),
      body_(StringRep16::NewFrom8Bit(allocator, text.Buffer(), text.Length(), version, codePage)) {}

GlintString16::GlintString16(Allocator* allocator, const char* text, int version, int codePage)
    : allocator_(allocator), body_(StringRep16::NewFrom8Bit(allocator, text, GlintStrLen(text), version, codePage)) {}

GlintString16::GlintString16(Allocator* allocator, const uint16_t* units, int version, int codePage)
    : allocator_(allocator), body_(StringRep16::NewFromUTF16(allocator, units, version, codePage)) {}

GlintString16::GlintString16(StringRep16* body, int start, int count)
    : allocator_(body ? body->GetAllocator() : nullptr), body_(StringRep16::NewSubString(body, start, count)) {}

GlintString16::GlintString16(StringRep16* a, StringRep16* b)
    : allocator_(a   ? a->GetAllocator()
                 : b ? b->GetAllocator()
                     : nullptr),
      body_(nullptr) {
  if (a && b) {
    body_ = StringRep16::NewConcatenation(a, b);
  } else if (a || b) {
    body_ = StringRep16::NewCopy(a ? a : b);
  } else {
    body_ = StringRep16::NewEmpty(allocator_);
  }
}

// Copy construction duplicates the text, while assignment shares the body.
GlintString16::GlintString16(const GlintString16& other)
    : allocator_(other.allocator_), body_(StringRep16::NewCopy(other.body_)) {}

GlintString16& GlintString16::operator=(const GlintString16& other) {
  // The reference is added before the old one is released, so assigning a handle to itself cannot
  // free the body.
  if (other.body_) other.body_->AddRef();
  if (body_) body_->Release();
  body_ = other.body_;
  allocator_ = other.allocator_;
  return *this;
}

GlintString16::~GlintString16() {
  if (body_) body_->Release();
}

// Takes over the caller's reference to the body without adding one.
void GlintString16::Replace(StringRep16* body) {
  if (body_) body_->Release();
  body_ = body;
}

bool GlintString16::PrepareForWrite() {
  if (!body_) return false;
  // A count below 2 means this handle is the sole holder and may write in place. Otherwise it
  // moves to a copy first, and the other handles keep the old text.
  if (body_->RefCount() < 2) return true;
  StringRep16* copy = StringRep16::NewCopy(body_);
  if (!copy) return false;
  Replace(copy);
  return true;
}

int GlintString16::Compare(const GlintString16& other) const {
  // A missing body gives 0 here, so operator== checks for it separately and answers false.
  if (!body_ || !other.body_) return 0;
  return body_->Compare(other.body_);
}

bool GlintString16::operator==(const GlintString16& other) const {
  if (!body_ || !other.body_) return false;
  return Compare(other) == 0;
}

void GlintString16::ToLower() {
  if (IsEmptyString() || !PrepareForWrite()) return;
  body_->ToLower();
}

void GlintString16::ToUpper() {
  if (IsEmptyString() || !PrepareForWrite()) return;
  body_->ToUpper();
}

GlintString16& GlintString16::operator+=(const GlintString16& other) {
  if (!body_ || other.IsEmptyString()) return *this;
  StringRep16* joined = StringRep16::NewConcatenation(body_, other.body_);
  // When no body could be made for the join, the old text stays as it was.
  if (joined) Replace(joined);
  return *this;
}

GlintString16 GlintString16::SubString(int start, int end) const {
  if (IsEmptyString()) return GlintString16(allocator_);
  body_->ConvertToUTF16();
  int length = body_->Length();
  if (start < 0) start = 0;
  // The end is exclusive and -1 stands for the end of the text. For "hello", 1 and 3 give "el",
  // and 1 and -1 give "ello".
  if (end == -1 || end > length) end = length;
  if (start >= length || start == end || end - start <= 0) return GlintString16(allocator_);
  return GlintString16(body_, start, end - start);
}

bool GlintString16::SubStringEquals(int start, int end, const GlintString16& other) const {
  const uint16_t* units = Get16BitStringData();
  const uint16_t* otherUnits = other.Get16BitStringData();
  int length = wstrlen(units);
  if (start < 0) start = 0;
  if (end == -1 || end > length) end = length;
  int count = end - start;
  if (start >= length || count <= 0) return other.IsEmptyString();
  // The lengths must match before the memory comparison, which would otherwise read past the
  // shorter text or accept a mere prefix.
  if (wstrlen(otherUnits) != count) return false;
  // Code-page text compares by the body rules, under which mixed modes differ beyond ASCII.
  if (IsMultiByte() || other.IsMultiByte()) return GlintString16(body_, start, count).Compare(other) == 0;
  return GlintMemCmp(units + start, otherUnits, size_t(count) * 2) == 0;
}

// A new empty body is put in place instead of emptying the current one, which other handles may
// share. The new body is not in 8-bit mode, whatever the old one was.
void GlintString16::Clear() { Replace(StringRep16::NewEmpty(allocator_)); }

bool GlintString16::IsTextPlainASCII(const uint16_t* units, int count) {
  if (!units) return true;
  // A negative count scans up to the terminating 0. Otherwise exactly count units are checked,
  // zeros included.
  for (int i = 0; count < 0 ? units[i] != 0 : i < count; ++i) {
    if (units[i] >= 0x80) return false;
  }
  return true;
}
