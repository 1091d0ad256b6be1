// The byte ring between a worker and the player thread.
#include "ByteHandoverRing.h"

#include <string.h>

#include "KXMemory.h"

namespace glint {

ByteHandoverRing::ByteHandoverRing(size_t firstCapacity, size_t limit) : m_capacity(firstCapacity), m_limit(limit) {}

ByteHandoverRing::~ByteHandoverRing() { KXMemFree(m_storage); }

bool ByteHandoverRing::Allocate() {
  if (m_storage == nullptr) m_storage = static_cast<uint8_t*>(KX_MALLOC(m_capacity));
  return m_storage != nullptr;
}

// The reader's count is loaded in full order: a writer that finds no room and then says it waits
// cannot miss the read that made room (the reader looks for the waiting writer after it).
size_t ByteHandoverRing::Room() const {
  return m_capacity - size_t(m_written.load(std::memory_order_relaxed) - m_read.load(std::memory_order_seq_cst));
}

bool ByteHandoverRing::Grow() {
  if (AtLimit()) return false;
  size_t capacity = m_capacity * 2;
  auto* storage = static_cast<uint8_t*>(KX_MALLOC(capacity));
  if (storage == nullptr) return false;
  uint64_t read = m_read.load(std::memory_order_relaxed);
  size_t held = size_t(m_written.load(std::memory_order_relaxed) - read);
  // Each byte keeps its running count, so it lands where the larger ring looks for it.
  size_t first = held < m_capacity - Offset(read) ? held : m_capacity - Offset(read);
  CopyIn(storage, capacity, read, m_storage + Offset(read), first);
  CopyIn(storage, capacity, read + first, m_storage, held - first);
  KXMemFree(m_storage);
  m_storage = storage;
  m_capacity = capacity;
  return true;
}

size_t ByteHandoverRing::Write(const void* data, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t lent = WriteToLent(bytes, count);
  bytes += lent;
  count -= lent;
  size_t room = Room();
  if (count > room) count = room;
  if (count == 0) return lent;
  uint64_t written = m_written.load(std::memory_order_relaxed);
  CopyIn(m_storage, m_capacity, written, bytes, count);
  m_written.store(written + count, std::memory_order_release);
  return lent + count;
}

// The loan is taken before the ring is looked at: the read that emptied the ring came before the
// reader lent its buffer, so taking the loan makes that read visible here.
size_t ByteHandoverRing::WriteToLent(const uint8_t* data, size_t count) {
  uint32_t lent = kLent;
  if (count == 0 || m_loan.load(std::memory_order_relaxed) != kLent ||
      !m_loan.compare_exchange_strong(lent, kWriterCopying, std::memory_order_acquire))
    return 0;
  size_t filled = m_lentFilled.load(std::memory_order_relaxed);
  size_t room = m_lentCapacity - filled;
  if (Held() != 0 || room == 0) count = 0;
  if (count > room) count = room;
  if (count != 0) memcpy(m_lentTo + filled, data, count);
  m_lentFilled.store(filled + count, std::memory_order_relaxed);
  m_loan.store(kLent, std::memory_order_release);
  return count;
}

void ByteHandoverRing::Lend(uint8_t* to, size_t capacity) {
  m_lentTo = to;
  m_lentCapacity = capacity;
  m_lentFilled.store(0, std::memory_order_relaxed);
  m_loan.store(kLent, std::memory_order_release);
}

bool ByteHandoverRing::TakeBack(size_t* filled) {
  uint32_t lent = kLent;
  *filled = 0;
  if (m_loan.load(std::memory_order_relaxed) == kNotLent) return true;
  if (!m_loan.compare_exchange_strong(lent, kNotLent, std::memory_order_acquire)) return false;
  *filled = m_lentFilled.load(std::memory_order_relaxed);
  m_lentFilled.store(0, std::memory_order_relaxed);
  return true;
}

size_t ByteHandoverRing::Held() const {
  return size_t(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed));
}

size_t ByteHandoverRing::Read(void* to, size_t count) {
  size_t held = Held();
  if (count > held) count = held;
  if (count == 0 || to == nullptr) return 0;
  uint64_t read = m_read.load(std::memory_order_relaxed);
  CopyOut(read, static_cast<uint8_t*>(to), count);
  m_read.store(read + count, std::memory_order_seq_cst);
  return count;
}

void ByteHandoverRing::Clear() {
  m_written.store(0, std::memory_order_relaxed);
  m_read.store(0, std::memory_order_relaxed);
  m_loan.store(kNotLent, std::memory_order_relaxed);
  m_lentFilled.store(0, std::memory_order_relaxed);
}

void ByteHandoverRing::CopyOut(uint64_t from, uint8_t* to, size_t count) const {
  size_t at = Offset(from);
  size_t first = count < m_capacity - at ? count : m_capacity - at;
  memcpy(to, m_storage + at, first);
  memcpy(to + first, m_storage, count - first);
}

void ByteHandoverRing::CopyIn(uint8_t* storage, size_t capacity, uint64_t at, const uint8_t* from, size_t count) const {
  size_t offset = size_t(at) & (capacity - 1);
  size_t first = count < capacity - offset ? count : capacity - offset;
  memcpy(storage + offset, from, first);
  memcpy(storage, from + first, count - first);
}

}  // namespace glint
