// The result codes of the WMA Pro decoder, one set shared by every stage from the open to the
// PCM hand-out.
#pragma once

#include <cstdint>

namespace audiosrv {

using WmaResult = int32_t;

constexpr WmaResult kWmaOk = 0;
// The frame loop's "no further frame starts in this packet".
constexpr WmaResult kWmaEndOfPacket = 4;
constexpr WmaResult kWmaBadArgument = static_cast<int32_t>(0x80070057u);
constexpr WmaResult kWmaOutOfMemory = static_cast<int32_t>(0x8007000eu);
constexpr WmaResult kWmaNotSupported = static_cast<int32_t>(0x80040000u);
constexpr WmaResult kWmaBrokenData = static_cast<int32_t>(0x80040002u);
constexpr WmaResult kWmaNeedsMoreData = static_cast<int32_t>(0x80040004u);
constexpr WmaResult kWmaResumeInPacket = static_cast<int32_t>(0x8004000cu);
constexpr WmaResult kWmaFailure = static_cast<int32_t>(0x80004005u);
constexpr WmaResult kWmaWrongState = static_cast<int32_t>(0x8004000au);

// The open's own codes for a missing parameter and a state that could not be allocated.
constexpr WmaResult kWmaOpenMissingValue = 3;
constexpr WmaResult kWmaOpenNoState = 1;

}  // namespace audiosrv
