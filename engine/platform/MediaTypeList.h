// The media types the device says it plays (images, video, sound), and the device-sound ids
// the sound mixer knows sound types by.
#ifndef VIREO_PLATFORM_MEDIATYPELIST_H
#define VIREO_PLATFORM_MEDIATYPELIST_H

#include <cstdint>

class Allocator;

class MediaTypeList {
 public:
  enum Category : uint8_t { kImage = 1, kVideo = 2, kSound = 3 };

  MediaTypeList() = default;
  ~MediaTypeList() { Clear(); }
  MediaTypeList(const MediaTypeList&) = delete;
  MediaTypeList& operator=(const MediaTypeList&) = delete;

  // Appends a copy of a non-empty type; a type that cannot be stored is dropped.
  void AddMIMEType(Allocator* allocator, const char* type, Category category);
  void Clear();
  uint32_t Count() const { return count_; }
  const char* Type(uint32_t index) const { return index < count_ ? entries_[index].type : nullptr; }
  Category CategoryAt(uint32_t index) const { return index < count_ ? entries_[index].category : Category(0); }

  // The device-sound id of a sound type (names compared without case); bit 0x80000000 is
  // added when flagged.
  static uint32_t DeviceSoundId(const char* type, bool flagged);

 private:
  struct Entry {
    char* type;
    Category category;
  };
  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

#endif
