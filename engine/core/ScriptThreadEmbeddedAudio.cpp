// A timeline's stream sound played by the decoder of the movie's embedded video: the
// decoder takes each block with a time stamp on the movie's clock and plays it in step with
// the video it shows, so the mixer does not see the stream.
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/swf/SwfTags.h"
#include "media/SoundFormat.h"
#include "media/VideoDecompressor.h"
#include "public/SI_Fncs.h"

namespace {

constexpr uint8_t kAudioMessage = 8;
// Samples per second, indexed by the two rate bits of a sound format byte.
constexpr int32_t kRateOfCode[] = {5512, 11025, 22050, 44100};

uint32_t ClampToU32(int64_t value) {
  if (value < 0) return 0;
  return value > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(value);
}

}  // namespace

void ScriptThread::SendEmbeddedVolume(bool force) {
  VideoDecompressor* decoder = movie ? movie->embeddedAudio.decompressor : nullptr;
  CorePlayer* player = GetPlayer();
  if (!decoder || !player) return;
  // The timeline's changed flag goes by address, so the decoder can reset it as well as read it.
  decoder->SendVolume(soundXform.volume, &soundXformChanged, player->Sound().Volume(), player->Sound().VolumeChanged(),
                      force);
}

// Needs sndChannel set beforehand, as SoundStreamBlock does. Without a decoder it returns 0 but
// still records that the movie has audio, which spares EmbeddedAudioTagExists its scan.
int ScriptThread::ExternalAudioInit() {
  if (!sndChannel || !movie) return 0;
  movie->embeddedAudio.hasAudio = 1;
  if (!movie->embeddedAudio.decompressor) return 0;
  SendEmbeddedVolume(true);
  stream.audioToVideo = 1;
  return 1;
}

void ScriptThread::SendAudioData() {
  if (!movie || !movie->embeddedAudio.decompressor) return;
  EmbeddedAudioLink& link = movie->embeddedAudio;
  uint8_t format = stream.sound.format;
  // The decoder is told the format before the first block and again whenever it changes.
  if (!link.started || format != link.soundFormat) {
    link.soundFormat = format;
    link.decompressor->SendEmbeddedAudioInfo(format);
  }
  link.started = 1;
  int64_t length = stream.blockLength;
  // Native samples, and blocks without a byte length, get their size from the sample count: 1000
  // samples of 16-bit stereo make 4000 bytes.
  if (length == 0 || sound_format::Coding(format) == sound_format::kCodingNative) {
    int64_t bytes = sound_format::IsSixteenBit(format) ? 2 : 1;
    length = int64_t(stream.blockSamples) * bytes * sound_format::Channels(format);
  }
  // A frame rate that rounds to 0 counts as one frame a second.
  int32_t framesPerSecond = int32_t((int64_t(movie->frameRate) + 0x8000) >> 16);
  if (framesPerSecond < 1) framesPerSecond = 1;
  int32_t rate = kRateOfCode[(format >> 2) & 3];
  // Converts latency from samples to milliseconds: 441 samples at 44100 give 10.
  link.latencyMs = int32_t(int64_t(stream.latencySeek) * 1000 / rate);
  int64_t frame = curFrame < 0 ? 0 : int64_t(curFrame) + 1;
  IVideoExternalBufferingDataStruct record = {};
  record.msg.type = kAudioMessage;
  record.msg.payload = stream.blockData;
  record.msg.length = ClampToU32(length);
  // The stamp is whole milliseconds per frame times the one-based frame, less the latency. At 30
  // frames a second, curFrame 9 and latency 10 give 33 * 10 - 10 = 320. Early frames with a larger
  // latency clamp to 0.
  record.msg.time = ClampToU32(int64_t(1000 / framesPerSecond) * frame - link.latencyMs);
  record.accepted = 1;
  link.decompressor->DecompressAudioEmbedded(&record);
  SendEmbeddedVolume(false);
}

void ScriptThread::DoEmbedVideoSoundFrame() {
  // The remembered tag position keeps a block from being sent twice when both the timeline and the
  // channel's pull ask for it.
  if (!parser.script || parser.tagPos == stream.sentTagPos) return;
  // Works on a copy, so the timeline's own parser stays where it is.
  SParser reader = parser;
  reader.pos = parser.tagPos;
  if (reader.ParseTagWithNoSWFValidityCheck(tagLimit) != kTagSoundStreamBlock) return;
  stream.sentTagPos = parser.tagPos;
  // Fills the stream's block fields that SendAudioData reads, so it has to run first.
  ReadStreamBlockData(reader);
  SendAudioData();
}

bool ScriptThread::EmbeddedAudioTagExists() {
  if (!movie || !parser.script) return false;
  if (movie->embeddedAudio.hasAudio) return true;
  SParser reader = parser;
  bool found = false;
  // A stream tag counts only once the ShowFrame closing its frame is reached. If the available
  // tags run out before that, the answer is false, and a later call can still find it.
  for (;;) {
    int code = reader.ParseTagWithNoSWFValidityCheck(tagLimit);
    if (code < 0 || code == kTagEnd) return false;
    if (code == kTagSoundStreamHead || code == kTagSoundStreamBlock) found = true;
    if (code == kTagShowFrame && found) return true;
    reader.pos = reader.tagEnd;
  }
}
