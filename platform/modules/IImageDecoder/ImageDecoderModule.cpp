// IImageDecoder: one decoding thread per module, fed with header and data stages of requests;
// each stage ends with a call of the client's Notify operation on that thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "ImageCodecs.h"
#include "ModuleKernel.h"
#include "kx/ddk/IImageDecoder.h"

namespace vireo_platform {
namespace {

using namespace kx::ddk::imagedecoder;
using kx::core::KXError;
using kx::core::KXError_OK;
using kx::marquee::Plane;

// Decodes images on one background thread that starts with the first queued stage. DecodeHeader
// and DecodeData on a request only queue a stage; the thread takes stages in order, runs each
// without holding the mutex, and reports through the client's Notify operations. The mutex guards
// the queue, the quit flag and m_current, the request being run, which lets destruction wait for a
// stage in progress. Cancelling works apart from the mutex, through an atomic flag in each
// request.
class ThreadedImageDecoder;

// Holds plain pointers to its decoder and client, so both must outlive it.
class ThreadedDecodeRequest final : public ImageDecoderRequest {
 public:
  ThreadedDecodeRequest(ThreadedImageDecoder* decoder, DecodeRequest* client) : m_decoder(decoder), m_client(client) {}
  ~ThreadedDecodeRequest() override {}

  KXError DecodeHeader() override;
  KXError DecodeData() override;
  // Queued stages stay queued and still notify the client, with kDecodeResult_Cancelled. The flag
  // is never cleared, so a cancelled request cannot be used again.
  KXError Cancel() override {
    m_cancelled = true;
    return KXError_OK;
  }
  KXError GetScaledDims(uint32_t scale, uint32_t* width, uint32_t* height) override {
    if (scale == 0 || width == nullptr || height == nullptr) return kx::core::KXError_InvalidParameters;
    uint32_t fullWidth = 0;
    uint32_t fullHeight = 0;
    // The sizes come from the client, not from a decoded header, and the divisions round down:
    // 1023 at scale 8 gives 127.
    m_client->GetUnscaledDims(&fullWidth, &fullHeight);
    *width = fullWidth / scale;
    *height = fullHeight / scale;
    return KXError_OK;
  }

  void RunHeader();
  void RunData();

 private:
  DecodeResult DecodeIntoTarget();

  ThreadedImageDecoder* m_decoder;
  DecodeRequest* m_client;
  std::atomic<bool> m_cancelled{false};
};

struct DecodeStage {
  ThreadedDecodeRequest* request;
  bool header;
};

class ThreadedImageDecoder final : public IImageDecoder {
 public:
  ~ThreadedImageDecoder() override {
    {
      // The flag is set under the mutex so that Run cannot miss the wake between testing its
      // condition and going to sleep. The lock must be released before the join, because Run needs
      // it to finish. Stages still queued are dropped without a Notify.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  ImageDecoderRequest* CreateDecodeRequest(DecodeRequest* client) override {
    if (client == nullptr) return nullptr;
    return new (std::nothrow) ThreadedDecodeRequest(this, client);
  }

  // Stages of this request still waiting are removed without a Notify; one that is running is
  // waited for, since it uses the request. Do not call this from the request's own Notify:
  // m_current is cleared only after that returns, so the wait would not end.
  void DestroyDecodeRequest(ImageDecoderRequest* request) override {
    if (request == nullptr) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto stage = m_stages.begin(); stage != m_stages.end();) {
      stage = stage->request == request ? m_stages.erase(stage) : stage + 1;
    }
    m_idle.wait(lock, [&] { return m_current != request; });
    lock.unlock();
    delete static_cast<ThreadedDecodeRequest*>(request);
  }

  KXError Queue(ThreadedDecodeRequest* request, bool header) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) return kx::core::KXError_Usage;
    // m_mutex is held here, so two callers cannot both start the thread.
    if (!m_thread.joinable()) m_thread = std::thread(&ThreadedImageDecoder::Run, this);
    m_stages.push_back(DecodeStage{request, header});
    m_wake.notify_one();
    return KXError_OK;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_quit || !m_stages.empty(); });
      if (m_quit) return;
      DecodeStage stage = m_stages.front();
      m_stages.pop_front();
      // Set under the same lock as the pop, so DestroyDecodeRequest finds the request either in
      // the queue or in m_current.
      m_current = stage.request;
      // The mutex is free while the stage runs, so other threads can queue work during a long
      // decode and a Notify operation can queue the next stage itself.
      lock.unlock();
      if (stage.header)
        stage.request->RunHeader();
      else
        stage.request->RunData();
      lock.lock();
      m_current = nullptr;
      m_idle.notify_all();
    }
  }

  std::mutex m_mutex;  // guards what follows
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<DecodeStage> m_stages;
  ThreadedDecodeRequest* m_current = nullptr;
  bool m_quit = false;
  std::thread m_thread;
};

// KXError_OK means only that the stage was queued; the outcome of the decode arrives through
// Notify.
KXError ThreadedDecodeRequest::DecodeHeader() { return m_decoder->Queue(this, true); }

KXError ThreadedDecodeRequest::DecodeData() { return m_decoder->Queue(this, false); }

// Notify is called on every path. When cancelled or without data it carries zero dimensions and an
// unknown format. The client's data is read on the decoding thread, so it must stay valid until
// then.
void ThreadedDecodeRequest::RunHeader() {
  ImageHeader header = {0, 0, kx::marquee::kColorFormat_Unknown, false};
  DecodeResult result = kDecodeResult_Cancelled;
  if (!m_cancelled) {
    const uint8_t* data = m_client->GetData();
    uint32_t length = m_client->GetDataLength();
    bool png = m_client->GetImageType() == kImageType_PNG;
    result = data == nullptr ? kDecodeResult_Failed
             : png           ? ReadPngHeader(data, length, &header)
                             : ReadJpegHeader(data, length, &header);
  }
  m_client->NotifyImageHeaderDecodeComplete(result, header.width, header.height, header.format, header.alpha);
}

void ThreadedDecodeRequest::RunData() {
  DecodeResult result = m_cancelled ? kDecodeResult_Cancelled : DecodeIntoTarget();
  // DecodeIntoTarget has released its lock on the plane by now, so the client is not told of a
  // picture that is still locked for decoding.
  m_client->NotifyImageDataDecodeComplete(result);
}

DecodeResult ThreadedDecodeRequest::DecodeIntoTarget() {
  Plane* plane = m_client->GetTargetPlane();
  if (plane == nullptr || !IsWritableTargetFormat(plane->GetColorFormat())) return kDecodeResult_NoTarget;
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  if (pixels == nullptr) {
    // Every Lock is paired with an Unlock, even one that gave no pixels.
    plane->Unlock(0);
    return kDecodeResult_NoTarget;
  }
  ImageDecodeJob job;
  job.data = m_client->GetData();
  job.length = m_client->GetDataLength();
  job.target = TargetPixels{pixels, plane->GetStride(), plane->GetWidth(), plane->GetHeight(), plane->GetColorFormat()};
  job.width = m_client->GetWidth();
  job.height = m_client->GetHeight();
  // Passed by address, so a Cancel made during the decode is visible to the codec.
  job.cancelled = &m_cancelled;
  DecodeResult result = kDecodeResult_Failed;
  // Any image type other than PNG goes to the JPEG codec.
  if (job.data != nullptr) result = m_client->GetImageType() == kImageType_PNG ? DecodePng(job) : DecodeJpeg(job);
  plane->Unlock(0);
  return result;
}

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IImageDecoder_ModuleLoad() {
  return new (std::nothrow) vireo_platform::ThreadedImageDecoder();
}

KX_MODULE_EXPORT void IKXModule_IImageDecoder_ModuleUnload(kx::core::IKXModule* module) {
  // Runs the destructor that joins the decoding thread, so unloading waits for a stage in
  // progress, and the kernel pointer is put to null only after the thread has ended.
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
