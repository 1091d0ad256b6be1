// The stage's image decoding: JPEG and PNG data the engine hands over are decoded by the image
// decoder module on a worker thread of the stage's own, and the results are handed back to the
// engine on the player thread during the service pass.
#ifndef VIREO_HOST_VIREOIMAGEDECODERMANAGER_H
#define VIREO_HOST_VIREOIMAGEDECODERMANAGER_H

#include <stdint.h>

#include "KXArray.h"
#include "MainstageServices.h"
#include "ZI_Image.h"
#include "kx/core/IKXKernel.h"
#include "kx/ddk/IImageDecoder.h"

namespace glint {

// The engine entries a decode reports to: the engine's own unless a test gives others.
struct ImageEngineEntries {
  ZI_ImageBuffer* (*getDecodeImageBuffer)(PX_Object* player, uint32_t requestId, const ZI_ImageInfo* info);
  int32_t (*notifyImageDecodeStatus)(PX_Object* player, uint32_t requestId, int32_t status);
};

class VireoImageDecoderManager {
 public:
  enum RequestState : uint8_t {
    kStateNew = 0,
    kStateHeaderDecoded = 1,
    kStateDataDecoding = 2,
    kStateDataDecoded = 3,
    kStateCancelling = 4,
  };

  enum WorkerMessage : uint32_t {
    kQuitMessage = 0,
    kDecodeHeaderMessage = 1,
    kDecodeDataMessage = 2,
  };

  // A JPEG wider or taller than this is decoded at 1/scale, scale at most kMaxScale.
  static const uint32_t kScaleStepPixels = 1024;
  static const uint32_t kMaxScale = 16;

  class DecodeRequestImpl;

  VireoImageDecoderManager(kx::core::IKXKernel* kernel, MainstageServices* stage);
  // Cancels what is left, ends the worker and releases the decoder module.
  ~VireoImageDecoderManager();
  VireoImageDecoderManager(const VireoImageDecoderManager&) = delete;
  VireoImageDecoderManager& operator=(const VireoImageDecoderManager&) = delete;

  // 1 when the request was taken (asynchronous) or decoded (synchronous), else 0.
  int16_t AddDecodeRequest(PX_Object* player, uint32_t id, kx::ddk::imagedecoder::ImageType type, const uint8_t* data,
                           uint32_t length, bool synchronous);
  // 1 when a request of that id was cancelled.
  int16_t CancelDecodeRequest(uint32_t id);
  // Cancels every request; none is reported to the engine.
  void CancelAllRequests();
  // The service pass's step, on the player thread: planes for decoded headers, results to the engine.
  void IterateState();

  void SetEngineEntries(const ImageEngineEntries& entries) { m_engine = entries; }
  uint32_t GetRequestCount() const { return m_requests.GetLength(); }

  // What the requests share with their manager.
  kx::core::IKXKernel* GetKernel() const { return m_kernel; }
  MainstageServices* GetStage() const { return m_stage; }
  kx::core::KXMutex* GetMutex() const { return m_mutex; }
  kx::core::KXEvent* GetEvent() const { return m_event; }

 private:
  bool InitializeOnce();
  void TearDownWorker();
  static void WorkerEntry(void* argument);
  void WorkerLoop();

  int16_t RunSynchronously(DecodeRequestImpl* request);
  void StartDataStage(DecodeRequestImpl* request);
  void TakeQueuedMessages();
  void RequeueTakenMessages();
  bool DropTakenMessageFor(DecodeRequestImpl* request);
  void DeleteRequest(DecodeRequestImpl* request);
  int32_t FindRequest(uint32_t id) const;

  kx::core::IKXKernel* m_kernel;
  MainstageServices* m_stage;
  ImageEngineEntries m_engine;
  kx::ddk::imagedecoder::IImageDecoder* m_decoder = nullptr;
  kx::core::KXQueue* m_queue = nullptr;
  kx::core::KXThread* m_thread = nullptr;
  kx::core::KXMutex* m_mutex = nullptr;
  kx::core::KXEvent* m_event = nullptr;
  bool m_initializationAttempted = false;
  KXArray<DecodeRequestImpl*> m_requests;
  KXArray<kx::core::KXMessage*> m_takenMessages;
};

}  // namespace glint

#endif
