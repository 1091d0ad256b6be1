// The root movie's download: one libcurl transfer on a worker thread for a request object, and
// the request that collects the movie into one buffer from the instance's memory watchdog.
#ifndef VIREO_HOST_HTTPCONNECTION_H
#define VIREO_HOST_HTTPCONNECTION_H

#include <stddef.h>
#include <stdint.h>

#include <curl/curl.h>

#include <atomic>

#include "CurlSupport.h"
#include "KXString.h"
#include "kx/core/IKXKernel.h"
#include "kx/marquee/StageWindow.h"

namespace glint {

// What a transfer asks of its request; the consumers run on the worker thread.
class MarqueeURLRequest {
 public:
  virtual const char* GetURL() = 0;
  virtual const char* GetPostData() = 0;
  virtual bool IsRemoting() = 0;
  virtual const char* GetContentType() = 0;
  virtual uint64_t GetPostDataLength() = 0;
  virtual uint32_t Reserved1() = 0;
  virtual const char* GetVersionText() = 0;
  virtual uint32_t Reserved2() = 0;
  virtual void ConsumeBodyData(const uint8_t* bytes, size_t length) = 0;
  virtual void ConsumeHeaderLine(const char* line, size_t length) = 0;
  // The URL the response came from after redirects, just before the transfer is finished.
  virtual void ConsumeFinalURL(const char* url) = 0;
  virtual void TransferFinished(bool success, int32_t status) = 0;
  virtual ~MarqueeURLRequest() {}
};

// The root movie: its bytes in one watchdog buffer stored into the instance's SWF data pointer.
class SWFLoadRequest : public MarqueeURLRequest {
 public:
  // The event is made here; IsReady() tells whether it was.
  SWFLoadRequest(kx::core::IKXKernel* kernel, kx::marquee::MemoryWatchdog* watchdog, uint8_t** swfData);
  ~SWFLoadRequest() override;
  bool IsReady() const { return m_event != nullptr; }
  bool SetURL(const char* url) { return m_url.Assign(url); }

  const char* GetURL() override { return m_url.GetText(); }
  const char* GetPostData() override { return nullptr; }
  bool IsRemoting() override { return false; }
  const char* GetContentType() override { return nullptr; }
  uint64_t GetPostDataLength() override { return 0; }
  uint32_t Reserved1() override { return 0; }
  const char* GetVersionText() override { return ""; }
  uint32_t Reserved2() override { return 0; }
  void ConsumeBodyData(const uint8_t* bytes, size_t length) override;
  void ConsumeHeaderLine(const char* line, size_t length) override;
  void ConsumeFinalURL(const char* url) override;
  void TransferFinished(bool success, int32_t status) override;

  kx::core::KXEvent* GetEvent() const { return m_event; }
  // After the event: the bytes received, the last status line's code, the URL after redirects,
  // and whether the watchdog refused the movie's buffer.
  uint32_t GetLength() const { return m_stored; }
  int32_t GetHttpStatus() const { return m_httpStatus; }
  const char* GetFinalURL() const { return m_finalURL.GetText(); }
  bool OutOfMemory() const { return m_outOfMemory; }
  // The transfer was cut by the redirect limit or the stall time-out, whatever the last status
  // line said; the worker logged which.
  bool CutByLimit() const { return m_cutByLimit; }
  // libcurl's code when the transfer failed (0: it did not), whatever the last status line said.
  int32_t TransferError() const { return m_transferError; }

 private:
  // Replaces the buffer by one of the given capacity holding the bytes stored so far.
  bool Regrow(uint32_t capacity);
  void DropBuffer();

  kx::core::IKXKernel* m_kernel;
  KXString m_url;
  KXString m_finalURL;
  kx::core::KXEvent* m_event = nullptr;
  kx::marquee::MemoryWatchdog* m_watchdog;
  uint8_t** m_swfData;
  uint32_t m_announced = 0;
  uint32_t m_capacity = 0;
  uint32_t m_stored = 0;
  int32_t m_httpStatus = 0;
  bool m_outOfMemory = false;
  bool m_cutByLimit = false;
  int32_t m_transferError = 0;
  // The response declared its length: bytes beyond it are dropped.
  bool m_lengthKnown = false;
};

// One transfer at a time, on a worker thread "curlWorkerThread".
class HttpConnection {
 public:
  explicit HttpConnection(kx::core::IKXKernel* kernel);
  virtual ~HttpConnection();
  // Starts the worker for the request; false when libcurl or the thread cannot be set up.
  virtual bool DoURLRequest(MarqueeURLRequest* request);
  bool IsProcessingRequest() const { return m_processing; }
  // Abandons the transfer and waits until the worker has finished with the request.
  bool CancelRequest();
  // Asks the transfer to stop without waiting (the worker then finishes the request).
  void RequestStop() { m_processing = false; }

 private:
  static void ThreadEntry(void* argument);
  void ThreadProc();
  static size_t BodyCallback(char* data, size_t size, size_t count, void* argument);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* argument);
  static int ProgressCallback(void* argument, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  kx::core::IKXKernel* m_kernel;
  kx::core::KXThread* m_thread = nullptr;
  kx::core::KXMutex* m_mutex = nullptr;
  kx::core::KXEvent* m_event = nullptr;
  MarqueeURLRequest* m_request = nullptr;
  int32_t m_status = 0;
  std::atomic<bool> m_processing{false};
  StallWatch m_stallWatch;  // the running transfer's, made anew for each
  std::atomic<bool> m_done{false};
  bool m_started = false;
  int64_t m_resumeOffset = 0;
};

}  // namespace glint

#endif
