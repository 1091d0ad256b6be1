// Gain record, coupling values, envelope and categorisation of a Cook frame. The category
// changes are listed the way the format's encoder made them, so the categorisation index picks
// the same categories the encoder used.
#include "cook/CookSideInfo.h"

#include <algorithm>

#include "cook/CookTables.h"

namespace audiosrv {
namespace cook {
namespace {

constexpr int kMaxGainChanges = 8;
constexpr int kEnvelopeLimit = 63;

int clipCategory(int value) { return value < 0 ? 0 : value > 7 ? 7 : value; }

int envelopeTable(const CookDecoder& decoder, int region) {
  int table = region;
  if (decoder.jointStereo && region < 2 * decoder.couplingStart) {
    table = region / 2;
    if (table < 1) table = 1;
  } else {
    table = region - decoder.couplingStart;
  }
  return table > 13 ? 13 : table;
}

bool readEnvelope(CookBitReader& bits, const CookDecoder& decoder, CookRegionPlan* plan) {
  if (bits.left() <= 5) return false;
  plan->envelope[0] = static_cast<int>(bits.read(6)) - 6;
  plan->largestEnvelope = plan->envelope[0];
  for (int i = 1; i < decoder.totalRegions; ++i) {
    int table = envelopeTable(decoder, i);
    int value = plan->envelope[i - 1] + bits.readCode(kEnvelopeTables[table - 1]) - 12;
    if (value > kEnvelopeLimit || value < -kEnvelopeLimit) return false;
    plan->envelope[i] = value;
    if (value > plan->largestEnvelope) plan->largestEnvelope = value;
  }
  return true;
}

int bitsAvailable(const CookBitReader& bits, int samplesPerChannel) {
  int left = bits.left();
  if (left <= samplesPerChannel) return left;
  return samplesPerChannel + (left - samplesPerChannel) * 5 / 8;
}

int searchOffset(const CookRegionPlan& plan, int regions, int available) {
  int offset = -32;
  for (int step = 32; step > 0; step /= 2) {
    int sum = 0;
    for (int i = 0; i < regions; ++i) sum += kCategoryBits[clipCategory((offset + step - plan.envelope[i]) / 2)];
    if (sum >= available - 32) offset += step;
  }
  return offset;
}

// Candidate regions for the next change in one direction, kept as a heap on the region's
// priority -2 * category - envelope (the offset is common to all): the highest priority (the
// highest region among equals) for a move towards fewer bits, the lowest (the lowest region
// among equals) for a move towards more bits.
class ChangeHeap {
 public:
  explicit ChangeHeap(bool towardsFewer) : towardsFewer_(towardsFewer) {}

  void add(int region, int category, int envelope) {
    priority_[region] = -2 * category - envelope;
    regions_[count_++] = region;
    std::push_heap(regions_, regions_ + count_, [this](int a, int b) { return later(a, b); });
  }
  bool empty() const { return count_ == 0; }
  int take() {
    std::pop_heap(regions_, regions_ + count_, [this](int a, int b) { return later(a, b); });
    return regions_[--count_];
  }

 private:
  // Whether region a comes out after region b.
  bool later(int a, int b) const {
    int pa = priority_[a];
    int pb = priority_[b];
    if (towardsFewer_) return pa < pb || (pa == pb && a < b);
    return pa > pb || (pa == pb && a > b);
  }

  bool towardsFewer_;
  int priority_[kMaxTotalRegions];
  int regions_[kMaxTotalRegions];
  int count_ = 0;
};

// Lists the single-region changes from the starting categories: moves towards fewer bits are
// appended after the start, moves towards more bits are put in front, and the index then takes
// the first ones from the front.
void applyCategoryChanges(CookRegionPlan* plan, int regions, int available, int offset, int changeSlots, int applied) {
  int fewer[kMaxTotalRegions];
  int more[kMaxTotalRegions];
  int order[2 * 128];
  int sum = 0;
  ChangeHeap fewerHeap(true);
  ChangeHeap moreHeap(false);
  for (int i = 0; i < regions; ++i) {
    int category = clipCategory((offset - plan->envelope[i]) / 2);
    fewer[i] = more[i] = category;
    sum += kCategoryBits[category];
    if (category < 7) fewerHeap.add(i, category, plan->envelope[i]);
    if (category > 0) moreHeap.add(i, category, plan->envelope[i]);
  }
  int fewerBits = sum;
  int moreBits = sum;
  int back = changeSlots;
  int front = changeSlots;
  for (int change = 1; change < changeSlots; ++change) {
    if (fewerBits + moreBits > 2 * available) {
      if (fewerHeap.empty()) break;
      int chosen = fewerHeap.take();
      order[back++] = chosen;
      fewerBits -= kCategoryBits[fewer[chosen]] - kCategoryBits[fewer[chosen] + 1];
      if (++fewer[chosen] < 7) fewerHeap.add(chosen, fewer[chosen], plan->envelope[chosen]);
    } else {
      if (moreHeap.empty()) break;
      int chosen = moreHeap.take();
      order[--front] = chosen;
      moreBits -= kCategoryBits[more[chosen]] - kCategoryBits[more[chosen] - 1];
      if (--more[chosen] > 0) moreHeap.add(chosen, more[chosen], plan->envelope[chosen]);
    }
  }
  for (int i = 0; i < regions; ++i) plan->categories[i] = more[i];
  // Slots never filled read as region 0, as an encoder that ran out of candidates left them.
  for (int i = 0; i < applied; ++i) {
    int at = front + i;
    int region = at < back ? order[at] : 0;
    if (plan->categories[region] < 7) ++plan->categories[region];
  }
}

}  // namespace

bool readGainRecord(CookBitReader& bits, int8_t* levels) {
  int changes = 0;
  while (bits.left() > 0 && bits.read(1) == 1) {
    if (++changes > kMaxGainChanges) return false;
  }
  int point = 0;
  for (int c = 0; c < changes; ++c) {
    int location = static_cast<int>(bits.read(3));
    int level = bits.read(1) ? static_cast<int>(bits.read(4)) - 7 : -1;
    while (point <= location) levels[point++] = static_cast<int8_t>(level);
  }
  while (point < kGainPoints) levels[point++] = 0;
  return true;
}

bool readCouplingValues(CookBitReader& bits, const CookDecoder& decoder, int* values) {
  if (decoder.couplingStart >= decoder.regions) return true;
  int first = kCouplingBand[decoder.couplingStart];
  int last = kCouplingBand[decoder.regions - 1];
  if (first > last) return true;
  int limit = (1 << decoder.couplingBits) - 1;
  bool coded = bits.read(1) == 1;
  for (int band = first; band <= last; ++band) {
    int value = coded ? bits.readCode(kCouplingTables[decoder.couplingBits - 2])
                      : static_cast<int>(bits.read(decoder.couplingBits));
    if (value >= limit) return false;
    values[band] = value;
  }
  return true;
}

bool readRegionPlan(CookBitReader& bits, const CookDecoder& decoder, CookRegionPlan* plan) {
  if (!readEnvelope(bits, decoder, plan)) return false;
  if (bits.left() < decoder.categoryIndexBits) return false;
  int applied = static_cast<int>(bits.read(decoder.categoryIndexBits));
  int changeSlots = 1 << decoder.categoryIndexBits;
  int available = bitsAvailable(bits, decoder.samplesPerChannel);
  int offset = searchOffset(*plan, decoder.totalRegions, available);
  applyCategoryChanges(plan, decoder.totalRegions, available, offset, changeSlots, applied);
  return true;
}

}  // namespace cook
}  // namespace audiosrv
