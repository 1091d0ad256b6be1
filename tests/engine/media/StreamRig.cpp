/*
 * Everything the socket and queue ask of their host is answered from memory here, and most
 * requests are recorded for the test to inspect. Play creates the socket that the download feeds.
 * Each Tick then moves the clock, pushes bytes into the socket, runs the reader, hands its
 * messages to the queue and empties the queue into taken. SetDownload has to come first when bytes
 * arrive by download, while files are looked up in fileData. The socket may vanish during any
 * callback, so code that uses it tests the pointer again.
 */
#include "StreamRig.h"

#include "net/rtmp/KPMessage.h"

#include <algorithm>
#include <cstring>

TestStreamOwner::TestStreamOwner() {
  queue.reset(new TInAvSmartQueue(this));
  queue->StreamBegin();
  queue->SetBufferTime(bufferTime);
}

// The socket goes first because Play gave it a raw pointer to the queue.
TestStreamOwner::~TestStreamOwner() {
  DeleteSocket();
  queue.reset();
}

// A null level or details is stored as an empty string, but code must not be null. The event
// carries the test clock's time, not real time.
void TestStreamOwner::DoOnStatus(const char* code, const char* level, const char* details) {
  statuses.push_back({code, level ? level : "", details ? details : "", now});
}

void TestStreamOwner::SetBufferTime(uint32_t ms) {
  bufferTime = ms;
  queue->SetBufferTime(ms);
}

bool TestStreamOwner::RunFileSlice() {
  if (!socket) return false;
  FileSocket::FileThreadFunc(socket);
  return true;
}

// The caller gets the thread object as an opaque pointer and must pass it to StopThread exactly
// once, which stops and deletes it.
void* TestStreamOwner::StartThread(void (*entry)(void*), void* argument) {
  auto* thread = new TSafeThread();
  thread->Start(&threads, entry, argument, 0, 0);
  return thread;
}

void TestStreamOwner::StopThread(void* thread) {
  auto* t = static_cast<TSafeThread*>(thread);
  t->Stop(10000);
  delete t;
}

char* TestStreamOwner::NativeLocalPath(const char* utf8Path, Allocator* alloc) {
  const size_t n = std::strlen(utf8Path);
  auto* copy = static_cast<char*>(AllocatorAlloc(alloc, n + 1));
  if (copy) std::memcpy(copy, utf8Path, n + 1);
  return copy;
}

bool TestStreamOwner::StreamBufferPool(uint32_t* size, uint32_t* count) {
  if (!ringMode) return false;
  *size = ringBufferSize;
  *count = ringBufferCount;
  return true;
}

void TestStreamOwner::CloseStream() {
  ++closes;
  queue->Clear(true);
  DeleteSocket();
}

int TestStreamOwner::AddSound(CSoundChannel* channel) {
  addedChannels.push_back(channel);
  addedFormats.push_back(channel->sound ? channel->sound->format : 0);
  return addSoundResult;
}

void TestStreamOwner::ReleaseChannel(CSoundChannel* channel) {
  ++releasedChannels;
  channel->Release();
}

// Refused positions are recorded too. A seek to exactly the download's size is accepted, and the
// next DeliverPiece then reports the end. Clearing writeBuffer makes the next ring piece open a
// fresh buffer instead of continuing the bytes from before the seek.
bool TestStreamOwner::RequestStreamSeek(int64_t position) {
  streamSeeks.push_back(position);
  if (position < 0 || position > int64_t(download.size())) return false;
  delivered = position;
  downloadEnded = false;
  writeBuffer = nullptr;
  writeFill = 0;
  return true;
}

void TestStreamOwner::GiveBufferBack(uint8_t* buffer) {
  if (!buffer) return;
  // A buffer given back twice is listed once; otherwise two parts of the download could be written
  // over each other.
  if (std::find(freeBuffers.begin(), freeBuffers.end(), buffer) == freeBuffers.end()) freeBuffers.push_back(buffer);
}

bool TestStreamOwner::OpenMediaFile(void** file, const char* path, int32_t) {
  auto it = fileData.find(path);
  if (it == fileData.end()) return false;
  *file = new OpenFile{&it->second, 0};
  return true;
}

uint32_t TestStreamOwner::ReadMediaFile(void* file, void* buffer, uint32_t count) {
  auto* f = static_cast<OpenFile*>(file);
  const int64_t left = int64_t(f->bytes->size()) - f->pos;
  // Reads stop at the end of the file: with 10 bytes, position 8 and a count of 4, two bytes are
  // copied, and the next read returns 0.
  const uint32_t n = left <= 0 ? 0 : uint32_t(std::min<int64_t>(left, count));
  if (n) std::memcpy(buffer, f->bytes->data() + f->pos, n);
  f->pos += n;
  return n;
}

int64_t TestStreamOwner::MediaFileSize(void* file) { return int64_t(static_cast<OpenFile*>(file)->bytes->size()); }

bool TestStreamOwner::SeekMediaFile(void* file, int64_t offset, int32_t origin) {
  auto* f = static_cast<OpenFile*>(file);
  // Origin 0 counts from the start, 1 from the current position and anything else from the end, so
  // offset -10 with origin 2 in a 100-byte file gives 90. A refused seek leaves the position
  // unchanged.
  const int64_t base = origin == 0 ? 0 : origin == 1 ? f->pos : int64_t(f->bytes->size());
  const int64_t to = base + offset;
  if (to < 0 || to > int64_t(f->bytes->size())) return false;
  f->pos = to;
  return true;
}

void TestStreamOwner::CloseMediaFile(void* file) { delete static_cast<OpenFile*>(file); }

void TestStreamOwner::Play(int32_t protocolType, const char* path) {
  // The old socket is deleted before the queue is cleared, so it can't add messages to the queue
  // meant for the new one.
  DeleteSocket();
  queue->Clear(false);
  queue->SetBufferTime(bufferTime);
  socket = FileSocket::NewFileSocket(this, queue.get(), 10);
  if (socket) socket->SetTo(protocolType, path, false);
}

void TestStreamOwner::DeleteSocket() {
  FileSocket* s = socket;
  // The member is cleared before the deletion, so a callback made meanwhile sees no socket and
  // can't delete it a second time.
  socket = nullptr;
  FileSocket::DeleteFileSocket(s);
}

void TestStreamOwner::SetDownload(std::vector<uint8_t> bytes, size_t piece, bool ring, bool sizeKnown) {
  download = std::move(bytes);
  pieceSize = piece;
  ringMode = ring;
  knownSize = sizeKnown;
  delivered = 0;
  downloadStarted = true;
  downloadEnded = false;
  writeBuffer = nullptr;
  writeFill = 0;
  // ringBufferSize and ringBufferCount must be set before this call. freeBuffers holds raw
  // pointers into ringPool, so both are rebuilt together.
  ringPool.assign(ringBufferCount, std::vector<uint8_t>(ringBufferSize));
  freeBuffers.clear();
  for (auto& b : ringPool) freeBuffers.push_back(b.data());
}

void TestStreamOwner::DeliverPiece() {
  if (!downloadStarted || downloadEnded || !socket) return;
  const int64_t total = knownSize ? int64_t(download.size()) : -1;
  // The end is a separate empty push, one call after the last bytes: 100 bytes in pieces of 40 go
  // out as 40, 40 and 20, and the fourth call ends the download.
  if (delivered >= int64_t(download.size())) {
    downloadEnded = true;
    socket->PushData(&heap, nullptr, 0, total, 0);
    return;
  }
  size_t n =
      pieceSize == 0 ? download.size() - size_t(delivered) : std::min(pieceSize, download.size() - size_t(delivered));
  if (!ringMode) {
    socket->PushData(&heap, download.data() + delivered, int32_t(n), total, 1);
    if (socket) delivered += int64_t(n);
    return;
  }
  // The host fills its buffers one after another and waits for one to come back when all
  // are taken.
  while (n > 0 && socket) {
    // Continuation is 0 for the first bytes of a new buffer and 1 for bytes that follow in the
    // same one. With 65000 of 65536 bytes filled, a piece of 1000 becomes 536 bytes with 1, then
    // 464 with 0.
    int continuation = 1;
    if (!writeBuffer || writeFill == ringBufferSize) {
      // The undelivered rest of the piece isn't lost: delivered stays where it is and a later call
      // resumes there once a buffer has come back.
      if (freeBuffers.empty()) return;
      writeBuffer = freeBuffers.front();
      freeBuffers.erase(freeBuffers.begin());
      writeFill = 0;
      continuation = 0;
    }
    const size_t take = std::min<size_t>(n, ringBufferSize - writeFill);
    std::memcpy(writeBuffer + writeFill, download.data() + delivered, take);
    socket->PushData(&heap, continuation == 0 ? writeBuffer : writeBuffer + writeFill, int32_t(take), total,
                     continuation);
    writeFill += uint32_t(take);
    delivered += int64_t(take);
    n -= take;
  }
}

// Each slot is emptied before the next, so taken is grouped by slot within one drain and isn't in
// time order across slots. The payload is copied because the message is deleted right after.
void TestStreamOwner::DrainQueue() {
  static const int kSlots[] = {kSlotData, kSlotVideo, kSlotAudio, kSlotCommand};
  for (int slot : kSlots) {
    while (KPMessage* m = queue->PopFrontForce(slot)) {
      TakenMessage t;
      t.type = m->type;
      t.time = m->getMsgTime();
      const uint32_t len = m->getMsgLen();
      if (len && m->data) t.payload.assign(m->data, m->data + len);
      taken.push_back(std::move(t));
      KPMessage::DeleteKPMessage(m);
    }
  }
}

void TestStreamOwner::Tick(uint32_t ms) {
  now += ms;
  // Delivery precedes the reader's slice so that the reader can use this tick's bytes, and the
  // queue is drained last to catch what was just appended.
  DeliverPiece();
  ServiceVideoThreads(&threads);
  if (socket) socket->AppendNextMessage();
  if (drainQueue) DrainQueue();
}

bool TestStreamOwner::Saw(const std::string& code) const { return Count(code) > 0; }

int TestStreamOwner::Count(const std::string& code) const {
  int n = 0;
  for (const StatusEvent& e : statuses) n += e.code == code ? 1 : 0;
  return n;
}

bool TestStreamOwner::RunToEnd(int maxTicks) {
  for (int i = 0; i < maxTicks; ++i) {
    Tick();
    // Statuses are kept across Play, so a final event from an earlier run ends this one after a
    // single tick unless the test clears them. Having no socket also counts as ended.
    if (Saw("NetStream.Play.Stop") || Saw("NetStream.Play.StreamNotFound") ||
        Saw("NetStream.Play.FileStructureInvalid") || Saw("NetStream.Play.NoSupportedTrackFound") || !socket) {
      return true;
    }
  }
  return false;
}
