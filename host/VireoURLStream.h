// The host side of the engine's URL streams: a stream per id the engine opened, fed to the
// engine by the player thread's service pass. A "file://" stream reads through the file system
// module; an http, https or ftp stream runs libcurl on a worker thread of its own and hands the
// bytes over through a bounded ring that the two threads share without a lock, or straight into
// the engine's buffer when the player is waiting for bytes with the ring empty.
#ifndef VIREO_HOST_VIREOURLSTREAM_H
#define VIREO_HOST_VIREOURLSTREAM_H

#include <curl/curl.h>
#include <stdint.h>

#include <atomic>

#include "ByteHandoverRing.h"
#include "CurlSupport.h"
#include "KXString.h"
#include "ZI_Fncs.h"
#include "kx/core/IFileSystem.h"
#include "kx/core/IKXKernel.h"

namespace glint {

class VireoMainstage;

// What a stream tells the engine: the four URL-stream notices for its id. The instance's own
// passes them to its player; called on the player thread only.
class URLStreamEngine {
 public:
  virtual ZI_NetworkBufferInfo* Opened(uint16_t id, const ZI_URLStreamHeaderInfo* headers, int16_t* ok) = 0;
  virtual ZI_NetworkBufferInfo* DataLoaded(uint16_t id, ZI_NetworkBufferInfo* buffer) = 0;
  virtual void SetFinalURL(uint16_t id, const char* url, uint32_t value) = 0;
  virtual void Closed(uint16_t id, int32_t kind, int32_t httpStatus) = 0;

 protected:
  ~URLStreamEngine() {}
};

class VireoURLStream {
 public:
  enum State : uint32_t {
    kStateNew = 0,
    kStateStarted = 1,
    kStateHeaders = 2,
    kStateFinalURL = 3,
    kStateWaitingForBuffer = 4,
    kStateDelivering = 5,
    kStateClosing = 6,
  };
  // The buffer mode word by which the engine says it wants no close notice.
  static const uint32_t kNoCloseNoticeMode = 4;

  VireoURLStream(VireoMainstage* stage, uint16_t id);
  virtual ~VireoURLStream();
  VireoURLStream(const VireoURLStream&) = delete;
  VireoURLStream& operator=(const VireoURLStream&) = delete;

  // 1 when the transfer could start, else 0 (the stream is then deleted unused).
  virtual uint16_t Open(const ZI_URLStreamInfo* info) = 0;
  // Runs the delivery state machine once; true when the stream made progress (the pass then
  // repeats). A stream that ends removes itself from the instance's array and is deleted.
  bool IterateState(uint32_t index);
  int64_t GetBytesLoaded() const { return m_bytesLoaded; }
  // 1 when the stream restarted at the offset; 0 when it cannot seek.
  virtual int32_t SeekToNewPosition(int64_t offset, ZI_NetworkBufferInfo* buffer);

  uint16_t GetId() const { return m_id; }
  // Another receiver of the notices than the instance's player (tests watch a stream with it).
  void SetEngine(URLStreamEngine* engine) { m_engine = engine; }
  uint32_t GetState() const { return m_state; }
  bool IsCancelled() const { return m_cancelled; }
  // The engine hands over a buffer to fill.
  void TakeBuffer(ZI_NetworkBufferInfo* buffer);
  // The engine cancelled the stream: it reports nothing more and ends as soon as it can.
  void Cancel();

  // Deletes every stream of the instance; their workers are ended and joined.
  static void DeleteAll(VireoMainstage* stage);
  // Takes back every engine buffer a worker may be writing into, before the engine goes.
  static void WithdrawAllBuffers(VireoMainstage* stage);

 protected:
  // What each kind of transfer does at the steps of the state machine.
  // In kStateStarted: moves the state on once the transfer has an answer or has failed.
  virtual void AwaitResponse() {}
  // Tells the engine the stream opened, with the response headers (through ReportOpened).
  virtual bool ReportHeaders() = 0;
  virtual const char* FinalURL() = 0;
  // Moves up to capacity bytes of the response to the engine's buffer at to; the count moved.
  virtual size_t Fill(uint8_t* to, size_t capacity) = 0;
  // True when the response has no bytes left, after a fill that moved moved bytes.
  virtual bool ResponseEnded(size_t moved) = 0;
  // True when the transfer has stopped and its status is in m_httpStatus; else asks it to stop.
  virtual bool TransferStopped() { return true; }
  // The engine's buffer stops being the stream's to fill (the engine handed another or
  // cancelled): a transfer that writes into it from another thread stops, keeping the bytes it
  // wrote for the next buffer when asked to.
  virtual void WithdrawBuffer(bool) {}

  // The stream's lock, when it has one: held by a pass, except while the engine takes data.
  void Lock() {
    if (m_mutex != nullptr) m_kernel->LockMutex(m_mutex);
  }
  void Unlock() {
    if (m_mutex != nullptr) m_kernel->UnlockMutex(m_mutex);
  }
  // Removes the stream from the instance's array and deletes it; nothing may touch it afterwards.
  void RemoveAndDelete();
  // Calls ZI_URLStreamOpened with the headers; false (state 6) when the engine refused.
  bool ReportOpened(uint32_t headerCount, const char* const* names, const char* const* values);
  void ReportFinalURL(const char* url);
  // Hands the filled buffer to the engine and keeps the next one.
  void ReportData();
  void ReportClosed(bool success);

  VireoMainstage* m_stage;
  URLStreamEngine* m_engine;
  kx::core::IKXKernel* m_kernel;
  kx::core::KXMutex* m_mutex = nullptr;
  uint16_t m_id;
  int32_t m_httpStatus = 200;
  std::atomic<int64_t> m_bytesLoaded{0};
  // The length the response announced; 0 when unknown.
  int64_t m_contentLength = 0;
  uint32_t m_state = kStateNew;
  ZI_NetworkBufferInfo* m_buffer = nullptr;
  bool m_closeNotice = true;
  // Set by a cancel: no notice of any kind goes to the engine any more.
  bool m_cancelled = false;
  // Set while the state machine runs, so that a cancel from inside an engine call does not
  // delete the stream under it.
  bool m_iterating = false;

 private:
  // The delivering step: fills the engine's buffer and hands it over; true on progress.
  bool Deliver();
};

class VireoFileURLStream : public VireoURLStream {
 public:
  VireoFileURLStream(VireoMainstage* stage, uint16_t id);
  ~VireoFileURLStream() override;
  uint16_t Open(const ZI_URLStreamInfo* info) override;

 private:
  bool ReportHeaders() override;
  const char* FinalURL() override { return m_fullPath.GetText(); }
  size_t Fill(uint8_t* to, size_t capacity) override;
  bool ResponseEnded(size_t moved) override { return moved == 0; }

  kx::core::IFile* m_file = nullptr;
  KXString m_fullPath;
};

class VireoCurlNetURLStream : public VireoURLStream {
 public:
  // The response headers offered to the engine, in this order (the last two say which
  // policy files of the site count).
  static const uint32_t kHeaderCount = 9;
  static const char* const kHeaderNames[kHeaderCount];
  static const uint32_t kSetCookieHeader = 5;
  // At most this much of a response waits in the cache, which starts at the first size and
  // doubles while the player falls behind (both powers of two).
  static constexpr size_t kCacheLimit = 0x40000;
  static constexpr size_t kCacheFirstBytes = 0x4000;
  // libcurl reads the socket this much at a time (its own default is 16 KB): a fast response
  // then costs a quarter of the reads, and the worker has time to spare for the hand-over.
  static constexpr size_t kReceiveBytes = 0x10000;

  VireoCurlNetURLStream(VireoMainstage* stage, uint16_t id);
  ~VireoCurlNetURLStream() override;
  uint16_t Open(const ZI_URLStreamInfo* info) override;
  int32_t SeekToNewPosition(int64_t offset, ZI_NetworkBufferInfo* buffer) override;

  // The worker's header consumer, exposed for the fuzz target: one header line as libcurl hands it.
  void ConsumeHeaderLine(const char* line, size_t length);
  // Bytes waiting in the cache (for tests).
  size_t GetCachedBytes();

 private:
  void AwaitResponse() override;
  bool ReportHeaders() override { return ReportOpened(kHeaderCount, kHeaderNames, m_headerValues); }
  const char* FinalURL() override { return m_finalURL.GetText(); }
  size_t Fill(uint8_t* to, size_t capacity) override;
  bool ResponseEnded(size_t moved) override;
  bool TransferStopped() override;
  void WithdrawBuffer(bool keepBytes) override;

  bool TakeBackLent(size_t* moved);
  bool Withhold(const uint8_t* bytes, size_t count);
  size_t TakeWithheld(uint8_t* to, size_t capacity);
  void DropWithheld();
  bool StartWorker();
  void StopWorker();
  static void ThreadEntry(void* argument);
  void ThreadProc();
  bool BuildRequestHeaders(curl_slist** headers);
  static size_t BodyCallback(char* data, size_t size, size_t count, void* argument);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* argument);
  static int ProgressCallback(void* argument, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void FreeHeaderValues();
  // The worker's side of the cache: all the bytes go in, the cache growing or the worker waiting
  // for room as needed, unless the transfer is being stopped.
  void Cache(const uint8_t* bytes, size_t length);
  void WaitForRoom();
  // A full cache takes bytes again once the player has taken this much of it: the worker then
  // wakes once per half cache rather than once per buffer the engine takes.
  size_t RoomToResume() const { return m_cache.Capacity() / 2; }

  kx::core::KXThread* m_thread = nullptr;
  kx::core::KXEvent* m_event = nullptr;
  bool m_threadStarted = false;
  ByteHandoverRing m_cache{kCacheFirstBytes, kCacheLimit};
  // Bytes the worker wrote to an engine buffer that the engine took back before hearing of them;
  // the player's own.
  uint8_t* m_withheld = nullptr;
  size_t m_withheldAt = 0;
  size_t m_withheldBytes = 0;
  // Set when withheld bytes could not be kept: the response fails.
  bool m_bytesLost = false;
  // Set while the worker waits for room, so that the player signals only then.
  std::atomic<bool> m_writerWaiting{false};
  CURL* m_handle = nullptr;

  KXString m_fullURL;
  KXString m_finalURL;
  KXString m_host;
  char* m_postData = nullptr;
  uint64_t m_postLength = 0;
  KXString m_contentType;
  bool m_hasContentType = false;
  // The custom header lines of the request, each "name: value".
  KXString m_customHeaders;
  bool m_remoting = false;
  // A NetStream's media file over HTTP: a response with a failure status brings no media, and
  // its body (the server's error page) is not handed over as if it were the file.
  bool m_mediaOnly = false;
  KXString m_version;
  int64_t m_resumeOffset = 0;
  KXString m_certificate;
  KXString m_key;

  // Set by the worker, under the lock, once the final URL is known.
  std::atomic<bool> m_dataSeen{false};
  std::atomic<bool> m_alive{true};
  StallWatch m_stallWatch;  // the running transfer's, made anew for each
  std::atomic<bool> m_done{false};
  std::atomic<int32_t> m_workerStatus{200};
  // A response of the transfer, a redirect's too, set a cookie (the worker's own).
  bool m_cookieSeen = false;
  char* m_headerValues[kHeaderCount] = {};
};

}  // namespace glint

#endif
