// The samples of the played tracks, merged in decode-time order, one at a time from each
// track's cursor: a configuration record ahead of the first sample of each description,
// and an end-of-sequence mark for every H.264 track once all tracks have run out.
#include "media/MP4File.h"

#include <cstring>

namespace {

// Turns the sample tables of the selected, complete tracks into one stream of seekables.
// CountSeekables comes first: it resets each track's cursor, then walks a copy of it to count
// samples and fill in the time and offset of sync samples. NextSeekable then hands out one record
// per call, taking the track whose next sample decodes earliest. Both use the same pair of steps:
// SettleCursor brings the cursor onto an existing sample, and TakeSample, valid only after that,
// reads it and moves on.
struct SampleAtCursor {
  uint64_t offset;
  uint32_t size;
  uint64_t decodeTime;
  int64_t compositionTime;
  bool key;
};

// Out-of-range times are clamped because converting them to int32_t would be undefined. The
// fraction is dropped: 3003 ticks at a timescale of 90000 are 33.37 ms and give 33.
int32_t Milliseconds(double time, uint32_t timescale) {
  if (timescale == 0) return 0;
  double ms = time / timescale * 1000.0;
  if (ms >= 2147483647.0) return INT32_MAX;
  if (ms <= -2147483648.0) return INT32_MIN;
  return int32_t(ms);
}

uint32_t KindOfFormat(uint32_t format) {
  switch (format) {
    case FourCC("gif "):
    case FourCC("png "):
    case FourCC("jpeg"):
      return kSeekableImage;
    case FourCC("amf0"):
      return kSeekableAMF0Data;
    case FourCC("amf3"):
      return kSeekableAMF3Data;
    case FourCC(".mp3"):
      return kSeekableMP3;
    case FourCC("text"):
    case FourCC("tx3g"):
      return kSeekableText;
    case FourCC("avc1"):
    case FourCC("h264"):
    case FourCC("H264"):
      return kSeekableH264;
    case FourCC("mp4a"):
      return kSeekableAAC;
    default:
      return kSeekableUnknown;
  }
}

// Skips used-up entries of a run-length table; false when the table has run out.
bool SettleRun(const MP4TimeEntry* table, uint32_t count, uint32_t& index, uint32_t& used) {
  // Entries with a count of 0 are passed over too, since used is never below 0. With counts 2, 0,
  // 5 and used at 2, the index moves from the first entry to the third.
  while (index < count && used >= table[index].count) {
    ++index;
    used = 0;
  }
  return index < count;
}

// Moves the cursor onto the chunk of its next sample; false when the chunks have run out.
bool SettleChunk(const MP4Track& track, MP4SampleCursor& c) {
  // samplesInChunk is 0 at the start and after a chunk's last sample, which is the signal to look
  // up the next chunk. If entries start at chunks 0 and 2 with 3 and 1 samples per chunk, chunks 0
  // and 1 hold 3 samples each and later ones hold 1.
  while (c.samplesInChunk == 0) {
    if (c.chunk >= track.chunkCount || track.stscCount == 0) return false;
    while (c.stscIndex + 1 < track.stscCount && c.chunk >= track.stsc[c.stscIndex + 1].firstChunk) ++c.stscIndex;
    uint32_t perChunk = track.stsc[c.stscIndex].samplesPerChunk;
    if (perChunk == 0) {
      ++c.chunk;
      continue;
    }
    c.samplesInChunk = perChunk;
    c.sampleInChunk = 0;
    c.offsetInChunk = 0;
    c.description = track.stsc[c.stscIndex].description;
  }
  return true;
}

// True when the cursor stands on a sample the track still has.
bool SettleCursor(const MP4Track& track, MP4SampleCursor& c) {
  if (c.ended) return false;
  bool more = c.sample < track.sampleCount && SettleRun(track.stts, track.sttsCount, c.sttsIndex, c.sttsUsed) &&
              (track.cttsCount == 0 || SettleRun(track.ctts, track.cttsCount, c.cttsIndex, c.cttsUsed)) &&
              (track.sizes || track.constantSize) && SettleChunk(track, c);
  // The end is remembered, so a track that ran out in any one table stays out of the merge on
  // later calls.
  if (!more) c.ended = 1;
  return more;
}

// The sample under a settled cursor; the cursor moves on to the next one.
SampleAtCursor TakeSample(const MP4Track& track, MP4SampleCursor& c) {
  SampleAtCursor sample;
  sample.size = track.constantSize ? track.constantSize : track.sizes[c.sample];
  sample.offset = track.chunkOffsets[c.chunk] + c.offsetInChunk;
  sample.decodeTime = c.decodeTime;
  int64_t offset = track.cttsCount ? track.ctts[c.cttsIndex].value : 0;
  sample.compositionTime = int64_t(c.decodeTime) + offset;
  // A track without sync samples has nothing but key frames.
  sample.key = track.stssCount == 0;
  while (track.stssCount && c.stssIndex < track.stssCount && track.stss[c.stssIndex].sample <= c.sample + 1) {
    // Sync sample numbers start at 1 and the cursor at 0, hence the + 1. The loop also consumes
    // entries that lie behind the cursor, so a repeated number cannot block the ones after it.
    if (track.stss[c.stssIndex].sample == c.sample + 1) sample.key = true;
    ++c.stssIndex;
  }
  c.offsetInChunk += sample.size;
  if (++c.sampleInChunk >= c.samplesInChunk) {
    ++c.chunk;
    c.samplesInChunk = 0;
  }
  // Kept because the end-of-sequence mark carries the time of the last sample, while decodeTime
  // already points past it.
  c.lastDecodeTime = c.decodeTime;
  c.decodeTime += uint32_t(track.stts[c.sttsIndex].value);
  ++c.sttsUsed;
  if (track.cttsCount) ++c.cttsUsed;
  ++c.sample;
  return sample;
}

const MP4SampleDescription* DescriptionAt(const MP4Track& track, uint32_t index) {
  return index >= 1 && index <= track.descriptionCount ? &track.descriptions[index - 1] : nullptr;
}

bool IsAvcTrack(const MP4Track& track) {
  return track.video && track.descriptionCount > 0 && KindOfFormat(track.descriptions[0].format) == kSeekableH264;
}

}  // namespace

void MP4File::CountSeekables() {
  uint32_t count = 0;
  for (uint32_t i = 0; i < trackCount; ++i) {
    MP4Track& track = tracks[i];
    std::memset(&track.cursor, 0, sizeof track.cursor);
    if (!track.selected || !TrackComplete(track)) continue;
    MP4SampleCursor walk = {};
    while (SettleCursor(track, walk)) {
      uint32_t stssIndex = walk.stssIndex;
      SampleAtCursor sample = TakeSample(track, walk);
      // The index moves only when TakeSample consumed a sync entry, so the entry just before the
      // new index is the one for this sample.
      if (sample.key && track.stssCount && walk.stssIndex > stssIndex) {
        track.stss[walk.stssIndex - 1].time = Milliseconds(double(sample.decodeTime), track.timescale);
        track.stss[walk.stssIndex - 1].offset = sample.offset;
      }
      ++count;
    }
  }
  if (hasAacConfig) count += 1;
  // H.264 adds two, one for the configuration record and one for the end-of-sequence mark.
  if (hasAvcConfig) count += 2;
  seekableCount = count;
}

int MP4File::NextSeekable(Seekable* out) {
  for (;;) {
    int best = -1;
    double bestTime = 0;
    for (uint32_t i = 0; i < trackCount; ++i) {
      MP4Track& track = tracks[i];
      if (!track.selected || !TrackComplete(track) || !SettleCursor(track, track.cursor)) continue;
      double time = track.timescale ? double(track.cursor.decodeTime) / track.timescale : 0;
      // Times are compared in seconds because tracks may have different timescales. The strict
      // comparison gives a tie to the lower track index.
      if (best < 0 || time < bestTime) {
        best = int(i);
        bestTime = time;
      }
    }
    if (best < 0) break;
    MP4Track& track = tracks[best];
    MP4SampleCursor& c = track.cursor;
    const MP4SampleDescription* description = DescriptionAt(track, c.description);
    uint32_t kind = description ? KindOfFormat(description->format) : kSeekableUnknown;
    std::memset(out, 0, sizeof *out);
    out->track = uint32_t(best);
    out->time = Milliseconds(double(c.decodeTime), track.timescale);
    bool configured = kind == kSeekableH264 || kind == kSeekableAAC;
    // The description can change only with a new chunk, so only a chunk's first sample is checked.
    // configuredDescription starts at 0, which no valid 1-based index equals, so the first chunk
    // always qualifies. The cursor does not move here; the next call finds the description already
    // marked and returns the sample itself.
    if (configured && c.sampleInChunk == 0 && c.description != c.configuredDescription) {
      c.configuredDescription = c.description;
      if (description->configLength > 0) {
        out->offset = description->configOffset;
        out->size = description->configLength;
        out->kind = kind == kSeekableH264 ? kSeekableH264Config : kSeekableAACConfig;
        out->keyFrame = 1;
        return 1;
      }
    }
    SampleAtCursor sample = TakeSample(track, c);
    // The sample has been taken already, so the loop goes on with the next one instead of meeting
    // it again.
    if (kind == kSeekableUnknown) continue;
    out->offset = sample.offset;
    out->size = sample.size;
    // A limit of 0 or less, or one beyond 32 bits, leaves the size alone.
    if (limit > 0 && limit < (int64_t(1) << 32) && uint64_t(limit) < sample.size) out->size = uint32_t(limit);
    // Subtracting the rounded times keeps time plus offset equal to the rounded composition time.
    // At 90000 ticks per second, decode 6006 gives 66 and composition 9009 gives 100, so the
    // offset is 34, not the 33 that 3003 ticks alone would give.
    int64_t composition = int64_t(Milliseconds(double(sample.compositionTime), track.timescale)) - out->time;
    out->compositionOffset = composition > INT32_MAX   ? INT32_MAX
                             : composition < INT32_MIN ? INT32_MIN
                                                       : int32_t(composition);
    out->kind = kind;
    out->keyFrame = sample.key ? 1 : 0;
    return 1;
  }
  for (uint32_t i = 0; i < trackCount; ++i) {
    MP4Track& track = tracks[i];
    if (!track.selected || !TrackComplete(track) || !IsAvcTrack(track) || track.cursor.endOfSequenceSent) continue;
    // Each call returns one mark, and this flag lets the next call go on to the following H.264
    // track until none is left and 0 is returned.
    track.cursor.endOfSequenceSent = 1;
    std::memset(out, 0, sizeof *out);
    out->track = i;
    out->time = Milliseconds(double(track.cursor.lastDecodeTime), track.timescale);
    out->kind = kSeekableH264EndOfSequence;
    out->keyFrame = 1;
    return 1;
  }
  return 0;
}
