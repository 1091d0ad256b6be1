// The mixer's integer rules against the reference model in data/mixer_model.py: every case
// of data/mixer_cases.txt runs through the engine's conversion, envelope, transform and sum
// and must give the model's buffers bit for bit.
#include "media/SoundBlockConversion.h"
#include "media/SoundEnvelope.h"
#include "media/SoundFormat.h"
#include "media/SoundSamples.h"
#include "media/SoundXform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Replays integer test cases from a text file through the engine's sound routines. LoadCases
// parses the lines into ModelCase records, and the main test picks a Run function by the case's
// kind. Most of these pack the samples into engine bytes, call one routine, unpack the result and
// compare it with the expected numbers; RunConcat compares the fields of a transform directly.
// Pack and Unpack take their sample width from the format word, so the word given to Unpack must
// describe the routine's output.
struct ModelCase {
  std::string name;
  std::string kind;
  std::map<std::string, std::vector<int64_t>> values;  // single-line keys
  std::vector<std::vector<int64_t>> blocks;            // "block" lines in order
  std::vector<std::vector<int64_t>> expects;           // "expect" lines in order
};

// Reads from the current position, after the key, up to the end of the line or the first word that
// is not a number.
std::vector<int64_t> Numbers(std::istringstream& in) {
  std::vector<int64_t> numbers;
  int64_t value;
  while (in >> value) numbers.push_back(value);
  return numbers;
}

// A file that cannot be opened gives an empty list, which the test rejects. Block and expect lines
// belong to the latest case, so a case line has to come before them.
std::vector<ModelCase> LoadCases() {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/mixer_cases.txt");
  std::vector<ModelCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "case") {
      cases.emplace_back();
      in >> cases.back().name >> cases.back().kind;
    } else if (key == "block") {
      cases.back().blocks.push_back(Numbers(in));
    } else if (key == "expect") {
      cases.back().expects.push_back(Numbers(in));
    } else if (key != "end" && !cases.empty()) {
      // "key value key value ..." or "key v1 v2 ...".
      std::istringstream again(line);
      std::string word;
      std::string current;
      while (again >> word) {
        // A leading digit or minus sign marks a value, and anything else starts a new key. "rate
        // 44100 spb 64" therefore fills two keys with one number each.
        bool number = !word.empty() && (isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-');
        if (!number) {
          current = word;
          // Creates the key even when no number follows, so an empty list can be told from a
          // missing key.
          cases.back().values[current];
        } else {
          cases.back().values[current].push_back(std::stoll(word));
        }
      }
    }
  }
  return cases;
}

// Both lookups throw when the key or its number is missing, so an incomplete case fails the test
// instead of running with a made-up zero.
int64_t One(const ModelCase& c, const std::string& key) { return c.values.at(key).at(0); }

// A block in engine memory layout, with room beyond it as a scratch buffer has.
std::vector<uint8_t> Pack(const std::vector<int64_t>& samples, uint32_t word, size_t capacity) {
  // Reserves two bytes a sample even for 8-bit formats, plus 8 spare: 10 samples with capacity 0
  // get 28 bytes.
  std::vector<uint8_t> bytes(std::max(capacity, samples.size() * 2 + 8), 0);
  bool sixteen = sound_format::IsSixteenBit(word);
  for (size_t i = 0; i < samples.size(); ++i)
    sound_samples::Write(bytes.data(), sixteen, int32_t(i), int32_t(samples[i]));
  return bytes;
}

std::vector<int64_t> Unpack(const uint8_t* bytes, uint32_t word, size_t samples) {
  std::vector<int64_t> out(samples);
  for (size_t i = 0; i < samples; ++i)
    out[i] = sound_samples::Read(bytes, sound_format::IsSixteenBit(word), int32_t(i));
  return out;
}

void RunConvert(const ModelCase& c) {
  BlockConversion conversion;
  conversion.decodedWord = uint32_t(One(c, "decoded"));
  conversion.nativeRate = int32_t(One(c, "native"));
  conversion.outputWord = uint32_t(One(c, "output"));
  conversion.outputRate = int32_t(One(c, "rate"));
  conversion.samplesPerBuffer = int32_t(One(c, "spb"));
  ResampleTables tables;
  // The tables are built for the case's output rate before the conversion is given a pointer to
  // them.
  ASSERT_EQ(tables.PreComputeArrays(conversion.outputRate), 1);
  conversion.tables = &tables;
  int32_t needed = GetNumSamplesPerBuffer(conversion.decodedWord, conversion.samplesPerBuffer, conversion.outputWord,
                                          conversion.outputRate, conversion.nativeRate);
  // Shared by the blocks of a case, so that state left by one block reaches the next. A new one
  // inside the loop would treat every block as the start of a sound.
  PreviousFrame previous;
  // Four bytes for each unit of samplesPerBuffer, the size of one 16-bit stereo frame.
  int32_t capacity = conversion.samplesPerBuffer * 4;
  std::vector<uint8_t> temp(size_t(capacity), 0);
  ASSERT_EQ(c.blocks.size(), c.expects.size());
  for (size_t b = 0; b < c.blocks.size(); ++b) {
    // needed counts frames, while the case file lists single samples, so a stereo block must hold
    // twice as many numbers.
    ASSERT_EQ(c.blocks[b].size(), size_t(needed * sound_format::Channels(conversion.decodedWord))) << c.name;
    std::vector<uint8_t> block = Pack(c.blocks[b], conversion.decodedWord, size_t(capacity));
    ASSERT_EQ(ConvertToOutput(conversion, block.data(), needed, capacity, &previous, temp.data()), 1);
    // The result replaces the input in the same block, so it is unpacked with the output word and
    // no longer with the decoded one.
    EXPECT_EQ(Unpack(block.data(), conversion.outputWord, c.expects[b].size()), c.expects[b])
        << c.name << " block " << b;
  }
}

void RunEnvelope(const ModelCase& c) {
  uint32_t word = uint32_t(One(c, "word"));
  SoundEnvelope envelope;
  const std::vector<int64_t>& points = c.values.at("points");
  // Points come as triples, and an incomplete last one is dropped: 7 numbers give 2 points. The
  // count check keeps the writes within the envelope's array.
  for (size_t i = 0; i + 2 < points.size() + 0 && envelope.count < SoundEnvelope::kMaxPoints; i += 3) {
    envelope.points[envelope.count++] = {uint32_t(points[i]), uint16_t(points[i + 1]), uint16_t(points[i + 2])};
  }
  std::vector<uint8_t> block = Pack(c.blocks[0], word, 0);
  int32_t frames = int32_t(c.blocks[0].size()) / sound_format::Channels(word);
  ApplyEnvelope(word, block.data(), frames, int32_t(One(c, "position")), envelope);
  EXPECT_EQ(Unpack(block.data(), word, c.expects[0].size()), c.expects[0]) << c.name;
}

// Expects volume, ll, lr, rl, rr in this order, and throws when fewer than five numbers are given.
SoundXform XformOf(const std::vector<int64_t>& v) {
  return {int32_t(v.at(0)), int32_t(v.at(1)), int32_t(v.at(2)), int32_t(v.at(3)), int32_t(v.at(4))};
}

void RunXform(const ModelCase& c) {
  uint32_t word = uint32_t(One(c, "word"));
  std::vector<uint8_t> block = Pack(c.blocks[0], word, 0);
  int32_t frames = int32_t(c.blocks[0].size()) / sound_format::Channels(word);
  ApplySoundXform(block.data(), frames, word, XformOf(c.values.at("xform")));
  EXPECT_EQ(Unpack(block.data(), word, c.expects[0].size()), c.expects[0]) << c.name;
}

void RunConcat(const ModelCase& c) {
  SoundXform out;
  ConcatSoundXform(&out, XformOf(c.values.at("a")), XformOf(c.values.at("b")));
  std::vector<int64_t> got = {out.volume, out.ll, out.lr, out.rl, out.rr};
  EXPECT_EQ(got, c.expects[0]) << c.name;
}

void RunSum(const ModelCase& c) {
  uint32_t word = uint32_t(One(c, "word"));
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<const uint8_t*> pointers;
  for (const auto& samples : c.blocks) blocks.push_back(Pack(samples, word, 0));
  // The pointers refer to memory owned by blocks, so they are taken after the last block has been
  // added, and blocks must live until the sum is done.
  for (const auto& block : blocks) pointers.push_back(block.data());
  std::vector<uint8_t> out(c.expects[0].size() * 2 + 8, 0);
  sound_samples::SumBlocks(out.data(), pointers.data(), int32_t(pointers.size()), int32_t(c.expects[0].size()),
                           sound_format::IsSixteenBit(word));
  EXPECT_EQ(Unpack(out.data(), word, c.expects[0].size()), c.expects[0]) << c.name;
}

TEST(MixerModelTest, EveryCaseMatchesTheReferenceModel) {
  std::vector<ModelCase> cases = LoadCases();
  ASSERT_FALSE(cases.empty());
  std::map<std::string, int> kinds;
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++kinds[c.kind];
    if (c.kind == "convert") RunConvert(c);
    if (c.kind == "envelope") RunEnvelope(c);
    if (c.kind == "xform") RunXform(c);
    if (c.kind == "concat") RunConcat(c);
    if (c.kind == "sum") RunSum(c);
  }
  // Guards against a case file that silently lost a kind: all five must occur. A misspelled kind
  // would run nothing above but still be counted here, making six.
  EXPECT_EQ(kinds.size(), 5u);
}

// Unsigned 8-bit sound is centred on 128, so silence is not zero. The nonzero start values show
// that the output is written even when there are no inputs.
TEST(MixerModelTest, SummingNothingGivesSilenceOfTheFormat) {
  uint8_t eight[4] = {1, 2, 3, 4};
  sound_samples::SumBlocks(eight, nullptr, 0, 4, false);
  for (uint8_t sample : eight) EXPECT_EQ(sample, 128);
}

}  // namespace
