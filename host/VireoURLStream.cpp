// The host URL streams: the protocol towards the engine (opened, final URL, data, closed) shared
// by all streams, the file stream, and the libcurl stream with its worker thread.
#include "VireoURLStream.h"

#include <android/log.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "CurlSupport.h"
#include "KXMemory.h"
#include "VireoMainstage.h"
#include "ZIPendingEntries.h"
#include "kx/core/IURLOps.h"

namespace glint {

namespace {

const char* const kCurlLogTag = "QVCurlNet";
const char* const kCurlStreamWorkerName = "curlWorkerThread";
const int32_t kCurlStreamAbandonStatus = 500;
// The close status of a response that ended before the length it announced.
const int32_t kShortResponseStatus = 100;
const kx::core::KXTime kCurlStreamRoomWait = 50 * 1000 * 1000LL;
// A worker copying into the engine's buffer is done within one copy.
const kx::core::KXTime kCurlStreamCopyWait = 20 * 1000;

// A copy of length bytes with a zero after them, from the module's heap.
char* CopyStreamBytes(const char* bytes, size_t length) {
  char* copy = static_cast<char*>(KX_MALLOC(length + 1));
  if (copy == nullptr) return nullptr;
  if (length != 0) memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

bool AppendStreamHeader(curl_slist** list, const char* line) {
  curl_slist* grown = curl_slist_append(*list, line);
  if (grown == nullptr) return false;
  *list = grown;
  return true;
}

bool AppendFormattedStreamHeader(curl_slist** list, const char* format, const char* text) {
  size_t size = strlen(format) + strlen(text) + 1;
  char* line = static_cast<char*>(KX_MALLOC(size));
  if (line == nullptr) return false;
  snprintf(line, size, format, text);
  bool appended = AppendStreamHeader(list, line);
  KXMemFree(line);
  return appended;
}

bool AppendNumberStreamHeader(curl_slist** list, const char* format, long long number) {
  char line[96];
  snprintf(line, sizeof line, format, number);
  return AppendStreamHeader(list, line);
}

// Converts a text through the URL module into the string; false when refused or out of memory.
bool ConvertURLPartInto(kx::core::IURLOps* urlOps, const char* text, KXString* out, bool path) {
  size_t length = path ? urlOps->CanonicalizePath(text, nullptr, 0) : urlOps->ConvertText(text, nullptr, 0);
  if (length == 0 || length >= UINT32_MAX) return false;
  char* converted = static_cast<char*>(KX_MALLOC(length + 1));
  if (converted == nullptr) return false;
  if (path)
    urlOps->CanonicalizePath(text, converted, length + 1);
  else
    urlOps->ConvertText(text, converted, length + 1);
  bool assigned = out->Assign(converted);
  KXMemFree(converted);
  return assigned;
}

}  // namespace

// ---- the protocol shared by all streams ----

VireoURLStream::VireoURLStream(VireoMainstage* stage, uint16_t id)
    : m_stage(stage), m_engine(stage->GetURLStreamEngine()), m_kernel(stage->GetKernel()), m_id(id) {}

VireoURLStream::~VireoURLStream() {}

int32_t VireoURLStream::SeekToNewPosition(int64_t, ZI_NetworkBufferInfo*) { return 0; }

void VireoURLStream::TakeBuffer(ZI_NetworkBufferInfo* buffer) {
  if (buffer == nullptr || m_cancelled) return;
  WithdrawBuffer(true);
  m_buffer = buffer;
  m_state = kStateDelivering;
}

// The engine cancelled: the stream drops the engine's buffer and tells the engine nothing more;
// it ends at once when it can, else (a worker still running) on a later pass.
void VireoURLStream::Cancel() {
  WithdrawBuffer(false);
  m_buffer = nullptr;
  m_closeNotice = false;
  m_cancelled = true;
  m_state = kStateClosing;
  if (m_iterating) return;
  IterateState(0);
}

// One pass of the delivery state machine, the same for every kind of transfer: opened with its
// headers, the final URL, the data buffer by buffer, the close notice.
bool VireoURLStream::IterateState(uint32_t) {
  Lock();
  m_iterating = true;
  if (m_cancelled) m_state = kStateClosing;
  bool progress = false;
  bool goOn = true;
  while (goOn) {
    goOn = false;
    switch (m_state) {
      case kStateStarted:
        AwaitResponse();
        break;
      case kStateHeaders:
        goOn = ReportHeaders();
        break;
      case kStateFinalURL:
        ReportFinalURL(FinalURL());
        goOn = m_state == kStateDelivering;
        break;
      case kStateDelivering:
        if (Deliver()) progress = true;
        break;
      case kStateClosing:
        if (!TransferStopped()) break;
        m_iterating = false;
        Unlock();
        ReportClosed(m_httpStatus >= 200 && m_httpStatus <= 299);
        RemoveAndDelete();
        return progress;
      default:
        break;
    }
    if (m_cancelled) m_state = kStateClosing;
  }
  m_iterating = false;
  Unlock();
  return progress;
}

bool VireoURLStream::Deliver() {
  if (m_buffer == nullptr) {
    m_state = kStateWaitingForBuffer;
    return false;
  }
  size_t moved = m_buffer->buffer != nullptr ? Fill(m_buffer->buffer, m_buffer->capacity) : 0;
  m_buffer->filled = uint32_t(moved);
  bool progress = false;
  if (moved > 0) {
    m_bytesLoaded += int64_t(moved);
    // A response of announced length ends with its last byte; the engine hears of the end on
    // the next pass, which this one asks for.
    if (m_contentLength != 0 && m_bytesLoaded >= m_contentLength) {
      m_state = kStateClosing;
      progress = true;
    }
    // The engine hears of the bytes without the stream's lock: it may seek from inside the
    // notice, which ends a worker, and the worker may be waiting for that lock.
    Unlock();
    ReportData();
    Lock();
  }
  if (ResponseEnded(moved)) {
    if (m_buffer != nullptr) m_buffer->filled = 0;
    if (m_contentLength != 0 && m_bytesLoaded != m_contentLength) m_httpStatus = kShortResponseStatus;
    m_state = kStateClosing;
  }
  return progress;
}

void VireoURLStream::RemoveAndDelete() {
  KXArray<VireoURLStream*>& streams = m_stage->GetURLStreams();
  for (uint32_t i = 0; i < streams.GetLength(); ++i) {
    if (streams[i] == this) {
      streams.RemoveAt(i);
      break;
    }
  }
  KXDelete(this);
}

void VireoURLStream::DeleteAll(VireoMainstage* stage) {
  KXArray<VireoURLStream*>& streams = stage->GetURLStreams();
  while (streams.GetLength() != 0) {
    VireoURLStream* stream = streams[streams.GetLength() - 1];
    streams.RemoveAt(streams.GetLength() - 1);
    KXDelete(stream);
  }
}

void VireoURLStream::WithdrawAllBuffers(VireoMainstage* stage) {
  KXArray<VireoURLStream*>& streams = stage->GetURLStreams();
  for (uint32_t i = 0; i < streams.GetLength(); ++i) {
    streams[i]->WithdrawBuffer(false);
    streams[i]->m_buffer = nullptr;
  }
}

bool VireoURLStream::ReportOpened(uint32_t headerCount, const char* const* names, const char* const* values) {
  m_closeNotice = true;
  ZI_URLStreamHeaderInfo headers = {headerCount, names, values};
  int16_t ok = 0;
  ZI_NetworkBufferInfo* buffer = nullptr;
  buffer = m_engine->Opened(m_id, &headers, &ok);
  if (m_cancelled) return false;
  m_buffer = buffer;
  if (ok < 1) {
    m_state = kStateClosing;
    return false;
  }
  m_state = kStateFinalURL;
  return true;
}

void VireoURLStream::ReportFinalURL(const char* url) {
  m_engine->SetFinalURL(m_id, url != nullptr ? url : "", m_stage->GetSecurityValue());
  if (m_cancelled) return;
  m_state = m_buffer != nullptr ? kStateDelivering : kStateWaitingForBuffer;
}

void VireoURLStream::ReportData() {
  ZI_NetworkBufferInfo* next = m_engine->DataLoaded(m_id, m_buffer);
  if (m_cancelled) return;
  m_buffer = next;
  if (next != nullptr && next->kind == kNoCloseNoticeMode) m_closeNotice = false;
  // A stream that is closing stays closing: the engine learns of its end on the next pass.
  if ((next == nullptr || next->buffer == nullptr) && m_state != kStateClosing) m_state = kStateWaitingForBuffer;
}

void VireoURLStream::ReportClosed(bool success) {
  if (!m_closeNotice || m_cancelled) return;
  m_engine->Closed(m_id, success ? ZI_URLStreamCloseNormal : ZI_URLStreamCloseFailed, m_httpStatus);
}

// ---- file streams ----

VireoFileURLStream::VireoFileURLStream(VireoMainstage* stage, uint16_t id) : VireoURLStream(stage, id) {}

VireoFileURLStream::~VireoFileURLStream() {
  if (m_file != nullptr) m_stage->GetIFileSystem()->ReleaseFile(m_file);
}

uint16_t VireoFileURLStream::Open(const ZI_URLStreamInfo* info) {
  kx::core::IFileSystem* fileSystem = m_stage->GetIFileSystem();
  if (info == nullptr || info->scheme == nullptr || info->path == nullptr || strcmp(info->scheme, "file://") != 0 ||
      fileSystem == nullptr)
    return 0;
  m_file = fileSystem->CreateFile();
  if (m_file == nullptr) return 0;
  if (m_file->SetPath(info->path) != kx::core::KXError_OK ||
      m_file->Open(kx::core::kKXFileRead) != kx::core::KXError_OK || !m_fullPath.Assign(m_file->GetFullPath())) {
    fileSystem->ReleaseFile(m_file);
    m_file = nullptr;
    return 0;
  }
  m_contentLength = int64_t(m_file->GetSize());
  m_state = kStateHeaders;
  return 1;
}

bool VireoFileURLStream::ReportHeaders() {
  char length[32];
  snprintf(length, sizeof length, "%llu", (unsigned long long)m_contentLength);
  const char* names[] = {"Content-Length"};
  const char* values[] = {length};
  return ReportOpened(m_contentLength != 0 ? 1 : 0, names, values);
}

size_t VireoFileURLStream::Fill(uint8_t* to, size_t capacity) { return m_file->Read(to, capacity); }

// ---- libcurl streams ----

const char* const VireoCurlNetURLStream::kHeaderNames[kHeaderCount] = {"Content-Type",
                                                                       "Content-Size",
                                                                       "Content-Length",
                                                                       "Content-Encoding",
                                                                       "Accept-ranges",
                                                                       "Set-Cookie",
                                                                       "Transfer-Encoding",
                                                                       "X-Permitted-Cross-Domain-Policies",
                                                                       "Permitted-Cross-Domain-Policies"};

VireoCurlNetURLStream::VireoCurlNetURLStream(VireoMainstage* stage, uint16_t id) : VireoURLStream(stage, id) {
  m_thread = m_kernel->CreateThread();
  m_mutex = m_kernel->CreateMutex();
  m_event = m_kernel->CreateEvent();
}

VireoCurlNetURLStream::~VireoCurlNetURLStream() {
  StopWorker();
  if (m_thread != nullptr) m_kernel->DestroyThread(m_thread);
  if (m_mutex != nullptr) m_kernel->DestroyMutex(m_mutex);
  if (m_event != nullptr) m_kernel->DestroyEvent(m_event);
  KXMemFree(m_postData);
  KXMemFree(m_withheld);
  FreeHeaderValues();
}

void VireoCurlNetURLStream::FreeHeaderValues() {
  for (uint32_t i = 0; i < kHeaderCount; ++i) {
    KXMemFree(m_headerValues[i]);
    m_headerValues[i] = nullptr;
  }
}

// The request text after the content type holds one header per line, each after CR LF; none may
// hold another control byte, so no text of a script can add a header line of its own.
uint16_t VireoCurlNetURLStream::Open(const ZI_URLStreamInfo* info) {
  if (!InitializeCurlOnce() || m_thread == nullptr || m_mutex == nullptr || m_event == nullptr || !m_cache.Allocate())
    return 0;
  if (info == nullptr || info->scheme == nullptr || info->host == nullptr || info->path == nullptr) return 0;
  const char* scheme = info->scheme;
  if (strcmp(scheme, "http://") != 0 && strcmp(scheme, "https://") != 0 && strcmp(scheme, "ftp://") != 0) return 0;
  if (info->playerVersion == nullptr || HoldsControlBytes(info->playerVersion) || HoldsControlBytes(info->host) ||
      HoldsControlBytes(info->path))
    return 0;
  m_remoting = info->hostFlag != 0;
  m_mediaOnly = info->netStreamLoad != 0 && strcmp(scheme, "ftp://") != 0;
  if (!m_version.Assign(info->playerVersion) || !m_customHeaders.Assign("")) return 0;
  if (info->extra != nullptr) {
    const char* part = info->extra;
    bool first = true;
    for (;;) {
      const char* end = strstr(part, "\r\n");
      size_t length = end != nullptr ? size_t(end - part) : strlen(part);
      if (first) {
        if (HoldsControlBytes(part, length)) return 0;
        char* type = CopyStreamBytes(part, length);
        bool assigned = type != nullptr && m_contentType.Assign(type);
        KXMemFree(type);
        if (!assigned) return 0;
        m_hasContentType = length != 0;
        first = false;
      } else {
        if (!IsHeaderLine(part, length)) return 0;
        char* line = CopyStreamBytes(part, length);
        bool appended = line != nullptr && m_customHeaders.Append(line) && m_customHeaders.Append("\n");
        KXMemFree(line);
        if (!appended) return 0;
      }
      if (end == nullptr) break;
      part = end + 2;
    }
  }
  if (info->postData != nullptr && info->postDataLength != 0) {
    if (info->postDataLength >= UINT32_MAX) return 0;
    m_postData = CopyStreamBytes(info->postData, size_t(info->postDataLength));
    if (m_postData == nullptr) return 0;
    m_postLength = info->postDataLength;
  }
  m_resumeOffset = 0;

  auto* urlOps = static_cast<kx::core::IURLOps*>(m_stage->GetIURLOps());
  if (urlOps == nullptr || !ConvertURLPartInto(urlOps, info->host, &m_host, false) ||
      !m_stage->GetClientSSLCertificateInfo(m_host.GetText(), &m_certificate, &m_key))
    return 0;
  KXString path;
  if (!ConvertURLPartInto(urlOps, info->path[0] != '\0' ? info->path : "/", &path, true)) return 0;
  // A port of 0 is the scheme's own and is left out.
  char port[16] = "";
  if (info->port != 0) snprintf(port, sizeof port, ":%u", unsigned(info->port));
  if (!m_fullURL.Assign(scheme) || !m_fullURL.Append(m_host.GetText()) || !m_fullURL.Append(port) ||
      !m_fullURL.Append(path.GetText()) || !m_finalURL.Assign(m_fullURL.GetText()))
    return 0;
  if (!StartWorker()) return 0;
  m_state = kStateStarted;
  return 1;
}

bool VireoCurlNetURLStream::StartWorker() {
  m_alive = true;
  m_done = false;
  m_threadStarted = m_kernel->StartThread(m_thread, kCurlStreamWorkerName, &VireoCurlNetURLStream::ThreadEntry, this) ==
                    kx::core::KXError_OK;
  if (!m_threadStarted) m_done = true;
  return m_threadStarted;
}

void VireoCurlNetURLStream::StopWorker() {
  m_alive = false;
  if (m_event != nullptr) m_kernel->SignalEvent(m_event);
  if (m_threadStarted) {
    m_kernel->JoinThread(m_thread, kx::core::kKXTimeInfinite);
    m_threadStarted = false;
  }
}

size_t VireoCurlNetURLStream::GetCachedBytes() {
  Lock();
  size_t bytes = m_cache.Held();
  Unlock();
  return bytes;
}

// Only a server that said it takes byte ranges is asked again from the offset.
int32_t VireoCurlNetURLStream::SeekToNewPosition(int64_t offset, ZI_NetworkBufferInfo* buffer) {
  if (offset < 0 || m_cancelled) return 0;
  Lock();
  const char* ranges = m_headerValues[4];
  bool seekable = ranges != nullptr && strncasecmp(ranges, "bytes", 5) == 0;
  Unlock();
  if (!seekable) return 0;
  StopWorker();
  m_kernel->DestroyThread(m_thread);
  m_thread = m_kernel->CreateThread();
  Lock();
  m_cache.Clear();
  DropWithheld();
  m_bytesLoaded = offset;
  m_resumeOffset = offset;
  m_workerStatus = 200;
  Unlock();
  if (m_thread == nullptr || !StartWorker()) {
    m_done = true;
    m_workerStatus = kCurlStreamAbandonStatus;
    m_state = kStateClosing;
    return 0;
  }
  if (buffer != nullptr) m_buffer = buffer;
  m_state = kStateDelivering;
  return 1;
}

void VireoCurlNetURLStream::AwaitResponse() {
  if (m_dataSeen)
    m_state = kStateHeaders;
  else if (m_done)
    m_state = kStateClosing;
}

// The engine's buffer, while the cache is empty, is lent to the worker, which then copies what
// arrives straight into it; a pass takes it back once bytes are in it or in the cache (the worker
// wrote there before it saw the loan), and the cache's bytes go behind the lent buffer's.
// A worker waiting for room goes on once there is enough of it; the flag is read after the
// cache gave the room back, so a worker that began to wait before then is seen.
size_t VireoCurlNetURLStream::Fill(uint8_t* to, size_t capacity) {
  if (m_bytesLost) return 0;
  if (m_cache.IsLent() && m_cache.LentBuffer() == to && m_cache.LentCapacity() == capacity &&
      m_cache.LentFilled() == 0 && m_cache.Held() == 0)
    return 0;
  size_t moved = 0;
  if (!TakeBackLent(&moved)) return 0;
  if (moved == 0) moved = TakeWithheld(to, capacity);
  size_t read = m_cache.Read(to + moved, capacity - moved);
  if (read != 0 && m_writerWaiting.load() && m_cache.Room() >= RoomToResume()) m_kernel->SignalEvent(m_event);
  moved += read;
  if (moved == 0 && !m_done) m_cache.Lend(to, capacity);
  return moved;
}

// The worker's status is read before what it left: a worker that had bytes to hand over was
// seen to have them once it is seen to be done. A response that lost bytes ends at once.
bool VireoCurlNetURLStream::ResponseEnded(size_t) {
  if (m_bytesLost) return true;
  return m_done && m_cache.Held() == 0 && m_cache.LentFilled() == 0 && m_withheldBytes == 0 && !m_cancelled;
}

// True with the bytes the lent buffer holds (when it is still the engine's buffer to fill);
// false while the worker is copying into it.
bool VireoCurlNetURLStream::TakeBackLent(size_t* moved) {
  const uint8_t* lent = m_cache.LentBuffer();
  size_t filled = 0;
  if (!m_cache.TakeBack(&filled)) return false;
  *moved = 0;
  if (filled == 0) return true;
  if (m_buffer != nullptr && lent == m_buffer->buffer) {
    *moved = filled;
    return true;
  }
  return Withhold(lent, filled);
}

void VireoCurlNetURLStream::WithdrawBuffer(bool keepBytes) {
  const uint8_t* lent = m_cache.LentBuffer();
  size_t filled = 0;
  while (!m_cache.TakeBack(&filled)) m_kernel->Sleep(kCurlStreamCopyWait);
  if (keepBytes && filled != 0) Withhold(lent, filled);
}

// Bytes the worker wrote to a buffer the engine has since taken back: they are kept aside and
// go before any other into the next buffer. False when memory runs out: the response then ends
// as a failure.
bool VireoCurlNetURLStream::Withhold(const uint8_t* bytes, size_t count) {
  uint8_t* kept = static_cast<uint8_t*>(KX_MALLOC(m_withheldBytes + count));
  if (kept == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kCurlLogTag, "Curl Download Failed (out of memory)\n");
    m_workerStatus = CURLE_OUT_OF_MEMORY;
    m_bytesLost = true;
    return false;
  }
  if (m_withheldBytes != 0) memcpy(kept, m_withheld + m_withheldAt, m_withheldBytes);
  memcpy(kept + m_withheldBytes, bytes, count);
  KXMemFree(m_withheld);
  m_withheld = kept;
  m_withheldAt = 0;
  m_withheldBytes += count;
  return true;
}

size_t VireoCurlNetURLStream::TakeWithheld(uint8_t* to, size_t capacity) {
  size_t count = m_withheldBytes < capacity ? m_withheldBytes : capacity;
  if (count == 0) return 0;
  memcpy(to, m_withheld + m_withheldAt, count);
  m_withheldAt += count;
  m_withheldBytes -= count;
  if (m_withheldBytes == 0) DropWithheld();
  return count;
}

void VireoCurlNetURLStream::DropWithheld() {
  KXMemFree(m_withheld);
  m_withheld = nullptr;
  m_withheldAt = 0;
  m_withheldBytes = 0;
}

// The worker is told to stop; the stream ends once it has. Joining it then does not wait, and
// cannot hold up on the stream's lock: the worker took it for the last time before it was done.
bool VireoCurlNetURLStream::TransferStopped() {
  m_alive = false;
  m_kernel->SignalEvent(m_event);
  if (!m_done) return false;
  m_httpStatus = m_workerStatus;
  StopWorker();
  return true;
}

void VireoCurlNetURLStream::ThreadEntry(void* argument) { static_cast<VireoCurlNetURLStream*>(argument)->ThreadProc(); }

bool VireoCurlNetURLStream::BuildRequestHeaders(curl_slist** headers) {
  if (!AppendFormattedStreamHeader(headers, "Referer: %s", m_fullURL.GetText()) ||
      !AppendFormattedStreamHeader(headers, "x-glint-version: %s", m_version.GetText()))
    return false;
  // The body's length line is libcurl's to write: it matches what is sent, also after a
  // redirect that turns the post into a GET without a body. A length line of our own would go
  // with that GET, and the server would wait for a body that never comes.
  if (m_postData != nullptr || m_hasContentType) {
    if (m_hasContentType) {
      if (!AppendFormattedStreamHeader(headers, "Content-type: %s", m_contentType.GetText())) return false;
    } else if (m_remoting) {
      // Only the type line is ours: libcurl writes the body's length as for any post of known
      // size (gateways read the body by that length and would see nothing in chunks), and the
      // body goes out at once rather than after a "100 Continue" that many gateways never send.
      if (!AppendFormattedStreamHeader(headers, "Content-type: %s", "application/x-amf") ||
          (m_postData != nullptr && !AppendStreamHeader(headers, "Expect:")))
        return false;
    } else if (!AppendFormattedStreamHeader(headers, "Content-type: %s", "application/x-www-form-urlencoded")) {
      return false;
    }
  }
  // The custom lines, each a header of its own.
  const char* line = m_customHeaders.GetText();
  while (*line != '\0') {
    const char* end = strchr(line, '\n');
    char* copy = CopyStreamBytes(line, size_t(end - line));
    bool appended = copy != nullptr && AppendStreamHeader(headers, copy);
    KXMemFree(copy);
    if (!appended) return false;
    line = end + 1;
  }
  return m_resumeOffset == 0 || AppendNumberStreamHeader(headers, "Range: bytes=%lld-", (long long)m_resumeOffset);
}

void VireoCurlNetURLStream::ThreadProc() {
  curl_slist* headers = nullptr;
  int32_t status = 0;
  CURL* handle = BuildRequestHeaders(&headers) ? curl_easy_init() : nullptr;
  bool ready =
      handle != nullptr && SetCommonTransferOptions(handle, m_fullURL.GetText(), headers) &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &VireoCurlNetURLStream::BodyCallback) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, this) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &VireoCurlNetURLStream::HeaderCallback) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, this) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &VireoCurlNetURLStream::ProgressCallback) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, long(kReceiveBytes)) == CURLE_OK;
  KXString certificate;
  KXString key;
  if (ready && !m_certificate.IsEmpty())
    ready = BaseDirectoryFile(m_certificate.GetText(), &certificate) &&
            curl_easy_setopt(handle, CURLOPT_SSLCERT, certificate.GetText()) == CURLE_OK;
  if (ready && !m_key.IsEmpty())
    ready =
        BaseDirectoryFile(m_key.GetText(), &key) && curl_easy_setopt(handle, CURLOPT_SSLKEY, key.GetText()) == CURLE_OK;
  if (ready && m_postData != nullptr) {
    ready = curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_postData) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_postLength)) == CURLE_OK;
  }
  if (!ready) {
    status = handle == nullptr ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    __android_log_print(ANDROID_LOG_ERROR, kCurlLogTag, "Curl Download Failed (curl err %d)\n", int(status));
    m_workerStatus = status;
  } else if (m_alive) {
    m_stallWatch = StallWatch();
    Lock();
    m_handle = handle;
    Unlock();
    CURLcode result = StallResult(curl_easy_perform(handle), m_stallWatch);
    Lock();
    m_handle = nullptr;
    Unlock();
    if (result != CURLE_OK && m_alive) {
      LogTransferFailure(kCurlLogTag, m_fullURL.GetText(), result, nullptr);
      m_workerStatus = int32_t(result);
    }
  }
  if (handle != nullptr) curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
  // The jar on disk changes only with a cookie: writing it after every transfer would hold up the
  // close of each stream by the time the file system takes.
  if (m_cookieSeen) SaveCookieStore();
  if (!m_alive) m_workerStatus = kCurlStreamAbandonStatus;
  m_done = true;
}

// The final URL is the one libcurl fetched the body from, after redirects; it is taken with the
// first bytes of the body. After that the worker takes no lock to hand bytes over, except to grow
// the cache.
size_t VireoCurlNetURLStream::BodyCallback(char* data, size_t size, size_t count, void* argument) {
  auto* stream = static_cast<VireoCurlNetURLStream*>(argument);
  size_t length = size * count;
  // The status line came before the body, on this thread.
  const int32_t status = stream->m_workerStatus.load();
  if (stream->m_mediaOnly && (status < 200 || status > 299)) return length;
  if (!stream->m_dataSeen) {
    stream->Lock();
    char* effective = nullptr;
    if (stream->m_handle != nullptr &&
        curl_easy_getinfo(stream->m_handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
      stream->m_finalURL.Assign(effective);
    stream->m_dataSeen = true;
    stream->Unlock();
  }
  stream->Cache(reinterpret_cast<const uint8_t*>(data), length);
  return length;
}

// A cache that cannot grow for want of memory keeps the bytes it has room for: the worker then
// waits for the player as it does at the limit.
void VireoCurlNetURLStream::Cache(const uint8_t* bytes, size_t length) {
  while (m_alive) {
    size_t written = m_cache.Write(bytes, length);
    bytes += written;
    length -= written;
    if (length == 0) return;
    // The player reads the cache only under the lock: growing it under the lock moves no byte
    // the player is reading.
    Lock();
    bool grown = m_cache.Grow();
    Unlock();
    if (!grown) WaitForRoom();
  }
}

// The event is reset before the flag is set: a signal from a player that saw the flag is never
// lost. The wait is bounded so that a worker told to stop never sleeps through it.
void VireoCurlNetURLStream::WaitForRoom() {
  for (;;) {
    m_kernel->ResetEvent(m_event);
    m_writerWaiting = true;
    if (!m_alive || m_cache.Room() >= RoomToResume()) break;
    m_kernel->WaitEvent(m_event, kCurlStreamRoomWait);
  }
  m_writerWaiting = false;
}

size_t VireoCurlNetURLStream::HeaderCallback(char* data, size_t size, size_t count, void* argument) {
  size_t length = size * count;
  static_cast<VireoCurlNetURLStream*>(argument)->ConsumeHeaderLine(data, length);
  return length;
}

// A status line starts a new response: the values of an earlier one (a redirect) are dropped,
// so that a redirect's length never passes as the body's.
void VireoCurlNetURLStream::ConsumeHeaderLine(const char* line, size_t length) {
  Lock();
  int32_t status = 0;
  if (ParseStatusLine(line, length, &status)) {
    m_workerStatus = status;
    FreeHeaderValues();
  } else {
    for (uint32_t i = 0; i < kHeaderCount; ++i) {
      const char* value = nullptr;
      size_t valueLength = 0;
      if (!MatchHeaderLine(line, length, kHeaderNames[i], &value, &valueLength)) continue;
      if (i == kSetCookieHeader) m_cookieSeen = true;
      char* copy = CopyStreamBytes(value, valueLength);
      if (copy == nullptr) continue;
      KXMemFree(m_headerValues[i]);
      m_headerValues[i] = copy;
    }
  }
  Unlock();
}

int VireoCurlNetURLStream::ProgressCallback(void* argument, curl_off_t, curl_off_t received, curl_off_t,
                                            curl_off_t sent) {
  auto* stream = static_cast<VireoCurlNetURLStream*>(argument);
  if (!stream->m_alive) return kCurlStreamAbandonStatus;
  return stream->m_stallWatch.Stalled(int64_t(received) + int64_t(sent)) ? 1 : 0;
}

// ---- the instance's streams ----

// The notices go to the instance's player; an engine library without the entries refuses.
ZI_NetworkBufferInfo* VireoMainstage::PlayerURLStreamEngine::Opened(uint16_t id, const ZI_URLStreamHeaderInfo* headers,
                                                                    int16_t* ok) {
  *ok = 0;
  if (!VIREO_HAS_ENTRY(ZI_URLStreamOpened) || m_stage->m_player == nullptr) return nullptr;
  return ZI_URLStreamOpened(m_stage->m_player, id, headers, ok);
}

ZI_NetworkBufferInfo* VireoMainstage::PlayerURLStreamEngine::DataLoaded(uint16_t id, ZI_NetworkBufferInfo* buffer) {
  if (!VIREO_HAS_ENTRY(ZI_URLStreamDataLoaded) || m_stage->m_player == nullptr) return nullptr;
  return ZI_URLStreamDataLoaded(m_stage->m_player, id, buffer);
}

void VireoMainstage::PlayerURLStreamEngine::SetFinalURL(uint16_t id, const char* url, uint32_t value) {
  if (VIREO_HAS_ENTRY(ZI_URLStreamSetFinalURL) && m_stage->m_player != nullptr)
    ZI_URLStreamSetFinalURL(m_stage->m_player, id, url, value);
}

void VireoMainstage::PlayerURLStreamEngine::Closed(uint16_t id, int32_t kind, int32_t httpStatus) {
  if (VIREO_HAS_ENTRY(ZI_URLStreamClosed) && m_stage->m_player != nullptr)
    ZI_URLStreamClosed(m_stage->m_player, id, kind, httpStatus);
}

VireoURLStream* VireoMainstage::FindURLStream(uint16_t id, uint32_t* index) {
  for (uint32_t i = m_urlStreams.GetLength(); i-- > 0;) {
    VireoURLStream* stream = m_urlStreams[i];
    // A cancelled stream still waiting for its worker no longer owns its id: the engine may
    // have given it to a new stream.
    if (stream->GetId() == id && !stream->IsCancelled()) {
      if (index != nullptr) *index = i;
      return stream;
    }
  }
  return nullptr;
}

void VireoMainstage::ServiceURLStreams() {
  bool progress = true;
  while (progress && m_player != nullptr) {
    progress = false;
    for (uint32_t i = m_urlStreams.GetLength(); i-- > 0;) {
      if (i >= m_urlStreams.GetLength()) continue;
      if (m_urlStreams[i]->IterateState(i)) progress = true;
    }
  }
}

}  // namespace glint
