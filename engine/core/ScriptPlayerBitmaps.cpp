// Bitmap characters decoded on first use: JPEG images (with the movie's JPEGTables, whole
// streams, and streams with a zlib alpha plane), zlib-packed lossless images and the engine's
// raw bitmaps, built into the character's SBitmapCore and rebuilt after the cache freed them.
#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/swf/ExternalJpeg.h"
#include "core/swf/FailureNote.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "core/swf/PlatformJpeg.h"
#include "foundation/PlatformZlibStream.h"
#include "public/ZI_Fncs.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats up to 3 are colour-mapped, while these two store the colour in the pixel. BuildLossless
// also hands the format number to PICreate as the bitmap type.
constexpr uint8_t kLosslessRgb15 = 4;
constexpr uint8_t kLosslessRgb32 = 5;

// Both readers put the value together byte by byte, low byte first, so the data may lie at any
// address. The bytes 0x2C 0x01 give 300.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One warning line per bitmap that cannot be shown, naming the tag, the character and where its
// data starts in the movie, so an author can find the image that failed and why. A bitmap tried
// again on later frames is not reported again.
void WarnBitmapContent(SCharacter* character, const uint8_t* movie, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void WarnBitmapContent(SCharacter* character, const uint8_t* movie, const char* format, ...) {
  if (character->contentWarned) return;
  character->contentWarned = 1;
  // A longer reason is cut to fit by vsnprintf, which still ends it with a null.
  char reason[160];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  const long offset = movie && character->data ? long(character->Body() - movie) : -1L;
  __android_log_print(ANDROID_LOG_WARN, "SPLAYER", "warning: tag %d (%s) of bitmap %u, data at byte %ld: %s",
                      int(character->tagCode), SwfTagName(character->tagCode), unsigned(character->id), offset, reason);
}

// The JPEG decoder writes straight into the character's bitmap.
class CoreJpegTarget final : public JpegBitmapTarget {
 public:
  CoreJpegTarget(SBitmapCore* bitmap, Allocator* allocator) : bitmap_(bitmap), allocator_(allocator) {}
  bool HasPixels() const override { return bitmap_->HasBits(); }
  bool CreatePixels(int width, int height) override {
    // Only 1 is success. PICreate also answers 0 or -1, which BuildLossless tells apart.
    return bitmap_->PICreate(0, allocator_, kBitmap32Bit, width, height, nullptr) == 1;
  }
  uint32_t* LockPixels(int* width, int* height, int* rowWords) override {
    // A lock that yields no pixels is undone here, so the decoder owes an UnlockPixels only after
    // a non-null result. Rows are stepped by rowWords, which need not equal the width.
    bitmap_->LockBitsForWrite();
    if (!bitmap_->writeBits) {
      bitmap_->UnlockBits();
      return nullptr;
    }
    *width = bitmap_->width;
    *height = bitmap_->height;
    *rowWords = bitmap_->rowBytes / 4;
    return reinterpret_cast<uint32_t*>(bitmap_->writeBits);
  }
  void UnlockPixels() override { bitmap_->UnlockBits(); }
  void FreePixels() override { bitmap_->PIFree(); }
  void SetDownscaleFactor(int factor) override { bitmap_->decodeScale = uint8_t(factor); }

 private:
  SBitmapCore* bitmap_;
  Allocator* allocator_;
};

// What the JPEG decoder asks of the player that decodes for a movie.
class CoreJpegPlayer final : public JpegDecodePlayer {
 public:
  // The movie must have a player, since the methods below use it without a test. BuildBits checks
  // this before any decoding starts.
  explicit CoreJpegPlayer(ScriptPlayer* movie) : movie_(movie), player_(movie->Player()) {}
  bool ShouldDownscaleImages() override { return player_->Screen().ShouldDownscaleImages(); }
  void SetShouldStartDownscalingImages() override { player_->Screen().SetShouldStartDownscalingImages(true); }
  bool ScreenSize(int* width, int* height) override { return player_->Screen().ScreenSize(width, height); }
  Allocator* LargeBufferAllocator() override { return player_->Globals()->LargeBufferAllocator(); }
  void FreeCache() override {
    movie_->FreeCache();
    // With the flag reset, a later LowMemory speaks only of allocations made after the cache was
    // freed.
    player_->Globals()->largeBlockAllocator.ResetAllocFailedFlag();
  }
  uint32_t NowMilliseconds() override { return player_->GetTime(); }
  void AddJpegDecodingTime(uint32_t milliseconds) override { (void)milliseconds; }

 private:
  ScriptPlayer* movie_;
  CorePlayer* player_;
};

// Inflates exactly n bytes to out; false when the stream ends or fails first.
bool InflateExactly(PlatformZlibStream& z, uint8_t* out, uint32_t n) {
  // Zero bytes succeed without touching the stream, which BuildLossless relies on for rows without
  // padding. Each call goes on where the last one stopped, so consecutive rows can be read one
  // after another.
  if (n == 0) return true;
  z.SetNextOut(out);
  z.SetAvailOut(n);
  for (;;) {
    int result = z.Inflate();
    // The full buffer is tested before the result code: the last bytes may arrive together with
    // Z_STREAM_END, and that is still success. Any code other than Z_OK with room left means the
    // data ran out or broke.
    if (z.AvailOut() == 0) return true;
    if (result != Z_OK) return false;
  }
}

// The colour index of pixel x of a row of an indexed bitmap, most significant bits first.
uint32_t IndexAt(const uint8_t* row, int32_t x, int bitsPerPixel) {
  if (bitsPerPixel == 8) return row[x];
  // With 2 bits per pixel and x = 5, a byte holds 4 pixels, so row[1] is read. The shift is 8 - 2
  // * 2 = 4, which brings bits 5 and 4 down.
  const int32_t perByte = 8 / bitsPerPixel;
  const uint8_t byte = row[x / perByte];
  const int shift = 8 - bitsPerPixel * (1 + x % perByte);
  return (byte >> shift) & ((1u << bitsPerPixel) - 1);
}

// True when some pixel names an entry past the colour table's count: those read as
// transparent black, so the bitmap has transparent pixels.
bool UsesMissingEntries(const SBitmapCore& bitmap) {
  // A bitmap without a table has a count of zero, so its first pixel already counts as missing.
  // The pixels are read through writeBits, so the caller must hold the write lock.
  const uint32_t count = bitmap.colorTable ? bitmap.colorTable->count : 0;
  const int bpp = SBitmapCore::BitsPerPixel(bitmap.type);
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.writeBits + size_t(y) * size_t(bitmap.rowBytes);
    for (int32_t x = 0; x < bitmap.width; ++x) {
      if (IndexAt(row, x, bpp) >= count) return true;
    }
  }
  return false;
}

// Lossless 15-bit pixels (x:5:5:5, already in native order) become the engine's 5-6-5.
void Widen555To565(uint8_t* pixels, size_t byteCount) {
  for (size_t i = 0; i + 1 < byteCount; i += 2) {
    uint16_t v;
    std::memcpy(&v, pixels + i, 2);
    // Green grows from 5 to 6 bits by repeating its top bit at the bottom: 31 becomes 63, 16
    // becomes 33 and 15 becomes 30. Full white, 0x7FFF, thus becomes 0xFFFF.
    const uint16_t green = (v >> 5) & 0x1F;
    v = uint16_t(((v >> 10) & 0x1F) << 11 | green << 6 | (green >> 4) << 5 | (v & 0x1F));
    std::memcpy(pixels + i, &v, 2);
  }
}

// A lossless image without alpha has a pad byte where the alpha would be: it is opaque.
void MakeOpaque(uint8_t* pixels, size_t byteCount) {
  for (size_t i = 3; i < byteCount; i += 4) pixels[i] = 0xFF;
}

}  // namespace

// This is how the decoders tell missing memory from bad data after a failure. The allocator's flag
// counts only while hostMemoryAllowed is set; otherwise a failed JPEG is reported as a decode
// error.
bool ScriptPlayer::LowMemory() const {
  CorePlayer* player = Player();
  return player && player->Globals()->hostMemoryAllowed && player->Globals()->largeBlockAllocator.allocFailed();
}

void ScriptPlayer::ClearLowMemory() {
  if (Player()) Player()->Globals()->largeBlockAllocator.ResetAllocFailedFlag();
}

void ScriptPlayer::FreeBitmapCache(size_t bytes) {
  if (Player()) Player()->Globals()->FreeBitmapCache(bytes);
}

void ScriptPlayer::FreeJPEGTables() {
  AllocatorDelete(jpegTables);
  jpegTables = nullptr;
  // With both offsets at zero and no decoder, BuildDefineBits returns at once until
  // DefineJPEGTables supplies tables again.
  jpegTablesStart = jpegTablesEnd = 0;
}

// Makes a fresh decoder from the remembered range of the script, dropping the one there was. It
// can therefore be called again after a failed image. On failure jpegTables is left null.
bool ScriptPlayer::ReadJPEGTables() {
  AllocatorDelete(jpegTables);
  jpegTables = nullptr;
  if (!Player() || !script) return false;
  Allocator* allocator = Player()->MainAllocator();
  jpegTables = AllocatorNew<PlatformJpeg>(allocator, allocator);
  if (!jpegTables) return false;
  SParser tables;
  tables.InitParser(nullptr, script + jpegTablesStart, jpegTablesEnd - jpegTablesStart);
  if (jpegTables->ReadJpegHeader(&tables)) return true;
  AllocatorDelete(jpegTables);
  jpegTables = nullptr;
  return false;
}

void ScriptPlayer::DefineJPEGTables(SParser& parser) {
  // While a decoder exists, a further tables tag is ignored. The offsets are kept relative to this
  // movie's script, so a parser over other memory is refused.
  if (jpegTables || !script || parser.script != script) return;
  jpegTablesStart = parser.pos;
  jpegTablesEnd = parser.tagEnd;
  if (jpegTablesEnd < jpegTablesStart) jpegTablesEnd = jpegTablesStart;
  if (ReadJPEGTables()) return;
  NoteFailure("JPEG tables", parser.tagCode, parser.script, parser.pos, "the tables cannot be read");
  AbortPlayer(ZI_ErrorImageDecode);
}

bool ScriptPlayer::BuildBits(SCharacter* character) {
  if (!character || character->kind != kCharacterBitmap) return false;
  SBitmapCore& bitmap = character->u.bitmap.core;
  // Asking for a bitmap counts as use, so it moves to the head of its list even when the pixels
  // are already there.
  if (bitmap.list && bitmap.list->Contains(&bitmap)) bitmap.list->MoveSBitmapCoreToHead(&bitmap);
  if (bitmap.HasBits()) return true;
  if (!Player() || !character->data || character->length < 0) return false;
  // The bitmap list's cache must not take the entry's pixels while they are being made.
  ++character->u.bitmap.lockCount;
  character->interrupted = 0;
  // The builders return nothing: whether the bitmap has pixels afterwards is the answer. No case
  // may return from here, because lockCount has to be taken down again below.
  switch (character->tagCode) {
    case kTagDefineBits:
      BuildDefineBits(character);
      break;
    case kTagDefineBitsJPEG2:
      BuildJPEG(character, false);
      break;
    case kTagDefineBitsJPEG3:
      BuildJPEG(character, true);
      break;
    case kTagDefineBitsLossless:
    case kTagDefineBitsLossless2:
      BuildLossless(character);
      break;
    case kTagRawBitmap:
      BuildRaw(character);
      break;
    default:
      break;
  }
  --character->u.bitmap.lockCount;
  return bitmap.HasBits();
}

bool ScriptPlayer::DecodeJPEGByHost(SCharacter* character, const uint8_t* jpeg, int32_t length) {
  CorePlayer* player = Player();
  CoreHost* platform = player ? player->Host() : nullptr;
  if (!platform || !jpeg || length <= 0) return false;
  // The host is asked only if it declared at creation that it decodes JPEG. A false result sends
  // the JPEG builders on to the engine's own decoder.
  if (!(player->Host()->CreationFlags() & ZI_CreateHostDecodesJpeg)) return false;
  StreamImageRequest* request = player->StreamImages().CreateImageRequest();
  if (!request) return false;
  request->requestMovie = this;
  request->requestCharacter = character;
  request->requestType = character->tagCode;
  // The earlier request is put back after the call, so a decode started inside another does not
  // lose the outer one.
  StreamImageRequest* previous = pendingImageRequest;
  pendingImageRequest = request;
  // The request points at the caller's bytes, which must stay in place until DecodeJpegImage
  // returns.
  const ZI_ImageData image{jpeg, uint32_t(length)};
  const int16_t result = platform->DecodeJpegImage(request->id, &image);
  player->StreamImages().RemoveImageRequest(request, false);
  pendingImageRequest = previous;
  SBitmapCore& bitmap = character->u.bitmap.core;
  // The host's word is not enough: the pixels must be in the character's bitmap by now, or the
  // decode counts as failed.
  if (result >= 1 && bitmap.HasBits()) return true;
  bitmap.PIFree();  // whatever the host left half-written
  return false;
}

void ScriptPlayer::BuildDefineBits(SCharacter* character) {
  if (!jpegTablesEnd && !jpegTables) return;  // no tables: nothing to decode with
  CorePlayer* player = Player();
  // The tag's image data comes without its tables, so the host gets one stream joined from both.
  // If joining or the host's decode fails, the engine's decoder takes over below.
  if (jpegTablesEnd > jpegTablesStart) {
    uint8_t* joined = nullptr;
    int32_t joinedLength = 0;
    if (GetExternallyDecodableJpegFromDefineBits(player->MainAllocator(), script + jpegTablesStart,
                                                 jpegTablesEnd - jpegTablesStart, character->Body(), character->length,
                                                 &joined, &joinedLength)) {
      const bool decoded = DecodeJPEGByHost(character, joined, joinedLength);
      AllocatorFree(joined);
      if (decoded) return;
    }
  }
  // A decoder left mid-image by an earlier failure cannot take a new image.
  if (!jpegTables && !ReadJPEGTables()) return;
  SParser image;
  image.InitParser(nullptr, character->Body(), character->length);
  jpegTables->SetJpegImageFromDefineBits(&image);
  CoreJpegTarget target(&character->u.bitmap.core, player->Globals()->LargeBufferAllocator());
  CoreJpegPlayer jpegPlayer(this);
  player->SetJPEGBeingDecoded(1);
  int result = jpegTables->GetImageBitmap(&target, &jpegPlayer, false, false, true);
  // Only a failure from lack of memory is tried again. The cache is emptied, the flag is cleared
  // so that it reports the second try alone, and the decoder is remade from the tables before it
  // takes the image again.
  if (result < 0 && LowMemory()) {
    FreeBitmapCache(SIZE_MAX);
    ClearLowMemory();
    if (ReadJPEGTables()) {
      image.InitParser(nullptr, character->Body(), character->length);
      jpegTables->SetJpegImageFromDefineBits(&image);
      result = jpegTables->GetImageBitmap(&target, &jpegPlayer, false, false, false);
    }
  }
  player->SetJPEGBeingDecoded(0);
  if (result < 0) {
    if (!LowMemory())
      WarnBitmapContent(character, script, "JPEG data that does not decode with the movie's JPEG tables");
    NotifyError(LowMemory() ? ZI_ErrorImageOutOfMemory : ZI_ErrorImageDecode);
    // The decoder is rebuilt from the tables before the next image.
    AllocatorDelete(jpegTables);
    jpegTables = nullptr;
  }
  // The flag is cleared on success too, so that an old allocation failure is not blamed for the
  // next image.
  ClearLowMemory();
}

bool ScriptPlayer::DecodeJPEG(SCharacter* character, SParser* parser, bool isJPEG3, bool headerRead, bool allowRetry) {
  CorePlayer* player = Player();
  if (!player || !parser) return false;
  player->SetJPEGBeingDecoded(1);
  const int32_t start = parser->pos;
  Allocator* big = player->Globals()->LargeBufferAllocator();
  CoreJpegTarget target(&character->u.bitmap.core, big);
  CoreJpegPlayer jpegPlayer(this);
  int result = -1;
  bool headerFound = false;
  {
    PlatformJpeg jpeg(big);
    bool headerAgain = false;
    bool header = jpeg.ReadJpegHeader(parser);
    // A header can also fail for want of memory, so it is read once more from the start with the
    // cache emptied. headerAgain records that this was done, and the retry after a failed decode
    // is then left out.
    if (!header) {
      FreeBitmapCache(SIZE_MAX);
      ClearLowMemory();
      parser->pos = start;
      headerAgain = true;
      header = jpeg.ReadJpegHeader(parser);
    }
    // The header read above is the image's: the decode goes on from there.
    (void)headerRead;
    headerFound = header;
    if (header) {
      result = jpeg.GetImageBitmap(&target, &jpegPlayer, isJPEG3, true, allowRetry);
      // The second decode needs a caller that allows it and a failure caused by memory. The parser
      // has moved past the header, so it goes back to start and the header is read again.
      if (result < 0 && allowRetry && LowMemory() && !headerAgain) {
        FreeBitmapCache(SIZE_MAX);
        ClearLowMemory();
        parser->pos = start;
        if (jpeg.ReadJpegHeader(parser)) result = jpeg.GetImageBitmap(&target, &jpegPlayer, isJPEG3, true, false);
      }
    }
  }
  player->SetJPEGBeingDecoded(0);
  if (result < 0) {
    if (!LowMemory())
      WarnBitmapContent(character, script,
                        headerFound ? "JPEG data that does not decode" : "no JPEG header the decoder can read");
    NotifyError(LowMemory() ? ZI_ErrorImageOutOfMemory : ZI_ErrorImageDecode);
  }
  ClearLowMemory();
  return result >= 0;
}

// The player must exist, as BuildBits has checked. If the copy cannot be allocated or the host
// fails, the engine decodes the original bytes instead.
bool ScriptPlayer::DecodeJPEGWithHostFirst(SCharacter* character, const uint8_t* jpeg, int32_t length, bool isJPEG3) {
  CorePlayer* player = Player();
  const bool hostDecodes = (player->Host()->CreationFlags() & ZI_CreateHostDecodesJpeg) != 0;
  if (hostDecodes && length > 0) {
    // The stream is cleaned for the host in a copy: the movie's own bytes stay as written,
    // for the engine's decoder and for later rebuilds.
    auto* copy = static_cast<uint8_t*>(AllocatorAlloc(player->MainAllocator(), size_t(length)));
    if (copy) {
      std::memcpy(copy, jpeg, size_t(length));
      int32_t cleanLength = length;
      GetExternallyDecodableJpegFromDefineBitsJPEG(copy, &cleanLength);
      const bool decoded = DecodeJPEGByHost(character, copy, cleanLength);
      AllocatorFree(copy);
      if (decoded) return true;
    }
  }
  SParser parser;
  parser.InitParser(nullptr, jpeg, length);
  return DecodeJPEG(character, &parser, isJPEG3, false, true);
}

namespace {

bool IsPngData(const uint8_t* data, int32_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The signature alone is not enough: at least one byte must follow it.
  return length > int32_t(sizeof kSignature) && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

}  // namespace

void ScriptPlayer::BuildPngInJpegTag(SCharacter* character, const uint8_t* png, int32_t length) {
  if (character->undecodable) return;
  CorePlayer* player = Player();
  const bool hostDecodes = (player->Host()->CreationFlags() & ZI_CreateHostDecodesJpeg) != 0;
  // The host's image decoder knows PNG by its signature; the engine's decoder reads only JPEG.
  if (hostDecodes && DecodeJPEGByHost(character, png, length)) return;
  // The result is remembered so that later calls return at the top instead of asking the host
  // again for an image it cannot decode.
  character->undecodable = 1;
  WarnBitmapContent(
      character, script, "PNG data %s; the bitmap draws nothing",
      hostDecodes ? "that the host's image decoder could not decode" : "that only a host's image decoder reads");
}

void ScriptPlayer::BuildJPEG(SCharacter* character, bool isJPEG3) {
  const uint8_t* body = character->Body();
  int32_t length = character->length;
  int32_t jpegLength = length;
  int32_t jpegStart = 0;
  if (isJPEG3) {
    if (length < 4) {
      AbortPlayer(ZI_ErrorCorruptData);
      return;
    }
    // This tag holds the JPEG's length in 4 bytes, the JPEG, then the alpha plane. With 1000 bytes
    // in all and 900 declared, the JPEG starts at 4 and the alpha at 904, with 96 bytes left. The
    // comparison is unsigned, so a huge length is refused and the cast below cannot go negative.
    const uint32_t declared = ReadU32(body);
    if (declared > uint32_t(length - 4)) {
      AbortPlayer(ZI_ErrorCorruptData);
      return;
    }
    jpegStart = 4;
    jpegLength = int32_t(declared);
  }
  // Some writers put PNG data in these tags; it carries its own transparency.
  if (IsPngData(body + jpegStart, jpegLength)) {
    BuildPngInJpegTag(character, body + jpegStart, jpegLength);
    return;
  }
  // A failed decode has already been reported by DecodeJPEG, so there is nothing to add here.
  if (!DecodeJPEGWithHostFirst(character, body + jpegStart, jpegLength, isJPEG3)) return;
  if (!isJPEG3) return;

  // The alpha plane: one byte per pixel, colours clamped to it.
  SBitmapCore& bitmap = character->u.bitmap.core;
  const uint8_t* alpha = body + jpegStart + jpegLength;
  const int32_t alphaLength = length - jpegStart - jpegLength;
  Allocator* allocator = Player()->MainAllocator();
  bitmap.LockBitsForWrite();
  if (!bitmap.writeBits || bitmap.type != kBitmap32Bit) {
    bitmap.UnlockBits();
    return;
  }
  bitmap.hasAlpha = 1;
  bool complete = false;
  PlatformZlibStream z(allocator);
  uint8_t* row = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(bitmap.width)));
  if (row && z.Init()) {
    z.SetNextIn(alpha);
    z.SetAvailIn(uint32_t(alphaLength));
    int32_t y = 0;
    // Alpha is applied row by row as it is inflated. If the stream breaks, the rows above keep
    // their alpha and the rest stay as the JPEG decoder left them.
    for (; y < bitmap.height; ++y) {
      if (!InflateExactly(z, row, uint32_t(bitmap.width))) break;
      uint8_t* pixel = bitmap.writeBits + size_t(y) * size_t(bitmap.rowBytes);
      for (int32_t x = 0; x < bitmap.width; ++x, pixel += 4) {
        // Colours are cut to the alpha, not scaled by it: with alpha 100, a colour byte of 200
        // becomes 100 while 80 stays 80.
        const uint8_t a = row[x];
        for (int c = 0; c < 3; ++c) {
          if (pixel[c] > a) pixel[c] = a;
        }
        pixel[3] = a;
      }
    }
    // The row count reaches the height only if no row failed. If the row buffer or the zlib stream
    // could not be set up, complete stays false as well.
    complete = y == bitmap.height;
  }
  AllocatorFree(row);
  bitmap.UnlockBits();
  if (complete) return;
  // The image shows with part of its alpha: FreeInterruptedImages lets it be built again.
  character->interrupted = 1;
  WarnBitmapContent(character, script, "the zlib alpha plane ends or breaks before the image's %d rows",
                    int(bitmap.height));
  NotifyError(ZI_ErrorImageDecode);
}

void ScriptPlayer::BuildLossless(SCharacter* character) {
  const uint8_t* body = character->Body();
  const int32_t length = character->length;
  const bool withAlpha = character->tagCode == kTagDefineBitsLossless2;
  if (length < 5) {
    WarnBitmapContent(character, script, "%d bytes, too short for a lossless bitmap's header", int(length));
    NotifyError(ZI_ErrorCorruptData);
    return;
  }
  const uint8_t format = body[0];
  // Sizes are taken as signed 16-bit values, so a stored width above 32767 turns negative and is
  // refused below.
  const int16_t width = int16_t(ReadU16(body + 1));
  const int16_t height = int16_t(ReadU16(body + 3));
  int32_t pos = 5;
  uint32_t colorCount = 0;
  if (format <= 3) {
    if (length < 6) {
      WarnBitmapContent(character, script, "a colour-mapped bitmap without its colour count");
      NotifyError(ZI_ErrorCorruptData);
      return;
    }
    // The byte holds the colour count less one, so 0 means 1 colour and 255 means 256.
    colorCount = uint32_t(body[5]) + 1;
    pos = 6;
  }
  if (width <= 0 || format > kLosslessRgb32 || height == 0) {
    WarnBitmapContent(character, script, "format %d, %d by %d pixels: not an image this player reads", int(format),
                      int(width), int(height));
    NotifyError(ZI_ErrorCorruptData);
    return;
  }

  CorePlayer* player = Player();
  Allocator* allocator = player->MainAllocator();
  // Every return from here on has to set this back to 0 first.
  player->SetJPEGBeingDecoded(1);
  PlatformZlibStream z(allocator);
  bool started = z.Init();
  if (!started) {
    FreeBitmapCache(SIZE_MAX);
    ClearLowMemory();
    started = z.Init();
  }
  if (!started) {
    player->SetJPEGBeingDecoded(0);
    return;
  }
  // Colour table and pixels share one zlib stream. The table must be inflated first, because the
  // pixel reads go on from where it ends.
  z.SetNextIn(body + pos);
  z.SetAvailIn(uint32_t(length - pos));

  // Every index names an entry: those past the colour count stay transparent black.
  SColorTable* table = nullptr;
  if (format <= 3) {
    table = static_cast<SColorTable*>(AllocatorAlloc(allocator, sizeof(SColorTable)));
    if (!table) {
      player->SetJPEGBeingDecoded(0);
      NotifyError(ZI_ErrorImageOutOfMemory);
      return;
    }
    std::memset(table, 0, sizeof(SColorTable));
    table->count = colorCount;
    const uint32_t entryBytes = withAlpha ? 4 : 3;
    for (uint32_t i = 0; i < colorCount; ++i) {
      // The preset alpha stays when entries have only 3 bytes: 0x10 0x20 0x30 is then stored as
      // 0xFF102030. If the stream breaks, the remaining entries keep the zeros from memset.
      uint8_t rgba[4] = {0, 0, 0, 0xFF};
      if (!InflateExactly(z, rgba, entryBytes)) break;
      table->entries[i] = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    }
  }

  SBitmapCore& bitmap = character->u.bitmap.core;
  Allocator* big = player->Globals()->LargeBufferAllocator();
  int created = bitmap.PICreate(0, big, format, width, height, table);
  // Zero is treated as lack of memory and tried once more after the cache has given up as many
  // bytes as the pixels need. With -1 the bitmap cannot be made at all, so a retry would not help.
  if (created == 0) {
    FreeBitmapCache(bitmap.PixelBytes());
    created = bitmap.PICreate(0, big, format, width, height, table);
  }
  AllocatorFree(table);
  if (created != 1) {
    bitmap.PIFree();
    player->SetJPEGBeingDecoded(0);
    if (created == -1)
      WarnBitmapContent(character, script, "format %d, %d by %d pixels: a bitmap that cannot be made", int(format),
                        int(width), int(height));
    NotifyError(created == -1 ? ZI_ErrorImageDecode : ZI_ErrorImageOutOfMemory);
    return;
  }

  bitmap.hasAlpha = withAlpha ? 1 : 0;
  bitmap.LockBitsForWrite();
  // Rows in the stream are padded to a multiple of 4 bytes. At 8 bits per pixel and a width of 5,
  // sourceRow is 5 and paddedRow is 8, leaving 3 bytes of padding.
  const uint32_t sourceRow = (uint32_t(SBitmapCore::BitsPerPixel(format)) * uint32_t(width) + 7) / 8;
  const uint32_t paddedRow = (sourceRow + 3) & ~3u;
  bool complete = bitmap.writeBits != nullptr;
  // When the bitmap's rows are as long as the padded ones, all pixels are inflated in one go.
  // Otherwise each row goes to its own place and its padding, at most 3 bytes, is read into a
  // scratch buffer to keep the stream in step.
  if (complete && uint32_t(bitmap.rowBytes) == paddedRow) {
    complete = InflateExactly(z, bitmap.writeBits, uint32_t(bitmap.PixelBytes()));
  } else {
    uint8_t padding[8];
    for (int32_t y = 0; complete && y < height; ++y) {
      uint8_t* row = bitmap.writeBits + size_t(y) * size_t(bitmap.rowBytes);
      complete = InflateExactly(z, row, sourceRow) && InflateExactly(z, padding, paddedRow - sourceRow);
    }
  }
  if (complete) {
    // SwapBits comes first, since the 15-bit conversion expects pixels in native order. The scan
    // for missing entries reads writeBits, so it has to finish before the bitmap is unlocked.
    SBitmapCore::SwapBits(bitmap.writeBits, bitmap.PixelBytes(), format);
    if (format == kLosslessRgb15) Widen555To565(bitmap.writeBits, bitmap.PixelBytes());
    if (format == kLosslessRgb32 && !withAlpha) MakeOpaque(bitmap.writeBits, bitmap.PixelBytes());
    if (format <= 3 && UsesMissingEntries(bitmap)) bitmap.hasAlpha = 1;
  }
  bitmap.UnlockBits();
  player->SetJPEGBeingDecoded(0);
  if (complete) return;
  // Unlike a broken alpha plane in BuildJPEG, broken pixel data leaves nothing to show: the bitmap
  // is freed and BuildBits returns false.
  bitmap.PIFree();
  WarnBitmapContent(character, script, "the zlib pixel data ends or breaks before the image's %d rows", int(height));
  NotifyError(ZI_ErrorImageDecode);
}

void ScriptPlayer::BuildRaw(SCharacter* character) {
  const uint8_t* body = character->Body();
  const int32_t length = character->length;
  if (length < 7) return;
  const uint8_t format = body[0];
  const int32_t width = ReadU16(body + 1);
  const int32_t height = ReadU16(body + 3);
  const uint8_t alpha = body[5];
  // The seventh header byte says how many more bytes to skip before the pixels: 0 puts them at
  // offset 7, and 5 at offset 12.
  const int32_t pixelsAt = 7 + body[6];
  const int type = format == 0 ? kBitmap16Bit : kBitmap32Bit;
  // The pixels are used where they lie: all of them must be there.
  const int64_t bytes = int64_t(SBitmapCalcRowbytes(type, int16_t(width))) * int64_t(int16_t(height));
  // A zero size, or one above 32767 that turns negative as 16 bits, is refused. pixelsAt is
  // compared with the length first, so the subtraction after it cannot go below zero.
  if (int16_t(width) <= 0 || int16_t(height) <= 0 || pixelsAt > length || bytes > int64_t(length - pixelsAt)) return;
  SBitmapCore& bitmap = character->u.bitmap.core;
  // The bitmap points into the movie's own data, so that data must outlive it, and writing to its
  // pixels would change the movie.
  bitmap.PICreateRaw(0, type, width, height, const_cast<uint8_t*>(body + pixelsAt));
  bitmap.hasAlpha = alpha ? 1 : 0;
}
