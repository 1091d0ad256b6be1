// GlintString: growth rules, ownership transfer, edits and URL escaping.
#include "foundation/GlintString.h"

#include "foundation/Allocator.h"

#include <climits>
#include <new>

namespace {

// Room kept below INT_MAX so that length + terminator + growth step never overflows.
constexpr int64_t kMaxCapacity = INT_MAX - 512;

// Capacities are rounded to 2^increment bytes, and values outside 0 to 9 fall back to 5. An
// increment of 5 gives the mask 31, and the largest possible step is 512.
int MaskForIncrement(int increment) {
  if (increment < 0 || increment >= 10) increment = 5;
  return (1 << increment) - 1;
}

// Offset of text inside a buffer, or -1 when the text lies elsewhere; appends of a
// string's own text must survive the buffer moving.
int64_t OffsetInside(const char* buffer, int capacity, const char* text) {
  if (!buffer || !text) return -1;
  if (text < buffer || text >= buffer + capacity) return -1;
  return text - buffer;
}

// A growing string takes at least a quarter of its capacity again, so that a text built by
// many small appends is copied a bounded number of times over (linear, not quadratic, in its
// length); small strings grow by the fixed step, which is larger for them.
int64_t GrowthStep(int capacity, int64_t fixedStep) {
  // With a capacity of 4096 and a fixed step of 256 the step is 1024; with a capacity of 64 and a
  // fixed step of 32 it stays 32.
  const int64_t quarter = int64_t(capacity) / 4;
  return quarter > fixedStep ? quarter : fixedStep;
}

// needed + step, or less (down to needed + fixedStep) when that would pass the largest
// capacity; -1 when even that does.
int64_t GrownCapacity(int64_t needed, int capacity, int64_t fixedStep) {
  if (needed + fixedStep > kMaxCapacity) return -1;
  const int64_t grown = needed + GrowthStep(capacity, fixedStep);
  return grown > kMaxCapacity ? kMaxCapacity : grown;
}

// Rounds the header up to the alignment of GlintString so that the first element behind it is
// aligned.
size_t ArrayHeaderSize() {
  size_t align = alignof(GlintString);
  return (sizeof(GlintStringArrayHeader) + align - 1) / align * align;
}

}  // namespace

// A string built this way has no allocator, and setting or appending text does nothing until Init
// supplies one.
GlintString::GlintString(int increment) : growthMask_(MaskForIncrement(increment)) {}

GlintString::GlintString(Allocator* allocator, int capacity, int increment)
    : growthMask_(MaskForIncrement(increment)), allocator_(allocator) {
  if (capacity <= 0 || !allocator_) return;
  buffer_ = static_cast<char*>(allocator_->Alloc(size_t(capacity)));
  // When the allocation fails, the string stays without a buffer and with capacity 0, and later
  // appends can try again.
  if (!buffer_) return;
  buffer_[0] = 0;
  capacity_ = capacity;
}

GlintString::GlintString(const char* text, Allocator* allocator, int increment)
    : growthMask_(MaskForIncrement(increment)), allocator_(allocator) {
  Set(text);
}

// The copy shares the allocator but owns its own buffer. Set goes by the terminator, so bytes
// after an embedded zero are not carried over.
GlintString::GlintString(const GlintString& other) : growthMask_(other.growthMask_), allocator_(other.allocator_) {
  Set(other.buffer_);
}

GlintString::~GlintString() { StrFree(allocator_, buffer_); }

void GlintString::Init(Allocator* allocator, int increment) {
  // The old buffer must go back to the old allocator, so it is freed before the allocator is
  // replaced.
  FreeBuf();
  allocator_ = allocator;
  SetIncrement(increment);
}

void GlintString::SetIncrement(int increment) { growthMask_ = MaskForIncrement(increment); }

void GlintString::StrFree(Allocator* allocator, char* buffer) {
  if (allocator && buffer) allocator->Free(buffer);
}

void GlintString::FreeBuf() {
  StrFree(allocator_, buffer_);
  buffer_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

// Takes ownership of buffer, which must come from this string's allocator and hold length + 1
// bytes. If the call is refused for want of an allocator, the caller still owns it.
void GlintString::SetBuf(char* buffer, int length) {
  if (!allocator_ || !buffer) return;
  StrFree(allocator_, buffer_);
  buffer_ = buffer;
  length_ = length;
  capacity_ = length + 1;
}

// Ownership passes to the caller, who must return the buffer to the same allocator. The string
// keeps its allocator and can be filled again.
char* GlintString::ReleaseBuf(int* outLength) {
  char* buffer = buffer_;
  if (outLength) *outLength = length_;
  buffer_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return buffer;
}

// The buffer moves without copying and will later be freed through this string's allocator, so
// both strings must share one.
void GlintString::Acquire(GlintString& other) {
  // A string that cannot own a buffer leaves the other intact instead of losing its text.
  if (&other == this || !allocator_ || !other.buffer_) return;
  int length = 0;
  char* buffer = other.ReleaseBuf(&length);
  SetBuf(buffer, length);
}

// Unlike Acquire, this keeps the spare capacity and also takes over the state of having no buffer.
// The allocator does not move, so both strings must use the same one.
void GlintString::Steal(GlintString& other) {
  if (&other == this) return;
  StrFree(allocator_, buffer_);
  buffer_ = other.buffer_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.buffer_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
}

void GlintString::Set(const char* text) {
  // Null leaves the current text alone; Copy relies on FreeBuf to clear it instead.
  if (!text) return;
  SetN(text, GlintStrLen(text));
}

void GlintString::SetN(const char* text, int n) {
  if (!allocator_ || !text || text == buffer_) return;
  int length = 0;
  while (length < n && text[length]) ++length;
  // The new copy is made before the old buffer is freed, because text may point into that buffer.
  auto* copy = static_cast<char*>(allocator_->Alloc(size_t(length) + 1));
  if (copy) {
    GlintMemCpy(copy, text, size_t(length));
    copy[length] = 0;
  }
  // The old text is dropped even when the allocation failed, so a failure leaves the string empty.
  FreeBuf();
  if (!copy) return;
  buffer_ = copy;
  length_ = length;
  capacity_ = length + 1;
}

void GlintString::Copy(const GlintString& other) {
  if (&other == this) return;
  // Set would ignore the null buffer and keep the old text, so the empty case is handled here.
  if (!other.buffer_) {
    FreeBuf();
    return;
  }
  Set(other.buffer_);
}

GlintString& GlintString::operator=(const GlintString& other) {
  Copy(other);
  return *this;
}

GlintString& GlintString::operator=(const char* text) {
  Set(text);
  return *this;
}

// Needs an allocator and a capacity of at least length_ + 1. On failure the old buffer and text
// remain untouched.
bool GlintString::Grow(int capacity) {
  auto* grown = static_cast<char*>(allocator_->Alloc(size_t(capacity)));
  if (!grown) return false;
  if (buffer_) {
    // The extra byte carries the terminator along.
    GlintMemCpy(grown, buffer_, size_t(length_) + 1);
    allocator_->Free(buffer_);
  } else {
    length_ = 0;
    grown[0] = 0;
  }
  buffer_ = grown;
  capacity_ = capacity;
  return true;
}

// Ensures room for needed bytes, terminator included, and returns false with the text unchanged if
// that cannot be done.
bool GlintString::Reallocate(int needed) {
  if (!allocator_) return false;
  if (buffer_ && capacity_ >= needed) return true;
  const int64_t step = int64_t(growthMask_) + 1;
  const int64_t exact = int64_t(needed < 1 ? 1 : needed);
  // Rounds up to a whole step: with the mask 31, a need of 40 becomes 64.
  int64_t capacity = (exact + growthMask_) / step * step;
  if (capacity > kMaxCapacity) return false;
  // A string that grows again takes room for more growth as well.
  if (buffer_) {
    // A buffer of 1024 that needs 1030 would round to 1056, but the extra quarter raises it to
    // 1280.
    const int64_t wanted = int64_t(capacity_) + GrowthStep(capacity_, 0);
    const int64_t grown = (wanted + growthMask_) / step * step;
    // If the generous size passes the limit, the plain rounded one is used instead of failing.
    if (grown > capacity && grown <= kMaxCapacity) capacity = grown;
  }
  return Grow(int(capacity));
}

void GlintString::AppendChar(char c) {
  if (!allocator_) return;
  // There must be room for the character and its terminator.
  if (!buffer_ || length_ >= capacity_ - 1) {
    // Growth starts from the capacity itself: 0 becomes 32, 32 becomes 64, and 1024 becomes 1280.
    const int64_t capacity = GrownCapacity(capacity_, capacity_, 32);
    if (capacity < 0 || !Grow(int(capacity))) return;
  }
  buffer_[length_++] = c;
  buffer_[length_] = 0;
}

void GlintString::AppendString(const char* text) {
  if (!text || !allocator_) return;
  // The offset is taken now because Grow frees the old buffer, after which text could no longer be
  // compared or read.
  int64_t offset = OffsetInside(buffer_, capacity_, text);
  int64_t textLength = GlintStrLen(text);
  int64_t needed = int64_t(length_) + 1 + textLength;
  if (!buffer_ || needed >= capacity_) {
    const int64_t capacity = GrownCapacity(needed, capacity_, capacity_ < 1024 ? 32 : 256);
    if (capacity < 0 || !Grow(int(capacity))) return;
    if (offset >= 0) text = buffer_ + offset;
  }
  // Appending a string to itself makes source and target overlap at the terminator, which a plain
  // copy does not allow.
  GlintMemMove(buffer_ + length_, text, size_t(textLength) + 1);
  length_ += int(textLength);
}

void GlintString::AppendString(const char* text, int n) {
  if (!text || n <= 0 || !allocator_) return;
  int64_t offset = OffsetInside(buffer_, capacity_, text);
  // The sum is checked in 64 bits before the int addition is made. Room is reserved for all n
  // characters, even if text turns out shorter.
  if (int64_t(length_) + n + 1 > kMaxCapacity || !Reallocate(length_ + n + 1)) return;
  if (offset >= 0) text = buffer_ + offset;
  int count = 0;
  while (count < n && text[count]) ++count;
  GlintMemMove(buffer_ + length_, text, size_t(count));
  length_ += count;
  buffer_[length_] = 0;
}

// Copies all n bytes, zeros included. Operations that go by the terminator, such as Copy and
// Replace, then see only the part before the first zero.
void GlintString::AppendBytes(const void* bytes, int n) {
  if (!bytes || n <= 0 || !allocator_) return;
  auto* text = static_cast<const char*>(bytes);
  int64_t offset = OffsetInside(buffer_, capacity_, text);
  if (int64_t(length_) + n + 1 > kMaxCapacity || !Reallocate(length_ + n + 1)) return;
  if (offset >= 0) text = buffer_ + offset;
  GlintMemMove(buffer_ + length_, text, size_t(n));
  length_ += n;
  buffer_[length_] = 0;
}

void GlintString::AppendInt(int value, int radix) {
  char digits[kIntegerStringSize];
  // A radix outside 2 to 36 appends nothing.
  if (radix < 2 || radix > 36) return;
  AppendString(ConvertIntegerToString(value, radix, digits, kIntegerStringSize));
}

void GlintString::AppendU32(uint32_t value, int radix) {
  char digits[kIntegerStringSize];
  AppendString(ConvertU32ToString(value, radix, digits, kIntegerStringSize));
}

void GlintString::AppendHexByte(uint8_t byte) {
  // The high half comes first, so 0x3F appends 3 and then F.
  AppendChar(HexChar(byte >> 4));
  AppendChar(HexChar(byte));
}

void GlintString::AppendThreeChars(const char* text) { AppendString(text, 3); }

GlintString& GlintString::operator+=(const char* text) {
  AppendString(text);
  return *this;
}

GlintString& GlintString::operator+=(const GlintString& other) {
  // Adding a string to itself works, since AppendString finds its source again after growth.
  AppendString(other.buffer_);
  return *this;
}

char GlintString::operator[](int i) const {
  // Reading outside the text yields 0 rather than touching the buffer.
  if (!buffer_ || i < 0 || i >= length_) return 0;
  return buffer_[i];
}

void GlintString::Truncate(int n) {
  // Only shortens; the capacity is kept for later appends.
  if (!buffer_ || n < 0 || n >= length_) return;
  length_ = n;
  buffer_[n] = 0;
}

// The last index is inclusive and -1 means up to the end, so 1 to 3 of "hello" gives "ell". A
// range that does not fit yields an empty string instead of being clipped.
GlintString GlintString::SubString(int first, int last) const {
  GlintString part(allocator_, 0, kDefaultIncrement);
  if (last == -1) last = length_ - 1;
  if (!buffer_ || first < 0 || first >= length_ || last >= length_ || last < first) return part;
  part.SetN(buffer_ + first, last - first + 1);
  return part;
}

void GlintString::ToUpper() {
  for (int i = 0; i < length_; ++i) buffer_[i] = CharToUpper(buffer_[i]);
}

void GlintString::ToLower() {
  for (int i = 0; i < length_; ++i) buffer_[i] = CharToLower(buffer_[i]);
}

bool GlintString::operator==(const GlintString& other) const {
  if (&other == this) return true;
  if (buffer_ && other.buffer_) {
    // The stored lengths are compared first, so bytes after an embedded zero take part too.
    return length_ == other.length_ && GlintMemCmp(buffer_, other.buffer_, size_t(length_)) == 0;
  }
  // A string without a buffer equals another without one, but not one that holds an empty text.
  return !buffer_ && !other.buffer_;
}

bool GlintString::operator==(const char* text) const {
  if (buffer_ && text) return GlintStrCmp(buffer_, text) == 0;
  return !buffer_ && !text;
}

void GlintString::Replace(const char* find, const char* replacement) {
  if (!buffer_ || !find || !*find || !allocator_) return;
  int64_t findLength = GlintStrLen(find);
  int64_t replacementLength = GlintStrLen(replacement);
  int64_t count = 0;
  // A first pass counts the matches so that the result can be allocated once. Each search resumes
  // behind the last match, so overlapping ones are not counted.
  for (const char* p = GlintStrStr(buffer_, find); p; p = GlintStrStr(p + findLength, find)) ++count;
  if (count == 0) return;
  // Replacing "-" by "--" in "a-b-c" gives 5 + 2 * (2 - 1) = 7.
  int64_t length = length_ + count * (replacementLength - findLength);
  if (length + 1 > kMaxCapacity) return;
  auto* result = static_cast<char*>(allocator_->Alloc(size_t(length) + 1));
  // Giving up here leaves the text as it was, because the old buffer has not been touched yet.
  if (!result) return;
  char* out = result;
  const char* from = buffer_;
  for (const char* p = GlintStrStr(from, find); p; p = GlintStrStr(from, find)) {
    // Each round copies the text before the match, then the replacement, and moves past the match.
    // It must find the same matches as the counting pass, or the result would not fit its buffer.
    GlintMemCpy(out, from, size_t(p - from));
    out += p - from;
    GlintMemCpy(out, replacement, size_t(replacementLength));
    out += replacementLength;
    from = p + findLength;
  }
  GlintStrCpy(out, from);
  // Frees the old buffer, so this has to wait until the tail has been copied from it.
  SetBuf(result, int(length));
}

// The mask lets callers pass a whole byte to get its low digit.
char GlintString::HexChar(int n) { return "0123456789ABCDEF"[n & 15]; }

uint8_t GlintString::CharFromHexString(const char* text) {
  if (!text) return 0;
  int high = ParseHexChar(static_cast<uint8_t>(text[0]));
  // Returning here keeps text[1] from being read after a bad first digit. An invalid pair gives 0,
  // the same value as "00".
  if (high < 0) return 0;
  int low = ParseHexChar(static_cast<uint8_t>(text[1]));
  if (low < 0) return 0;
  return uint8_t(high * 16 + low);
}

// The caller owns the result of 2 * n characters plus terminator and must free it through the same
// allocator.
char* GlintString::HexStringFromBytes(Allocator* allocator, const uint8_t* bytes, int n) {
  if (!allocator || !bytes || n <= 0 || n > kMaxCapacity / 2) return nullptr;
  auto* text = static_cast<char*>(allocator->Alloc(size_t(n) * 2 + 1));
  if (!text) return nullptr;
  for (int i = 0; i < n; ++i) {
    text[2 * i] = HexChar(bytes[i] >> 4);
    text[2 * i + 1] = HexChar(bytes[i]);
  }
  text[2 * n] = 0;
  return text;
}

GlintString* GlintString::NewArray(Allocator* allocator, int n) {
  if (!allocator || n <= 0) return nullptr;
  // Checked by division, since the multiplication in the next step could overflow.
  if (size_t(n) > (SIZE_MAX - ArrayHeaderSize()) / sizeof(GlintString)) return nullptr;
  void* block = allocator->Alloc(ArrayHeaderSize() + size_t(n) * sizeof(GlintString));
  if (!block) return nullptr;
  auto* header = static_cast<GlintStringArrayHeader*>(block);
  header->elementSize = int(sizeof(GlintString));
  header->count = n;
  // DeleteArray receives only the first element, so the count and the allocator are kept in front
  // of it.
  header->allocator = allocator;
  auto* first = reinterpret_cast<GlintString*>(static_cast<char*>(block) + ArrayHeaderSize());
  // The block is raw memory, so each element is constructed in place.
  for (int i = 0; i < n; ++i) new (first + i) GlintString(allocator, 0, kDefaultIncrement);
  return first;
}

void GlintString::DeleteArray(GlintString* first) {
  if (!first) return;
  // Steps back to the header, so first must be a pointer returned by NewArray.
  auto* header = reinterpret_cast<GlintStringArrayHeader*>(reinterpret_cast<char*>(first) - ArrayHeaderSize());
  // The elements release their own buffers before the block that holds them is freed.
  for (int i = 0; i < header->count; ++i) first[i].~GlintString();
  header->allocator->Free(header);
}

// Letters, digits and the characters * - . _ pass unchanged; everything else is escaped.
bool GlintString::MustUrlEncode(uint8_t c) {
  if (c <= 0x29 || c == '+' || c == ',' || c == '/' || c == '`') return true;
  if (c >= 0x3A && c <= 0x40) return true;
  if (c >= 0x5B && c <= 0x5E) return true;
  return c >= 0x7B;
}

// Appends to the existing text. A literal plus is escaped, so it stays distinct from a space: "a
// b+c" becomes "a+b%2Bc" with spaceAsPlus.
void GlintString::EncodeString(const char* text, bool spaceAsPlus) {
  if (!text) return;
  for (; *text; ++text) {
    auto c = static_cast<uint8_t>(*text);
    if (c == ' ' && spaceAsPlus) {
      AppendChar('+');
    } else if (MustUrlEncode(c)) {
      AppendChar('%');
      AppendHexByte(c);
    } else {
      AppendChar(char(c));
    }
  }
}

// Appends the decoded text and stops at n characters or the terminator, whichever comes first.
void GlintString::DecodeString(const char* text, int n) {
  if (!text) return;
  for (int i = 0; i < n && text[i];) {
    char c = text[i];
    if (c == '%') {
      // An escape cut short by the end of the input is dropped whole.
      if (i + 2 >= n || !text[i + 1] || !text[i + 2]) return;
      // Digits that are not hexadecimal decode to a zero byte, which is appended and counted in
      // the length.
      AppendChar(char(CharFromHexString(text + i + 1)));
      i += 3;
      continue;
    }
    // An unescaped plus becomes a space, whichever way the text was encoded.
    AppendChar(c == '+' ? ' ' : c);
    ++i;
  }
}
