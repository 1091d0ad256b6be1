// The side information of a Cook frame: gain record, coupling values, envelope and the
// categories of its regions.
#pragma once

#include <cstdint>

#include "cook/CookBitReader.h"
#include "cook/CookFrameDecoder.h"

namespace audiosrv {
namespace cook {

struct CookRegionPlan {
  int envelope[kMaxTotalRegions];    // quantisation index per region
  int categories[kMaxTotalRegions];  // 0..7; 7 is not coded
  int largestEnvelope;
};

// Reads the gain changes into the 9 levels at the segment edges. False when there are more than 8.
bool readGainRecord(CookBitReader& bits, int8_t* levels);

// Reads the coupling values of the coupled bands into `values` (indexed by band). False when a
// value is out of range.
bool readCouplingValues(CookBitReader& bits, const CookDecoder& decoder, int* values);

// Reads the envelope and the categorisation index and works out the categories.
bool readRegionPlan(CookBitReader& bits, const CookDecoder& decoder, CookRegionPlan* plan);

}  // namespace cook
}  // namespace audiosrv
