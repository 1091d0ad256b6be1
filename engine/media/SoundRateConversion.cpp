// Integer rate conversion: pairwise averages within a family, table-driven linear
// interpolation (8-bit samples held << 8, 16-bit << 16) and grouped averages across them.
#include "media/SoundRateConversion.h"

#include "media/SoundFormat.h"
#include "media/SoundSamples.h"

#include <cstring>

using sound_samples::Average;
using sound_samples::Read;
using sound_samples::Write;

namespace {

// Rates of the two families share rows without clashing, because a table set is built for one
// output family and read for sources of the other.
int TableOfSource(int kiloHertz) {
  switch (kiloHertz) {
    case 5:
    case 8:
      return 0;
    case 11:
    case 16:
      return 1;
    case 22:
    case 32:
      return 2;
    default:
      return 3;
  }
}

// Walks one period, in which source input frames become outputs output frames. acc is the position
// in parts of an input frame: for 8 to 11 it runs 8, 16, 13, 10, giving steps 0, 1, 1, 0 and
// fractions 8, 5, 2, 10. With halfRate the source is given at twice its rate, so steps and
// fractions are halved.
void BuildTable(uint8_t* step, uint8_t* fraction, int source, int outputs, bool halfRate) {
  uint32_t acc = 0;
  for (int i = 0; i < outputs; ++i) {
    acc = (acc + uint32_t(source)) % 256;
    uint32_t advance = acc / uint32_t(outputs);
    if (halfRate) advance >>= 1;
    step[i] = uint8_t(advance);
    if (advance != 0) acc %= uint32_t(outputs);
    fraction[i] = uint8_t(halfRate ? (acc + 1) >> 1 : acc);
  }
}

// Works forward in place: frame i is written after frame 2i is read, so no unread input is lost.
// An odd last frame is dropped, so 5 frames give 2.
void Halve(uint8_t* block, int32_t frames, int channels, bool sixteen) {
  for (int32_t i = 0; i < frames / 2; ++i) {
    for (int c = 0; c < channels; ++c) {
      int32_t a = Read(block, sixteen, (2 * i) * channels + c);
      int32_t value = a;
      if (channels == 2) value = Average(a, Read(block, sixteen, (2 * i + 1) * channels + c), sixteen);
      Write(block, sixteen, i * channels + c, value);
    }
  }
}

// Runs backwards because the output overwrites the input: frame i lands on 2i and 2i + 1, never on
// an earlier frame still to be read. With previous 0, the 16-bit frames 100, 200 become 50, 100,
// 150, 200.
void Double(uint8_t* block, int32_t frames, int channels, bool sixteen, const uint8_t* previous) {
  for (int32_t i = frames - 1; i >= 0; --i) {
    for (int c = 0; c < channels; ++c) {
      int32_t current = Read(block, sixteen, i * channels + c);
      int32_t before = i > 0 ? Read(block, sixteen, (i - 1) * channels + c) : Read(previous, sixteen, c);
      Write(block, sixteen, (2 * i + 1) * channels + c, current);
      Write(block, sixteen, (2 * i) * channels + c, Average(before, current, sixteen));
    }
  }
}

// One interpolated sample: a + (b - a) / L x fraction in the held precision.
int32_t Interpolate(int32_t a, int32_t b, int32_t outputs, int32_t fraction, bool sixteen) {
  // Dividing in held precision keeps the part below one sample step. For 100 to 210 with 11
  // outputs and fraction 5, a step is 10 and the result 150. A 16-bit difference shifted by 16
  // needs the 64-bit type.
  int holdShift = sixteen ? 16 : 8;
  int64_t held = int64_t(a) * (int64_t(1) << holdShift);
  int64_t delta = (int64_t(b) - a) * (int64_t(1) << holdShift);
  return int32_t((held + delta / outputs * fraction) >> holdShift);
}

// Interpolation looks one frame ahead and may pass the end of the buffer; such reads count as
// zero.
int32_t ReadBounded(const uint8_t* block, int32_t capacitySamples, bool sixteen, int32_t index) {
  return index < capacitySamples ? Read(block, sixteen, index) : 0;
}

int32_t InterpolatePeriods(const uint8_t* block, int32_t frames, int32_t capacitySamples, uint32_t word, int source,
                           const ResampleTables& tables, uint8_t* out, int32_t outputFrames) {
  bool sixteen = sound_format::IsSixteenBit(word);
  int channels = sound_format::Channels(word);
  int outputs = tables.outputKiloHertz;
  const uint8_t* step = tables.step[TableOfSource(source)];
  const uint8_t* fraction = tables.fraction[TableOfSource(source)];
  // Only whole periods are converted: 100 frames from 8 to 11 kHz make 12 periods, 132 output
  // frames from 96 input frames. FillTail covers what remains.
  int32_t periods = frames / source;
  int32_t written = 0;
  int32_t in = 0;
  for (int32_t period = 0; period < periods && written + outputs <= outputFrames; ++period) {
    // A period starts exactly on an input frame, which is copied. The table entries then describe
    // the outputs after it, and the last entry only moves on to the next period.
    for (int c = 0; c < channels; ++c)
      Write(out, sixteen, written * channels + c, Read(block, sixteen, in * channels + c));
    ++written;
    for (int i = 0; i < outputs - 1; ++i, ++written) {
      in += step[i];
      for (int c = 0; c < channels; ++c) {
        int32_t a = ReadBounded(block, capacitySamples, sixteen, in * channels + c);
        int32_t b = ReadBounded(block, capacitySamples, sixteen, (in + 1) * channels + c);
        Write(out, sixteen, written * channels + c, Interpolate(a, b, outputs, fraction[i], sixteen));
      }
    }
    in += step[outputs - 1];
  }
  return written;
}

// Averages groups whose size varies to match a fractional ratio, with sum counting thousandths of
// a frame. Ratio 2 takes 2, 3, 3, 3 frames, 11 for 4 outputs, as 44 to 16 kHz needs; ratio 5
// alternates 5 and 6, 11 for 2. Samples are read as 16-bit, so the caller must not pass 8-bit
// blocks.
int32_t AverageGroups(const uint8_t* block, int32_t frames, uint32_t word, int ratio, uint8_t* out,
                      int32_t outputFrames) {
  int channels = sound_format::Channels(word);
  int32_t group = ratio == 2 ? 2 : 5;
  int32_t stepPerOutput = ratio == 2 ? 750 : 500;
  int32_t sum = 0;
  int32_t in = 0;
  int32_t written = 0;
  while (written < outputFrames && frames - in >= group) {
    sum += stepPerOutput;
    int32_t take = group;
    // The longer group is taken only if the block still has that extra frame; otherwise the read
    // would run past it.
    if (sum > 999 && frames - in > group) {
      take = group + 1;
      sum -= 1000;
    }
    for (int c = 0; c < channels; ++c) {
      int64_t total = 0;
      for (int32_t k = 0; k < take; ++k) total += Read(block, true, (in + k) * channels + c);
      Write(out, true, written * channels + c, int32_t(total / take));
    }
    in += take;
    ++written;
  }
  return written;
}

// The frames the periods did not produce: a 16.16 line from the last output toward the
// frame after the block (8-bit output stays zero).
void FillTail(uint8_t* out, int32_t written, int32_t outputFrames, uint32_t word, const uint8_t* block, int32_t frames,
              int32_t capacitySamples) {
  if (written >= outputFrames || !sound_format::IsSixteenBit(word)) return;
  int channels = sound_format::Channels(word);
  int32_t missing = outputFrames - written;
  for (int c = 0; c < channels; ++c) {
    int64_t last = written > 0 ? Read(out, true, (written - 1) * channels + c) : 0;
    int64_t target = ReadBounded(block, capacitySamples, true, frames * channels + c);
    // Dividing by missing + 1 stops the line one step before the target, which belongs to the next
    // frame. From 0 toward 400 with three missing frames it writes 100, 200, 300.
    int64_t increment = (target - last) * 65536 / (missing + 1);
    int64_t value = last * 65536;
    for (int32_t i = 0; i < missing; ++i) {
      value += increment;
      Write(out, true, (written + i) * channels + c, int32_t(value >> 16));
    }
  }
}

}  // namespace

// An unknown rate returns 0 and leaves outputKiloHertz at 0, which makes ConvertAcrossFamilies
// write nothing.
int ResampleTables::PreComputeArrays(int32_t outputRate) {
  outputKiloHertz = sound_format::KiloHertz(outputRate);
  if (outputKiloHertz == 0) return 0;
  if (sound_format::IsEightKFamily(outputRate)) {
    // Row 0 serves 5,512 Hz, built from 11 at half rate because 5 would lose the half kilohertz.
    // The other branch needs three rows, as the 8,000-Hz family has three rates.
    static constexpr int kSources[kTables] = {11, 11, 22, 44};
    for (int t = 0; t < kTables; ++t) BuildTable(step[t], fraction[t], kSources[t], outputKiloHertz, t == 0);
  } else {
    static constexpr int kSources[3] = {8, 16, 32};
    for (int t = 0; t < 3; ++t) BuildTable(step[t], fraction[t], kSources[t], outputKiloHertz, false);
  }
  return 1;
}

// A shift step is a factor of two, and a larger output shift means a lower rate: from shift 0 to
// 2, 4,096 frames become 1,024. When doubling, the block needs room for the grown result. An empty
// block leaves previous as it was.
int32_t ConvertWithinFamily(uint8_t* block, int32_t frames, uint32_t sampleWord, int decodedShift, int outputShift,
                            PreviousFrame* previous) {
  if (frames <= 0) return frames;
  bool sixteen = sound_format::IsSixteenBit(sampleWord);
  int channels = sound_format::Channels(sampleWord);
  int frameBytes = sound_format::BytesPerFrame(sampleWord);
  uint8_t last[4];
  // Saved before the block is overwritten; it becomes the neighbour of the next block's first
  // frame, so doubling joins blocks smoothly.
  std::memcpy(last, block + (frames - 1) * frameBytes, size_t(frameBytes));
  // The first block has no neighbour, so its own first frame stands in and no step from zero is
  // heard.
  if (!previous->valid) std::memcpy(previous->bytes, block, size_t(frameBytes));
  for (int shift = decodedShift; shift < outputShift; ++shift) {
    Halve(block, frames, channels, sixteen);
    frames /= 2;
  }
  for (int shift = decodedShift; shift > outputShift; --shift) {
    Double(block, frames, channels, sixteen, previous->bytes);
    frames *= 2;
  }
  std::memcpy(previous->bytes, last, size_t(frameBytes));
  previous->valid = 1;
  return frames;
}

void ConvertAcrossFamilies(const uint8_t* block, int32_t frames, int32_t capacity, uint32_t sampleWord,
                           int32_t sourceRate, const ResampleTables& tables, uint8_t* out, int32_t outputFrames) {
  int source = sound_format::KiloHertz(sourceRate);
  if (source == 0 || tables.outputKiloHertz == 0 || frames < 0) return;
  bool sixteen = sound_format::IsSixteenBit(sampleWord);
  int32_t capacitySamples = capacity / sound_format::BytesPerSample(sampleWord);
  // Whole-number division: 44 over 32 gives 1 and interpolates, 44 over 16 gives 2. From 2 up,
  // 16-bit sound is averaged so that input frames between outputs still count; 8-bit sound is
  // interpolated at any ratio.
  int ratio = source / tables.outputKiloHertz;
  int32_t written = sixteen && ratio >= 2 ? AverageGroups(block, frames, sampleWord, ratio, out, outputFrames)
                                          : InterpolatePeriods(block, frames, capacitySamples, sampleWord, source,
                                                               tables, out, outputFrames);
  FillTail(out, written, outputFrames, sampleWord, block, frames, capacitySamples);
}
