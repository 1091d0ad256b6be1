// The sound output module: PCM outputs that play queued buffers one after another in real time.
//
// Use:
//   auto* module = static_cast<kx::ddk::IQV31NativeSoundOutput*>(kernel->AcquireModule("IQV31NativeSoundOutput"));
//   if (!module->IsSampleRateSupported(44100)) ...            // probe the rates you can make
//   module->GetBufferGeometry(&framesPerBuffer, &bufferCount);  // how to size your buffers
//   kx::ddk::ISoundOutput* out = module->CreateOutput(44100, 16, 2);   // null when refused
//   out->Open();                                  // nonzero once it plays
//   out->QueueBuffer(buffer);                     // framesPerBuffer frames, read while played
//   out->GetCompletedBufferCount();               // buffers finished since the last call
//   out->Close(); module->DestroyOutput(out); kernel->ReleaseModule(module);
//
// Timing: buffers play one after another in the order queued, on the kernel's clock (Now); a
// buffer counts as completed once its playing time has passed. An output that runs out of
// buffers waits for the next one (it restarts its clock there). A queued buffer stays owned by
// the caller, who must keep it unchanged until it is reported complete (or the output closed):
// the output reads it only while it plays it and never after reporting it complete.
//
// Settings of the stand-in platform (environment variables, read when they are needed):
//   VIREO_SOUND_OUTPUT_WAV=FILE   every output records what it plays as a WAV file: the first
//                                 output created to FILE, later ones to FILE with "-2", "-3", ...
//                                 before the extension. Unset: the sound plays nowhere.
//   VIREO_SOUND_OUTPUT_RATES=LIST comma-separated rates (Hz) the probe and CreateOutput accept,
//                                 among 5512, 8000, 11025, 16000, 22050, 32000, 44100 (unset or
//                                 empty: all seven).
//   VIREO_SOUND_OUTPUT_LIMIT=N    at most N outputs live at once; CreateOutput refuses more.
//   VIREO_SOUND_OUTPUT_AT_ONCE=1  buffers play as soon as they are queued instead of in real
//                                 time (a headless run that does not wait for its sound): each
//                                 counts as completed, and is recorded, in queue order, at the
//                                 next call.
//   VIREO_SOUND_OUTPUT_TIMES=1    beside each recording FILE, FILE.times says when it was heard:
//                                 a line "<time> <frame>" for each run of buffers played back to
//                                 back (and each resume): the output's clock (ns, the kernel's or
//                                 the owner's) at which the recording's sample frame <frame> was
//                                 heard; the frames after it follow at the output's rate.
// An owner that runs faster than real time and keeps its own clock (a headless run that plays
// frame after frame without waiting) drives an output by that clock with FollowClock instead:
// from its first call on, the output's time is the owner's, whatever the at-once setting.
// A recording holds the buffers played, back to back; once the owner names the time it starts
// at (StartRecordingAt), it holds the output's whole time from then, silence included: the time
// before the first buffer and between runs of buffers is recorded as silence, and so is the time
// from the last buffer to the output's end. (At once, without the owner's clock, there is no
// time but the buffers'.)
// Every call may come from any thread; each output guards itself.
#ifndef KX_DDK_IQV31NATIVESOUNDOUTPUT_H
#define KX_DDK_IQV31NATIVESOUNDOUTPUT_H

#include <stdint.h>

#include "kx/core/IKXModule.h"

namespace kx {
namespace ddk {

const char* const kSoundOutputWavVariable = "VIREO_SOUND_OUTPUT_WAV";
const char* const kSoundOutputRatesVariable = "VIREO_SOUND_OUTPUT_RATES";
const char* const kSoundOutputLimitVariable = "VIREO_SOUND_OUTPUT_LIMIT";
const char* const kSoundOutputAtOnceVariable = "VIREO_SOUND_OUTPUT_AT_ONCE";
const char* const kSoundOutputTimesVariable = "VIREO_SOUND_OUTPUT_TIMES";

// One PCM output of a fixed rate, sample size and channel count. Closed when created.
class ISoundOutput {
 public:
  // Starts playing, with an empty queue and no completions pending (a count not asked for
  // before is forgotten, as those buffers belong to the caller again). Nonzero on success;
  // opening an open output succeeds and changes nothing.
  virtual int32_t Open() = 0;
  // Stops at once: buffers not yet played are dropped unread and never reported (a caller that
  // wants them heard waits for their completion first); completions not yet asked for can
  // still be asked for until the next Open. Nonzero on success (also when already closed).
  virtual int32_t Close() = 0;
  // Appends one buffer of framesPerBuffer sample frames; nonzero when taken, 0 when the output
  // is closed, the buffer null or the queue already holds bufferCount x 4 buffers.
  virtual int32_t QueueBuffer(const void* buffer) = 0;
  // Buffers completed since the previous call, oldest first in queue order.
  virtual uint32_t GetCompletedBufferCount() = 0;
  // Holds the playing position (time stops for this output) / carries on; nonzero on success,
  // 0 when closed.
  virtual int32_t Pause() = 0;
  virtual int32_t Resume() = 0;
  // Whether this output last received the module's focus.
  virtual bool HasFocus() = 0;
  // Plays by the owner's clock from now on: now is the owner's time (nanoseconds, never
  // going back); queued buffers play, and are recorded, as it passes their end.
  virtual void FollowClock(int64_t now) = 0;
  // The time the recording starts at, on the output's clock (the owner's once it follows one):
  // what the output plays later lies that long after it in the recording.
  virtual void StartRecordingAt(int64_t time) = 0;
  // The time the recording ends at (after StartRecordingAt): silence up to it when the sound
  // stopped before, what was recorded beyond it cut off; nothing is recorded after.
  virtual void EndRecordingAt(int64_t time) = 0;

 protected:
  virtual ~ISoundOutput() {}
};

class IQV31NativeSoundOutput : public kx::core::IKXModule {
 public:
  // The rate probe: whether outputs of this rate (Hz) can be made.
  virtual bool IsSampleRateSupported(uint32_t rate) = 0;
  // Length of one buffer in sample frames, and how many buffers an output should be kept fed with.
  virtual void GetBufferGeometry(uint32_t* framesPerBuffer, uint32_t* bufferCount) = 0;
  // Null for a rate the probe refuses, bits other than 8 (unsigned) or 16 (signed, native
  // order), channels other than 1 or 2, or past the output limit.
  virtual ISoundOutput* CreateOutput(uint32_t rate, uint32_t bits, uint32_t channels) = 0;
  // Null is ignored.
  virtual void DestroyOutput(ISoundOutput* output) = 0;
  // Gives one output the focus (the stand-in only remembers it); null takes it from every output.
  virtual void SetFocus(ISoundOutput* output) = 0;
  // Master volume 0..100 (default 100), applied to what the outputs record.
  virtual void SetVolume(uint32_t percent) = 0;
  virtual uint32_t GetVolume() = 0;
};

}  // namespace ddk
}  // namespace kx

#endif
