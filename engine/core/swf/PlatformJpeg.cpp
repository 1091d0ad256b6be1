// libjpeg glue: the source manager over an SParser, an error manager that jumps back to the
// entry point instead of returning into the library, the memory backend that takes every
// allocation of the engine's decompressors from their Allocator, and the pixel conversion.
#include "core/swf/PlatformJpeg.h"

#include "core/swf/SParser.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// One link of a decompressor's ring of blocks, in front of the memory handed to libjpeg.
struct JpegBlockLink {
  JpegBlockLink* next;
  JpegBlockLink* previous;
};
constexpr size_t kJpegLinkSize = (sizeof(JpegBlockLink) + 7u) & ~size_t(7);

// A decoded bitmap is at most this many pixels on a side, so sizes stay inside an int.
constexpr int kMaxJpegSide = 0xFFFF;

}  // namespace

struct PlatformJpeg::JPEGPlayState {
  Allocator* allocator;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errorManager;
  jpeg_source_mgr sourceManager;
  uint8_t buffer[kInputBufferSize];
  SParser* parser;
  std::jmp_buf jump;
  JpegBlockLink ring;
  bool created;
  bool imageHeaderRead;
  // The decode in progress, kept here so that a jump back can clean it up.
  uint8_t** scanlines;
  int scanlineCount;
  Allocator* bufferAllocator;
  JpegBitmapTarget* bitmap;
  bool locked;
};

namespace {

using JPEGPlayState = PlatformJpeg::JPEGPlayState;

void PlayErrorExit(j_common_ptr cinfo) {
  auto* state = static_cast<JPEGPlayState*>(cinfo->client_data);
  std::longjmp(state->jump, 1);
}
void PlayEmitMessage(j_common_ptr, int) {}
void PlayOutputMessage(j_common_ptr) {}
void PlayFormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
void PlayResetErrorManager(j_common_ptr) {}

// The memory backend serves every decompressor in the process; only the engine's own,
// recognised by their error handler, allocate from an engine Allocator.
JPEGPlayState* EngineState(j_common_ptr cinfo) {
  if (!cinfo || !cinfo->err || cinfo->err->error_exit != PlayErrorExit) return nullptr;
  return static_cast<JPEGPlayState*>(cinfo->client_data);
}

void PlayInitSource(j_decompress_ptr) {}
void PlayTermSource(j_decompress_ptr) {}

boolean PlayFillInputBuffer(j_decompress_ptr cinfo) {
  auto* state = static_cast<JPEGPlayState*>(cinfo->client_data);
  int32_t got = state->parser ? state->parser->GetData(state->buffer, int32_t(PlatformJpeg::kInputBufferSize)) : 0;
  if (got <= 0) {
    // Data that ends early finishes the image instead of waiting for bytes that never come.
    state->buffer[0] = 0xFF;
    state->buffer[1] = JPEG_EOI;
    got = 2;
  }
  state->sourceManager.next_input_byte = state->buffer;
  state->sourceManager.bytes_in_buffer = size_t(got);
  return TRUE;
}

void PlaySkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  size_t left = size_t(count);
  while (left > source->bytes_in_buffer) {
    left -= source->bytes_in_buffer;
    PlayFillInputBuffer(cinfo);
  }
  source->next_input_byte += left;
  source->bytes_in_buffer -= left;
}

void InstallSource(JPEGPlayState* state, SParser* parser) {
  state->parser = parser;
  jpeg_source_mgr& source = state->sourceManager;
  source.init_source = PlayInitSource;
  source.fill_input_buffer = PlayFillInputBuffer;
  source.skip_input_data = PlaySkipInputData;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = PlayTermSource;
  source.next_input_byte = nullptr;
  source.bytes_in_buffer = 0;
  state->cinfo.src = &source;
}

void FreeScanlines(JPEGPlayState* state) {
  if (!state->scanlines) return;
  for (int i = 0; i < state->scanlineCount; ++i) AllocatorFree(state->scanlines[i]);
  AllocatorFree(state->scanlines);
  state->scanlines = nullptr;
  state->scanlineCount = 0;
}

// Undoes a decode that failed: the bitmap's pixels go with the scanline buffers.
void AbandonDecode(JPEGPlayState* state) {
  FreeScanlines(state);
  if (state->bitmap) {
    if (state->locked) state->bitmap->UnlockPixels();
    state->bitmap->FreePixels();
  }
  state->locked = false;
  state->bitmap = nullptr;
  jpeg_abort_decompress(&state->cinfo);
  state->imageHeaderRead = false;
}

uint8_t Clamp255(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// One row of libjpeg output into 32-bit opaque pixels, red in bits 16-23.
void ConvertRow(const uint8_t* in, uint32_t* out, int width, J_COLOR_SPACE space) {
  for (int x = 0; x < width; ++x) {
    uint32_t r, g, b;
    if (space == JCS_GRAYSCALE) {
      r = g = b = in[x];
    } else if (space == JCS_CMYK) {
      // Stored inverted: the byte is 255 minus the ink.
      const uint8_t* p = in + 4 * x;
      int halfK = (255 - p[3]) / 2;
      r = Clamp255(p[0] - halfK);
      g = Clamp255(p[1] - halfK);
      b = Clamp255(p[2] - halfK);
    } else {
      const uint8_t* p = in + 3 * x;
      r = p[0];
      g = p[1];
      b = p[2];
    }
    out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

bool SupportedOutput(J_COLOR_SPACE space, int components) {
  return (space == JCS_GRAYSCALE && components == 1) || (space == JCS_RGB && components == 3) ||
         (space == JCS_CMYK && components == 4);
}

// The bitmap (unless it has pixels already) and factor scanline buffers of one output row
// each; false (nothing kept) when any allocation is refused.
bool CreateBitmap(JPEGPlayState* state, int factor) {
  const jpeg_decompress_struct& cinfo = state->cinfo;
  int width = int(cinfo.output_width) / factor;
  int height = int(cinfo.output_height) / factor;
  if (width <= 0 || height <= 0) return false;
  bool created = !state->bitmap->HasPixels();
  if (created && !state->bitmap->CreatePixels(width, height)) return false;
  size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  state->scanlines = static_cast<uint8_t**>(AllocatorAlloc(state->bufferAllocator, sizeof(uint8_t*) * size_t(factor)));
  if (state->scanlines) {
    std::memset(state->scanlines, 0, sizeof(uint8_t*) * size_t(factor));
    state->scanlineCount = factor;
    for (int i = 0; i < factor; ++i) {
      state->scanlines[i] = static_cast<uint8_t*>(AllocatorAlloc(state->bufferAllocator, rowBytes));
      if (!state->scanlines[i]) break;
      if (i == factor - 1) return true;
    }
  }
  FreeScanlines(state);
  if (created) state->bitmap->FreePixels();
  return false;
}

int DownscaleStep(int width, int height, JpegDecodePlayer* player) {
  int factor = GetImageDownscaleFactor(width, height, player);
  return factor ? factor : 1;
}

// Reads every scanline into the locked bitmap. Runs under the caller's jump point.
void DecodeRows(JPEGPlayState* state, int factor) {
  jpeg_decompress_struct& cinfo = state->cinfo;
  int rowWords = 0;
  int bitmapWidth = 0;
  int bitmapHeight = 0;
  uint32_t* pixels = state->bitmap->LockPixels(&bitmapWidth, &bitmapHeight, &rowWords);
  if (!pixels) std::longjmp(state->jump, 1);
  state->locked = true;
  // A bitmap made elsewhere may be smaller than the image: what does not fit is dropped.
  int outWidth = int(cinfo.output_width) / factor;
  int outHeight = int(cinfo.output_height) / factor;
  if (outWidth > bitmapWidth) outWidth = bitmapWidth;
  if (outHeight > bitmapHeight) outHeight = bitmapHeight;
  if (rowWords < outWidth) std::longjmp(state->jump, 1);
  for (int row = 0; cinfo.output_scanline < cinfo.output_height; ++row) {
    JSAMPROW line = state->scanlines[row % factor];
    if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) std::longjmp(state->jump, 1);
    if (row % factor != factor - 1 || row / factor >= outHeight) continue;
    if (factor > 1) DownscaleScanlines(state->scanlines, factor, int(cinfo.output_width), cinfo.output_components);
    ConvertRow(state->scanlines[0], pixels + size_t(row / factor) * size_t(rowWords), outWidth, cinfo.out_color_space);
  }
}

}  // namespace

PlatformJpeg::PlatformJpeg(Allocator* allocator) {
  state_ = static_cast<JPEGPlayState*>(AllocatorAlloc(allocator, sizeof(JPEGPlayState)));
  if (!state_) return;
  std::memset(static_cast<void*>(state_), 0, sizeof(JPEGPlayState));
  state_->allocator = allocator;
}

PlatformJpeg::~PlatformJpeg() {
  if (!state_) return;
  if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
  AllocatorFree(state_);
}

int PlatformJpeg::ReadJPEGTables(JPEGPlayState* state, SParser* parser) {
  if (!state) return -1;
  if (setjmp(state->jump)) {
    if (state->created) {
      jpeg_abort_decompress(&state->cinfo);
    } else if (state->cinfo.mem) {
      // Creation failed after the memory manager was made: it takes its blocks with it.
      jpeg_destroy_decompress(&state->cinfo);
    }
    return -1;
  }
  if (!state->created) {
    state->cinfo.err = jpeg_std_error(&state->errorManager);
    state->errorManager.error_exit = PlayErrorExit;
    state->errorManager.emit_message = PlayEmitMessage;
    state->errorManager.output_message = PlayOutputMessage;
    state->errorManager.format_message = PlayFormatMessage;
    state->errorManager.reset_error_mgr = PlayResetErrorManager;
    state->cinfo.client_data = state;
    jpeg_create_decompress(&state->cinfo);
    state->created = true;
  }
  InstallSource(state, parser);
  int result = jpeg_read_header(&state->cinfo, FALSE);
  state->imageHeaderRead = result == JPEG_HEADER_OK;
  return 0;
}

bool PlatformJpeg::ReadJpegHeader(SParser* parser) { return ReadJPEGTables(state_, parser) == 0; }

void PlatformJpeg::SetJpegImageFromDefineBits(SParser* parser) {
  if (!state_ || !state_->created) return;
  InstallSource(state_, parser);
}

bool PlatformJpeg::IsProgressive() {
  if (!state_ || !state_->created) return false;
  if (setjmp(state_->jump)) {
    jpeg_abort_decompress(&state_->cinfo);
    state_->imageHeaderRead = false;
    return false;
  }
  if (!state_->imageHeaderRead) {
    if (jpeg_read_header(&state_->cinfo, TRUE) != JPEG_HEADER_OK) return false;
    state_->imageHeaderRead = true;
  }
  return state_->cinfo.progressive_mode != 0;
}

int PlatformJpeg::Width() const { return state_ && state_->created ? int(state_->cinfo.image_width) : 0; }

int PlatformJpeg::Height() const { return state_ && state_->created ? int(state_->cinfo.image_height) : 0; }

int PlatformJpeg::GetImageBitmap(JpegBitmapTarget* bitmap, JpegDecodePlayer* player, bool isJPEG3, bool headerRead,
                                 bool allowRetry) {
  JPEGPlayState* state = state_;
  if (!state || !state->created || !bitmap) return -1;
  bool downscale = player && player->ShouldDownscaleImages();
  uint32_t start = player ? player->NowMilliseconds() : 0;
  state->bitmap = bitmap;
  state->locked = false;
  state->bufferAllocator = player ? player->LargeBufferAllocator() : state->allocator;
  if (!state->bufferAllocator) state->bufferAllocator = state->allocator;

  if (setjmp(state->jump)) {
    AbandonDecode(state);
    return -1;
  }
  jpeg_decompress_struct& cinfo = state->cinfo;
  if (!headerRead || !state->imageHeaderRead) {
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) std::longjmp(state->jump, 1);
    state->imageHeaderRead = true;
  }
  if (cinfo.image_width > kMaxJpegSide || cinfo.image_height > kMaxJpegSide) std::longjmp(state->jump, 1);
  jpeg_start_decompress(&cinfo);
  if (!SupportedOutput(cinfo.out_color_space, cinfo.output_components)) std::longjmp(state->jump, 1);

  int width = int(cinfo.output_width);
  int height = int(cinfo.output_height);
  // JPEG3 keeps its size so that its alpha plane still matches.
  int factor = downscale && !isJPEG3 ? DownscaleStep(width, height, player) : 1;
  if (!CreateBitmap(state, factor)) {
    if (player) player->SetShouldStartDownscalingImages();
    if (!isJPEG3) factor = DownscaleStep(width, height, player);
    if (allowRetry && player) {
      player->FreeCache();
      int last = isJPEG3 ? factor : kMaxDownscaleFactor;
      while (factor <= last && !CreateBitmap(state, factor)) ++factor;
    }
  }
  if (!state->scanlines) std::longjmp(state->jump, 1);

  bitmap->SetDownscaleFactor(factor);
  DecodeRows(state, factor);
  FreeScanlines(state);
  bitmap->UnlockPixels();
  state->locked = false;
  jpeg_finish_decompress(&cinfo);
  state->imageHeaderRead = false;
  state->bitmap = nullptr;
  if (player) player->AddJpegDecodingTime(player->NowMilliseconds() - start);
  return 0;
}

int GetImageDownscaleFactor(int width, int height, JpegDecodePlayer* player) {
  int screenWidth = 0;
  int screenHeight = 0;
  if (!player || !player->ScreenSize(&screenWidth, &screenHeight)) return 0;
  if (screenWidth <= 0 || screenHeight <= 0) return 0;
  int factorX = width / screenWidth;
  int factorY = height / screenHeight;
  int factor = factorX < factorY ? factorX : factorY;
  if (factor == 1) return 2;
  if (factor > PlatformJpeg::kMaxDownscaleFactor) return PlatformJpeg::kMaxDownscaleFactor;
  return factor < 0 ? 0 : factor;
}

void DownscaleScanlines(uint8_t** rows, int factor, int width, int components) {
  if (factor <= 1 || components <= 0 || components > 4) return;
  int shift = factor == 2 ? 2 : factor == 4 ? 4 : factor == 8 ? 6 : factor == 16 ? 8 : -1;
  uint32_t divisor = uint32_t(factor * factor);
  int outWidth = width / factor;
  for (int x = 0; x < outWidth; ++x) {
    for (int c = 0; c < components; ++c) {
      uint32_t sum = 0;
      for (int r = 0; r < factor; ++r) {
        const uint8_t* p = rows[r] + size_t(x) * size_t(factor) * size_t(components) + size_t(c);
        for (int i = 0; i < factor; ++i) sum += p[size_t(i) * size_t(components)];
      }
      rows[0][size_t(x) * size_t(components) + size_t(c)] = uint8_t(shift >= 0 ? sum >> shift : sum / divisor);
    }
  }
}

// The memory backend libjpeg's memory manager calls. libjpeg is a shared library here, so
// these definitions take the place of its own backend by name: they must stay visible
// outside the engine even though everything else of it is hidden.
#define JPEG_BACKEND_EXPORT __attribute__((visibility("default")))
extern "C" {

JPEG_BACKEND_EXPORT long jpeg_mem_init(j_common_ptr cinfo) {
  if (JPEGPlayState* state = EngineState(cinfo)) state->ring.next = state->ring.previous = &state->ring;
  return 0;
}

JPEG_BACKEND_EXPORT void jpeg_mem_term(j_common_ptr cinfo) {
  JPEGPlayState* state = EngineState(cinfo);
  if (!state || !state->ring.next) return;
  while (state->ring.next != &state->ring) {
    JpegBlockLink* link = state->ring.next;
    state->ring.next = link->next;
    AllocatorFree(link);
  }
  state->ring.previous = &state->ring;
}

JPEG_BACKEND_EXPORT void* jpeg_get_small(j_common_ptr cinfo, size_t size) {
  JPEGPlayState* state = EngineState(cinfo);
  // Decompressors of other code in the process keep the C library's heap.
  if (!state) return std::malloc(size);
  if (size > SIZE_MAX - kJpegLinkSize) return nullptr;
  auto* link = static_cast<JpegBlockLink*>(AllocatorAlloc(state->allocator, size + kJpegLinkSize));
  if (!link) return nullptr;
  link->next = state->ring.next;
  link->previous = &state->ring;
  state->ring.next->previous = link;
  state->ring.next = link;
  return reinterpret_cast<uint8_t*>(link) + kJpegLinkSize;
}

JPEG_BACKEND_EXPORT void jpeg_free_small(j_common_ptr cinfo, void* object, size_t) {
  if (!object) return;
  if (!EngineState(cinfo)) {
    std::free(object);
    return;
  }
  auto* link = reinterpret_cast<JpegBlockLink*>(static_cast<uint8_t*>(object) - kJpegLinkSize);
  link->previous->next = link->next;
  link->next->previous = link->previous;
  AllocatorFree(link);
}

JPEG_BACKEND_EXPORT void* jpeg_get_large(j_common_ptr cinfo, size_t size) { return jpeg_get_small(cinfo, size); }

JPEG_BACKEND_EXPORT void jpeg_free_large(j_common_ptr cinfo, void* object, size_t size) {
  jpeg_free_small(cinfo, object, size);
}

JPEG_BACKEND_EXPORT size_t jpeg_mem_available(j_common_ptr, size_t, size_t maxBytesNeeded, size_t) {
  return maxBytesNeeded;
}

JPEG_BACKEND_EXPORT void jpeg_open_backing_store(j_common_ptr cinfo, void*, long) {
  cinfo->err->msg_code = JERR_NO_BACKING_STORE;
  (*cinfo->err->error_exit)(cinfo);
}

}  // extern "C"
