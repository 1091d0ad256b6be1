// A ring of bytes that one thread writes and one other thread reads without a lock between them:
// a URL stream's worker hands the response to the player thread through it. Each side publishes
// how far it has come with an atomic count, so a write never waits for a read in progress and a
// read never waits for a write. Only growing the ring moves bytes the reader could see: the writer
// grows it while the reader is kept out by its owner's lock.
// A reader waiting for bytes may lend the writer the buffer it reads into: while the ring is
// empty the writer copies straight into that buffer, so a block that arrives while the reader
// waits is copied once instead of twice.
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

  // ---- the reader's buffer, lent to the writer ----
  // Lends the buffer: the writer fills it from the front while the ring is empty. The reader reads
  // nothing from the ring until it has the buffer back, so no byte that waits in the ring can
  // come after a byte written to the buffer.
  void Lend(uint8_t* to, size_t capacity);
  bool IsLent() const { return m_loan.load(std::memory_order_relaxed) != kNotLent; }
  const uint8_t* LentBuffer() const { return m_lentTo; }
  size_t LentCapacity() const { return m_lentCapacity; }
  // Bytes in the lent buffer so far, 0 when none is lent (a hint while it is out: the writer may
  // be adding some).
  size_t LentFilled() const { return m_lentFilled.load(std::memory_order_acquire); }
  // Takes the buffer back with the count of bytes written to it; false, the buffer still lent,
  // while the writer is copying into it (that lasts one copy: try again).
  bool TakeBack(size_t* filled);

  // Drops every byte and the lent buffer; neither side may be running.
  void Clear();

 private:
  enum Loan : uint32_t { kNotLent, kLent, kWriterCopying };

  // The writer's copy to the lent buffer: what fits, while the ring holds nothing older.
  size_t WriteToLent(const uint8_t* data, size_t count);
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
  // The lent buffer: its place and size are set by the reader before it publishes the loan; the
  // count filled is stored by the writer while it holds the loan as kWriterCopying.
  std::atomic<uint32_t> m_loan{kNotLent};
  uint8_t* m_lentTo = nullptr;
  size_t m_lentCapacity = 0;
  std::atomic<size_t> m_lentFilled{0};
};

}  // namespace glint

#endif
