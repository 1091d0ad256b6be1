// The instance's sound set-up and its two sound objects: the negotiation with the output module
// while the movie loads, the stream-sound output, the device sound emulator with its notifier,
// and the service step of every pass.
#include "StageSound.h"

#include <android/log.h>

#include "KXMemory.h"
#include "SoundCodes.h"
#include "ZI_Fncs.h"

namespace glint {

namespace {

// Settles an output rate and codec list, announces them to the engine, and then creates the stream
// output or the device sound emulator when a callback asks. Initialize has to succeed first,
// because it stores the player, the output module and the rate that later steps rely on. Creating
// the emulator destroys the output, while creating the output leaves an emulator in place. Play
// start and movie time are remembered so that an output created later still receives them. Service
// then reports finished buffers to the engine.
const char* const kSoundLogTag = "QVMSTG";

void LogSoundAlert(const char* text) { __android_log_print(ANDROID_LOG_ERROR, kSoundLogTag, "%s", text); }

}  // namespace

StageSound::StageSound(kx::core::IKXKernel* kernel, kx::marquee::StageWindow* window)
    : m_kernel(kernel), m_window(window) {}

StageSound::~StageSound() {
  ReleaseSoundObjects();
  // Null when negotiation stopped before the decoder module was acquired.
  if (m_audioDecoder != nullptr) m_kernel->ReleaseModule(m_audioDecoder);
}

void StageSound::ReleaseSoundObjects() {
  DeleteDeviceSoundEmulator();
  DeleteSoundOutput();
}

bool StageSound::Initialize(PX_Object* player, kx::ddk::IQV31NativeSoundOutput* outputModule) {
  m_player = player;
  ZI_StreamSoundInfo format;
  ZI_StreamSoundSetupInfo setup;
  // Fills both structures, so it has to succeed before they are handed to the engine.
  if (!Negotiate(outputModule, &format, &setup)) return false;
  if (ZI_SetupStreamSound(m_player, &format, &setup) == 0) {
    LogSoundAlert("RED ALERT: Glint stream sound setup failed!\n");
    return false;
  }
  const char* const* formats = nullptr;
  uint32_t formatCount = 0;
  DeviceSoundEmulator::GetSupportedFormats(&formats, &formatCount);
  ZI_SetupDeviceSound(m_player, uint16_t(formatCount), formats, 0);
  return true;
}

bool StageSound::Negotiate(kx::ddk::IQV31NativeSoundOutput* outputModule, ZI_StreamSoundInfo* format,
                           ZI_StreamSoundSetupInfo* setup) {
  m_outputModule = outputModule;
  if (m_outputModule == nullptr) {
    LogSoundAlert("RED ALERT: VireoMainstage::InitializeSound: failed to acquire IQV31NativeSoundOutput\n");
    return false;
  }
  if (!ProbeRate()) {
    LogSoundAlert("RED ALERT: No compatible output hardware audio sample rate\n");
    return false;
  }
  // A handle of its own, apart from the one the instance takes on demand.
  if (m_audioDecoder == nullptr)
    m_audioDecoder = static_cast<kx::ddk::audiodecoder::IAudioDecoder*>(m_kernel->AcquireModule("IAudioDecoder"));
  if (m_audioDecoder == nullptr) {
    LogSoundAlert("RED ALERT: VireoMainstage::InitializeSound: failed to acquire IAudioDecoder\n");
    return false;
  }
  DescribeStreamSound(format, setup);
  return true;
}

bool StageSound::ProbeRate() {
  // Cleared first so that a failed probe leaves 0, which CreateSoundOutput takes as a reason to
  // make nothing. The first supported rate wins: if 44100 is refused and 32000 accepted, the
  // result is 32000.
  m_rate = 0;
  for (uint32_t rate : kProbedOutputRates) {
    if (m_outputModule->IsSampleRateSupported(rate)) {
      m_rate = rate;
      return true;
    }
  }
  return false;
}

// Needs the rate, the output module and the decoder module, which is why Negotiate calls it last.
void StageSound::DescribeStreamSound(ZI_StreamSoundInfo* format, ZI_StreamSoundSetupInfo* setup) {
  format->type = RateCodeForRate(m_rate);
  // Sample size travels as a code, 1 for 8 bits and 2 for 16, the same coding
  // SI_CreateSoundDecompressor reads.
  format->bits = kOutputBits == 8 ? 1 : 2;
  format->channels = kOutputChannels == 1 ? 1 : 2;
  uint32_t frames = 0;
  uint32_t buffers = 0;
  m_outputModule->GetBufferGeometry(&frames, &buffers);

  kx::ddk::audiodecoder::DecoderType types[kMaxCodecs];
  uint32_t available = m_audioDecoder->GetSupportedDecoderTypes(types, kMaxCodecs);
  // The module may report more types than the array holds, so the count is capped before the
  // entries are read.
  uint32_t codecCount = available < kMaxCodecs ? available : kMaxCodecs;
  for (uint32_t i = 0; i < codecCount; ++i) m_codecs[i] = CodecIdForDecoderType(types[i]);

  // Bytes for one buffer: 1024 frames of 2 channels at 16 bits would take 4096. The result has to
  // fit in 16 bits.
  setup->bufferBytes = uint16_t(frames * kOutputChannels * kOutputBits / 8);
  setup->bufferCount = uint16_t(buffers);
  setup->codecCount = uint16_t(codecCount);
  // Points at the member array, so the list outlives this call, unlike the local types array.
  setup->codecs = m_codecs;
}

kx::ddk::ISoundOutput* StageSound::CreateSoundOutput() {
  // Noted before creation, because only a new output is told where recording starts; later calls
  // return the existing one.
  const bool made = m_output == nullptr;
  if (m_output == nullptr && m_outputModule != nullptr && m_rate != 0)
    m_output = m_outputModule->CreateOutput(m_rate, kOutputBits, kOutputChannels);
  if (m_output != nullptr && WindowHasFocus()) m_outputModule->SetFocus(m_output);
  if (m_output != nullptr && m_movieClock) m_output->FollowClock(m_movieTime);
  // Recording starts one frame time after the base, which is 0 under the movie clock and the play
  // start otherwise. With a start of 1000 and a frame time of 40 that is 1040, or 40 under the
  // movie clock.
  if (m_output != nullptr && made && m_playStarted)
    m_output->StartRecordingAt((m_movieClock ? 0 : m_playStart) + m_frameTime);
  return m_output;
}

void StageSound::EndRecording(uint32_t framesPlayed) {
  // Uses the same base as the recording start, so 25 frames of 40 end 1000 after it.
  if (m_output != nullptr && m_playStarted)
    m_output->EndRecordingAt((m_movieClock ? 0 : m_playStart) + kx::core::KXTime(framesPlayed) * m_frameTime);
}

// Only stores the values; an output that already exists is not told to start recording.
void StageSound::SetPlayStart(kx::core::KXTime start, kx::core::KXTime frameTime) {
  m_playStarted = true;
  m_playStart = start;
  m_frameTime = frameTime;
}

void StageSound::DeleteSoundOutput() {
  if (m_output != nullptr) m_outputModule->DestroyOutput(m_output);
  m_output = nullptr;
}

DeviceSoundEmulator* StageSound::CreateDeviceSoundEmulator() {
  // Runs even when the emulator already exists, so an output opened since then is dropped too.
  DeleteSoundOutput();
  if (m_emulator != nullptr) return m_emulator;
  m_manager = DeviceSoundManager::Create(m_kernel, m_player);
  if (m_manager == nullptr) {
    LogSoundAlert("RED ALERT: VireoMainstage::CreateDeviceSoundEmulator() unable to create DeviceSoundManager\n");
    return nullptr;
  }
  m_emulator = DeviceSoundEmulator::Create(m_kernel, m_manager);
  if (m_emulator == nullptr) {
    LogSoundAlert("RED ALERT: VireoMainstage::CreateDeviceSoundEmulator() unable to create DeviceSoundEmulator\n");
    // Without an emulator the manager goes as well, so the two exist together or not at all and
    // the next call starts afresh.
    KXDelete(m_manager);
    m_manager = nullptr;
    return nullptr;
  }
  m_emulator->SetFocus(WindowHasFocus());
  return m_emulator;
}

void StageSound::DeleteDeviceSoundEmulator() {
  // The emulator was created with the manager, so it is deleted before it.
  KXDelete(m_emulator);
  m_emulator = nullptr;
  KXDelete(m_manager);
  m_manager = nullptr;
}

void StageSound::NotifyOnActivate() {
  // An emulator takes the focus ahead of the output; the output gets it only when there is none.
  if (m_emulator != nullptr) {
    m_emulator->SetFocus(true);
    return;
  }
  if (m_outputModule != nullptr && m_output != nullptr) m_outputModule->SetFocus(m_output);
}

void StageSound::FollowMovieClock(kx::core::KXTime movieTime) {
  m_movieClock = true;
  m_movieTime = movieTime;
  if (m_output != nullptr) m_output->FollowClock(movieTime);
}

void StageSound::Service() {
  if (m_player == nullptr) return;
  if (m_output != nullptr) {
    // Read once before the loop, so 3 finished buffers give exactly 3 calls to the engine,
    // whatever those calls cause.
    uint32_t completed = m_output->GetCompletedBufferCount();
    for (uint32_t i = 0; i < completed; ++i) ZI_StreamSoundBufferComplete(m_player);
  }
  if (m_manager != nullptr) m_manager->Service();
}

}  // namespace glint
