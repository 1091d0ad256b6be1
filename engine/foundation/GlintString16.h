// GlintString16: script strings as handles on shared, reference-counted bodies
// (StringRep16) holding UTF-16 text, or for content of SWF 5 and earlier 8-bit text in a
// native code page that is turned into units only when an operation needs them.
#ifndef VIREO_FOUNDATION_GLINTSTRING16_H
#define VIREO_FOUNDATION_GLINTSTRING16_H

#include <cstdint>

class Allocator;
class GlintString;
class StringUID;

class StringRep16 {
 public:
  // Each gives a body with a reference count of 1, or null when the allocator refuses the body.
  static StringRep16* NewEmpty(Allocator* allocator);
  static StringRep16* NewFrom8Bit(Allocator* allocator, const char* text, int length, int version, int codePage);
  static StringRep16* NewFromUTF16(Allocator* allocator, const uint16_t* units, int version, int codePage);
  static StringRep16* NewCopy(StringRep16* source);
  static StringRep16* NewSubString(StringRep16* source, int start, int count);
  static StringRep16* NewConcatenation(StringRep16* a, StringRep16* b);

  void AddRef() { ++refCount_; }
  void Release();
  int RefCount() const { return refCount_; }

  int GetNumOfBytes();
  // Units counted as UTF-16; a body of units knows its count, 8-bit text is measured.
  int Length() { return utf16_ ? unitCount_ : Length8Bit(); }
  bool ConvertToUTF16();
  const uint16_t* String();
  char* Get8BitCopyOfStringData();
  // The text Get8BitCopyOfStringData would copy, lent by the body (it stays valid until the
  // body changes or goes), so that a caller that only reads it saves the copy. False where
  // only a conversion makes that text (8-bit mode without its bytes); *text is null when
  // the body is empty or memory ran out.
  bool Borrow8BitText(const char** text);
  double CharCodeAt(int i);
  void ToLower();
  void ToUpper();
  int Compare(StringRep16* other);

  bool IsEmpty() const { return !utf16_ && !text8_; }
  // 8-bit mode: the body belongs to content of SWF 5 or earlier, converted or not.
  bool IsMultiByte() const { return (flags_ & 1) != 0; }
  bool Holds8BitText() const { return text8_ != nullptr; }
  int CodePage() const { return flags_ >> 1; }
  Allocator* GetAllocator() const { return allocator_; }
  const char* Text8() const { return text8_; }
  const uint16_t* Units() const { return utf16_; }
  // The interned name of the text, kept with the body once made (null until then). Names
  // belong to the script runtime, which makes them (GetScriptVariableName) and hands over
  // the procedures that count their references, so that this layer stays below it.
  struct NameReferences {
    void (*addRef)(StringUID* name);
    void (*release)(StringUID* name);
  };
  StringUID* CachedName() const { return name_; }
  // Keeps the name with one reference of its own, in place of the one kept before.
  void SetCachedName(StringUID* name, const NameReferences* references);
  // The count of units in Units(), kept with them so that joins never measure.
  int UnitCount() const { return unitCount_; }
  // Appends count units to a body of UTF-16 units (not empty, not 8-bit mode) that only its
  // one holder sees (a reference count of 1): the body then holds what a joined copy would,
  // without its cached conversions and name. The units' buffer grows by half again when
  // full, so a text built by appending costs amortized linear time; when that much cannot
  // be had the exact size is tried, which is what a joined copy would take. False and
  // unchanged when the body does not qualify, the joined length would reach the limit joins
  // refuse, or the allocator refuses.
  bool AppendInPlace(const uint16_t* units, int count) {
    // A few units into room the buffer has, with nothing derived to drop, are copied here.
    if (refCount_ != 1 || IsMultiByte() || text8_ || !utf16_ || !units || count <= 0 ||
        count > unitCapacity_ - unitCount_ || utf8_ || name_) {
      return AppendGrowing(units, count);
    }
    for (int i = 0; i < count; ++i) utf16_[unitCount_ + i] = units[i];
    unitCount_ += count;
    utf16_[unitCount_] = 0;
    byteLength_ = 0;
    return true;
  }

 private:
  explicit StringRep16(Allocator* allocator) : allocator_(allocator) {}
  static StringRep16* New(Allocator* allocator, uint8_t flags);
  static uint8_t FlagsFor(int version, int codePage);
  const char* CachedUTF8();
  int Length8Bit();
  void DropDerived();
  // AppendInPlace where the units need more room or derived texts go.
  bool AppendGrowing(const uint16_t* units, int count);
  void Fold(bool upper);
  void SetUnits(uint16_t* units, int count) {
    utf16_ = units;
    unitCount_ = units ? count : 0;
    unitCapacity_ = unitCount_;
  }

  Allocator* allocator_;
  uint16_t* utf16_ = nullptr;
  int unitCount_ = 0;
  // The units utf16_ has room for before its terminating 0 (at least unitCount_).
  int unitCapacity_ = 0;
  char* utf8_ = nullptr;
  int refCount_ = 1;
  char* text8_ = nullptr;
  int byteLength_ = 0;
  void DropName();

  // The interned name made on demand, holding a reference (see SetCachedName).
  StringUID* name_ = nullptr;
  uint8_t flags_ = 0;
};

class GlintString16 {
 public:
  explicit GlintString16(Allocator* allocator);
  explicit GlintString16(StringRep16* body);
  GlintString16(Allocator* allocator, const GlintString& text, int version, int codePage);
  GlintString16(Allocator* allocator, const char* text, int version, int codePage);
  GlintString16(Allocator* allocator, const uint16_t* units, int version, int codePage);
  GlintString16(StringRep16* body, int start, int count);
  GlintString16(StringRep16* a, StringRep16* b);
  GlintString16(const GlintString16& other);
  GlintString16& operator=(const GlintString16& other);
  ~GlintString16();

  bool PrepareForWrite();
  bool IsEmptyString() const { return !body_ || body_->IsEmpty(); }
  bool IsMultiByte() const { return body_ && body_->IsMultiByte(); }
  int Length() const { return body_ ? body_->Length() : 0; }
  const uint16_t* Get16BitStringData() const { return body_ ? body_->String() : nullptr; }
  char* Get8BitCopyOfStringData() const { return body_ ? body_->Get8BitCopyOfStringData() : nullptr; }
  double CharCodeAt(int i) const { return body_ ? body_->CharCodeAt(i) : 0; }
  int Compare(const GlintString16& other) const;
  bool operator==(const GlintString16& other) const;
  void ToLower();
  void ToUpper();
  GlintString16& operator+=(const GlintString16& other);
  GlintString16 SubString(int start, int end) const;
  bool SubStringEquals(int start, int end, const GlintString16& other) const;
  void Clear();
  StringRep16* Body() const { return body_; }
  Allocator* GetAllocator() const { return allocator_; }

  static bool IsTextPlainASCII(const uint16_t* units, int count);

 private:
  void Replace(StringRep16* body);

  Allocator* allocator_;
  StringRep16* body_;
};

#endif
