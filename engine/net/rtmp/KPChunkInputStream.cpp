// The chunk reader: the server's side of the handshake (S0, S1, S2), basic and message headers,
// one context per incoming chunk stream, reassembly, the protocol control messages and the
// acknowledgements. Whatever the peer sends, the reader holds at most 64 chunk streams and
// 10 MB of partial messages; any breach stops it with one log line.
#include "net/rtmp/KPChunkStream.h"

#include "foundation/Allocator.h"
#include "foundation/ByteReader.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/QsvCrypto.h"

#include <android/log.h>

#include <cstring>

namespace {

// A buffer this long is allocated for a long message at first; it doubles as chunks arrive.
constexpr uint32_t kFirstLongBuffer = 65536;

}  // namespace

KPChunkInputStream::KPChunkInputStream(ChunkStreamOwner* player)
    : player_(player), allocator_(player->ChunkAllocator()) {
  flow_.handshakeBuffer = static_cast<uint8_t*>(AllocatorAlloc(allocator_, kRtmpHandshakeSize));
}

KPChunkInputStream::~KPChunkInputStream() {
  Reset();
  AllocatorFree(flow_.handshakeBuffer);
  qsv::RC4::Delete(decryptor_);
}

void KPChunkInputStream::SetCallbacks(ChunkReadCallback read, void* userData) {
  read_ = read;
  readData_ = userData;
}

void KPChunkInputStream::SetEventCallback(ChunkEventCallback callback, void* userData) {
  flow_.eventCallback = callback;
  flow_.eventData = userData;
}

// Drops the chunk streams and their partial messages and goes back to waiting for a basic header.
// Handshake progress, byte counts, chunk size, decryptor and a latched error stay as they are.
void KPChunkInputStream::Reset() {
  while (TChunkContext* context = contexts_) {
    contexts_ = context->next;
    KPMessage::DeleteKPMessage(context->message);
    AllocatorDelete(context);
  }
  contextCount_ = 0;
  partialBytes_ = 0;
  current_ = nullptr;
  state_ = kBasic;
}

// Latches the first failure, so later calls cannot replace the logged reason. ReadMessage tests
// error_ before and during its loop and returns null from then on.
void KPChunkInputStream::Fail(const char* reason) {
  if (error_) return;
  error_ = true;
  errorReason_ = reason;
  __android_log_print(ANDROID_LOG_WARN, "RTMP", "chunk reader stopped: %s (%u bytes received)", reason,
                      flow_.bytesReceived);
}

// An AckDue message passes to whoever receives the event, so with no callback it would leak unless
// deleted here. The other arguments are only lent: the reader reuses or frees them after the call.
bool KPChunkInputStream::Raise(int event, void* argument, uint32_t extra) {
  if (!flow_.eventCallback) {
    if (event == kChunkEventAckDue) KPMessage::DeleteKPMessage(static_cast<KPMessage*>(argument));
    return true;
  }
  return flow_.eventCallback(flow_.eventData, event, argument, extra);
}

bool KPChunkInputStream::SetSessionKey(const uint8_t* key) {
  qsv::RC4::Delete(decryptor_);
  decryptor_ = key ? qsv::RC4::New(allocator_, key, false) : nullptr;
  if (!decryptor_) {
    Fail("no decryptor for the session key");
    return false;
  }
  // RC4 cannot resynchronise: both ends must discard the same number of key stream bytes, or all
  // that follows decrypts to noise. The writer skips the same amount on its encryptor.
  decryptor_->skip(kRtmpHandshakeSize);
  return true;
}

// May deliver fewer than n bytes; callers keep their position and ask again. False means
// decryption failed, while an empty read is true with *got at 0. It must not read past the piece
// asked for, because bytes fetched before SetSessionKey would miss decryption.
bool KPChunkInputStream::ReadBytes(uint8_t* destination, uint32_t n, uint32_t* got, bool* more) {
  *got = 0;
  if (n == 0) return true;
  bool waiting = true;
  uint32_t copied = read_(readData_, destination, n, &waiting);
  if (copied > n) copied = n;
  if (!waiting || copied == 0) *more = false;
  if (copied && decryptor_) {
    uint32_t done = 0;
    if (!decryptor_->decrypt(destination, copied, destination, copied, &done) || done != copied) {
      Fail("decryption failed");
      return false;
    }
  }
  flow_.bytesReceived += copied;
  *got = copied;
  return true;
}

// S0, then S1 and S2 into the one handshake buffer; false when no byte was read.
bool KPChunkInputStream::ReadHandshake(bool* more) {
  uint32_t got = 0;
  if (!firstByteRead_) {
    uint8_t version = 0;
    if (!ReadBytes(&version, 1, &got, more) || got == 0) return false;
    firstByteRead_ = true;
    firstByte_ = version;
    if (version == 3 || version == 6 || version == 8 || version == 9) {
      Raise(kChunkEventServerVersion, nullptr, version);
      if (!flow_.handshakeBuffer) Fail("no memory for the handshake");
    } else if (version <= 2) {
      // A peer from before the handshake: no S1 and S2 follow, and it takes no acknowledgements.
      Raise(kChunkEventServerVersion, nullptr, version);
      Raise(kChunkEventOldPeer, nullptr, 0);
      flow_.acksEnabled = false;
      AllocatorFree(flow_.handshakeBuffer);
      flow_.handshakeBuffer = nullptr;
      flow_.handshakeExpected = 0;
    } else {
      Fail("unknown version byte");
    }
    return !error_;
  }
  const uint32_t want = kRtmpHandshakeSize - handshakePosition_;
  if (!ReadBytes(flow_.handshakeBuffer + handshakePosition_, want, &got, more) || got == 0) return false;
  // The clock starts with the first bytes of S1, so this test has to come before
  // handshakePosition_ moves. The elapsed time goes out with the S1 event and is written into an
  // echoed C2.
  if (handshakePosition_ == 0 && flow_.handshakeExpected == 2 * kRtmpHandshakeSize)
    flow_.handshakeStart = player_->ChunkClock();
  handshakePosition_ += got;
  if (handshakePosition_ < kRtmpHandshakeSize) return true;
  handshakePosition_ = 0;
  if (flow_.handshakeExpected == 2 * kRtmpHandshakeSize) {
    flow_.handshakeExpected = kRtmpHandshakeSize;
    // S2 will overwrite this buffer, so the handler must take what it needs during the call;
    // HandleConnectAck builds C2 from it at once.
    Raise(kChunkEventS1, flow_.handshakeBuffer, player_->ChunkClock() - flow_.handshakeStart);
    return !error_;
  }
  flow_.handshakeExpected = 0;
  Raise(kChunkEventS2, flow_.handshakeBuffer, 0);
  AllocatorFree(flow_.handshakeBuffer);
  flow_.handshakeBuffer = nullptr;
  return !error_;
}

// Contexts stay in the list until Reset, so current_ remains valid while others are added. The
// limit also bounds this linear search, whatever ids the peer picks.
TChunkContext* KPChunkInputStream::FindOrCreate(uint32_t id) {
  for (TChunkContext* context = contexts_; context; context = context->next)
    if (context->chunkStreamId == id) return context;
  if (contextCount_ >= kRtmpMaxInChunkStreams) {
    Fail("more than 64 chunk streams");
    return nullptr;
  }
  TChunkContext* context = AllocatorNew<TChunkContext>(allocator_);
  if (!context) {
    Fail("no memory for a chunk stream");
    return nullptr;
  }
  context->chunkStreamId = id;
  context->next = contexts_;
  contexts_ = context;
  ++contextCount_;
  return context;
}

bool KPChunkInputStream::StartMessage() {
  TChunkContext* context = current_;
  const uint32_t length = context->GetMsgLen();
  if (length > kRtmpMaxMessageLength) {
    Fail("a message longer than 10485760 bytes");
    return false;
  }
  // Up to 65535 bytes the buffer is allocated whole. A longer message starts at 65536, so the peer
  // must send data before a large announced length costs memory.
  const uint32_t capacity = length > 0xFFFF ? kFirstLongBuffer : length;
  if (capacity > kRtmpMaxPartialBytes - partialBytes_) {
    Fail("partial messages over 10485760 bytes");
    return false;
  }
  KPMessage* message = KPMessage::NewKPMessage(allocator_, capacity);
  if (!message || !message->data) {
    KPMessage::DeleteKPMessage(message);
    Fail("no memory for a message");
    return false;
  }
  partialBytes_ += capacity;
  // After a full header lastTime is 0, so the field counts as an absolute time. Otherwise it is
  // added to the previous message's time: 1000 with a delta of 20 gives 1020.
  const uint32_t time = context->lastTime + context->GetMsgDelta();
  context->lastTime = time;
  message->type = context->GetMsgType();
  message->setStreamID(context->GetMsgStreamId());
  message->setMsgLen(length);
  message->setMsgTime(time);
  context->message = message;
  context->bytesDone = 0;
  return true;
}

void KPChunkInputStream::DropPartial(TChunkContext* context) {
  if (!context->message) return;
  partialBytes_ -= context->message->capacity;
  KPMessage::DeleteKPMessage(context->message);
  context->message = nullptr;
  context->bytesDone = 0;
}

// The caller keeps the message and deletes it afterwards, so handlers only borrow it. A break
// means the payload is too short and leads to the failure at the end. ReadMessage notices failures
// through error_, not the result.
bool KPChunkInputStream::ApplyControl(KPMessage* message) {
  const uint32_t length = message->getMsgLen();
  const uint8_t* data = message->data;
  switch (message->type) {
    case kRtmpSetChunkSize: {
      if (length < 4) break;
      const uint32_t size = ByteReader(data, length).U32();
      // With 0 the stream would stall on empty chunks; the top bit is reserved.
      if (size == 0 || (size & 0x80000000u)) {
        Fail("a chunk size of 0 or with the top bit set");
        return false;
      }
      // Counts from the next chunk on, since each body length is worked out from chunkSize_ just
      // before that body is read.
      chunkSize_ = size;
      return true;
    }
    case kRtmpAbort:
      if (length < 4) break;
      for (TChunkContext* context = contexts_; context; context = context->next)
        if (context->chunkStreamId == ByteReader(data, length).U32()) DropPartial(context);
      return true;
    case kRtmpAcknowledgement:
      if (length < 4) break;
      Raise(kChunkEventAckReceived, message, 0);
      return true;
    case kRtmpUserControl:
      Raise(kChunkEventUserControl, message, 0);
      return true;
    case kRtmpWindowAckSize:
      if (length < 4) break;
      flow_.window = ByteReader(data, length).U32();
      Raise(kChunkEventWindowAckSize, nullptr, flow_.window);
      // Acknowledges at once if over half the new window has arrived since the last time: more
      // than 1250000 bytes for a window of 2500000.
      TriggerAck(1);
      return true;
    case kRtmpSetPeerBandwidth:
      if (length < 5) break;
      Raise(kChunkEventPeerBandwidth, message, 0);
      return true;
    default:
      Fail("an unknown protocol control type");
      return false;
  }
  Fail("a protocol control message too short for its type");
  return false;
}

// A resumable state machine: when the source runs dry it returns null, and state_, position_ and
// remaining_ let the next call go on in mid-header or mid-body. Control messages are used up
// inside the loop; a returned message belongs to the caller. Null can mean waiting or failure.
KPMessage* KPChunkInputStream::ReadMessage(bool* more) {
  bool ignored = true;
  if (!more) more = &ignored;
  if (error_ || !read_) {
    *more = false;
    return nullptr;
  }
  *more = true;
  uint32_t got = 0;
  while (*more && !error_) {
    if (InHandshake()) {
      if (!ReadHandshake(more)) return nullptr;
      continue;
    }
    switch (state_) {
      case kBasic:
        if (!ReadBytes(basic_, 1, &got, more) || got == 0) return nullptr;
        format_ = basic_[0] & 0xC0;
        position_ = 0;
        remaining_ = (basic_[0] & 0x3F) == 0 ? 1 : (basic_[0] & 0x3F) == 1 ? 2 : 0;
        state_ = kBasicRest;
        break;
      case kBasicRest: {
        if (!ReadBytes(basic_ + 1 + position_, remaining_, &got, more)) return nullptr;
        position_ += got;
        remaining_ -= got;
        if (remaining_) return nullptr;
        const uint32_t low = basic_[0] & 0x3F;
        // The extra bytes count from 64, low byte first. When the low six bits are 1, the bytes 5
        // and 1 give 5 + 256 + 64 = 325.
        const uint32_t id = low == 0 ? basic_[1] + 64u : low == 1 ? basic_[1] + basic_[2] * 256u + 64u : low;
        current_ = FindOrCreate(id);
        if (!current_) return nullptr;
        if (format_ == 0) current_->lastTime = 0;
        position_ = 0;
        // Shorter formats overwrite only the front of the stored header, and the fields they omit
        // keep the values of this chunk stream's previous message.
        remaining_ = TChunkContext::GetHeaderSize(format_);
        state_ = kMessageHeader;
        break;
      }
      case kMessageHeader:
        if (!ReadBytes(current_->header + position_, remaining_, &got, more)) return nullptr;
        position_ += got;
        remaining_ -= got;
        if (remaining_) return nullptr;
        position_ = 0;
        // Asked of the stored header, so a continuation chunk, which has no message header, still
        // brings its four extra bytes when the timestamp is extended.
        remaining_ = current_->HasExtendedTimestamp() ? 4 : 0;
        state_ = kExtended;
        break;
      case kExtended: {
        if (!ReadBytes(current_->extendedTimestamp + position_, remaining_, &got, more)) return nullptr;
        position_ += got;
        remaining_ -= got;
        if (remaining_) return nullptr;
        if (!current_->message && !StartMessage()) return nullptr;
        const uint32_t left = current_->message->getMsgLen() - current_->bytesDone;
        remaining_ = left < chunkSize_ ? left : chunkSize_;
        state_ = kBody;
        break;
      }
      case kBody: {
        KPMessage* message = current_->message;
        const uint32_t length = message->getMsgLen();
        // bytesDone rises as remaining_ falls, so the sum stays the end of the current chunk, and
        // resuming a partly read body does not grow the buffer again.
        const uint32_t need = current_->bytesDone + remaining_;
        if (message->capacity < need) {
          // Doubles, but stops at the message length: for 200000 bytes, 65536 becomes 131072 and
          // then, being over half the length, 200000. A large chunk may need more than the
          // doubling gives.
          uint32_t grown = message->capacity > length / 2 ? length : message->capacity * 2;
          if (grown < need) grown = need;
          if (grown - message->capacity > kRtmpMaxPartialBytes - partialBytes_) {
            Fail("partial messages over 10485760 bytes");
            return nullptr;
          }
          const uint32_t before = message->capacity;
          if (!message->reallocBuffer(allocator_, grown)) {
            Fail("no memory to grow a message");
            return nullptr;
          }
          partialBytes_ += grown - before;
          message->setMsgLen(length);
        }
        if (!ReadBytes(message->data + current_->bytesDone, remaining_, &got, more)) return nullptr;
        current_->bytesDone += got;
        remaining_ -= got;
        if (remaining_) return nullptr;
        state_ = kBasic;
        if (current_->bytesDone < length) break;
        TChunkContext* context = current_;
        current_ = nullptr;
        // The message leaves both the budget and its context before it is handled, so an abort or
        // Reset cannot delete it a second time.
        partialBytes_ -= message->capacity;
        context->message = nullptr;
        context->bytesDone = 0;
        if (context->chunkStreamId == kRtmpControlChunkStream) {
          ApplyControl(message);
          KPMessage::DeleteKPMessage(message);
          break;
        }
        if (refuseData_) {
          KPMessage::DeleteKPMessage(message);
          Fail("a data message after a failed handshake");
          return nullptr;
        }
        return message;
      }
    }
  }
  return nullptr;
}

// Acknowledges once more than window >> shift bytes have come in since the last time. A larger
// shift is more eager; from 32 up, where the shift would be undefined, one new byte is enough.
void KPChunkInputStream::TriggerAck(uint32_t shift) {
  if (!flow_.acksEnabled) return;
  const uint32_t threshold = shift >= 32 ? 0 : flow_.window >> shift;
  if (flow_.bytesReceived - flow_.lastAcked <= threshold) return;
  // Near the top of the 32-bit range the count restarts from the unacknowledged part: 0xF0000000
  // received with 0xEFF00000 acknowledged becomes 0x00100000. Both counters move together to keep
  // their difference right.
  if (flow_.bytesReceived > 0xEFFFFFFFu) {
    flow_.bytesReceived -= flow_.lastAcked;
    flow_.lastAcked = 0;
  }
  flow_.lastAcked = flow_.bytesReceived;
  KPMessage* message = KPMessage::NewKPMessage(allocator_, 4);
  if (!message || !message->data) {
    KPMessage::DeleteKPMessage(message);
    return;
  }
  message->type = kRtmpAcknowledgement;
  const uint32_t count = flow_.bytesReceived;
  const uint8_t bytes[4] = {uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
  memcpy(message->data, bytes, 4);
  message->setMsgLen(4);
  Raise(kChunkEventAckDue, message, 0);
}
