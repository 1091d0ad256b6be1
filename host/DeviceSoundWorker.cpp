// The device sound emulator's worker thread: idle until a sound arrives, then decoding buffer
// after buffer into the output while it polls its queue, pacing itself on the buffer pool.
#include <string.h>

#include "DeviceSoundEmulator.h"

namespace glint {

// Runs playback as a state machine with one step a turn: idle and paused block on the queue, while
// playing polls it and handles sound when no message waits. Buffers go from the pool through the
// decoder to the output. When the data ends, the pool is drained before the next pass starts or
// the worker goes idle.
void DeviceSoundEmulator::ThreadEntry(void* argument) { static_cast<DeviceSoundEmulator*>(argument)->ThreadProc(); }

void DeviceSoundEmulator::ThreadProc() {
  while (m_running) {
    switch (m_state) {
      case kStatePlaying:
        RunPlaying();
        break;
      case kStatePaused:
        RunPaused();
        break;
      default:
        RunIdle();
        break;
    }
  }
}

// A play request that arrives while playing or paused is not acted on, so its payload is freed
// here with the message.
void DeviceSoundEmulator::DropMessage(kx::core::KXMessage* message) {
  if (message->type == kMessagePlay) m_kernel->Free(message->payload);
  m_kernel->ReleaseMessage(m_queue, message);
}

void DeviceSoundEmulator::RunIdle() {
  kx::core::KXMessage* message = m_kernel->WaitMessage(m_queue, kx::core::kKXTimeInfinite);
  if (message == nullptr) return;
  if (message->type == kMessagePlay) {
    PlayRequest* request = static_cast<PlayRequest*>(message->payload);
    // StartPlaying takes the request over and frees it; left in the message, it would be freed
    // again by DropMessage.
    message->payload = nullptr;
    StartPlaying(request);
  } else if (message->type == kMessageDie) {
    m_running = false;
  }
  DropMessage(message);
}

void DeviceSoundEmulator::StartPlaying(PlayRequest* request) {
  m_data = request->data;
  m_length = request->length;
  m_loops = request->loops;
  m_kernel->Free(request);
  m_decoder->Setup(m_data, m_length, 0, true);
  m_state = kStatePlaying;
  m_draining = false;
  m_pool->Reset();
  m_notifier->MarkStarted();
}

void DeviceSoundEmulator::RunPlaying() {
  kx::core::KXMessage* message = m_kernel->WaitMessage(m_queue, 0);
  if (message == nullptr) {
    PlayOneBuffer();
    return;
  }
  switch (message->type) {
    case kMessagePause:
      m_output->Close();
      m_state = kStatePaused;
      break;
    case kMessageStop:
      m_state = kStateIdle;
      m_notifier->MarkCompleted();
      break;
    case kMessageDie:
      m_running = false;
      m_notifier->MarkCompleted();
      break;
    default:
      break;
  }
  DropMessage(message);
}

// One step of playing: a decoded buffer queued, or at the end of the data the queued buffers
// heard out (a close drops what has not played) before the pass ends.
void DeviceSoundEmulator::PlayOneBuffer() {
  if (m_draining) {
    // Until the pool has drained, later turns ask again and poll the queue in between, so a stop
    // or pause still gets through.
    if (m_pool->Drain()) FinishPass();
    return;
  }
  uint8_t* buffer = m_pool->GetBuffer();
  if (buffer == nullptr) return;
  int32_t produced = m_decoder->Decode(buffer, m_framesPerBuffer);
  if (produced <= 0) {
    m_pool->GiveBackLast();
    m_draining = true;
    return;
  }
  uint32_t frames = uint32_t(produced) < m_framesPerBuffer ? uint32_t(produced) : m_framesPerBuffer;
  // With 1024 frames to a buffer and 300 decoded, the last 724 are zeroed, so whatever the buffer
  // held before is not heard.
  if (frames < m_framesPerBuffer)
    memset(buffer + frames * m_frameBytes, 0, (m_framesPerBuffer - frames) * m_frameBytes);
  m_output->QueueBuffer(buffer);
}

void DeviceSoundEmulator::FinishPass() {
  m_draining = false;
  m_output->Close();
  // The count is of whole passes: 2 falls to 1 and the data starts over, then falls to 0 and
  // playback completes.
  --m_loops;
  if (m_loops == 0) {
    m_notifier->MarkCompleted();
    m_state = kStateIdle;
    return;
  }
  m_decoder->Setup(m_data, m_length, 0, true);
  m_output->Open();
}

void DeviceSoundEmulator::RunPaused() {
  kx::core::KXMessage* message = m_kernel->WaitMessage(m_queue, kx::core::kKXTimeInfinite);
  if (message == nullptr) return;
  switch (message->type) {
    case kMessageResume:
      // Pausing closed the output, so it is opened again; the decoder is not set up anew and goes
      // on from where it had got to.
      m_output->Open();
      m_pool->Reset();
      m_state = kStatePlaying;
      break;
    case kMessageStop:
      m_state = kStateIdle;
      m_notifier->MarkCompleted();
      break;
    case kMessageDie:
      m_running = false;
      break;
    default:
      break;
  }
  DropMessage(message);
}

}  // namespace glint
