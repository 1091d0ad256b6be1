// The scratch of one frame's decoding: the side information, the spectra and the transform's
// output. Its stream owns it, so that the command loop's stack stays small and no two streams
// share it; nothing in it outlives the frame.
#pragma once

#include <cstdint>

#include "cook/CookFrameDecoder.h"
#include "cook/CookSideInfo.h"
#include "cook/CookSpectrum.h"

namespace audiosrv {
namespace cook {

struct CookFrameWork {
  CookRegionPlan plan;
  CookSpectrum joint;
  CookSpectrum channel[2];
  int couplingValues[20];
  int32_t transformed[kMaxSamplesPerChannel];
};

}  // namespace cook
}  // namespace audiosrv
