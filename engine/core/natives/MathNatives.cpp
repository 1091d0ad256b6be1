// The Math methods read at most two arguments as numbers (NaN when absent) and always give
// a number or a boolean; random draws from the generator the random-number action uses.
#include "core/natives/MathNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "foundation/FastRandom.h"
#include "foundation/ScriptNumber.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cmath>

namespace {

// Answers a call in two stages: MathDispatchProc converts the arguments and settles isNaN and
// isFinite itself, then Compute works out the number for the other methods. The methods keep no
// state of their own; random advances the generator held by the player's script state.
enum class MathMethod : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_MATH) };

// 2^-31: scales the generator's 31 random bits into [0, 1).
constexpr double kRandomScale = 1.0 / 2147483648.0;

// Without arguments the answer is infinity, the neutral start for a minimum. With one argument y
// is NaN, so min(3) gives NaN, not 3.
double Smaller(const NativeInfo& info, double x, double y) {
  if (info.argc == 0) return GlintInf();
  if (GlintIsNaN(x) || GlintIsNaN(y)) return GlintNaN();
  return x < y ? x : y;
}

// Mirrors Smaller: max() is negative infinity and max(3) is NaN.
double Larger(const NativeInfo& info, double x, double y) {
  if (info.argc == 0) return -GlintInf();
  if (GlintIsNaN(x) || GlintIsNaN(y)) return GlintNaN();
  return x > y ? x : y;
}

// The number result of a method; NaN for indexes past the last method.
double Compute(NativeInfo* info, MathMethod method, double x, double y) {
  switch (method) {
    case MathMethod::kAbs:
      return std::fabs(x);
    case MathMethod::kMin:
      return Smaller(*info, x, y);
    case MathMethod::kMax:
      return Larger(*info, x, y);
    case MathMethod::kSin:
      return std::sin(x);
    case MathMethod::kCos:
      return std::cos(x);
    case MathMethod::kAtan2:
      // The first script argument is the vertical part: atan2(1, 0) is pi/2.
      return std::atan2(x, y);
    case MathMethod::kTan:
      return std::tan(x);
    case MathMethod::kExp:
      return std::exp(x);
    case MathMethod::kLog:
      return std::log(x);
    case MathMethod::kSqrt:
      return std::sqrt(x);
    case MathMethod::kRound:
      return GlintRound(x);
    case MathMethod::kRandom:
      // A draw of 1073741824 gives 0.5, and the largest, 2147483647, stays just below 1.
      return GenerateRandomNumber(info->context->Scripts().RandomGenerator()) * kRandomScale;
    case MathMethod::kFloor:
      return std::floor(x);
    case MathMethod::kCeil:
      return std::ceil(x);
    case MathMethod::kAtan:
      return std::atan(x);
    case MathMethod::kAsin:
      return std::asin(x);
    case MathMethod::kAcos:
      return std::acos(x);
    case MathMethod::kPow:
      return std::pow(x, y);
    default:
      return GlintNaN();
  }
}

}  // namespace

void MathDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  ChunkMalloc* malloc = ops->Malloc();
  // Both conversions come before the method is chosen, so they happen even for random, which uses
  // neither.
  const double x = info->argc > 0 ? ops->ToNumber(info->argv[0], false) : GlintNaN();
  const double y = info->argc > 1 ? ops->ToNumber(info->argv[1], false) : GlintNaN();
  // The cap keeps a wide value from being cut to 32 bits and landing on a real method: 0x100000000
  // would become 0, which is abs. 0xFFFF reaches the default case and gives NaN.
  const MathMethod method = static_cast<MathMethod>(info->userData > 0xFFFF ? 0xFFFF : info->userData);
  if (method == MathMethod::kIsNaN) {
    info->result.SetBoolean(malloc, GlintIsNaN(x) != 0);
    return;
  }
  if (method == MathMethod::kIsFinite) {
    info->result.SetBoolean(malloc, !GlintIsNaN(x) && !GlintIsInf(x));
    return;
  }
  info->result.SetNumber(malloc, Compute(info, method, x, y));
}
