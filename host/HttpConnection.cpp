// The root movie's download: HttpConnection runs one libcurl transfer on its worker thread and
// hands the response to the request; SWFLoadRequest keeps the movie's bytes.
#include "HttpConnection.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "CurlSupport.h"
#include "KXMemory.h"

namespace glint {

namespace {

// Downloads a movie over HTTP on a worker thread and gathers it into one buffer. DoURLRequest
// stores the request and starts ThreadProc, which sets up a libcurl handle and runs it. libcurl
// calls back on that same thread with headers, body and progress, and the first two go to the
// request under m_mutex. SWFLoadRequest sizes its buffer from the headers, fills it from the body
// and signals its event once the transfer is over. m_processing carries the owner's wish to stop
// to the worker, and m_done tells the owner that the worker has let go of the request.
const char* const kHttpLogTag = "HttpConnection";
const char* const kHttpWorkerName = "curlWorkerThread";
// Both the nonzero value that makes libcurl abort and the final status of a stopped transfer. At
// 500 it lies outside the 1 to 99 that SWFLoadRequest::TransferFinished takes for libcurl codes,
// so a stopped download leaves m_transferError at 0.
const int32_t kHttpAbandonStatus = 500;
// A response without a length starts with this much room and doubles as bytes arrive.
const uint32_t kFirstGrowingCapacity = 64 * 1024;
const char kLengthName[] = "Content-Length";

// Appends "<format with text>" as one header line; false when out of memory.
bool AddHttpHeader(curl_slist** list, const char* format, const char* text) {
  // The two characters of %s are counted as well, so there is a little spare room: "Referer: %s"
  // with a 3-character text gives 11 + 3 + 1 = 15 bytes for the 13 needed.
  size_t size = strlen(format) + strlen(text) + 1;
  char* line = static_cast<char*>(KX_MALLOC(size));
  if (line == nullptr) return false;
  snprintf(line, size, format, text);
  // libcurl copies the string, so the line can be freed at once. On failure the old list stays
  // intact and *list still points to it, for the caller to free.
  curl_slist* grown = curl_slist_append(*list, line);
  KXMemFree(line);
  if (grown == nullptr) return false;
  *list = grown;
  return true;
}

bool AddHttpNumberHeader(curl_slist** list, const char* format, long long number) {
  char line[96];
  snprintf(line, sizeof line, format, number);
  curl_slist* grown = curl_slist_append(*list, line);
  if (grown == nullptr) return false;
  *list = grown;
  return true;
}

}  // namespace

// ---- SWFLoadRequest ----

SWFLoadRequest::SWFLoadRequest(kx::core::IKXKernel* kernel, kx::marquee::MemoryWatchdog* watchdog, uint8_t** swfData)
    : m_kernel(kernel), m_watchdog(watchdog), m_swfData(swfData) {
  m_event = m_kernel->CreateEvent();
  if (m_event != nullptr) m_kernel->ResetEvent(m_event);
}

// The movie's buffer is not freed here: it stays reachable through the caller's pointer and
// outlives the request.
SWFLoadRequest::~SWFLoadRequest() {
  if (m_event != nullptr) m_kernel->DestroyEvent(m_event);
}

// Leaves m_stored untouched, so callers zero it first; otherwise the next Regrow would copy that
// many bytes from a null pointer.
void SWFLoadRequest::DropBuffer() {
  if (*m_swfData != nullptr) m_watchdog->Free(*m_swfData, __FILE__, __LINE__);
  *m_swfData = nullptr;
  m_capacity = 0;
}

// The old buffer is freed after the copy, so a refused allocation leaves pointer, bytes and
// capacity as they were. Both buffers exist for a moment. The capacity must not be below m_stored.
bool SWFLoadRequest::Regrow(uint32_t capacity) {
  uint8_t* grown = static_cast<uint8_t*>(m_watchdog->Alloc(capacity, __FILE__, __LINE__));
  if (grown == nullptr) return false;
  if (m_stored != 0) memcpy(grown, *m_swfData, m_stored);
  if (*m_swfData != nullptr) m_watchdog->Free(*m_swfData, __FILE__, __LINE__);
  *m_swfData = grown;
  m_capacity = capacity;
  return true;
}

// A status line starts a new response: what an earlier one (a redirect, an interim answer)
// announced or sent no longer counts. A length line sizes the movie's buffer.
void SWFLoadRequest::ConsumeHeaderLine(const char* line, size_t length) {
  int32_t status = 0;
  if (ParseStatusLine(line, length, &status)) {
    m_httpStatus = status;
    m_announced = 0;
    m_lengthKnown = false;
    m_stored = 0;
    m_outOfMemory = false;
    DropBuffer();
    return;
  }
  const char* value = nullptr;
  size_t valueLength = 0;
  if (!MatchHeaderLine(line, length, kLengthName, &value, &valueLength)) return;
  uint64_t announced = 0;
  size_t i = 0;
  // Stopping once the value passes UINT32_MAX keeps the 64-bit sum from overflowing, however many
  // digits follow. "5000000000" ends above the limit and "12a" ends with i at 2 of 3; both are
  // turned down below.
  while (i < valueLength && value[i] >= '0' && value[i] <= '9' && announced <= UINT32_MAX) {
    announced = announced * 10 + uint64_t(value[i] - '0');
    ++i;
  }
  // Not a number, or more than a 32-bit movie can be: grown as the bytes come instead.
  if (i == 0 || i != valueLength || announced > UINT32_MAX || announced == 0) return;
  m_stored = 0;
  DropBuffer();
  // A length the watchdog cannot give at once is grown into as the bytes arrive instead.
  if (Regrow(uint32_t(announced))) {
    m_announced = uint32_t(announced);
    m_lengthKnown = true;
  }
}

void SWFLoadRequest::ConsumeBodyData(const uint8_t* bytes, size_t length) {
  if (m_outOfMemory || length == 0) return;
  if (m_lengthKnown) {
    // Bytes past the announced length are cut off: with a capacity of 1000 and 900 stored, a chunk
    // of 200 adds 100.
    size_t room = m_capacity - m_stored;
    size_t taken = length < room ? length : room;
    memcpy(*m_swfData + m_stored, bytes, taken);
    m_stored += uint32_t(taken);
    return;
  }
  // Offsets and capacity are 32-bit, so a response that would outgrow them is handled like a
  // refused allocation: later bytes are ignored until a new status line clears the flag.
  if (uint64_t(m_stored) + length > UINT32_MAX) {
    m_outOfMemory = true;
    return;
  }
  if (m_stored + length > m_capacity) {
    // Doubling keeps the number of copies low. A first chunk of 100000 bytes takes 65536 to
    // 131072.
    uint64_t capacity = m_capacity != 0 ? m_capacity : kFirstGrowingCapacity;
    while (capacity < m_stored + length) capacity *= 2;
    // Doubling can reach 2^32, one more than fits. The cap still holds the data, because the check
    // above limits the sum to UINT32_MAX.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    if (!Regrow(uint32_t(capacity))) {
      m_outOfMemory = true;
      return;
    }
  }
  memcpy(*m_swfData + m_stored, bytes, length);
  m_stored += uint32_t(length);
}

void SWFLoadRequest::ConsumeFinalURL(const char* url) { m_finalURL.Assign(url != nullptr ? url : ""); }

void SWFLoadRequest::TransferFinished(bool, int32_t status) {
  // Status 28, libcurl's time-out, sets both m_cutByLimit and m_transferError; an HTTP 404 sets
  // neither. The event is signalled last, so whoever waits on it finds these fields filled in.
  m_cutByLimit = status == CURLE_TOO_MANY_REDIRECTS || status == CURLE_OPERATION_TIMEDOUT;
  // The worker's status is libcurl's code for a failed transfer, else the HTTP status (100 up).
  m_transferError = status > 0 && status < 100 ? status : 0;
  m_kernel->SignalEvent(m_event);
}

// ---- HttpConnection ----

HttpConnection::HttpConnection(kx::core::IKXKernel* kernel) : m_kernel(kernel) {
  m_thread = m_kernel->CreateThread();
  m_mutex = m_kernel->CreateMutex();
  m_event = m_kernel->CreateEvent();
}

HttpConnection::~HttpConnection() {
  // After RequestStop the flag is already clear while the worker may still run; the join below
  // covers that case. The mutex goes after the join because the callbacks lock it.
  if (m_processing) CancelRequest();
  m_processing = false;
  if (m_event != nullptr) m_kernel->SignalEvent(m_event);
  if (m_thread != nullptr) {
    if (m_started) m_kernel->JoinThread(m_thread, kx::core::kKXTimeInfinite);
    m_kernel->DestroyThread(m_thread);
  }
  if (m_mutex != nullptr) m_kernel->DestroyMutex(m_mutex);
  if (m_event != nullptr) m_kernel->DestroyEvent(m_event);
}

bool HttpConnection::DoURLRequest(MarqueeURLRequest* request) {
  if (request == nullptr || m_thread == nullptr || m_mutex == nullptr || m_event == nullptr || !InitializeCurlOnce())
    return false;
  // One transfer per connection at a time: an earlier worker is waited for first.
  if (m_started) {
    CancelRequest();
    m_kernel->JoinThread(m_thread, kx::core::kKXTimeInfinite);
    m_kernel->DestroyThread(m_thread);
    m_started = false;
    m_thread = m_kernel->CreateThread();
    if (m_thread == nullptr) return false;
  }
  // The worker reads these fields as soon as it runs, so they are set before StartThread.
  m_resumeOffset = 0;
  m_request = request;
  m_status = 0;
  m_done = false;
  m_processing = true;
  m_started =
      m_kernel->StartThread(m_thread, kHttpWorkerName, &HttpConnection::ThreadEntry, this) == kx::core::KXError_OK;
  if (!m_started) m_processing = false;
  return m_started;
}

// Clearing the flag makes ProgressCallback abort the transfer; the loop then polls until
// ThreadProc sets m_done. Called on the worker itself it would never return, since m_done is set
// at that thread's end.
bool HttpConnection::CancelRequest() {
  m_processing = false;
  while (m_started && !m_done) m_kernel->Sleep(500 * 1000 * 1000LL);
  return true;
}

void HttpConnection::ThreadEntry(void* argument) { static_cast<HttpConnection*>(argument)->ThreadProc(); }

void HttpConnection::ThreadProc() {
  MarqueeURLRequest* request = m_request;
  const char* url = request->GetURL();
  const char* version = request->GetVersionText();
  const char* contentType = request->GetContentType();
  const char* postData = request->GetPostData();
  uint64_t postLength = request->GetPostDataLength();
  curl_slist* headers = nullptr;
  // The first header that cannot be added ends the chain; no handle is made then, and the transfer
  // reports CURLE_OUT_OF_MEMORY.
  bool built = AddHttpHeader(&headers, "Referer: %s", url) && AddHttpHeader(&headers, "x-glint-version: %s", version);
  if (built && (postData != nullptr || contentType != nullptr)) {
    if (contentType != nullptr)
      built = AddHttpHeader(&headers, "Content-type: %s", contentType) &&
              AddHttpNumberHeader(&headers, "Content-length: %llu", (long long)postLength);
    else if (request->IsRemoting())
      built = AddHttpHeader(&headers, "Content-type: %s", "application/x-amf");
    else
      built = AddHttpHeader(&headers, "Content-type: %s", "application/x-www-form-urlencoded") &&
              AddHttpNumberHeader(&headers, "Content-length: %llu", (long long)postLength);
  }
  if (built && m_resumeOffset != 0) built = AddHttpNumberHeader(&headers, "Range: bytes=%lld-", m_resumeOffset);

  CURL* handle = built ? curl_easy_init() : nullptr;
  int32_t status = 0;
  // libcurl writes its error text here while the handle is in use, so the array has to live until
  // curl_easy_cleanup.
  char failure[CURL_ERROR_SIZE] = "";
  if (handle == nullptr) {
    status = CURLE_OUT_OF_MEMORY;
  } else if (!SetCommonTransferOptions(handle, url, headers) ||
             curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpConnection::BodyCallback) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_WRITEDATA, this) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpConnection::HeaderCallback) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_HEADERDATA, this) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &HttpConnection::ProgressCallback) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) != CURLE_OK ||
             curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, failure) != CURLE_OK) {
    status = CURLE_FAILED_INIT;
  } else if (m_processing) {
    // A fresh watch keeps the byte counts of an earlier transfer out of this one's stall check.
    m_stallWatch = StallWatch();
    CURLcode result = StallResult(curl_easy_perform(handle), m_stallWatch);
    if (result != CURLE_OK) {
      // A transfer its owner stopped did not fail.
      if (m_processing) LogTransferFailure(kHttpLogTag, url, result, failure);
      status = int32_t(result);
    } else {
      long code = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
      status = int32_t(code);
    }
    // The string belongs to the handle, so the request gets it before the cleanup below frees it.
    // This also runs after a failed transfer.
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
      m_kernel->LockMutex(m_mutex);
      request->ConsumeFinalURL(effective);
      m_kernel->UnlockMutex(m_mutex);
    }
  }
  if (handle != nullptr) curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
  SaveCookieStore();
  // A stop wins over any result, even a 200 that arrived just before it.
  if (!m_processing) status = kHttpAbandonStatus;
  m_status = status;
  // The last use of the request on this thread. m_done follows it, so an owner returning from
  // CancelRequest may destroy the request.
  request->TransferFinished(status != 0, status);
  m_done = true;
}

// Reports the whole chunk as handled even if the request dropped some of it, because libcurl fails
// a transfer whose callback returns a smaller count.
size_t HttpConnection::BodyCallback(char* data, size_t size, size_t count, void* argument) {
  HttpConnection* connection = static_cast<HttpConnection*>(argument);
  size_t length = size * count;
  connection->m_kernel->LockMutex(connection->m_mutex);
  connection->m_request->ConsumeBodyData(reinterpret_cast<const uint8_t*>(data), length);
  connection->m_kernel->UnlockMutex(connection->m_mutex);
  return length;
}

// libcurl passes one complete header line per call without a terminating null, so the length must
// travel with it.
size_t HttpConnection::HeaderCallback(char* data, size_t size, size_t count, void* argument) {
  HttpConnection* connection = static_cast<HttpConnection*>(argument);
  size_t length = size * count;
  connection->m_kernel->LockMutex(connection->m_mutex);
  connection->m_request->ConsumeHeaderLine(data, length);
  connection->m_kernel->UnlockMutex(connection->m_mutex);
  return length;
}

int HttpConnection::ProgressCallback(void* argument, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* connection = static_cast<HttpConnection*>(argument);
  // Any nonzero return makes libcurl abort. Bytes in both directions are summed, so an upload
  // counts as progress too.
  if (!connection->m_processing) return kHttpAbandonStatus;
  return connection->m_stallWatch.Stalled(int64_t(received) + int64_t(sent)) ? 1 : 0;
}

}  // namespace glint
