// The device sound emulator's buffer ring, paced by the output's completions.
#include "DeviceSoundEmulator.h"
#include "KXMemory.h"

namespace glint {

using BufferPool = DeviceSoundEmulator::BufferPool;

// On success the pool owns the array and its buffers and frees both in its destructor. On failure,
// including a failed KX_NEW, they are freed here.
BufferPool* BufferPool::Create(kx::core::IKXKernel* kernel, uint32_t bufferBytes, kx::core::KXTime sleepInterval,
                               uint32_t count, kx::ddk::ISoundOutput* output) {
  if (count == 0 || bufferBytes == 0) return nullptr;
  uint8_t** buffers = static_cast<uint8_t**>(kernel->Alloc(sizeof(uint8_t*) * count, __FILE__, __LINE__));
  if (buffers == nullptr) return nullptr;
  bool complete = true;
  for (uint32_t i = 0; i < count; ++i) {
    // After the first failed allocation the remaining slots are set to null, so the clean-up loop
    // below never reads an unset pointer.
    buffers[i] = complete ? static_cast<uint8_t*>(kernel->Alloc(bufferBytes, __FILE__, __LINE__)) : nullptr;
    complete = complete && buffers[i] != nullptr;
  }
  BufferPool* pool = complete ? KX_NEW BufferPool(kernel, bufferBytes, sleepInterval, count, output, buffers) : nullptr;
  if (pool != nullptr) return pool;
  for (uint32_t i = 0; i < count; ++i) kernel->Free(buffers[i]);
  kernel->Free(buffers);
  return nullptr;
}

BufferPool::BufferPool(kx::core::IKXKernel* kernel, uint32_t bufferBytes, kx::core::KXTime sleepInterval,
                       uint32_t count, kx::ddk::ISoundOutput* output, uint8_t** buffers)
    : m_kernel(kernel),
      m_bufferBytes(bufferBytes),
      m_sleepInterval(sleepInterval),
      m_count(count),
      m_output(output),
      m_buffers(buffers) {}

BufferPool::~BufferPool() {
  for (uint32_t i = 0; i < m_count; ++i) m_kernel->Free(m_buffers[i]);
  m_kernel->Free(m_buffers);
}

void BufferPool::CollectCompleted() {
  m_kernel->Sleep(m_sleepInterval);
  uint32_t completed = m_output->GetCompletedBufferCount();
  // Clamped so the unsigned count can't wrap: 3 reported with 2 in use leaves 0.
  m_inUse -= completed < m_inUse ? completed : m_inUse;
}

// Buffers are reused in the order they were handed out. When the ring is full, m_next is the
// oldest one in use, so a single completion frees exactly the buffer returned next.
uint8_t* BufferPool::GetBuffer() {
  if (m_inUse == m_count) {
    CollectCompleted();
    if (m_inUse == m_count) return nullptr;
  }
  uint8_t* buffer = m_buffers[m_next];
  m_next = (m_next + 1) % m_count;
  ++m_inUse;
  return buffer;
}

void BufferPool::GiveBackLast() {
  if (m_inUse == 0) return;
  --m_inUse;
  // Adding m_count first keeps the unsigned index from wrapping below zero: with 4 buffers,
  // stepping back from 0 gives 3.
  m_next = (m_next + m_count - 1) % m_count;
}

// Sleeps at most once per call, so a caller repeats it until it answers true.
bool BufferPool::Drain() {
  if (m_inUse > 0) CollectCompleted();
  return m_inUse == 0;
}

void BufferPool::Reset() {
  m_inUse = 0;
  m_next = 0;
}

}  // namespace glint
