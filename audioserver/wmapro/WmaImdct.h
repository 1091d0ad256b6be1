// The WMA Pro inverse transform in 32-bit fixed point: the inverse MDCT of one subframe through a
// self-sorting FFT of half its length, and the sine-windowed overlap with the previous subframe.
//
// Buffer layout per channel, shared with the frame decoder: the previous subframe's kept half
// (p/2 values) lies directly before the current subframe's c coefficients. wmaInverseMdct turns
// the c coefficients in place into c values: the first c/2 stand for the subframe's rising half
// and are overlapped now, the last c/2 for its falling half, kept for the next subframe.
// wmaOverlap then writes (p + c) / 2 finished samples over the kept half and the first c/2
// values, starting at the kept half.
#pragma once

#include <cstdint>

namespace audiosrv {

// True for the lengths the transform supports (32 to 2048, powers of two).
bool wmaImdctSupports(int32_t length);

// Inverse MDCT of `length` coefficients in place; coefficients from codedLength on are taken as
// 0. Value j of the result is (4 / length) x y[length/2 + j] (half that when halfRate), where
// y[n] = sum over k of X[k] cos(pi / length (n + 1/2 + length/2) (k + 1/2)), saturated to
// 32 bits. An unsupported length prints its message and leaves the buffer as it is; the return
// value says whether the transform ran.
bool wmaInverseMdct(int32_t* coefficients, int32_t length, int32_t codedLength, bool halfRate);
// The forms of the transform, which give the same values bit for bit: the best the processor
// runs, the integer form every target builds, and the two-lane vector form (SSE2) without wider
// ones. A form not built here runs as the next one built. Tests compare them.
enum class WmaTransformForm : uint8_t { kBest, kInteger, kTwoLanes };
bool wmaInverseMdctAs(int32_t* coefficients, int32_t length, int32_t codedLength, bool halfRate, WmaTransformForm form);

// Windowed overlap of one channel: `kept` points at the previous subframe's kept half of
// previousLength / 2 values, directly followed by the current subframe's transformed values.
// Finished samples come out shifted right by 5.
void wmaOverlap(int32_t* kept, int32_t previousLength, int32_t currentLength);

// The same for two channels whose previous lengths agree, in one pass.
void wmaOverlapPair(int32_t* keptFirst, int32_t* keptSecond, int32_t previousLength, int32_t currentLength);

}  // namespace audiosrv
