// Host-filled results: ReturnString, the engine-side holder of one text the host answers
// through a ZI_ReturnString record, and ReturnUShortArray, the holder of an array of 16-bit
// values filled through a ZI_ReturnUShortArray record; both over a typed buffer.
#ifndef VIREO_SCRIPT_RETURNSTRING_H
#define VIREO_SCRIPT_RETURNSTRING_H

#include "script/PlayerTextServices.h"
#include "public/ZI_Text.h"

#include <cstddef>
#include <cstdint>

class Allocator;

// Kinds of typed buffers and their element sizes: 1 u16 array (2), 2 (4), 3 C string (1),
// 4 (1), 5 UTF-16 (2).
enum TypedBufferKind : uint16_t {
  kTypedUShortArray = 1,
  kTypedWords = 2,
  kTypedCString = 3,
  kTypedBytes = 4,
  kTypedUTF16 = 5,
  kTypedEmpty = 0xFFFF
};
size_t TypedElementSize(uint16_t kind);

// An allocator's block of elements of one kind.
struct TypedPtrWrapper {
  Allocator* allocator = nullptr;
  void* data = nullptr;
  uint32_t count = 0;
  uint16_t kind = kTypedEmpty;

  // Room for count elements, zero-filled; false (and empty) when the size cannot be had.
  bool Allocate(uint16_t newKind, uint32_t newCount);
  void Release();
  // Hands the block over to the caller, who frees it with the allocator.
  void* Retain();
};

// A typed block being filled, and how many elements were appended so far.
class TypedBuffer {
 public:
  TypedBuffer(const PlayerTextServices& services, Allocator* allocator) : services_(services) {
    buffer_.allocator = allocator;
  }
  ~TypedBuffer() { buffer_.Release(); }
  TypedBuffer(const TypedBuffer&) = delete;
  TypedBuffer& operator=(const TypedBuffer&) = delete;

 protected:
  PlayerTextServices services_;
  TypedPtrWrapper buffer_;
  uint32_t appended_ = 0;
};

class ReturnString : public TypedBuffer {
 public:
  // Expects the given kind (1 C string, 2 UTF-16; a player's own is services.HostEncoding());
  // any other kind accepts nothing. Conversions to other kinds go through the services' host.
  ReturnString(const PlayerTextServices& services, Allocator* allocator, int kind);
  // Without a player: the text is held as the host gave it; conversions to other kinds
  // need the host and give null.
  ReturnString(Allocator* allocator, int kind);
  ~ReturnString();

  ZI_ReturnString* Wrapper();
  // True when the record has no ReturnString behind it or the host stored nothing.
  static bool IsWrapperNull(const ZI_ReturnString* record);

  // The kind the host stored (1 or 2), 0 when nothing was stored.
  int ResultKind() const;
  const char* CString() const;
  const uint16_t* UTF16String() const;

  // The text in the kind asked for (1, 2 or 3), converted once and cached; null when
  // nothing was stored or no conversion exists.
  const void* GetString(int kind);
  // Kind 1 for content before version 6, else kind 3 (UTF-8).
  const char* GetTemporaryUTF8OrCString();
  // Hand the text over to the caller, who frees it with the allocator.
  void* RetainString(int kind);
  char* RetainUTF8OrCString();
  char* RetainCString() { return static_cast<char*>(RetainString(ZI_CStringEncodingForm)); }

  // The host's setters: 1 when the text was stored, 0 when refused.
  static int ZI_SetCString(ZI_ReturnString* record, const char* text);
  static int ZI_SetUTF16String(ZI_ReturnString* record, const uint16_t* text);

 private:
  int Store(int kind, const void* text, size_t units);
  void DropCache();

  uint16_t expectedKind_;
  uint16_t cachedKind_ = 0;
  void* cached_ = nullptr;
  ZI_ReturnString record_;
  bool recordMade_ = false;
};

class ReturnUShortArray : public TypedBuffer {
 public:
  explicit ReturnUShortArray(Allocator* allocator);

  ZI_ReturnUShortArray* Wrapper();
  const uint16_t* Values() const { return static_cast<const uint16_t*>(buffer_.data); }
  // Values appended so far.
  uint32_t Count() const { return appended_; }

  // The host's callbacks: 1 when room for count values was made / the value was appended.
  static int ZI_InitUShortArray(ZI_ReturnUShortArray* record, uint32_t count);
  static int ZI_AppendUShortArray(ZI_ReturnUShortArray* record, uint16_t value);

 private:
  ZI_ReturnUShortArray record_;
};

// Converts text between the kinds (1 C string, 2 UTF-16, 3 UTF-8), through the host where
// the native code page is involved: new text from the allocator, or null.
void* ConvertTextKind(const PlayerTextServices& services, Allocator* allocator, const void* text, int from, int to);

#endif
