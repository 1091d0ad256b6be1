// Planes in memory: size checks at creation, nested locks that keep other threads out, and flushes
// recorded as one bounding rectangle.
#include "MemoryPlane.h"

#include <stdlib.h>

#include <new>

namespace vireo_platform {

using kx::core::KXError;
using kx::core::KXError_InvalidParameters;
using kx::core::KXError_OK;
using kx::marquee::ColorFormat;
using kx::marquee::PlaneRect;

namespace {

// Larger than any screen or offscreen surface this player asks for.
const uint32_t kMaxPlaneSide = 16384;

}  // namespace

MemoryPlane* MemoryPlane::Create(const char* name, uint32_t width, uint32_t height, ColorFormat format,
                                 bool offscreen) {
  uint32_t bits = kx::marquee::ColorFormatBitsPerPixel(format);
  if (width == 0 || height == 0 || width > kMaxPlaneSide || height > kMaxPlaneSide || bits == 0) return nullptr;
  // Rows are padded to whole 32-bit words; the sides' limit keeps every product in range.
  uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  uint64_t bytes = stride * height;
  uint8_t* pixels = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes), 1));
  if (pixels == nullptr) return nullptr;
  MemoryPlane* plane = new (std::nothrow) MemoryPlane();
  if (plane == nullptr) {
    free(pixels);
    return nullptr;
  }
  plane->m_name = name != nullptr ? name : "";
  plane->m_width = width;
  plane->m_height = height;
  plane->m_stride = static_cast<uint32_t>(stride);
  plane->m_format = format;
  plane->m_offscreen = offscreen;
  plane->m_pixels = pixels;
  if (format == kx::marquee::kColorFormat_ARGB8888_PM || format == kx::marquee::kColorFormat_ARGB8888) {
    plane->m_blitter = new (std::nothrow) SoftwareBlitter(plane);
    if (plane->m_blitter == nullptr) {
      delete plane;
      return nullptr;
    }
  }
  return plane;
}

MemoryPlane::~MemoryPlane() {
  delete m_blitter;
  free(m_pixels);
  pthread_cond_destroy(&m_unlocked);
  pthread_mutex_destroy(&m_mutex);
}

void* MemoryPlane::Lock() {
  pthread_t self = pthread_self();
  pthread_mutex_lock(&m_mutex);
  while (m_lockCount != 0 && !pthread_equal(m_holder, self)) pthread_cond_wait(&m_unlocked, &m_mutex);
  m_holder = self;
  ++m_lockCount;
  pthread_mutex_unlock(&m_mutex);
  return m_pixels;
}

// The count goes down whichever thread unlocks, as it always did; an unlock without a lock is
// ignored.
void MemoryPlane::Unlock(uint32_t /*moreToCome*/) {
  pthread_mutex_lock(&m_mutex);
  if (m_lockCount != 0 && --m_lockCount == 0) pthread_cond_broadcast(&m_unlocked);
  pthread_mutex_unlock(&m_mutex);
}

KXError MemoryPlane::Flush(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Clip in 64 bits so that no corner can overflow.
  int64_t left = x < 0 ? 0 : x;
  int64_t top = y < 0 ? 0 : y;
  int64_t right = static_cast<int64_t>(x) + width;
  int64_t bottom = static_cast<int64_t>(y) + height;
  if (right > m_width) right = m_width;
  if (bottom > m_height) bottom = m_height;
  if (width <= 0 || height <= 0 || right <= left || bottom <= top) return KXError_InvalidParameters;
  pthread_mutex_lock(&m_mutex);
  ++m_flushCount;
  if (m_hasFlushedRect) {
    int64_t oldRight = static_cast<int64_t>(m_flushedRect.x) + m_flushedRect.width;
    int64_t oldBottom = static_cast<int64_t>(m_flushedRect.y) + m_flushedRect.height;
    left = left < m_flushedRect.x ? left : m_flushedRect.x;
    top = top < m_flushedRect.y ? top : m_flushedRect.y;
    right = right > oldRight ? right : oldRight;
    bottom = bottom > oldBottom ? bottom : oldBottom;
  }
  m_flushedRect.x = static_cast<int32_t>(left);
  m_flushedRect.y = static_cast<int32_t>(top);
  m_flushedRect.width = static_cast<int32_t>(right - left);
  m_flushedRect.height = static_cast<int32_t>(bottom - top);
  m_hasFlushedRect = true;
  pthread_mutex_unlock(&m_mutex);
  return KXError_OK;
}

uint32_t MemoryPlane::GetLockCount() {
  pthread_mutex_lock(&m_mutex);
  uint32_t count = m_lockCount;
  pthread_mutex_unlock(&m_mutex);
  return count;
}

uint32_t MemoryPlane::GetFlushCount() {
  pthread_mutex_lock(&m_mutex);
  uint32_t count = m_flushCount;
  pthread_mutex_unlock(&m_mutex);
  return count;
}

bool MemoryPlane::GetFlushedRect(PlaneRect* rect) {
  pthread_mutex_lock(&m_mutex);
  bool has = m_hasFlushedRect;
  if (has && rect != nullptr) *rect = m_flushedRect;
  pthread_mutex_unlock(&m_mutex);
  return has;
}

void MemoryPlane::ResetFlushedRect() {
  pthread_mutex_lock(&m_mutex);
  m_hasFlushedRect = false;
  pthread_mutex_unlock(&m_mutex);
}

KXError MemoryPlane::SetPalette(const kx::marquee::BlitColor* entries, uint32_t count) {
  uint32_t size = kx::marquee::PaletteSize(m_format);
  if (size == 0) return kx::core::KXError_Usage;
  if (entries == nullptr || count != size) return KXError_InvalidParameters;
  pthread_mutex_lock(&m_mutex);
  m_palette.assign(entries, entries + count);
  pthread_mutex_unlock(&m_mutex);
  return KXError_OK;
}

// The entries stay where they are until the next SetPalette, which the plane's owner does not
// make while it blits from the plane.
const kx::marquee::BlitColor* MemoryPlane::GetPalette(uint32_t* count) {
  pthread_mutex_lock(&m_mutex);
  *count = uint32_t(m_palette.size());
  const kx::marquee::BlitColor* entries = m_palette.empty() ? nullptr : m_palette.data();
  pthread_mutex_unlock(&m_mutex);
  return entries;
}

}  // namespace vireo_platform
