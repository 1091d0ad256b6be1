// A ring of bytes that one thread writes and one other thread reads without a lock between them:
// a URL stream's worker hands the response to the player thread through it. Each side publishes
// how far it has come with an atomic count, so a write never waits for a read in progress and a
// read never waits for a write. Only growing the ring moves bytes the reader could see: the writer
// grows it while the reader is kept out by its owner's lock.
#ifndef VIREO_HOST_BYTEHANDOVERRING_H
#define VIREO_HOST_BYTEHANDOVERRING_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace glint {

class ByteHandoverRing {
 public:
  // Both sizes are powers of two; the ring starts at the first and doubles up to the limit.
  ByteHandoverRing(size_t firstCapacity, size_t limit);
  ~ByteHandoverRing();
  ByteHandoverRing(const ByteHandoverRing&) = delete;
  ByteHandoverRing& operator=(const ByteHandoverRing&) = delete;

  // Takes the first storage from the module's heap; false when memory runs out.
  bool Allocate();

  // ---- the writer's side ----
  // Bytes that fit before the ring must grow or the reader must take some.
  size_t Room() const;
  size_t Capacity() const { return m_capacity; }
  bool AtLimit() const { return m_capacity >= m_limit; }
  // Doubles the ring, keeping its bytes. The reader must be kept out meanwhile (the owner's lock).
  // False at the limit or when memory runs out.
  bool Grow();
  // Copies up to count bytes (as many as there is room for) and makes them visible to the reader;
  // the count copied.
  size_t Write(const void* data, size_t count);

  // ---- the reader's side ----
  // Bytes waiting.
  size_t Held() const;
  // Moves up to count bytes from the front to the buffer and gives their room back; the count moved.
  size_t Read(void* to, size_t count);

  // Drops every byte; neither side may be running.
  void Clear();

 private:
  // The storage position of the byte at a running count.
  size_t Offset(uint64_t count) const { return size_t(count) & (m_capacity - 1); }
  // Copies count bytes from the ring, starting at the byte of running count from, to the buffer.
  void CopyOut(uint64_t from, uint8_t* to, size_t count) const;
  void CopyIn(uint8_t* storage, size_t capacity, uint64_t at, const uint8_t* from, size_t count) const;

  uint8_t* m_storage = nullptr;
  size_t m_capacity;
  size_t m_limit;
  // Running counts of the bytes ever written and read: their difference is what is held. Each is
  // stored by its own side only.
  std::atomic<uint64_t> m_written{0};
  std::atomic<uint64_t> m_read{0};
};

}  // namespace glint

#endif
