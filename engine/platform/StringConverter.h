// Text adapters at the host boundary: StringConverter turns engine text or host text into
// the kind a caller needs, ECharToZI_TextConverter turns the text layer's characters into
// host text, and AllocatorWrapper lends an engine allocator to libraries that take C
// allocation callbacks.
#ifndef VIREO_PLATFORM_STRINGCONVERTER_H
#define VIREO_PLATFORM_STRINGCONVERTER_H

#include "script/PlayerTextServices.h"
#include "public/ZI_Text.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class PlatformPlayer;

// A character of the text layer: the low 16 bits are the character.
typedef uint32_t EChar;

class StringConverter {
 public:
  // Engine text: code-page text (kind 1) for content before version 6, else UTF-8 (kind 3).
  // The version defaults to the player's content version.
  StringConverter(PlatformPlayer* player, Allocator* allocator, const char* text);
  StringConverter(PlatformPlayer* player, Allocator* allocator, const char* text, int version);
  // Host text; a text not in the player's host encoding counts as absent.
  StringConverter(PlatformPlayer* player, Allocator* allocator, const ZI_Text& text);
  StringConverter(PlatformPlayer* player, Allocator* allocator, const ZI_Text& text, int version);
  // The same over text services filled by hand.
  StringConverter(const PlayerTextServices& services, Allocator* allocator, const char* text, int version);
  StringConverter(const PlayerTextServices& services, Allocator* allocator, const ZI_Text& text, int version);
  ~StringConverter();
  StringConverter(const StringConverter&) = delete;
  StringConverter& operator=(const StringConverter&) = delete;

  // The text in kind 1, 2 or 3, valid while the converter lives; null when there is no text
  // or no conversion.
  const void* GetString(int kind);
  const char* GetTemporaryUTF8OrCString();
  const char* GetTemporaryCString();
  // A copy the caller owns (freed with the allocator).
  char* RetainUTF8OrCString();
  // The text in the host encoding, with its kind and length; empty when there is none.
  void GetTemporaryZI_Text(ZI_Text& out);

 private:
  int EngineKind() const { return version_ < 6 ? ZI_CStringEncodingForm : ZI_UTF8EncodingForm; }

  PlayerTextServices services_;
  Allocator* allocator_;
  const void* source_ = nullptr;
  void* cached_ = nullptr;
  uint16_t sourceKind_ = 0;
  uint16_t cachedKind_ = 0;
  int32_t version_;
};

class ECharToZI_TextConverter {
 public:
  ECharToZI_TextConverter(PlatformPlayer* player, const EChar* characters, uint32_t count, int version);
  ECharToZI_TextConverter(const PlayerTextServices& services, const EChar* characters, uint32_t count, int version);
  ~ECharToZI_TextConverter();
  ECharToZI_TextConverter(const ECharToZI_TextConverter&) = delete;
  ECharToZI_TextConverter& operator=(const ECharToZI_TextConverter&) = delete;

  // Valid while the converter lives; an empty ZI_Text (null, kind 0, length 0) on failure.
  void GetTemporaryZI_Text(ZI_Text& out);

 private:
  bool Convert();

  PlayerTextServices services_;
  const EChar* characters_;
  uint32_t count_;
  int32_t version_;
  void* text_ = nullptr;
  uint16_t kind_ = 0;
  uint32_t length_ = 0;
  bool tried_ = false;
};

// C allocation callbacks over an engine allocator.
struct AllocatorWrapper {
  explicit AllocatorWrapper(Allocator* allocator) : allocator(allocator) {}
  static void* Malloc(void* context, size_t size);
  static void Free(void* context, void* block);

  Allocator* allocator;
};

#endif
