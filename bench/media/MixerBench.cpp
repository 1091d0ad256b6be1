// The mixer's cost per second of audio: eight channels of mixed rates, sizes and channel
// counts, with envelopes and transforms, mixed into 44,100-Hz stereo 16-bit buffers; beside
// it libswresample converting the same sources to the same format plus a saturating sum.
// The report's "ratio" counter is the mixer's time over the reference's, from one run.
#include "media/SoundBlockConversion.h"
#include "media/SoundEnvelope.h"
#include "media/SoundFormat.h"
#include "media/SoundSamples.h"
#include "media/SoundXform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int32_t kOutputRate = 44100;
// The 12 is rate code 3 shifted left by two, the place where Sources() puts its own rate codes.
// The two flags sit beside it.
constexpr uint32_t kOutputWord = sound_format::kStereo | sound_format::kSixteenBit | 12;
constexpr int32_t kFramesPerBuffer = 1024;  // base units at 44,100 Hz: one sample a unit
constexpr int kChannels = 8;

// The word and the data belong together: the data holds rate times BytesPerFrame(word) bytes, and
// both MixOneSecond() and ReferenceOneSecond() rely on that length.
struct Source {
  int32_t rate;
  uint32_t word;              // decoded format word
  std::vector<uint8_t> data;  // one second
};

std::vector<Source> Sources() {
  const struct {
    int32_t rate;
    // Low two bits of the format word: 3 sets both the size and the channel flag, 0 neither. The
    // eight kinds use each combination twice, except that 3, 2, 1 and 0 are spread over different
    // rates.
    uint32_t sizeAndChannels;
  } kinds[kChannels] = {{44100, 3}, {22050, 2}, {11025, 1}, {5512, 0}, {8000, 2}, {16000, 3}, {32000, 2}, {22050, 1}};
  std::vector<Source> sources;
  uint32_t seed = 1;
  for (const auto& kind : kinds) {
    Source s;
    s.rate = kind.rate;
    // Sources of the other family change family by table, so their rate code is not used.
    s.word = kind.sizeAndChannels | (uint32_t(sound_format::RateCodeOfRate(kind.rate)) << 2);
    s.data.resize(size_t(kind.rate) * size_t(sound_format::BytesPerFrame(s.word)));
    // A linear congruential generator with a fixed start, so each run mixes the same noise;
    // unsigned overflow simply wraps. The top byte is taken: seed 1 becomes 0x41C67EA6 and gives
    // 0x41. The seed runs on from source to source, so they do not repeat one another.
    for (uint8_t& b : s.data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    sources.push_back(std::move(s));
  }
  return sources;
}

// One second through the engine's mixing steps, buffer by buffer.
void MixOneSecond(const std::vector<Source>& sources, const ResampleTables& tables, std::vector<int16_t>* out) {
  // Bytes of one output buffer: 1,024 frames of two 16-bit samples are 4,096. Conversion happens
  // in place, so each scratch block has this size whatever its source needs.
  int32_t capacity = kFramesPerBuffer * 4;
  std::vector<std::vector<uint8_t>> scratch(kChannels, std::vector<uint8_t>(size_t(capacity)));
  std::vector<uint8_t> temp(static_cast<size_t>(capacity));
  // One record for each channel, made outside the buffer loop because ConvertToOutput() gets the
  // same one again for the channel's next buffer.
  std::vector<PreviousFrame> previous(kChannels);
  std::vector<size_t> read(kChannels, 0);
  SoundEnvelope envelope;
  envelope.count = 3;
  envelope.points[0] = {0, 0, 32768};
  envelope.points[1] = {20000, 32768, 10000};
  envelope.points[2] = {40000, 20000, 32768};
  SoundXform xform = {80, 90, 10, 20, 70};
  out->assign(size_t(kOutputRate) * 2, 0);
  // Whole buffers only: 43 of them make 44,032 frames, and the last 68 frames of the output keep
  // the zeros from assign().
  for (int32_t done = 0; done + kFramesPerBuffer <= kOutputRate; done += kFramesPerBuffer) {
    const uint8_t* blocks[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      const Source& s = sources[size_t(c)];
      uint32_t decoded = s.word;
      int32_t nativeRate = s.rate;
      int32_t needed = GetNumSamplesPerBuffer(decoded, kFramesPerBuffer, kOutputWord, kOutputRate, nativeRate);
      size_t bytes = size_t(needed) * size_t(sound_format::BytesPerFrame(decoded));
      uint8_t* block = scratch[size_t(c)].data();
      // The block still holds the last buffer's mixed output. Clearing it leaves silence, not old
      // sound, behind the source bytes copied below.
      std::memset(block, 0, size_t(capacity));
      // A source that cannot fill the next block starts again from its beginning, which keeps the
      // copy inside the data; a shorter rest at the end is passed over.
      if (read[size_t(c)] + bytes > s.data.size()) read[size_t(c)] = 0;
      std::memcpy(block, s.data.data() + read[size_t(c)], bytes);
      read[size_t(c)] += bytes;
      BlockConversion conversion = {decoded, nativeRate, kOutputWord, kOutputRate, kFramesPerBuffer, &tables};
      ConvertToOutput(conversion, block, needed, capacity, &previous[size_t(c)], temp.data());
      // The envelope and the transform are told the output format, so both must come after the
      // conversion. Passing done as the position lets the envelope's points, at 0, 20,000 and
      // 40,000, spread over the whole second instead of restarting in each buffer.
      ApplyEnvelope(kOutputWord, block, kFramesPerBuffer, done, envelope);
      ApplySoundXform(block, kFramesPerBuffer, kOutputWord, xform);
      blocks[c] = block;
    }
    // The output is counted in samples, two a frame: the second buffer, at done = 1,024, starts at
    // element 2,048, and 2,048 samples are summed.
    sound_samples::SumBlocks(reinterpret_cast<uint8_t*>(out->data() + size_t(done) * 2), blocks, kChannels,
                             kFramesPerBuffer * 2, true);
  }
}

// The same sources converted by libswresample to 44,100-Hz stereo 16-bit and summed.
void ReferenceOneSecond(const std::vector<Source>& sources, std::vector<SwrContext*>& contexts,
                        std::vector<int16_t>* out) {
  out->assign(size_t(kOutputRate) * 2, 0);
  // Room for 44,100 + 2,048 stereo frames, exactly the capacity given to swr_convert() below; the
  // two must change together.
  std::vector<int16_t> converted(size_t(kOutputRate) * 2 + 4096);
  // Sums are kept in 32 bits: eight sources at full scale reach 262,144 at most, far from
  // overflow.
  std::vector<int32_t> sum(size_t(kOutputRate) * 2, 0);
  for (size_t c = 0; c < sources.size(); ++c) {
    const Source& s = sources[c];
    const uint8_t* in[1] = {s.data.data()};
    uint8_t* dest[1] = {reinterpret_cast<uint8_t*>(converted.data())};
    int produced = swr_convert(contexts[c], dest, kOutputRate + 2048, in, s.rate);
    // A context lives through all iterations and can hold samples back between calls, so the
    // number produced varies. Frames past one second are dropped, and a negative error code adds
    // nothing.
    for (int i = 0; i < produced * 2 && i < kOutputRate * 2; ++i) sum[size_t(i)] += converted[size_t(i)];
  }
  // Clamping once after all sources are added makes the result independent of their order: 30,000
  // + 10,000 - 5,000 is 35,000 and becomes 32,767.
  for (size_t i = 0; i < sum.size(); ++i)
    (*out)[i] = int16_t(sum[i] > 32767 ? 32767 : sum[i] < -32768 ? -32768 : sum[i]);
}

// Makes one context for each source, in the same order, since ReferenceOneSecond() pairs them by
// index. The caller frees them.
std::vector<SwrContext*> MakeContexts(const std::vector<Source>& sources) {
  std::vector<SwrContext*> contexts;
  for (const Source& s : sources) {
    SwrContext* swr = nullptr;
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, sound_format::Channels(s.word));
    // Both sample formats are interleaved, which is why the conversion passes a single plane
    // pointer for input and output.
    swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kOutputRate, &inLayout,
                        sound_format::IsSixteenBit(s.word) ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8, s.rate, 0, nullptr);
    swr_init(swr);
    contexts.push_back(swr);
  }
  return contexts;
}

// Tables and contexts are made before the loop, so neither side's set-up is timed. The library's
// own time covers both sides together; the separate clocks here are what tell them apart.
void BM_MixOneSecondOfEightChannels(benchmark::State& state) {
  std::vector<Source> sources = Sources();
  ResampleTables tables;
  tables.PreComputeArrays(kOutputRate);
  std::vector<int16_t> out;
  std::vector<SwrContext*> contexts = MakeContexts(sources);
  double mixerSeconds = 0;
  double referenceSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    MixOneSecond(sources, tables, &out);
    auto middle = std::chrono::steady_clock::now();
    // Reusing the same output is fine because each side first resets it to a second of zeros.
    ReferenceOneSecond(sources, contexts, &out);
    auto end = std::chrono::steady_clock::now();
    mixerSeconds += std::chrono::duration<double>(middle - start).count();
    referenceSeconds += std::chrono::duration<double>(end - middle).count();
    benchmark::DoNotOptimize(out.data());
  }
  // Taken by reference because swr_free() wants the pointer's address and sets it to null.
  for (SwrContext*& swr : contexts) swr_free(&swr);
  double runs = double(state.iterations());
  // Mean milliseconds for one second of audio: 0.5 s over 100 iterations gives 5. The ratio needs
  // no such division, as both totals cover the same iterations.
  state.counters["mixer_ms_per_audio_s"] = mixerSeconds / runs * 1000;
  state.counters["swresample_ms_per_audio_s"] = referenceSeconds / runs * 1000;
  state.counters["ratio"] = referenceSeconds > 0 ? mixerSeconds / referenceSeconds : 0;
}
BENCHMARK(BM_MixOneSecondOfEightChannels)->Unit(benchmark::kMillisecond);

}  // namespace
