// The device sound emulator on the player thread: construction and destruction of the worker,
// and starting, stopping, pausing and resuming a sound through the worker's queue.
#include "DeviceSoundEmulator.h"

#include "KXMemory.h"
#include "SoundCodes.h"

namespace glint {

namespace {

const char* const kEmulatorThreadName = "DeviceSoundEmulatorThread";
const char* const kEmulatorDecoderModule = "IAudioDecoder";
const char* const kEmulatorOutputModule = "IQV31NativeSoundOutput";
// CreateSoundObjects counts two bytes a sample for the frame size, which holds only while this
// stays 16.
const uint32_t kEmulatorBits = 16;
const uint32_t kDecoderTypeCapacity = 8;
const int64_t kEmulatorNanosPerMilli = 1000000;

}  // namespace

DeviceSoundEmulator* DeviceSoundEmulator::Create(kx::core::IKXKernel* kernel, IDeviceSoundNotifier* notifier) {
  if (kernel == nullptr || notifier == nullptr) return nullptr;
  DeviceSoundEmulator* emulator = KX_NEW DeviceSoundEmulator(kernel, notifier);
  if (emulator == nullptr) return nullptr;
  if (!emulator->Start()) {
    KXDelete(emulator);
    return nullptr;
  }
  return emulator;
}

// A constructor can't report failure, so handles that could not be had stay null for Start to
// check. A missing module doesn't stop the emulator from starting; CreateSoundObjects then refuses
// each sound with kPlayUnsupported.
DeviceSoundEmulator::DeviceSoundEmulator(kx::core::IKXKernel* kernel, IDeviceSoundNotifier* notifier)
    : m_kernel(kernel), m_notifier(notifier) {
  m_mutex = m_kernel->CreateMutex();
  m_queue = m_kernel->CreateQueue();
  m_thread = m_kernel->CreateThread();
  m_decoderModule = static_cast<kx::ddk::audiodecoder::IAudioDecoder*>(m_kernel->AcquireModule(kEmulatorDecoderModule));
  // Asked as the device expects; MP3 is the one type used.
  if (m_decoderModule != nullptr) {
    kx::ddk::audiodecoder::DecoderType types[kDecoderTypeCapacity];
    m_decoderModule->GetSupportedDecoderTypes(types, kDecoderTypeCapacity);
  }
  m_outputModule = static_cast<kx::ddk::IQV31NativeSoundOutput*>(m_kernel->AcquireModule(kEmulatorOutputModule));
}

bool DeviceSoundEmulator::Start() {
  if (m_mutex == nullptr || m_queue == nullptr || m_thread == nullptr) return false;
  m_threadStarted = m_kernel->StartThread(m_thread, kEmulatorThreadName, &DeviceSoundEmulator::ThreadEntry, this) ==
                    kx::core::KXError_OK;
  return m_threadStarted;
}

// The worker uses the sound's objects, so it is told to die and joined before they go. The modules
// are released only after the decoder and output they made. Without a started thread nobody would
// take the Die message, so it isn't sent.
DeviceSoundEmulator::~DeviceSoundEmulator() {
  if (m_threadStarted) {
    m_kernel->SendMessage(m_queue, kMessageDie, nullptr);
    m_kernel->JoinThread(m_thread, kx::core::kKXTimeInfinite);
  }
  DestroySoundObjects();
  if (m_decoderModule != nullptr) m_kernel->ReleaseModule(m_decoderModule);
  if (m_outputModule != nullptr) m_kernel->ReleaseModule(m_outputModule);
  if (m_thread != nullptr) m_kernel->DestroyThread(m_thread);
  if (m_queue != nullptr) m_kernel->DestroyQueue(m_queue);
  if (m_mutex != nullptr) m_kernel->DestroyMutex(m_mutex);
}

int32_t DeviceSoundEmulator::PlaySound(const void* data, uint32_t length, uint32_t loops) {
  // A sound still held would otherwise be replaced under the worker's feet; the engine stops
  // one before it starts the next, so this only guards against a caller that does not.
  if (m_decoder != nullptr || m_output != nullptr || m_pool != nullptr) StopSound();
  const uint8_t* first = static_cast<const uint8_t*>(data);
  uint32_t rate = 0;
  uint32_t channels = 0;
  if (!GetMP3SoundInfo(&first, &length, &rate, &channels)) return kPlayNotMP3;
  if (!IsOutputRate(rate) || (channels != 1 && channels != 2)) return kPlayUnsupported;
  // Made here on the player thread before the Play message is posted, so the worker finds the
  // objects in place when it takes the message.
  int32_t made = CreateSoundObjects(rate, channels);
  if (made != kPlayStarted) return made;
  PlayRequest* request = static_cast<PlayRequest*>(m_kernel->Alloc(sizeof(PlayRequest), __FILE__, __LINE__));
  if (request == nullptr) {
    DestroySoundObjects();
    return kPlayUnsupported;
  }
  request->data = first;
  request->length = length;
  request->loops = loops;
  // The request belongs to the worker from here on and must not be touched again. Nothing is
  // waited for, so kPlayStarted means the sound was queued, not that it is already heard.
  m_kernel->PostMessage(m_queue, kMessagePlay, request);
  return kPlayStarted;
}

// The decoder, the output (given the focus when the window has it) and the pool of one sound,
// with the output opened; anything missing refuses the sound.
int32_t DeviceSoundEmulator::CreateSoundObjects(uint32_t rate, uint32_t channels) {
  if (m_decoderModule == nullptr || m_outputModule == nullptr) return kPlayUnsupported;
  m_decoder = m_decoderModule->CreateDecoder(kx::ddk::audiodecoder::kDecoderMp3, rate, kEmulatorBits, channels);
  kx::ddk::ISoundOutput* output =
      m_decoder != nullptr ? m_outputModule->CreateOutput(rate, kEmulatorBits, channels) : nullptr;
  // The mutex orders this against SetFocus: a focus set earlier is read from m_focus here, and one
  // set later finds m_output and applies itself. A missing decoder also leaves the output null, so
  // the one check below covers both.
  m_kernel->LockMutex(m_mutex);
  m_output = output;
  if (m_output != nullptr && m_focus) m_outputModule->SetFocus(m_output);
  m_kernel->UnlockMutex(m_mutex);
  if (m_output == nullptr) {
    DestroySoundObjects();
    return kPlayUnsupported;
  }
  m_frameBytes = channels * 2;
  uint32_t bufferCount = 0;
  m_outputModule->GetBufferGeometry(&m_framesPerBuffer, &bufferCount);
  // One buffer's playing time, cut to whole milliseconds and then turned into nanoseconds: 1024
  // frames at 44100 Hz give 23 ms, or 23000000. The product is taken in 64 bits so that a large
  // frame count can't overflow.
  kx::core::KXTime interval = kx::core::KXTime(uint64_t(m_framesPerBuffer) * 1000 / rate) * kEmulatorNanosPerMilli;
  m_pool = BufferPool::Create(m_kernel, m_framesPerBuffer * m_frameBytes, interval, bufferCount, m_output);
  // The pool also comes back null when the module reports no buffers or no frames.
  if (m_pool == nullptr || m_output->Open() == 0) {
    DestroySoundObjects();
    return kPlayUnsupported;
  }
  return kPlayStarted;
}

// The worker must not be playing when this runs. The pool goes first because it points at the
// output, and the output goes under the mutex so that SetFocus can't use it meanwhile. Pointers
// are cleared, so a repeated call finds nothing left to destroy.
void DeviceSoundEmulator::DestroySoundObjects() {
  KXDelete(m_pool);
  m_pool = nullptr;
  m_kernel->LockMutex(m_mutex);
  if (m_output != nullptr) m_outputModule->DestroyOutput(m_output);
  m_output = nullptr;
  m_kernel->UnlockMutex(m_mutex);
  if (m_decoder != nullptr) m_decoderModule->DestroyDecoder(m_decoder);
  m_decoder = nullptr;
}

// Sent and waited for: the worker has left the playing state before the objects go.
void DeviceSoundEmulator::StopSound() {
  m_kernel->SendMessage(m_queue, kMessageStop, nullptr);
  DestroySoundObjects();
}

// Answers 1 as soon as the message is queued; the worker may still be playing at that point.
int32_t DeviceSoundEmulator::PauseSound() {
  m_kernel->PostMessage(m_queue, kMessagePause, nullptr);
  return 1;
}

int32_t DeviceSoundEmulator::ResumeSound() {
  m_kernel->PostMessage(m_queue, kMessageResume, nullptr);
  return 1;
}

// Without an output the focus is only remembered, and CreateSoundObjects applies it to the next
// sound. Losing the focus calls nothing on the module; only m_focus changes.
void DeviceSoundEmulator::SetFocus(bool focus) {
  m_kernel->LockMutex(m_mutex);
  m_focus = focus;
  if (m_focus && m_output != nullptr) m_outputModule->SetFocus(m_output);
  m_kernel->UnlockMutex(m_mutex);
}

void DeviceSoundEmulator::GetSupportedFormats(const char* const** types, uint32_t* count) {
  // Static, because the caller is handed a pointer to this array that must outlive the call.
  static const char* const kFormats[] = {"audio/mp3"};
  *types = kFormats;
  *count = 1;
}

const char* DeviceSoundEmulator::MessageString(uint32_t id) {
  // Indexed by MessageId, so the names must keep that enum's order: 4 gives "Die" and 5 gives
  // "Invalid".
  static const char* const kNames[] = {"Play", "Stop", "Pause", "Resume", "Die"};
  return id < sizeof(kNames) / sizeof(kNames[0]) ? kNames[id] : "Invalid";
}

}  // namespace glint
