// The device's media types and the sound-type to device-sound id table.
#include "platform/MediaTypeList.h"

#include "foundation/Allocator.h"

#include <cstring>

namespace {

// ASCII case folding only: the types are ASCII and the locale must not matter.
bool SameTypeName(const char* a, const char* b) {
  // Both texts are walked in step, terminator included, so a shorter name fails where it ends:
  // "audio/x-mfi" against "audio/x-mfi-nec" compares 0 with '-'.
  for (;; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

void MediaTypeList::AddMIMEType(Allocator* allocator, const char* type, Category category) {
  if (!allocator || !type || !*type) return;
  if (count_ == capacity_) {
    // Keeps twice the capacity, counted in bytes, within 32 bits.
    if (capacity_ > UINT32_MAX / 2 / sizeof(Entry)) return;
    uint32_t grown = capacity_ ? capacity_ * 2 : 8;
    auto* entries = static_cast<Entry*>(AllocatorAlloc(allocator, size_t(grown) * sizeof(Entry)));
    if (!entries) return;
    if (count_) std::memcpy(entries, entries_, size_t(count_) * sizeof(Entry));
    // Freed only after the copy, so a refused growth leaves the old list whole.
    AllocatorFree(entries_);
    entries_ = entries;
    capacity_ = grown;
  }
  size_t length = std::strlen(type);
  auto* copy = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
  // The count has not moved yet, so a refused copy leaves no half-made entry.
  if (!copy) return;
  std::memcpy(copy, type, length + 1);
  entries_[count_++] = Entry{copy, category};
}

void MediaTypeList::Clear() {
  // The texts go first, since they are reached through the array.
  for (uint32_t i = 0; i < count_; ++i) AllocatorFree(entries_[i].type);
  AllocatorFree(entries_);
  entries_ = nullptr;
  // Zeroed so that the list can be filled again and a second Clear, as from the destructor, finds
  // no entries.
  count_ = capacity_ = 0;
}

uint32_t MediaTypeList::SoundMIME2Id(const char* type, bool flagged) {
  static const struct {
    const char* type;
    uint32_t id;
  } kIds[] = {
      {"audio/x-mfi", 0x10000},
      {"audio/x-mfi-nec", 0x10011},
      {"audio/x-mfi-fujitsu", 0x10021},
      {"audio/x-mfi-sony", 0x10031},
      {"audio/x-mfi-panasonic", 0x10041},
      {"audio/x-mfi-mitsubishi", 0x10061},
      {"audio/x-mfi-sharp", 0x10071},
      {"audio/x-midi", 0x20000},
      {"audio/x-cmidi", 0x30000},
      {"application/vnd.smaf-2", 0x40002},
      {"application/vnd.smaf-3", 0x40003},
      {"application/vnd.smaf-5", 0x40005},
      {"application/vnd.smaf-7", 0x40007},
      {"audio/mp3", 0x50000},
  };
  // Stays for a null type or one not in the table.
  uint32_t id = 0x2000000;
  if (type) {
    for (const auto& entry : kIds) {
      if (SameTypeName(type, entry.type)) {
        id = entry.id;
        break;
      }
    }
  }
  // Flagged "audio/mp3" gives 0x80050000, an unknown type 0x82000000.
  return flagged ? id | 0x80000000u : id;
}
