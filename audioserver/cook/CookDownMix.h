// Taking a multichannel Cook frame to the two channels a client asked for.
#pragma once

#include <cstdint>

namespace audiosrv {
namespace cook {

// Six samples per frame (L, R, C, LFE, Ls, Rs) to two, in place from the buffer's start:
// left = L + 0.707 (Ls + C), right = R + 0.707 (Rs + C), saturated; LFE is dropped.
void downMixSixToTwo(int16_t* samples, int frames);

// Another channel count keeps its first two output positions, in place.
void keepFirstTwo(int16_t* samples, int frames, int channels);

}  // namespace cook
}  // namespace audiosrv
