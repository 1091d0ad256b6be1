// Bitmap creation, locking, release, the clamping pixel readers and the LRU bitmap cache.
#include "render/BitmapStore.h"

#include "foundation/Allocator.h"
#include "render/PixelMath.h"
#include "render/VideoFrameSource.h"

#include <climits>
#include <cstring>

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// The index of pixel x in a row of an indexed bitmap; pixels sit most significant first.
uint32_t IndexAt(const uint8_t* row, int32_t x, int bitsPerPixel) {
  // Pixel 5 at 2 bits starts at bit 10, so it is read from byte 1 with a shift of 8 - 2 - 2 = 4.
  // At 8 bits the shift is 0 and the mask 0xFF, which makes this a plain byte read.
  uint32_t bit = uint32_t(x) * uint32_t(bitsPerPixel);
  uint32_t shift = 8 - uint32_t(bitsPerPixel) - (bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bitsPerPixel) - 1);
}

}  // namespace

// Bytes in one row, rounded up to a multiple of four: 33 one-bit pixels give (33 + 31) >> 3 = 8,
// and 5 pixels of 24 bits give 18 & ~3 = 16. An empty or negative width and an unknown type give
// 0, which PICreate turns into a failure.
int32_t SBitmapCalcRowbytes(int type, int32_t w) {
  if (w <= 0) return 0;
  switch (type) {
    case kBitmap1Bit:
      return ((w + 31) >> 3) & ~3;
    case kBitmap2Bit:
      return ((w + 15) >> 2) & ~3;
    case kBitmap4Bit:
      return ((w + 7) >> 1) & ~3;
    case kBitmap8Bit:
      return (w + 3) & ~3;
    case kBitmap16Bit:
      return (2 * w + 3) & ~3;
    case kBitmap32Bit:
    case kBitmapVideo:
      return 4 * w;
    case kBitmap24Bit:
      return (3 * w + 3) & ~3;
    default:
      return 0;
  }
}

// True as soon as one used entry has an alpha below 255; a missing or empty table counts as
// opaque.
bool HasTransparent(const SColorTable* table) {
  if (!table) return false;
  uint32_t count = table->count < SColorTable::kMaxEntries ? table->count : SColorTable::kMaxEntries;
  for (uint32_t i = 0; i < count; ++i) {
    if ((table->entries[i] >> 24) != 0xFF) return true;
  }
  return false;
}

int SBitmapCore::BitsPerPixel(int bitmapType) {
  // Indexed by the type value, so the order must follow the kBitmap constants.
  static const int kBits[kBitmapTypeCount] = {1, 2, 4, 8, 16, 32, 32, 24};
  if (bitmapType < 0 || bitmapType >= kBitmapTypeCount) return 0;
  return kBits[bitmapType];
}

// Only forgets pointers and links, releasing nothing, and leaves list and displayFormat as they
// were.
void SBitmapCore::PIInit() {
  bits = readBits = writeBits = nullptr;
  colorTable = nullptr;
  width = height = 0;
  rowBytes = 0;
  lockCount = 0;
  hasAlpha = 0;
  type = 0;
  reserved = 0;
  newer = older = nullptr;
  videoDecompressor = nullptr;
}

// Returns 1 on success, 0 when an allocation fails and -1 when the dimensions give no usable size.
int SBitmapCore::PICreate(int16_t playerDisplayFormat, Allocator* allocator, int bitmapType, int32_t w, int32_t h,
                          const SColorTable* table) {
  // A record created again keeps neither its old pixels nor its old place in the list.
  if (list && list->Contains(this)) list->RemoveSBitmapCore(this);
  if (bits || colorTable) FreeBits();
  // Unlinking and FreeBits have to come before this: once the links and pointers are null,
  // neighbours would still point here and the old blocks would leak.
  PIInit();
  hasAlpha = HasTransparent(table) ? 1 : 0;
  type = uint8_t(bitmapType);
  width = int16_t(w);
  height = int16_t(h);
  displayFormat = playerDisplayFormat;
  // Computed from the stored 16-bit width, not from w: a w of 40000 is stored as -25536, gives 0
  // row bytes and ends in -1 below.
  rowBytes = SBitmapCalcRowbytes(bitmapType, width);
  // Video frames are read through videoDecompressor, so the record needs no pixel buffer and does
  // not enter the cache list.
  if (bitmapType == kBitmapVideo) return 1;

  if (bitmapType <= kBitmap8Bit) {
    colorTable = static_cast<SColorTable*>(AllocatorAlloc(allocator, sizeof(SColorTable)));
    if (!colorTable) return 0;
    // Entries beyond count stay 0, so a pixel index the source table does not cover reads as 0.
    std::memset(colorTable, 0, sizeof(SColorTable));
    if (table) {
      // The count comes from content: never more than the table holds.
      uint32_t count = table->count < SColorTable::kMaxEntries ? table->count : SColorTable::kMaxEntries;
      colorTable->count = count;
      std::memcpy(colorTable->entries, table->entries, count * sizeof(uint32_t));
    }
  }

  // Needs 64 bits: 32767 x 32767 at 32 bits is 131068 * 32767, about 4.29 billion, well past
  // INT32_MAX.
  int64_t size = int64_t(rowBytes) * int64_t(height);
  if (rowBytes <= 0 || height <= 0 || size > INT32_MAX) return -1;
  bits = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(size)));
  if (list) list->InsertSBitmapCore(this);
  return bits ? 1 : 0;
}

bool SBitmapCore::PICreateRaw(int16_t playerDisplayFormat, int bitmapType, int32_t w, int32_t h, void* pixels) {
  // Indexed types need a colour table, which raw pixels come without, so they are turned away
  // before the record changes.
  if (bitmapType < kBitmap16Bit) return false;
  if (list && list->Contains(this)) list->RemoveSBitmapCore(this);
  if (bits || colorTable) FreeBits();
  PIInit();
  type = uint8_t(bitmapType);
  width = int16_t(w);
  height = int16_t(h);
  displayFormat = playerDisplayFormat;
  rowBytes = SBitmapCalcRowbytes(bitmapType, width);
  // The caller keeps ownership of the pixels: bits stays null, so FreeBits has nothing of theirs
  // to free. The initial lock makes LockBitsForRead keep readBits instead of replacing it with the
  // null bits.
  lockCount = 1;
  readBits = static_cast<uint8_t*>(pixels);
  return false;
}

void SBitmapCore::InitFromImageData(void* pixels, int32_t w, int32_t h, bool alpha) {
  list = nullptr;
  PICreateRaw(displayFormat, kBitmap32Bit, w, h, pixels);
  // Set after PICreateRaw, whose PIInit clears it.
  hasAlpha = alpha ? 1 : 0;
  videoDecompressor = nullptr;
}

void SBitmapCore::LockBitsForRead() {
  if (type == kBitmapVideo) return;
  if (!(lockCount > 0 && readBits)) readBits = bits;
  ++lockCount;
}

void SBitmapCore::LockBitsForWrite() {
  if (type == kBitmapVideo) return;
  // Read and write locks share one counter, so the first write lock may arrive with the count
  // already above zero and writeBits still null.
  if (!(lockCount > 0 && writeBits)) writeBits = bits;
  ++lockCount;
}

void SBitmapCore::UnlockBits() {
  if (type == kBitmapVideo || lockCount <= 0) return;
  --lockCount;
  // Only owned pixels are withdrawn at the last unlock; a raw record has null bits and keeps its
  // readBits.
  if (lockCount == 0 && bits) readBits = writeBits = nullptr;
}

// Leaves lockCount and the dimensions alone, so a reader that still holds a lock can unlock
// normally and finds a null pointer meanwhile.
void SBitmapCore::FreeBits() {
  AllocatorFree(colorTable);
  colorTable = nullptr;
  uint8_t* freed = bits;
  AllocatorFree(bits);
  bits = nullptr;
  if (lockCount == 0) {
    readBits = writeBits = nullptr;
    return;
  }
  // A locked reader must not keep a pointer into memory that is gone.
  if (freed && readBits == freed) readBits = nullptr;
  if (freed && writeBits == freed) writeBits = nullptr;
}

void SBitmapCore::PIFree() {
  if (videoDecompressor) {
    videoDecompressor->DecRef();
    videoDecompressor = nullptr;
  }
  FreeBits();
  if (list && list->Contains(this)) list->RemoveSBitmapCore(this);
}

// Reverses the byte order in place, four bytes at a time: 11 22 33 44 becomes 22 11 44 33 at 16
// bits and 44 33 22 11 at 32 bits. Other types return unchanged, and a tail shorter than four
// bytes is not touched.
void SBitmapCore::SwapBits(void* pixels, size_t byteCount, int bitmapType) {
  if (!pixels) return;
  auto* p = static_cast<uint8_t*>(pixels);
  size_t groups = byteCount / 4;
  for (size_t i = 0; i < groups; ++i, p += 4) {
    uint8_t t;
    switch (bitmapType) {
      case kBitmap16Bit:
        t = p[0], p[0] = p[1], p[1] = t;
        t = p[2], p[2] = p[3], p[3] = t;
        break;
      case kBitmap32Bit:
      case kBitmapVideo:
        t = p[0], p[0] = p[3], p[3] = t;
        t = p[1], p[1] = p[2], p[2] = t;
        break;
      default:
        return;
    }
  }
}

// Does no range check; both pixel readers clamp x and y first.
uint32_t SBitmapCore::ReadPixel32(const uint8_t* pixels, int32_t x, int32_t y) const {
  const uint8_t* row = pixels + size_t(y) * size_t(rowBytes);
  switch (type) {
    case kBitmap8Bit:
      return colorTable ? colorTable->entries[row[x]] : 0;
    case kBitmap32Bit: {
      uint32_t p;
      std::memcpy(&p, row + 4 * size_t(x), 4);
      return p;
    }
    case kBitmap24Bit: {
      const uint8_t* q = row + 3 * size_t(x);
      // Stored blue, green, red: bytes 10 20 30 give 0xFF302010, always opaque.
      return 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
    }
    default:
      return 0;
  }
}

// Takes whole pixel positions and repeats the edge pixel outside the bitmap. Without a read lock,
// or without a decompressor for video, the result is transparent black.
void SBitmapCore::GetRGBPixel(int32_t x, int32_t y, RGBI* out) const {
  *out = RGBI{0, 0, 0, 0};
  if (width <= 0 || height <= 0) return;
  x = Clamp(x, 0, width - 1);
  y = Clamp(y, 0, height - 1);
  if (type == kBitmapVideo) {
    if (!videoDecompressor) return;
    uint32_t p = 0;
    videoDecompressor->BlitTo32Single(x, y, &p);
    Pixel32ToRGBI(p, out);
    return;
  }
  if (!readBits) return;
  const uint8_t* row = readBits + size_t(y) * size_t(rowBytes);
  switch (type) {
    case kBitmap1Bit:
    case kBitmap2Bit:
    case kBitmap4Bit:
    case kBitmap8Bit:
      if (colorTable) Pixel32ToRGBI(colorTable->entries[IndexAt(row, x, BitsPerPixel(type))], out);
      return;
    case kBitmap16Bit: {
      uint16_t v;
      std::memcpy(&v, row + 2 * size_t(x), 2);
      Pixel32ToRGBI(Pixel565To32(v), out);
      return;
    }
    case kBitmap32Bit:
      Pixel32ToRGBI(ReadPixel32(readBits, x, y), out);
      return;
    default:
      return;  // 24-bit and unknown types read as transparent black
  }
}

// Takes 16.16 positions and blends the 2 x 2 pixels around them: x = 0x18000 mixes columns 1 and
// 2.
void SBitmapCore::GetSNRGBPixel(int32_t x, int32_t y, RGBI* out) const {
  *out = RGBI{0, 0, 0, 0};
  if (!readBits || width <= 0 || height <= 0) return;
  if (type != kBitmap8Bit && type != kBitmap16Bit && type != kBitmap32Bit && type != kBitmap24Bit) return;
  int32_t ix = Clamp(x >> 16, 0, width - 1);
  int32_t iy = Clamp(y >> 16, 0, height - 1);
  // Outside the bitmap both columns must be the same edge pixel. For x = -0x8000, ix is clamped to
  // 0, and without the x < 0 test column 1 would bleed into the extended edge.
  int32_t rx = (ix == width - 1 || x < 0) ? ix : ix + 1;
  int32_t ry = (iy == height - 1 || y < 0) ? iy : iy + 1;
  BilinearWeights w = MakeBilinearWeights(x, y);
  // ReadPixel32 has no 16-bit case, so the raw 565 values are fetched here.
  if (type == kBitmap16Bit) {
    auto at = [&](int32_t px, int32_t py) {
      uint16_t v;
      std::memcpy(&v, readBits + size_t(py) * size_t(rowBytes) + 2 * size_t(px), 2);
      return uint32_t(v);
    };
    Blend565(at(ix, iy), at(rx, iy), at(ix, ry), at(rx, ry), w, out);
    return;
  }
  Pixel32ToRGBI(BlendPixels32(ReadPixel32(readBits, ix, iy), ReadPixel32(readBits, rx, iy),
                              ReadPixel32(readBits, ix, ry), ReadPixel32(readBits, rx, ry), w),
                out);
}

// Answers without walking the list. A sole member has no neighbours, hence the head test;
// everything else relies on links being null outside a list, and on a record being in one list at
// most.
bool SBitmapList::Contains(const SBitmapCore* bitmap) const {
  return bitmap && (head == bitmap || bitmap->newer || bitmap->older);
}

// The head is the most recently used end. A record already linked is taken out first, so inserting
// twice just moves it.
void SBitmapList::InsertSBitmapCore(SBitmapCore* bitmap) {
  if (!bitmap) return;
  if (Contains(bitmap)) RemoveSBitmapCore(bitmap);
  bitmap->older = head;
  bitmap->newer = nullptr;
  if (head) head->newer = bitmap;
  head = bitmap;
  if (!tail) tail = bitmap;
  bitmap->useStamp = tick;
}

void SBitmapList::RemoveSBitmapCore(SBitmapCore* bitmap) {
  if (!Contains(bitmap)) return;
  if (bitmap->newer)
    bitmap->newer->older = bitmap->older;
  else
    head = bitmap->older;
  if (bitmap->older)
    bitmap->older->newer = bitmap->newer;
  else
    tail = bitmap->newer;
  // Contains tests these links, so they must be cleared for the record to count as removed.
  bitmap->newer = bitmap->older = nullptr;
}

void SBitmapList::MoveSBitmapCoreToHead(SBitmapCore* bitmap) {
  if (!bitmap) return;
  if (head != bitmap) InsertSBitmapCore(bitmap);
  // Refreshes the stamp of a record that was already the head, which skips the insertion.
  bitmap->useStamp = tick;
}

// Frees unlocked bitmaps from the least recently used end; bytes == 0 frees them whatever their
// age. Sizes are not summed: asked for 1000 with bitmaps of 400, 700 and 1200 from the tail, it
// frees all three and stops at the 1200.
void SBitmapList::FreeBitmapCache(size_t bytes) {
  SBitmapCore* bitmap = tail;
  while (bitmap) {
    // Fetched now because removal clears the link.
    SBitmapCore* next = bitmap->newer;
    // Stamps compare modulo 2^32: used at this tick or the one before.
    if (bytes != 0 && tick - bitmap->useStamp <= 1u) return;
    if (bitmap->HasBits() && bitmap->lockCount == 0) {
      size_t own = bitmap->PixelBytes();
      bitmap->PIFree();
      // Does nothing when PIFree has already unlinked the bitmap through its own list field; it
      // matters when that field is null.
      RemoveSBitmapCore(bitmap);
      if (bytes != 0 && own >= bytes) return;
    }
    bitmap = next;
  }
}
