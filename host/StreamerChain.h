// The chain of stream players the video decoder adapter puts in front of a raw stream player:
// the codec player its stream types call for, wrapped in the threaded feeder.
#ifndef VIREO_HOST_STREAMERCHAIN_H
#define VIREO_HOST_STREAMERCHAIN_H

#include "H264StreamPlayer.h"
#include "MainstageServices.h"
#include "On2SorensonStreamPlayer.h"
#include "ThreadedStreamPlayer.h"

namespace glint {

struct StreamerChain {
  H264StreamPlayer* h264Player = nullptr;
  On2SorensonStreamPlayer* on2sPlayer = nullptr;
  ThreadedStreamPlayer* threadedPlayer = nullptr;

  // The player every call goes to: the first that exists of the threaded, the H.264 and the
  // On2/Sorenson player; the raw player when none does.
  sp::StreamPlayer* Outermost(sp::StreamPlayer* raw) const;
};

// Builds the chain for the raw player's stream types. False when its types need no codec player
// (the raw player is then used alone) or memory runs out; the chain is empty then.
bool InitStreamerChain(MainstageServices& stage, sp::StreamPlayer& raw, kx::core::IKXKernel* kernel,
                       StreamerChain* chain);

// Deletes the chain's players, outermost first, and leaves it empty.
void DestroyStreamerChain(StreamerChain* chain);

}  // namespace glint

#endif
