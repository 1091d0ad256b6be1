// GlintString: the engine's growable 8-bit string bound to an Allocator, with the URL
// escaping helpers that work on it.
#ifndef VIREO_FOUNDATION_GLINTSTRING_H
#define VIREO_FOUNDATION_GLINTSTRING_H

#include "foundation/CStringHelpers.h"

#include <cstdint>

class Allocator;

class GlintString {
 public:
  static constexpr int kDefaultIncrement = 5;

  explicit GlintString(int increment = kDefaultIncrement);
  GlintString(Allocator* allocator, int capacity, int increment);
  GlintString(const char* text, Allocator* allocator, int increment);
  GlintString(const GlintString& other);
  ~GlintString();

  void Init(Allocator* allocator, int increment);
  void SetIncrement(int increment);

  static void StrFree(Allocator* allocator, char* buffer);
  void FreeBuf();
  void SetBuf(char* buffer, int length);
  char* ReleaseBuf(int* outLength);
  void Acquire(GlintString& other);
  void Steal(GlintString& other);

  void Set(const char* text);
  void SetN(const char* text, int n);
  void Copy(const GlintString& other);
  GlintString& operator=(const GlintString& other);
  GlintString& operator=(const char* text);

  bool Reallocate(int needed);
  void AppendChar(char c);
  void AppendString(const char* text);
  void AppendString(const char* text, int n);
  void AppendBytes(const void* bytes, int n);
  void AppendInt(int value, int radix);
  void AppendU32(uint32_t value, int radix);
  void AppendHexByte(uint8_t byte);
  void AppendThreeChars(const char* text);
  GlintString& operator+=(const char* text);
  GlintString& operator+=(const GlintString& other);

  char operator[](int i) const;
  void Truncate(int n);
  GlintString SubString(int first, int last) const;
  void ToUpper();
  void ToLower();
  bool operator==(const GlintString& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const GlintString& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }
  void Replace(const char* find, const char* replacement);

  static char HexChar(int n);
  static uint8_t CharFromHexString(const char* text);
  static char* HexStringFromBytes(Allocator* allocator, const uint8_t* bytes, int n);
  // One block: a small header, then n empty strings bound to the allocator.
  static GlintString* NewArray(Allocator* allocator, int n);
  static void DeleteArray(GlintString* first);

  static bool MustUrlEncode(uint8_t c);
  void EncodeString(const char* text, bool spaceAsPlus);
  void DecodeString(const char* text, int n);

  const char* Buffer() const { return buffer_; }
  // The text, or "" for a string without buffer.
  const char* CStr() const { return buffer_ ? buffer_ : ""; }
  int Length() const { return length_; }
  int Capacity() const { return capacity_; }
  int GrowthMask() const { return growthMask_; }
  Allocator* GetAllocator() const { return allocator_; }

 private:
  bool Grow(int capacity);

  char* buffer_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
  int growthMask_ = 0;
  Allocator* allocator_ = nullptr;
};

// The header NewArray puts in front of its strings; it also names the allocator so that
// DeleteArray can give the block back.
struct GlintStringArrayHeader {
  int elementSize;
  int count;
  Allocator* allocator;
};

#endif
