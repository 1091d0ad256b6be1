// URL stream input of a movie: the first buffer handed to the host, sniffing the data type,
// taking plain movies in place, inflating compressed ones as they arrive, and collecting
// images, sounds and text of known or unknown length.
#include "core/ScriptPlayer.h"

#include "core/swf/FailureNote.h"
#include "core/CorePlayer.h"
#include "core/swf/SwfCompressInfo.h"
#include "core/swf/SwfHeaderChecks.h"
#include "core/stream/TeleStreamHttpBufferInfo.h"
#include "core/stream/SoundStreamProcessor.h"
#include "net/url/URLStream.h"

#include <android/log.h>

#include <cstring>

namespace {

// A shorter declared length still gets a sniff buffer with this much room, so the write room can
// exceed the content.
constexpr int32_t kMinimumSniffSize = 32;
// Room added past the needed bytes each time AppendToScript grows its buffer.
constexpr int32_t kTextGrowthSlack = 513;
constexpr int32_t kFirstDataBufferSize = 0x4000;

// The kind a URL stream is stamped with for a stream type.
uint8_t StreamKindOf(int type) {
  switch (type) {
    case ScriptPlayer::kStreamMovie:
      return 1;
    case ScriptPlayer::kStreamImage:
      return 2;
    case ScriptPlayer::kStreamSound:
    case ScriptPlayer::kStreamSound8:
      return 3;
    case ScriptPlayer::kStreamOther:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

// The movie's own type and the stamp on its stream change together here; without a stream only the
// type is kept.
void ScriptPlayer::SetStreamType(URLStream* stream, int type) {
  streamType = type;
  if (stream) stream->streamKind = StreamKindOf(type);
}

void ScriptPlayer::CancelLoadedImage() {
  // The host reads the image from the data buffer until its request ends.
  StreamImageRequest* request = pendingImageRequest;
  if (!request || request->requestCharacter || !player_) return;
  request->requestStream = 0;
  player_->StreamImages().RemoveImageRequest(request, true);
}

// The order matters: whatever still reads the buffers is stopped first, then the buffers go, and
// the ring goes last because it is asked twice whether it owns a buffer. Each pointer is cleared
// after use, so a second call finds nothing to free. A movie already taken into script is not
// touched; callers that want it gone call ReleaseScript themselves.
void ScriptPlayer::DeleteStreamBuffer() {
  CancelLoadedImage();
  // A NetStream's reader that reads the ring in place lets go of it first.
  if (ringInfo && (movieFlags & kTeleStreamLoader)) ReleaseTeleStreamRing();
  // A streamed sound's channel stops before the chunks its decoder reads go with the processor.
  if (streamProcessor) {
    StopStream();
    AllocatorDelete(streamProcessor);
    streamProcessor = nullptr;
  }
  // Buffers taken from the ring go back with it.
  if (!ringInfo || !ringInfo->Owns(sniffBuf)) AllocatorFree(sniffBuf);
  sniffBuf = nullptr;
  // HandleCompressedWrite and HandleDynamicStreamBuffer set the flag when they give the movie its
  // write buffer; this release goes by the flag alone.
  if (movieFlags & kOwnsWriteBuffer) AllocatorFree(writeBuffer_);
  writeBuffer_ = nullptr;
  if (!ringInfo || !ringInfo->Owns(dataBuf)) AllocatorFree(dataBuf);
  dataBuf = nullptr;
  AllocatorDelete(ringInfo);
  ringInfo = nullptr;
  movieFlags &= ~(kSniffing | kOwnsWriteBuffer);
  sniffSize = 0;
  sniffFilled = 0;
  dataLen = 0;
  dataCap = 0;
  writePtr = nullptr;
  writeRoom = 0;
}

// Every place given to the host passes through here, so writePtr and writeRoom describe the latest
// offer, and HandleStreamWriteData measures the next delivery against them. A null place leaves no
// room, which makes it refuse any later write.
uint8_t* ScriptPlayer::Offer(uint8_t* at, int32_t room, int32_t* roomOut) {
  // Room goes negative when more came than was declared: a length of 10 gets 32 bytes of sniff
  // room, and a plain movie filling them asks for 10 - 32. The host is then offered none.
  if (room < 0) room = 0;
  writePtr = at;
  writeRoom = at ? room : 0;
  *roomOut = writeRoom;
  return at;
}

// Starts a load afresh and returns the first place to write, or null with a size of 0 when no
// buffer can be made. Whichever buffer is chosen, the load begins in the sniffing state with
// sniffBuf holding the first bytes.
uint8_t* ScriptPlayer::InitStreamBuffer(int64_t length, int32_t* size) {
  *size = 0;
  DeleteStreamBuffer();
  policyFileBytes = 0;
  // A policy file declared larger than it may be is taken as of unknown length, so that no
  // buffer of the declared size is made for it: its bytes are refused as they pass the bound.
  if ((movieFlags & kPolicyFileLoad) && length > int64_t(PolicyFile::kMaxHttpDocument)) length = -1;
  // A declared length of zero counts as unknown, like a negative one.
  bool known = length > 0;
  if (loadFlags & kLoadStreamSound) return InitSoundStreamRing(known ? length : -1, size);
  // Progressive video goes through a ring only when its length is unknown or above 1,572,864
  // bytes; a shorter one is collected whole like other data.
  if ((loadFlags & kLoadProgressiveVideo) && (!known || length > 0x180000)) {
    ringInfo = AllocatorNew<TeleStreamHttpBufferInfo>(SmallAllocator());
    if (!ringInfo || !ringInfo->Configure(BufferAllocator(), kVideoRingBufferSize, kVideoRingCount)) {
      AllocatorDelete(ringInfo);
      ringInfo = nullptr;
      return nullptr;
    }
    // The ring's first buffer doubles as the sniff buffer, so DeleteStreamBuffer must ask the ring
    // about sniffBuf before freeing it.
    sniffBuf = ringInfo->Take();
    ringInfo->firstBuffer = sniffBuf;
    sniffSize = ringInfo->bufferSize;
    contentLength = known ? length : -1;
    movieFlags |= kSniffing;
    sniffFilled = 0;
    return Offer(sniffBuf, sniffSize, size);
  }
  // One byte past the content stays free, and offsets are int32.
  if (known && length > int64_t(INT32_MAX) - 2) return nullptr;
  // A length of 1000 allocates 1001 bytes and offers 1000; a length of 10 allocates 33 and offers
  // 32. With an unknown length the whole write buffer size is offered, with no byte held back.
  int32_t bufferSize =
      known ? (length > kMinimumSniffSize ? int32_t(length) : kMinimumSniffSize) + 1 : kWriteBufferSize;
  sniffBuf = AllocBuffer(bufferSize);
  if (!sniffBuf) return nullptr;
  sniffSize = known ? bufferSize - 1 : bufferSize;
  contentLength = known ? length : -1;
  movieFlags |= kSniffing;
  sniffFilled = 0;
  return Offer(sniffBuf, sniffSize, size);
}

uint8_t* ScriptPlayer::InitSoundStreamRing(int64_t length, int32_t* size) {
  // The processor first: it converts what the ring's buffers bring.
  const int32_t count = length < 0 || length > kSoundRingLongLength ? kSoundRingCountLong : kSoundRingCountShort;
  ringInfo = AllocatorNew<TeleStreamHttpBufferInfo>(SmallAllocator());
  if (!ringInfo || !ringInfo->Configure(BufferAllocator(), kSoundRingBufferSize, count)) {
    AllocatorDelete(ringInfo);
    ringInfo = nullptr;
    return nullptr;
  }
  // Without a player no processor is made, and the test below then fails the load and gives the
  // ring back through DeleteStreamBuffer.
  if (player_) streamProcessor = AllocatorNew<SoundStreamProcessor>(player_->MainAllocator(), this);
  if (!streamProcessor || !streamProcessor->Construct() || !streamProcessor->AllocateState()) {
    DeleteStreamBuffer();
    return nullptr;
  }
  streamProcessor->Initialize();
  SoundStreamProcessor::State* state = streamProcessor->GetState();
  state->contentLength = length;
  // A seek asked for before the stream existed is handed to the processor once; -1 means that none
  // waits.
  if (pendingStreamSeek >= 0) {
    state->seekState = SoundStreamProcessor::kSeekWaiting;
    state->seekTarget = uint32_t(pendingStreamSeek);
    pendingStreamSeek = -1;
  }
  sniffBuf = ringInfo->Take();
  ringInfo->firstBuffer = sniffBuf;
  sniffSize = ringInfo->bufferSize;
  contentLength = length;
  movieFlags |= kSniffing;
  sniffFilled = 0;
  return Offer(sniffBuf, sniffSize, size);
}

// Runs on each delivery until sniffing ends and afterwards just returns the settled type. Besides
// a type it can answer kNeedMoreBytes, which keeps the load sniffing, or kBadHeader, which ends
// it.
int ScriptPlayer::CheckStreamType(URLStream* stream) {
  if (!(movieFlags & kSniffing)) return streamType;
  if (hasLoadTarget || (loadFlags & (kLoadSound | kLoadStreamSound))) {
    // Data for a script object is typed as a movie but without kIsSWF. Its bytes therefore gather
    // in script up to tagLimit, which is where LoadedBytes looks for them, and no SWF header is
    // read from them.
    if (loadTargetIsObject) {
      movieFlags &= ~kIsSWF;
      SetStreamType(stream, kStreamMovie);
    } else if (loadFlags & (kLoadSound | kLoadStreamSound)) {
      SetStreamType(stream, kStreamSound);
    } else if (loadFlags & kLoadVariables) {
      SetStreamType(stream, kStreamUnknown);
    } else {
      SetStreamType(stream, IsImageData(sniffBuf, sniffFilled) ? kStreamImage : kStreamUnknown);
    }
    return streamType;
  }
  if (streamType == kStreamMovie) return streamType;
  // The signature takes three bytes; with fewer, nothing can be ruled out yet.
  if (sniffFilled < 3) return kNeedMoreBytes;
  bool signature = IsSWF(sniffBuf, sniffFilled) || IsCWS(sniffBuf, sniffFilled);
  if (!signature || sniffBuf[0] == '<') {
    // Anything without a movie signature keeps the type it had; SettleDataType later turns an
    // unknown one into an image where that applies.
    movieFlags &= ~kIsSWF;
    return streamType;
  }
  if (sniffFilled < kSniffBytes) return kNeedMoreBytes;
  if (IsCWS(sniffBuf, sniffFilled)) movieFlags |= kCompressed;
  std::memcpy(headerBuf, sniffBuf, 4);
  if (sniffBuf[3] < 1 || sniffBuf[3] > kHighestSwfVersion) {
    BadHeaderAbort("version outside the versions this player plays");
    return kBadHeader;
  }
  SetStreamType(stream, kStreamMovie);
  movieFlags |= kIsSWF;
  return streamType;
}

// Returns 0 for two different reasons: too few bytes so far, or a length that cannot be used.
// Callers tell them apart by errorState and, in the first case, offer more room behind the sniffed
// bytes.
int ScriptPlayer::CheckSizeFromSWFHeader() {
  if (sniffFilled <= 9) return 0;
  std::memcpy(headerBuf, sniffBuf, kSwfHeaderSize);
  headerLen = int32_t(kSwfHeaderSize);
  uint32_t fileLength = SwfFileLength(headerBuf);
  // A buffer of the file length plus two is made from it, with int32 offsets.
  if (fileLength < kSwfHeaderSize || fileLength > uint32_t(INT32_MAX) - 2) {
    BadHeaderAbort("file length in the header cannot be a movie's");
    return 0;
  }
  scriptLen = int32_t(fileLength);
  return 1;
}

// Inflates one delivery onto the end of script and moves tagLimit past it. Any failure, including
// a missing inflater or buffer, aborts the player and returns 0; an empty delivery succeeds
// without doing anything.
int ScriptPlayer::DecompressStreamBuffer(const uint8_t* data, int32_t n) {
  if (n <= 0) return 1;
  // The room runs one byte past the header's file length, within the two spare bytes of the
  // buffer. With a length of 1000 and 8 bytes filled, the buffer has 1002 bytes and the room is
  // 993.
  int64_t room = int64_t(scriptLen) - tagLimit + 1;
  size_t produced = 0;
  if (!compressInfo || !script || room < 0 ||
      !compressInfo->Inflate(data, size_t(n), script + tagLimit, size_t(room), &produced)) {
    errorState = kErrorInflate;
    NoteFailure("inflater", FailureNote::kNoTag, script, tagLimit, "compressed body does not inflate");
    AbortPlayer(ZI_ErrorCorruptData);
    return 0;
  }
  tagLimit += int32_t(produced);
  // The body ended short of the header's file length: the movie ends there.
  if (compressInfo->done() && tagLimit < scriptLen) {
    inflatedEnd = tagLimit;
    parser.endBound = tagLimit;
  }
  return 1;
}

// Takes the n bytes the host wrote at the last offered place and returns the next place to write.
// Null with no room means that the load cannot go on, or that a full ring makes the host wait.
// While sniffing the bytes are only counted; once the type is known, the handler for it takes over
// the buffer.
uint8_t* ScriptPlayer::HandleStreamWriteData(URLStream* stream, int32_t n, int32_t* room,
                                             ZI_NetworkBufferInfo* request) {
  *room = 0;
  // The host may only write what it was offered.
  if (!writePtr || n < 0 || n > writeRoom) return Offer(nullptr, 0, room);
  // The total is kept here because a policy file of unknown length has no declared size to check.
  // Exactly the maximum is still accepted.
  if ((movieFlags & kPolicyFileLoad) && (policyFileBytes += n) > int64_t(PolicyFile::kMaxHttpDocument)) {
    // The load fails, so the file is refused; said here, since only here is the reason known.
    __android_log_print(ANDROID_LOG_WARN, "SECURITY", "policy file %s not used: larger than %u bytes",
                        stream && stream->url ? stream->url : "", unsigned(PolicyFile::kMaxHttpDocument));
    return Offer(nullptr, 0, room);
  }
  if (movieFlags & kSniffing) {
    // The delivery is counted here, so handlers that find kSniffing still set must use
    // sniffFilled, which covers all bytes so far, and not add n again.
    sniffFilled += n;
    int type = CheckStreamType(stream);
    if (type == kBadHeader) return Offer(nullptr, 0, room);
    if (type == kNeedMoreBytes) {
      // The target's "_bytesLoaded" follows once load targets are script objects.
      if (sniffFilled >= sniffSize) return Offer(nullptr, 0, room);
      // One byte at a time is offered so that the type is checked again as soon as it could be
      // decided. A sniff buffer that fills up undecided ends the load.
      return Offer(sniffBuf + sniffFilled, 1, room);
    }
  }
  // A ring is used even when the length is known, so it is tested apart from the length.
  if (contentLength < 0 || ringInfo) return HandleDynamicStreamBuffer(stream, n, room, request);
  if (streamType == kStreamMovie) {
    return (movieFlags & kCompressed) ? HandleCompressedWrite(n, room) : HandleMovieWrite(n, room);
  }
  return HandleDataWrite(stream, n, room);
}

// A plain movie is not copied: the sniff buffer itself becomes script, and later deliveries are
// written straight behind tagLimit. With 5000 bytes declared and 1400 sniffed, the next offer is
// 3600 bytes at offset 1400.
uint8_t* ScriptPlayer::HandleMovieWrite(int32_t n, int32_t* room) {
  if (movieFlags & kSniffing) {
    // The URL encoding and the sandbox are set up from the first bytes, before the parser is
    // attached. Data for a script object comes through here too and skips both.
    if (movieFlags & kIsSWF) {
      InitStreamURLEncoding();
      InitStreamSecurityContext(CheckNetworkBitFlag(sniffBuf + kSwfHeaderSize, sniffFilled - int32_t(kSwfHeaderSize)));
    }
    ReleaseScript();
    script = sniffBuf;
    sniffBuf = nullptr;
    movieFlags &= ~kSniffing;
    scriptLen = int32_t(contentLength);
    tagLimit = sniffFilled;
    AttachParser(int32_t(kSwfHeaderSize), tagLimit, -1);
  } else {
    tagLimit += n;
    parser.endBound = tagLimit;
  }
  return Offer(script + tagLimit, scriptLen - tagLimit, room);
}

// The first delivery sets up the inflater, the full-size movie buffer and a separate write buffer.
// After that each delivery lands in the write buffer, is inflated into script, and the same write
// buffer is offered again.
uint8_t* ScriptPlayer::HandleCompressedWrite(int32_t n, int32_t* room) {
  if (!(movieFlags & kSniffing)) {
    if (!DecompressStreamBuffer(writePtr, n)) return Offer(nullptr, 0, room);
    return Offer(writeBuffer_, kWriteBufferSize, room);
  }
  if (!CheckSizeFromSWFHeader()) {
    if (errorState == kErrorBadHeader) return Offer(nullptr, 0, room);
    return Offer(sniffBuf + sniffFilled, sniffSize - sniffFilled, room);
  }
  InitStreamURLEncoding();
  if (!StartCompressInfo()) {
    NotifyError(ZI_ErrorOutOfMemory);
    return Offer(nullptr, 0, room);
  }
  uint8_t* buffer = AllocBuffer(int64_t(scriptLen) + 2);
  writeBuffer_ = AllocBuffer(kWriteBufferSize);
  if (!buffer || !writeBuffer_) {
    // Both are freed by hand, since kOwnsWriteBuffer is not set yet and script does not hold the
    // new buffer.
    AllocatorFree(buffer);
    AllocatorFree(writeBuffer_);
    writeBuffer_ = nullptr;
    errorState = kErrorOutOfMemory;
    return Offer(nullptr, 0, room);
  }
  movieFlags |= kOwnsWriteBuffer;
  ReleaseScript();
  script = buffer;
  // The header of a compressed movie is itself not compressed, so it is copied as it is and
  // inflating starts right after it.
  std::memcpy(script, sniffBuf, kSwfHeaderSize);
  tagLimit = int32_t(kSwfHeaderSize);
  if (!DecompressStreamBuffer(sniffBuf + kSwfHeaderSize, sniffFilled - int32_t(kSwfHeaderSize))) {
    return Offer(nullptr, 0, room);
  }
  // The body is now plain, so the signature is changed to that of an uncompressed movie.
  script[0] = 'F';
  AttachParser(int32_t(kSwfHeaderSize), DataEnd(), -1);
  // The network flag lies in the compressed body, so unlike in HandleMovieWrite it can be read
  // only after the first inflate.
  InitStreamSecurityContext(CheckNetworkBitFlag(script + kSwfHeaderSize, tagLimit - int32_t(kSwfHeaderSize)));
  AllocatorFree(sniffBuf);
  sniffBuf = nullptr;
  movieFlags &= ~kSniffing;
  return Offer(writeBuffer_, kWriteBufferSize, room);
}

// Images and sounds mark their sandbox context as such once contexts exist.
void ScriptPlayer::SettleDataType(URLStream* stream) {
  // Variables and policy files stay unknown, because they are text and must not be handled as an
  // image.
  if (streamType == kStreamUnknown && !(loadFlags & kLoadVariables) && !(movieFlags & kPolicyFileLoad)) {
    SetStreamType(stream, kStreamImage);
  }
}

uint8_t* ScriptPlayer::HandleDataWrite(URLStream* stream, int32_t n, int32_t* room) {
  if (movieFlags & kSniffing) {
    SettleDataType(stream);
    // The sniff buffer becomes the data buffer without a copy, so an earlier data buffer must go
    // first.
    AllocatorFree(dataBuf);
    dataBuf = sniffBuf;
    dataCap = sniffSize;
    dataLen = sniffFilled;
    sniffBuf = nullptr;
    movieFlags &= ~kSniffing;
  } else {
    dataLen += n;
  }
  int64_t left = contentLength - dataLen;
  // The smaller of what is left of the content and of the buffer is offered. A content of 10 bytes
  // in a 32-byte buffer, with 4 arrived, leaves 6 and not 28.
  return Offer(dataBuf + dataLen, left > dataCap - dataLen ? dataCap - dataLen : int32_t(left), room);
}

uint8_t* ScriptPlayer::HandleDynamicStreamBuffer(URLStream* stream, int32_t n, int32_t* room,
                                                 ZI_NetworkBufferInfo* request) {
  if (ringInfo) return HandleRingWrite(n, room, request);
  if (streamType == kStreamMovie && (movieFlags & kIsSWF)) {
    // An SWF passes here only while sniffing, since HandleUnknownLengthSWF gives it a content
    // length and later deliveries take the known-length path.
    if (!(movieFlags & kSniffing)) return Offer(nullptr, 0, room);
    return HandleUnknownLengthSWF(n, room);
  }
  // After sniffing, each delivery sits at the start of the write buffer, from where it is appended
  // to script or to the data buffer.
  const uint8_t* written = writePtr;
  if (movieFlags & kSniffing) {
    if (streamType != kStreamMovie) SettleDataType(stream);
    // The sniff buffer becomes the movie's own write buffer; its bytes are the first
    // delivery.
    writeBuffer_ = sniffBuf;
    sniffBuf = nullptr;
    movieFlags = (movieFlags & ~kSniffing) | kOwnsWriteBuffer;
    written = writeBuffer_;
    // All sniffed bytes are appended at once, not just those of the last delivery.
    n = sniffFilled;
    if (streamType == kStreamMovie) ReleaseScript();
  }
  bool appended = streamType == kStreamMovie ? AppendToScript(written, n) : AppendToData(written, n);
  if (!appended) {
    if (streamType != kStreamMovie) NotifyError(ZI_ErrorOutOfMemory);
    return Offer(nullptr, 0, room);
  }
  return Offer(writeBuffer_, kWriteBufferSize, room);
}

// The file length becomes the content length; the sniffed bytes move to a buffer that can
// hold the movie and the delivery is taken again as one of known length.
uint8_t* ScriptPlayer::HandleUnknownLengthSWF(int32_t n, int32_t* room) {
  if (!CheckSizeFromSWFHeader()) {
    if (errorState == kErrorBadHeader) return Offer(nullptr, 0, room);
    return Offer(sniffBuf + sniffFilled, sniffSize - sniffFilled, room);
  }
  // A stream that already brought more than the header's length keeps all it brought.
  int64_t capacity = int64_t(scriptLen > sniffFilled ? scriptLen : sniffFilled) + 2;
  uint8_t* buffer = AllocBuffer(capacity);
  if (!buffer) {
    errorState = kErrorOutOfMemory;
    NotifyError(ZI_ErrorOutOfMemory);
    return Offer(nullptr, 0, room);
  }
  std::memcpy(buffer, sniffBuf, size_t(sniffFilled));
  AllocatorFree(sniffBuf);
  sniffBuf = buffer;
  sniffSize = int32_t(capacity) - 1;
  // This is what moves later deliveries off the unknown-length path. For a compressed movie it is
  // the inflated length, not the count of bytes to come, but HandleCompressedWrite does not read
  // it.
  contentLength = scriptLen;
  return (movieFlags & kCompressed) ? HandleCompressedWrite(n, room) : HandleMovieWrite(n, room);
}

// Script serves here as a growing text buffer, with tagLimit as the bytes filled and scriptLen as
// the capacity. A first delivery of 100 bytes allocates 613; 600 more do not fit and allocate
// 1213.
bool ScriptPlayer::AppendToScript(const uint8_t* data, int32_t n) {
  if (int64_t(tagLimit) + n > scriptLen) {
    int64_t capacity = int64_t(tagLimit) + n + kTextGrowthSlack;
    uint8_t* grown = AllocBuffer(capacity);
    if (!grown) {
      errorState = kErrorOutOfMemory;
      return false;
    }
    // The filled length is saved before ReleaseScript and put back afterwards, because the old
    // buffer can go only once its bytes are copied.
    int32_t kept = tagLimit;
    if (script && kept > 0) std::memcpy(grown, script, size_t(kept));
    ReleaseScript();
    script = grown;
    tagLimit = kept;
    scriptLen = int32_t(capacity);
    AttachParser(0, scriptLen, -1);
  }
  if (n > 0) std::memcpy(script + tagLimit, data, size_t(n));
  tagLimit += n;
  return true;
}

// The first buffer has at least 16384 bytes, and each later one is twice what is needed, so a long
// load is copied few times: a total of 20000 that no longer fits allocates 40000. On failure the
// old buffer and its bytes stay as they were.
bool ScriptPlayer::AppendToData(const uint8_t* data, int32_t n) {
  int64_t needed = int64_t(dataLen) + n;
  if (!dataBuf || needed > dataCap) {
    int64_t capacity = dataBuf ? needed * 2 : (needed > kFirstDataBufferSize ? needed : kFirstDataBufferSize);
    uint8_t* grown = AllocBuffer(capacity);
    if (!grown) return false;
    if (dataBuf && dataLen > 0) std::memcpy(grown, dataBuf, size_t(dataLen));
    AllocatorFree(dataBuf);
    dataBuf = grown;
    dataCap = int32_t(capacity);
  }
  if (n > 0) std::memcpy(dataBuf + dataLen, data, size_t(n));
  dataLen += n;
  return true;
}

// Fills one ring buffer at a time and moves to the next when it is full. The offered room never
// exceeds what is left of the current buffer, so dataLen cannot pass the buffer size.
uint8_t* ScriptPlayer::HandleRingWrite(int32_t n, int32_t* room, ZI_NetworkBufferInfo* request) {
  if (movieFlags & kSniffing) {
    dataBuf = sniffBuf;
    sniffBuf = nullptr;
    movieFlags &= ~kSniffing;
    dataLen = sniffFilled;
    dataCap = ringInfo->bufferSize;
  } else {
    dataLen += n;
  }
  if (dataLen >= ringInfo->bufferSize) {
    // The filled buffer is the consumer's now; with none free the host waits.
    if (ringInfo->Empty()) {
      // The request is kept so that NotifyBufferEmptied can answer it; until then the null offer
      // makes any write refused.
      ringInfo->pendingRequest = request;
      return Offer(nullptr, 0, room);
    }
    OnBufferFilled();
  }
  return Offer(dataBuf + dataLen, ringInfo->bufferSize - dataLen, room);
}

// Only the movie's pointer moves on; the filled buffer still belongs to the ring and is not freed
// here.
void ScriptPlayer::OnBufferFilled() {
  dataBuf = ringInfo ? ringInfo->Take() : nullptr;
  dataLen = 0;
}

// Returns true only when the host was waiting, with the answer naming its request and the buffer
// to go on with. Otherwise the buffer merely returns to the ring for a later Take. The buffer
// being written, dataBuf, is not accepted back.
bool ScriptPlayer::NotifyBufferEmptied(uint8_t* buffer, StreamBufferAnswer* answer) {
  if (!ringInfo || buffer == dataBuf || !ringInfo->Give(buffer)) return false;
  if (!ringInfo->pendingRequest) return false;
  answer->request = ringInfo->pendingRequest;
  ringInfo->pendingRequest = nullptr;
  OnBufferFilled();
  answer->buffer = dataBuf;
  answer->size = ringInfo->bufferSize;
  int32_t unused;
  // The new place is recorded as the current offer, or the host's next write would be refused.
  Offer(dataBuf, ringInfo->bufferSize, &unused);
  return true;
}

// Filling starts over at the beginning of the current buffer: bytes gathered in it so far are
// dropped, and a waiting request is forgotten rather than answered.
bool ScriptPlayer::OnBufferReset(StreamBufferAnswer* answer) {
  if (!ringInfo || !dataBuf) return false;
  ringInfo->pendingRequest = nullptr;
  dataLen = 0;
  answer->request = nullptr;
  answer->buffer = dataBuf;
  answer->size = ringInfo->bufferSize;
  int32_t unused;
  Offer(dataBuf, ringInfo->bufferSize, &unused);
  return true;
}
