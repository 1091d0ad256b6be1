// The numbers the host and the engine use for sound: output rates and their rate codes, and the
// codec identifiers that stand for the audio decoder module's decoder types.
#ifndef VIREO_HOST_SOUNDCODES_H
#define VIREO_HOST_SOUNDCODES_H

#include <stdint.h>

namespace glint {

// The output rates in the order the instance probes them: the best first.
const uint32_t kProbedOutputRates[] = {44100, 32000, 22050, 16000, 11025, 8000, 5512};

// The engine's rate code (1..7) of an output rate; 0 for a rate without one.
uint16_t RateCodeForRate(uint32_t rate);
// The rate in Hz of a rate code; 0 for a code outside 1..7.
uint32_t RateForRateCode(uint32_t code);
// Whether an output rate has a rate code.
inline bool IsOutputRate(uint32_t rate) { return RateCodeForRate(rate) != 0; }

// The codec identifier announced for a decoder type; 0 for a type above the known five.
uint32_t CodecIdForDecoderType(uint32_t type);
// The decoder type behind a codec identifier; false for an identifier of no known type.
bool DecoderTypeForCodecId(uint32_t codec, uint32_t* type);

}  // namespace glint

#endif
