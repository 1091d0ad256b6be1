// ScriptAtom: every script value as one pointer-sized word whose three low bits say what
// the rest is. This header is the only place that knows the layout; the rest of the
// runtime asks through these operations and never masks bits itself.
#ifndef VIREO_SCRIPT_SCRIPTATOM_H
#define VIREO_SCRIPT_SCRIPTATOM_H

#include <cstddef>
#include <cstdint>

class ChunkMalloc;
class GlintString;
class GlintString16;
class ScriptObject;
class ScriptObjectHandle;
class ScriptRuntime;
class ScriptThread;
class StringRep16;
class StringUID;
class ThreadScriptObject;

class ScriptAtom {
 public:
  // Type codes given by GetType.
  enum Type {
    kInteger = 0,
    kNumber = 1,
    kUndefined = 2,
    kMovieClip = 3,
    kString = 4,
    kObject = 6,
    kNull = 10,
    kBoolean = 18,
  };
  static constexpr int32_t kMaxInlineInteger = 0x0FFFFFFF;

  ScriptAtom() = default;
  // A value owns what it points to and is released only through Reset with the player's
  // chunk malloc, so it is never copied or destroyed implicitly.
  ScriptAtom(const ScriptAtom&) = delete;
  ScriptAtom& operator=(const ScriptAtom&) = delete;
  ~ScriptAtom() = default;

  // Reading; an origin box is looked through.
  int GetType() const {
    const uintptr_t word = Inner();
    const uintptr_t tag = word & kTagMask;
    return tag == kTagSpecial ? int(word & kSpecialTypeMask) : int(tag);
  }
  bool IsSpecialType() const;
  bool IsUndefined() const { return Inner() == kUndefinedWord; }
  bool IsNull() const { return Inner() == kNullWord; }
  bool IsInteger() const { return (Inner() & kTagMask) == kTagInteger; }
  bool IsNumber() const { return (Inner() & kTagMask) == kTagNumber; }
  bool IsNumeric() const { return IsInteger() || IsNumber(); }
  bool IsString() const { return (Inner() & kTagMask) == kTagString; }
  bool IsObject() const { return (Inner() & kTagMask) == kTagObject; }
  bool IsMovieClip() const { return (Inner() & kTagMask) == kTagMovieClip; }
  bool HasOrigin() const { return (word_ & kTagMask) == kTagOrigin; }
  // The interpreter's fast paths read their operands through these: the inline integer or
  // the boolean the value's own word holds (never through an origin box); false for any
  // other word, which then takes the general path.
  bool GetPlainInteger(int32_t* out) const {
    if ((word_ & kTagMask) != kTagInteger) return false;
    *out = int32_t(intptr_t(word_) >> kIntegerShift);
    return true;
  }
  bool GetPlainBoolean(bool* out) const {
    if (word_ != kTrueWord && word_ != kFalseWord) return false;
    *out = word_ == kTrueWord;
    return true;
  }
  // The object or string body the value's own word holds (never through an origin box);
  // null for any other word.
  ScriptObject* GetPlainObject() const {
    return (word_ & kTagMask) == kTagObject ? Payload<ScriptObject>(word_) : nullptr;
  }
  StringRep16* GetPlainString() const {
    return (word_ & kTagMask) == kTagString ? Payload<StringRep16>(word_) : nullptr;
  }
  // The handle of the timeline the value's own word holds (never through an origin box);
  // null for any other word.
  ScriptObjectHandle* GetPlainMovieClipHandle() const {
    return (word_ & kTagMask) == kTagMovieClip ? Payload<ScriptObjectHandle>(word_) : nullptr;
  }
  // The number the value's own word holds, an inline integer or a boxed double (never
  // through an origin box); false for any other word.
  bool GetPlainNumber(double* out) const {
    const uintptr_t tag = word_ & kTagMask;
    if (tag == kTagInteger) {
      *out = double(intptr_t(word_) >> kIntegerShift);
      return true;
    }
    if (tag != kTagNumber) return false;
    *out = *Payload<double>(word_);
    return true;
  }
  // Words without a payload to release: integers 0 to 6 and the special values.
  bool IsPlainWord() const { return word_ < kFirstReleasableWord; }

  double GetNumber() const {
    const uintptr_t word = Inner();
    if ((word & kTagMask) == kTagInteger) return double(intptr_t(word) >> kIntegerShift);
    if ((word & kTagMask) == kTagNumber) return *Payload<double>(word);
    return 0;
  }
  int32_t GetNumberAsInt() const;
  bool IsZero() const;
  bool GetBoolean() const { return Inner() == kTrueWord; }
  StringRep16* GetStringRep16() const;
  ScriptObject* GetScriptObject() const;
  // The handle of a movie-clip reference and the object it finds (without access check).
  ScriptObjectHandle* GetHandle() const;
  ScriptObject* GetMovieClipObject() const;
  ScriptThread* GetMovieClip() const;
  ScriptThread* GetMovieClipDirect() const;
  // The origin name of an origin box, else null.
  StringUID* GetOrigin() const;
  // A new 8-bit copy of a string's text (any other type gives an empty string); the
  // caller frees it with the chunk malloc.
  char* Get8BitCopyOfStringData(ChunkMalloc* malloc) const;
  // Same word: the same inline value or the same payload.
  bool IsSameWord(const ScriptAtom& other) const { return word_ == other.word_; }

  // Writing; each releases what the value held first unless said otherwise.
  void Reset(ChunkMalloc* malloc) { Store(malloc, kUndefinedWord); }
  void SetUndefined(ChunkMalloc* malloc) { Reset(malloc); }
  void ResetDouble(ChunkMalloc* malloc) { Reset(malloc); }
  void ResetInt(ChunkMalloc* malloc) { Reset(malloc); }
  void SetNull(ChunkMalloc* malloc);
  void SetBoolean(ChunkMalloc* malloc, bool flag);
  // False (and undefined) when a box cannot be had.
  bool SetInt(ChunkMalloc* malloc, int32_t value) {
    if (value >= 0 && value <= kMaxInlineInteger) {
      Store(malloc, IntegerWord(value));
      return true;
    }
    return SetNumber(malloc, double(value));
  }
  bool SetNumber(ChunkMalloc* malloc, double value);
  // For a value holding a number: reuses its box and origin box; false and unchanged when
  // a needed box cannot be had.
  bool SetNumberDirect(ChunkMalloc* malloc, double value);
  // The same for a value whose own word holds a number (GetPlainNumber), with the common
  // cases inline: an inline integer, or a double into the box the value already has.
  bool SetPlainNumberDirect(ChunkMalloc* malloc, double value) {
    if (value >= 0 && value <= double(kMaxInlineInteger) && double(int32_t(value)) == value) {
      Store(malloc, IntegerWord(int32_t(value)));
      return true;
    }
    if ((word_ & kTagMask) != kTagNumber) return SetNumberDirect(malloc, value);
    *Payload<double>(word_) = value;
    return true;
  }
  bool SetString(ChunkMalloc* malloc, const GlintString16& text);
  bool SetString(ChunkMalloc* malloc, const char* text, int version, int codePage);
  bool SetString(ChunkMalloc* malloc, const GlintString& text, int version, int codePage);
  // Takes one more reference on the body.
  bool SetStringRep16(ChunkMalloc* malloc, StringRep16* body);
  // False (undefined) when the object is null or the access check refuses it.
  bool SetScriptObject(ChunkMalloc* malloc, ScriptObject* object);
  bool SetScriptObjectDirect(ChunkMalloc* malloc, ScriptObject* object, ScriptRuntime* player);
  bool SetMovieClip(ChunkMalloc* malloc, ThreadScriptObject* timeline);
  bool SetMovieClipDirect(ThreadScriptObject* timeline);
  bool NewObject(ScriptRuntime* player, bool function);
  bool NewFunction(ScriptRuntime* player) { return NewObject(player, true); }
  bool NewArray(ScriptRuntime* player);

  void Move(ChunkMalloc* malloc, ScriptAtom& source) {
    if (&source == this) return;
    const uintptr_t word = source.word_;
    source.word_ = kUndefinedWord;
    Store(malloc, word);
  }
  void MoveAndPreserveOrigin(ChunkMalloc* malloc, ScriptAtom& source);
  // False when a number box could not be had (the value is then undefined).
  bool Copy(ChunkMalloc* malloc, const ScriptAtom& source) {
    const uintptr_t word = source.word_;
    const uintptr_t tag = word & kTagMask;
    // Inline integers and special values hold nothing to share.
    if (tag == kTagInteger || tag == kTagSpecial) {
      Store(malloc, word);
      return true;
    }
    // A number box belongs to one value, so a value already boxing a number takes the
    // new one into its own box.
    if (tag == kTagNumber && (word_ & kTagMask) == kTagNumber) {
      if (word_ != word) *Payload<double>(word_) = *Payload<double>(word);
      return true;
    }
    return CopyShared(malloc, source);
  }
  bool CopyAndPreserveOrigin(ChunkMalloc* malloc, const ScriptAtom& source);
  // With a name: the value gets (or renames) its origin box; a null name unwraps it. False
  // when nothing could be done for lack of memory.
  bool SetOrigin(const char* name, ScriptRuntime* player);

 private:
  static constexpr uintptr_t kTagMask = 7;
  static constexpr uintptr_t kTagInteger = 0;
  static constexpr uintptr_t kTagNumber = 1;
  static constexpr uintptr_t kTagSpecial = 2;
  static constexpr uintptr_t kTagMovieClip = 3;
  static constexpr uintptr_t kTagString = 4;
  static constexpr uintptr_t kTagObject = 6;
  static constexpr uintptr_t kTagOrigin = 7;
  static constexpr uintptr_t kUndefinedWord = 2;
  static constexpr uintptr_t kNullWord = 10;
  static constexpr uintptr_t kFalseWord = 18;
  static constexpr uintptr_t kTrueWord = 50;
  static constexpr uintptr_t kSpecialTypeMask = 0x1F;
  static constexpr uintptr_t kFirstReleasableWord = 51;
  static constexpr int kIntegerShift = 3;

  struct OriginBox;

  static uintptr_t Tagged(const void* payload, uintptr_t tag) { return reinterpret_cast<uintptr_t>(payload) | tag; }
  static bool CanTag(const void* payload) { return (reinterpret_cast<uintptr_t>(payload) & kTagMask) == 0; }
  template <class T>
  static T* Payload(uintptr_t word) {
    return reinterpret_cast<T*>(word & ~kTagMask);
  }
  static uintptr_t IntegerWord(int32_t value) { return uintptr_t(value) << kIntegerShift; }

  // The word of the value itself, looking through an origin box.
  uintptr_t Inner() const { return (word_ & kTagMask) != kTagOrigin ? word_ : InnerOfOrigin(); }
  uintptr_t InnerOfOrigin() const;
  bool CopyShared(ChunkMalloc* malloc, const ScriptAtom& source);
  ScriptAtom* InnerAtom();
  // Releases the payload of a word.
  static void ReleaseWord(ChunkMalloc* malloc, uintptr_t word);
  // A word for a double: inline when it can be, else a new box; 0 with ok false on failure.
  static uintptr_t NumberWord(ChunkMalloc* malloc, double value, bool* ok);
  // A new word that holds its own references to what the given word refers to.
  static uintptr_t CopyWord(ChunkMalloc* malloc, uintptr_t word, bool* ok);
  static bool InlineInteger(double value, int32_t* out);
  // The new word goes in before the old payload is released: releasing an object can free
  // the slot this value lives in.
  void Store(ChunkMalloc* malloc, uintptr_t word) {
    const uintptr_t old = word_;
    word_ = word;
    if (old >= kFirstReleasableWord && (old & kTagMask) != kTagInteger) ReleaseWord(malloc, old);
  }

  uintptr_t word_ = kUndefinedWord;
};

#endif
