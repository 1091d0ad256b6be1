// A small reference-counted buffer for decoded frames, with an observer told when the last
// reference goes. With no observer, releasing the last reference deletes the buffer.
#ifndef VIREO_VIDEODECODER_MEDIABUFFER_H
#define VIREO_VIDEODECODER_MEDIABUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "FrameworkMemory.h"

namespace kx {
namespace ddk {
namespace videodecoder {

class MediaBuffer;

class MediaBufferObserver {
 public:
  virtual void signalBufferReturned(MediaBuffer* buffer) = 0;

 protected:
  ~MediaBufferObserver() {}
};

class MediaBuffer : public FrameworkObject {
 public:
  // Null when the memory cannot be had; the data is zeroed.
  static MediaBuffer* Create(size_t size);

  void* data() const { return m_data; }
  size_t size() const { return m_size; }
  size_t range_offset() const { return m_rangeOffset; }
  size_t range_length() const { return m_rangeLength; }
  // Ranges past the end are cut to it.
  void set_range(size_t offset, size_t length);

  void add_ref() { ++m_references; }
  // Drops a reference; the last one goes to the observer, or deletes the buffer without one.
  void release();
  int32_t refcount() const { return m_references; }
  void setObserver(MediaBufferObserver* observer) { m_observer = observer; }

 private:
  MediaBuffer(void* data, size_t size);
  ~MediaBuffer();

  void* m_data;
  size_t m_size;
  size_t m_rangeOffset = 0;
  size_t m_rangeLength;
  int32_t m_references = 0;
  MediaBufferObserver* m_observer = nullptr;
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
