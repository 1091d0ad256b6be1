// The stage's image decoding: the worker that hands requests to the decoder module, the service
// pass that gives decoded headers a target and decoded images back to the engine, and cancels.
#include "VireoImageDecoderManager.h"

#include "DecodeRequestImpl.h"
#include "KXMemory.h"

namespace glint {

namespace imagedecoder = kx::ddk::imagedecoder;
using kx::core::kKXTimeInfinite;
using kx::core::KXMessage;

namespace {

const char kWorkerName[] = "ImageDecoderManager";
const char kDecoderModuleName[] = "IImageDecoder";

// Copied into m_engine at construction; SetEngineEntries can replace both calls afterwards.
const ImageEngineEntries kEngineEntries = {ZI_GetDecodeImageBuffer, ZI_NotifyImageDecodeStatus};

// A request the service pass has finished with, reported once the mutex is let go.
struct FinishedRequest {
  // Already out of m_requests, so this record is the only one left to delete it.
  VireoImageDecoderManager::DecodeRequestImpl* request;
  int32_t status;
};

}  // namespace

VireoImageDecoderManager::VireoImageDecoderManager(kx::core::IKXKernel* kernel, MainstageServices* stage)
    : m_kernel(kernel), m_stage(stage), m_engine(kEngineEntries) {}

// The order matters: a cancel may wait for the decoder, so it needs the worker still running, and
// the taken messages are released to m_queue, which TearDownWorker destroys.
VireoImageDecoderManager::~VireoImageDecoderManager() {
  CancelAllRequests();
  for (uint32_t i = 0; i < m_takenMessages.GetLength(); ++i) m_kernel->ReleaseMessage(m_queue, m_takenMessages[i]);
  m_takenMessages.RemoveAll();
  TearDownWorker();
}

// Each cancel removes the first request bearing that id, here entry 0, so the list shrinks by one
// per turn and the loop ends.
void VireoImageDecoderManager::CancelAllRequests() {
  while (m_requests.GetLength() != 0) CancelDecodeRequest(m_requests[0]->GetId());
}

bool VireoImageDecoderManager::InitializeOnce() {
  // A failed set-up is not tried again: TearDownWorker leaves m_decoder null, so later calls
  // answer false at once.
  if (m_initializationAttempted) return m_decoder != nullptr;
  m_initializationAttempted = true;
  m_decoder = static_cast<imagedecoder::IImageDecoder*>(m_kernel->AcquireModule(kDecoderModuleName));
  if (m_decoder == nullptr) return false;
  m_queue = m_kernel->CreateQueue();
  m_thread = m_kernel->CreateThread();
  m_mutex = m_kernel->CreateMutex();
  m_event = m_kernel->CreateEvent();
  bool made = m_queue != nullptr && m_thread != nullptr && m_mutex != nullptr && m_event != nullptr;
  if (!made || m_kernel->StartThread(m_thread, kWorkerName, &VireoImageDecoderManager::WorkerEntry, this) !=
                   kx::core::KXError_OK) {
    TearDownWorker();
    return false;
  }
  return true;
}

// Also undoes a set-up that failed half-way: whatever was made is destroyed.
void VireoImageDecoderManager::TearDownWorker() {
  // The module is acquired before anything else, so a null decoder means that nothing was made or
  // that all is torn down already.
  if (m_decoder == nullptr) return;
  // WorkerLoop returns only on the quit message, so the join is made only if that message was
  // posted; otherwise it would wait without end.
  if (m_thread != nullptr && m_queue != nullptr &&
      m_kernel->PostMessage(m_queue, kQuitMessage, nullptr) == kx::core::KXError_OK)
    m_kernel->JoinThread(m_thread, kKXTimeInfinite);
  if (m_event != nullptr) m_kernel->DestroyEvent(m_event);
  if (m_mutex != nullptr) m_kernel->DestroyMutex(m_mutex);
  if (m_thread != nullptr) m_kernel->DestroyThread(m_thread);
  if (m_queue != nullptr) m_kernel->DestroyQueue(m_queue);
  m_kernel->ReleaseModule(m_decoder);
  m_event = nullptr;
  m_mutex = nullptr;
  m_thread = nullptr;
  m_queue = nullptr;
  m_decoder = nullptr;
}

void VireoImageDecoderManager::WorkerEntry(void* argument) {
  static_cast<VireoImageDecoderManager*>(argument)->WorkerLoop();
}

void VireoImageDecoderManager::WorkerLoop() {
  for (;;) {
    KXMessage* message = m_kernel->WaitMessage(m_queue, kKXTimeInfinite);
    if (message == nullptr) continue;
    // Type and payload are copied out because the quit test comes after the message is released.
    uint32_t type = message->type;
    auto* request = static_cast<DecodeRequestImpl*>(message->payload);
    if (type == kDecodeHeaderMessage)
      request->GetDecoderRequest()->DecodeHeader();
    else if (type == kDecodeDataMessage)
      request->GetDecoderRequest()->DecodeData();
    m_kernel->ReleaseMessage(m_queue, message);
    if (type == kQuitMessage) return;
  }
}

int16_t VireoImageDecoderManager::AddDecodeRequest(PX_Object* player, uint32_t id, imagedecoder::ImageType type,
                                                   const uint8_t* data, uint32_t length, bool synchronous) {
  if (!InitializeOnce()) return 0;
  DecodeRequestImpl* request = KX_NEW DecodeRequestImpl(this, player, id, type, data, length, synchronous);
  if (request == nullptr) return 0;
  if (!request->CreateDecoderRequest(m_decoder)) {
    KXDelete(request);
    return 0;
  }
  // A synchronous request never enters m_requests, so neither IterateState nor a cancel sees it;
  // RunSynchronously deletes it.
  if (synchronous) return RunSynchronously(request);
  // Listed before it is posted: if the list cannot grow, the worker has not heard of the request
  // and it can be deleted here.
  if (!m_requests.Append(request)) {
    KXDelete(request);
    return 0;
  }
  m_kernel->PostMessage(m_queue, kDecodeHeaderMessage, request);
  return 1;
}

// The player thread waits for each stage; the image keeps its size.
int16_t VireoImageDecoderManager::RunSynchronously(DecodeRequestImpl* request) {
  m_kernel->SendMessage(m_queue, kDecodeHeaderMessage, request);
  m_kernel->WaitEvent(m_event, kKXTimeInfinite);
  // Every wait here and in CancelDecodeRequest shares this one event; left set, it would let the
  // next wait return before its stage is over.
  m_kernel->ResetEvent(m_event);
  if (request->GetResult() == imagedecoder::kDecodeResult_OK && request->GenerateTargetPlane(m_engine)) {
    request->SetState(kStateDataDecoding);
    m_kernel->SendMessage(m_queue, kDecodeDataMessage, request);
    m_kernel->WaitEvent(m_event, kKXTimeInfinite);
    m_kernel->ResetEvent(m_event);
  }
  // The result alone is not enough: when the header decoded but no target plane was had, it is
  // still OK, while the state never reached kStateDataDecoded.
  bool decoded = request->GetState() == kStateDataDecoded && request->GetResult() == imagedecoder::kDecodeResult_OK;
  KXDelete(request);
  return decoded ? 1 : 0;
}

void VireoImageDecoderManager::IterateState() {
  if (m_requests.GetLength() == 0) return;
  // Cancels since the last pass may have emptied the queue; without this the requests that were
  // spared would never reach the worker.
  RequeueTakenMessages();
  KXArray<FinishedRequest> finished;
  m_kernel->LockMutex(m_mutex);
  // The index moves on only past a request that stays. If the second of three is finished, i
  // remains 1 and the third is looked at next.
  for (uint32_t i = 0; i < m_requests.GetLength();) {
    DecodeRequestImpl* request = m_requests[i];
    uint8_t state = request->GetState();
    bool done = state == kStateDataDecoded;
    if (state == kStateHeaderDecoded) {
      bool headerOk = request->GetResult() == imagedecoder::kDecodeResult_OK;
      if (headerOk) request->ApplyScaleRule();
      // A plane is asked for only after a good header; a bad header or a refused plane finishes
      // the request as failed.
      done = !headerOk || !request->GenerateTargetPlane(m_engine);
      if (!done) StartDataStage(request);
    }
    if (!done) {
      ++i;
      continue;
    }
    // The state is the one read at the top of the turn, so a request finished at its header counts
    // as failed. The engine gets 0 for success and 1 for failure, the reverse of
    // AddDecodeRequest's answer.
    bool success = state == kStateDataDecoded && request->GetResult() == imagedecoder::kDecodeResult_OK;
    m_requests.RemoveAt(i);
    // Out of memory for the list: the result is still given, at once.
    if (!finished.Append(FinishedRequest{request, success ? 0 : 1})) {
      m_engine.notifyImageDecodeStatus(request->GetPlayer(), request->GetId(), success ? 0 : 1);
      KXDelete(request);
    }
  }
  m_kernel->UnlockMutex(m_mutex);
  for (uint32_t i = 0; i < finished.GetLength(); ++i) {
    DecodeRequestImpl* request = finished[i].request;
    m_engine.notifyImageDecodeStatus(request->GetPlayer(), request->GetId(), finished[i].status);
    // Deleted only after the notice, which reads the player and id from it.
    KXDelete(request);
  }
}

void VireoImageDecoderManager::StartDataStage(DecodeRequestImpl* request) {
  // Leaving kStateHeaderDecoded keeps the next pass from making a second plane and posting the
  // data stage twice.
  request->SetState(kStateDataDecoding);
  m_kernel->PostMessage(m_queue, kDecodeDataMessage, request);
}

int16_t VireoImageDecoderManager::CancelDecodeRequest(uint32_t id) {
  // Emptying the queue keeps the worker from starting on a request while it is being cancelled.
  // The messages stay aside until the next IterateState, so a run of cancels empties the queue
  // once.
  if (m_takenMessages.GetLength() == 0) TakeQueuedMessages();
  int32_t index = FindRequest(id);
  if (index < 0) return 0;
  DecodeRequestImpl* request = m_requests[uint32_t(index)];
  m_requests.RemoveAt(uint32_t(index));
  // Its message was still waiting, so the decoder is not working on it and no wait is needed.
  if (DropTakenMessageFor(request)) {
    KXDelete(request);
    return 1;
  }
  // The decoder has the request: it is told to stop, and the wait lasts until it says it has.
  m_kernel->LockMutex(m_mutex);
  uint8_t state = request->GetState();
  // In these two states a stage has ended and the decoder owes no further signal; waiting for one
  // could last forever.
  bool waits = state != kStateHeaderDecoded && state != kStateDataDecoded;
  if (waits) {
    request->SetState(kStateCancelling);
    request->GetDecoderRequest()->Cancel();
  }
  m_kernel->UnlockMutex(m_mutex);
  // The wait is made with the mutex released, since the requests share it through GetMutex and may
  // need it to finish.
  if (waits) {
    m_kernel->WaitEvent(m_event, kKXTimeInfinite);
    m_kernel->ResetEvent(m_event);
  }
  KXDelete(request);
  return 1;
}

void VireoImageDecoderManager::TakeQueuedMessages() {
  // No queue exists before the first successful set-up, for instance when a cancel comes before
  // any request.
  if (m_queue == nullptr) return;
  m_kernel->LockQueue(m_queue);
  while (m_kernel->GetMessageCount(m_queue) != 0) {
    KXMessage* message = m_kernel->RemoveMessageAt(m_queue, 0);
    if (message == nullptr) break;
    if (!m_takenMessages.Append(message)) {
      // Without room to keep it, the message goes straight back.
      m_kernel->PostMessage(m_queue, message->type, message->payload);
      m_kernel->ReleaseMessage(m_queue, message);
      break;
    }
  }
  m_kernel->UnlockQueue(m_queue);
}

void VireoImageDecoderManager::RequeueTakenMessages() {
  if (m_takenMessages.GetLength() == 0) return;
  m_kernel->LockQueue(m_queue);
  for (uint32_t i = 0; i < m_takenMessages.GetLength(); ++i) {
    KXMessage* message = m_takenMessages[i];
    // Posted in their old order but behind whatever was queued since: with A and B taken and C
    // added later, the worker gets C, A, B.
    m_kernel->PostMessage(m_queue, message->type, message->payload);
    m_kernel->ReleaseMessage(m_queue, message);
  }
  m_kernel->UnlockQueue(m_queue);
  m_takenMessages.RemoveAll();
}

bool VireoImageDecoderManager::DropTakenMessageFor(DecodeRequestImpl* request) {
  for (uint32_t i = 0; i < m_takenMessages.GetLength(); ++i) {
    // One match is enough: the data message is posted only once the header stage is over, so a
    // request has at most one message waiting.
    if (m_takenMessages[i]->payload != request) continue;
    m_kernel->ReleaseMessage(m_queue, m_takenMessages[i]);
    m_takenMessages.RemoveAt(i);
    return true;
  }
  return false;
}

int32_t VireoImageDecoderManager::FindRequest(uint32_t id) const {
  for (uint32_t i = 0; i < m_requests.GetLength(); ++i) {
    // Ids are not checked for duplicates when added; the first match in the list wins.
    if (m_requests[i]->GetId() == id) return int32_t(i);
  }
  return -1;
}

}  // namespace glint
