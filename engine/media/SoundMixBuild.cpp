// Filling the output ring: per tick every free buffer is mixed from the channels (decode,
// convert, envelope, transform, saturating sum) and handed to the platform.
#include "media/CoreSoundMix.h"

#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundBlockConversion.h"
#include "media/SoundFormat.h"
#include "media/SoundMixPlayer.h"
#include "media/SoundSamples.h"

#include <cstring>

namespace {

bool IsDeviceSound(const CSoundChannel* channel) {
  return channel->sound && channel->sound->format == sound_format::kDeviceSoundWord;
}

}  // namespace

// Fills free buffers in index order until one cannot be built. The polling flag turns away a
// nested call made while buffers are being mixed.
void CoreSoundMix::PollSound() {
  PlatformSoundMix* platform = Platform();
  if (!platform->DeviceOpen() || polling) return;
  LockAudioCallback();
  polling = 1;
  int32_t sent = 0;
  // One poll hands over at most bufferCount - 1 buffers: with four free, three are sent and the
  // fourth waits for a later poll.
  for (int32_t i = 0; i < bufferCount && i < kMaxBuffers && sent < bufferCount - 1; ++i) {
    if (headers[i].state != 0) continue;
    if (!SendBuffer(i, false)) break;
    ++sent;
  }
  // A buffer sent in this poll cancels a pending close, so the device closes only in a poll that
  // had nothing to send.
  if (sent > 0) closeRequested = 0;
  if (closeRequested) {
    CloseDevice(false);
    // The device stayed open for the end of the last sound: the next sound chooses the rate.
    if (!channels) {
      devicePaused = 0;
      Platform()->SetNoCurrentRate();
    }
  }
  UnlockAudioCallback();
  polling = 0;
}

// Returns 0 only when mixing gave nothing to play, which ends the loop in PollSound. A header
// without data counts as sent. The silent path leaves the channels untouched.
int CoreSoundMix::SendBuffer(int32_t index, bool silent) {
  WaveHeader& header = headers[index];
  if (!header.data) return 1;
  if (silent) {
    sound_samples::FillSilence(header.data, sound_format::IsSixteenBit(outputFormat),
                               frames * sound_format::Channels(outputFormat));
  } else if (!BuildBuffer(index)) {
    return 0;
  }
  // A nonzero state marks the buffer as taken, so PollSound will not mix into it again while the
  // platform holds it.
  header.state = 1;
  Platform()->QueueInsertOutputBuffer(&header);
  Platform()->StreamData();
  return 1;
}

// Slots are allocated on first use and kept; BuildBuffer resets scratchUsed after each buffer so
// the same memory serves the next. Null means the slots are used up, no size is set, or the
// allocation failed.
uint8_t* CoreSoundMix::GetScratch() {
  if (scratchUsed >= kScratchCount || scratchBytes <= 0) return nullptr;
  uint8_t*& block = scratch[scratchUsed];
  const size_t bytes = size_t(scratchBytes) + size_t(kScratchTailBytes);
  if (!block) block = static_cast<uint8_t*>(AllocatorAlloc(Heap(), bytes));
  if (!block) return nullptr;
  ++scratchUsed;
  // Reused slots hold old samples. The tail is cleared too, because rate conversion may read past
  // the decoded block and expects zeros there.
  std::memset(block, 0, bytes);
  return block;
}

// Alternates between decoding the current block and pulling the next until the buffer has its
// frames. With a null block the stream still moves on, so a channel without a scratch keeps its
// place in time. delivered[index] records the stream frames in this buffer, which ElapsedFrames
// later uses as a limit.
void CoreSoundMix::DecodeStream(CSoundChannel* channel, int32_t index, uint8_t* block, int32_t needed) {
  SoundMixPlayer* player = channel->player;
  int frameBytes = sound_format::BytesPerFrame(channel->sound->decodedFormat);
  channel->delivered[index] = 0;
  uint8_t* destination = block;
  while (needed > 0 && !player->SoundHalted()) {
    int32_t produced = 0;
    if (channel->available > 0) {
      if (channel->inGap) {
        if (destination) std::memset(destination, 0, size_t(needed) * size_t(frameBytes));
        // The gap covers whatever the buffer still needs, so available can fall below zero; the
        // test above then leads the next call to pull.
        channel->available -= needed;
        produced = needed;
      } else {
        produced = player->DecompressSound(channel->decompressor, destination, uint32_t(needed));
        // Bounding the count keeps destination inside the scratch and needed from going negative.
        if (produced > needed) produced = needed;
        if (channel->streamThread) player->SoundBlockConsumed(channel->streamThread, channel->blockData);
      }
      if (produced > 0 && !channel->ended) channel->delivered[index] += produced;
      if (produced > 0) {
        if (destination) destination += size_t(produced) * size_t(frameBytes);
        needed -= produced;
        continue;
      }
      // The block gave nothing: pull the next one.
      channel->available = 0;
      // After the last block there is nothing more to pull, so a decoder that gives no frames ends
      // the loop here.
      if (channel->ended) break;
      continue;
    }
    // Cleared before the call, so a positive value afterwards comes from the callback. A callback
    // that returns 0 may still leave a last block, which is decoded before the loop ends.
    channel->available = 0;
    channel->ended = channel->pull(channel, 0) == 0 ? 1 : 0;
    if (channel->available > 0) {
      channel->inGap = 0;
    } else {
      // The first empty pull turns a negative latency into a gap: -500 gives 500 frames. Later
      // empty pulls give a gap of one stream frame, sampleCount long. Past the end of the stream
      // that gap also fills the rest of the buffer, and the ended flag keeps it out of delivered.
      if (channel->latencyPending) {
        channel->latencyPending = 0;
        if (channel->latency < 0) {
          channel->available = -channel->latency;
          channel->latency = 0;
        }
      } else {
        channel->available =
            int32_t(channel->sound->sampleCount > 0x7FFFFFFF ? 0x7FFFFFFF : channel->sound->sampleCount);
      }
      channel->inGap = 1;
    }
    // Gaps do not move the Sound object's position, only loaded blocks do.
    if (channel->soundObject && channel->available > 0 && !channel->inGap) {
      player->AdvanceSoundPosition44(channel->soundObject, int32_t(channel->sound->sampleCount));
    }
    if (channel->ended && channel->available <= 0) break;
  }
}

// Plays from position to end, both in decoded frames, and starts again at the in point while loops
// remain. A buffer may span several short passes.
void CoreSoundMix::DecodeEvent(CSoundChannel* channel, uint8_t* block, int32_t needed) {
  SoundMixPlayer* player = channel->player;
  uint32_t decoded = channel->sound->decodedFormat;
  int frameBytes = sound_format::BytesPerFrame(decoded);
  uint8_t* destination = block;
  while (needed > 0 && !player->SoundHalted()) {
    int32_t chunk = channel->end - channel->position;
    if (chunk > needed) chunk = needed;
    if (chunk < 1) {
      // The count drops when a pass ends, so loops = 1 plays once and loops = 2 twice. An empty
      // range uses up its loops without output and then stops, so it cannot spin for ever.
      if (--channel->loops <= 0) {
        // A cleared scratch is not silence for 8-bit sound, whose middle is 128, so the rest is
        // filled explicitly.
        if (destination) {
          sound_samples::FillSilence(destination, sound_format::IsSixteenBit(decoded),
                                     needed * sound_format::Channels(decoded));
        }
        channel->stopped = 1;
        channel->finished = 1;
        channel->ranOut = 1;
        return;
      }
      // The in point is in base units: 4,410 at shift 1 becomes frame 2,205.
      channel->position = channel->inPoint >> sound_format::Shift(decoded);
      SetUpDecoder(channel, uint32_t(channel->position));
      continue;
    }
    int32_t produced = player->DecompressSound(channel->decompressor, destination, uint32_t(chunk));
    (void)produced;
    // Steps by the frames asked for, not those produced, so a short or failed decode neither
    // stalls the loop nor shifts the loop points.
    if (destination) destination += size_t(chunk) * size_t(frameBytes);
    channel->position += chunk;
    needed -= chunk;
    if (channel->soundObject) player->SetSoundPosition44(channel->soundObject, channel->position);
  }
}

void CoreSoundMix::ApplyTimelineXform(CSoundChannel* channel, uint8_t* block) {
  if (!channel->xformThread) return;
  // Starts from identity because a player may leave the transform unwritten.
  SoundXform xform = SoundXform::Identity();
  channel->player->TimelineSoundXform(channel->xformThread, &xform);
  ApplySoundXform(block, frames, outputFormat, xform);
}

// Decodes and shapes one channel's contribution to buffer index; 0 when the player halted.
int CoreSoundMix::MixChannel(CSoundChannel* channel, int32_t index, uint8_t* block) {
  SoundMixPlayer* player = channel->player;
  CSound* sound = channel->sound;
  uint32_t decoded = sound->decodedFormat;
  int32_t needed = GetNumSamplesPerBuffer(decoded, samplesPerBuffer, outputFormat, outputRate, sound->nativeRate);
  // A scratch holds samplesPerBuffer x 4 bytes before its tail: never ask the decoder for
  // more. A whole buffer of 16-bit stereo at the base rate fills it exactly.
  int32_t room = block ? scratchBytes / sound_format::BytesPerFrame(decoded) : needed;
  if (needed > room) needed = room;
  if (channel->IsStreaming()) {
    DecodeStream(channel, index, block, needed);
  } else {
    DecodeEvent(channel, block, needed);
  }
  // Muting comes after decoding, so the sound keeps its place and is heard at the right point once
  // switched on again.
  if (block && player->SoundOff()) {
    sound_samples::FillSilence(block, sound_format::IsSixteenBit(decoded), needed * sound_format::Channels(decoded));
  }
  if (channel->IsStreaming()) {
    // A stream's first buffer fades in from zero to unity over at most 11,025 base units, a
    // quarter second in the 11,025-Hz family. The ramp works on decoded frames, before conversion.
    if (channel->rampPending) {
      channel->rampPending = 0;
      SoundEnvelope ramp;
      ramp.count = 2;
      ramp.points[0] = {0, 0, 0};
      ramp.points[1] = {uint32_t(samplesPerBuffer < 11025 ? samplesPerBuffer : 11025), 32768, 32768};
      if (block) ApplyEnvelope(decoded, block, needed, 0, ramp);
    }
    // Stopping takes effect from the next buffer; this one is still converted and mixed, and
    // ranOut lets it play out.
    if (channel->streamThread && player->TimelineStreamFinished(channel->streamThread)) {
      channel->stopped = 1;
      channel->ranOut = 1;
      if (channel->soundObject) player->AddSoundCompletion(channel->soundObject);
    }
  }
  // Tested again because the decode loops leave early on a halt, with the block only partly
  // filled.
  if (player->SoundHalted()) return 0;
  if (block) {
    BlockConversion conversion = {decoded, sound->nativeRate, outputFormat, outputRate, samplesPerBuffer, &tables};
    uint8_t* temp = nullptr;
    // A change of family cannot be done in place. Four bytes per frame cover 16-bit stereo, the
    // largest frame.
    if (sound_format::IsDifferentSampleRateGroup(sound->nativeRate, outputRate)) {
      temp = static_cast<uint8_t*>(AllocatorAlloc(Heap(), size_t(frames) * 4 + 4));
      if (!temp) return -1;
    }
    int converted =
        ConvertToOutput(conversion, block, needed, scratchBytes + kScratchTailBytes, &channel->previous, temp);
    AllocatorFree(temp);
    if (!converted) return -1;
    // The envelope works on the output format, while its position advances in base units and so
    // does not depend on the output rate.
    if (channel->envelope.count > 0) {
      ApplyEnvelope(outputFormat, block, frames, channel->envelopePos, channel->envelope);
      channel->envelopePos += samplesPerBuffer;
    }
    ApplyTimelineXform(channel, block);
  }
  ++channel->inFlight;
  return 1;
}

// Returns 0 when no channel took part or one failed, and SendBuffer then queues nothing.
int CoreSoundMix::BuildBuffer(int32_t index) {
  const uint8_t* blocks[kScratchCount];
  int32_t blockCount = 0;
  int32_t processed = 0;
  bool halted = false;
  bool failed = false;
  int32_t walked = 0;
  for (CSoundChannel* channel = channels; channel; channel = channel->next) {
    if (channel->stopped || IsDeviceSound(channel) || !channel->player || channel->player->SoundSuspended()) continue;
    uint8_t* block = GetScratch();
    // Before the slots run out, a null block means a failed allocation and ends the walk. Beyond
    // kScratchCount channels it is expected: those channels still decode and advance, unheard.
    if (channel->player->SoundHalted() || (!block && walked < kScratchCount)) break;
    ++walked;
    int result = MixChannel(channel, index, block);
    ++processed;
    if (result == 0) {
      halted = true;
      break;
    }
    if (result < 0) failed = true;
    if (block && result > 0) blocks[blockCount++] = block;
  }
  // Hands back the slots but not their memory; the blocks stay readable for the sum below.
  scratchUsed = 0;
  if (processed == 0 || failed) return 0;
  if (!halted) {
    sound_samples::SumBlocks(buffers[index], blocks, blockCount, frames * sound_format::Channels(outputFormat),
                             sound_format::IsSixteenBit(outputFormat));
  }
  return 1;
}

// Measures the whole ring in the channel's decoded frames, using the first device format rather
// than the current output. The word carries just the rate code: 22,050 Hz is code 2, so the word
// is 8.
int32_t CoreSoundMix::GetNumTotalSamples(const CSoundChannel* channel, int32_t nativeRate) const {
  int32_t perBuffer = 0;
  int32_t count = 0;
  int32_t rate = 0;
  if (!GetFirstOutputDeviceFormat(&perBuffer, &count, &rate) || !channel || !channel->sound) return 16384;
  uint32_t firstWord = uint32_t(sound_format::RateCodeOfRate(rate)) << 2;
  return GetNumSamplesPerBuffer(channel->sound->decodedFormat, perBuffer, firstWord, rate, nativeRate) * count;
}

// Gives 0 for a stopped channel or an idle buffer. DecodeEvent does not write delivered, so the
// figure is meaningful for streams.
int32_t CoreSoundMix::SamplesInPlayingBuffer(const CSoundChannel* channel) const {
  if (!channel || !channel->mixer || channel->stopped) return 0;
  int32_t index = CurrentPlaybackBufferIndex();
  if (index < 0 || index >= kMaxBuffers || headers[index].state == 0) return 0;
  return channel->delivered[index];
}
