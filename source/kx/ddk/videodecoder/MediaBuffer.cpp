// Reference counting of frame buffers.
#include "MediaBuffer.h"

namespace kx {
namespace ddk {
namespace videodecoder {

// Makes zeroed buffers, clips their visible range, and passes a buffer to its observer when the
// count falls to zero. The count starts at 0, so with an observer set, a release without an
// earlier add_ref does nothing.
MediaBuffer* MediaBuffer::Create(size_t size) {
  void* data = FrameworkMalloc(size);
  if (data == nullptr) return nullptr;
  GlintMemSet(data, 0, size);
  MediaBuffer* buffer = new MediaBuffer(data, size);
  // The class's operator new yields null on failure, so no destructor will free the data.
  if (buffer == nullptr) FrameworkFree(data);
  return buffer;
}

MediaBuffer::MediaBuffer(void* data, size_t size) : m_data(data), m_size(size), m_rangeLength(size) {}

MediaBuffer::~MediaBuffer() { FrameworkFree(m_data); }

void MediaBuffer::set_range(size_t offset, size_t length) {
  m_rangeOffset = offset < m_size ? offset : m_size;
  // Comparing with the room left avoids overflow in offset + length. For size 100, (90, 20)
  // becomes (90, 10) and (150, 20) becomes (100, 0).
  size_t room = m_size - m_rangeOffset;
  m_rangeLength = length < room ? length : room;
}

void MediaBuffer::release() {
  if (m_observer == nullptr) {
    delete this;
    return;
  }
  if (m_references > 0 && --m_references == 0) m_observer->signalBufferReturned(this);
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
