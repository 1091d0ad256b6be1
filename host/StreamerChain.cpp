// Choosing and building the stream-player chain for a raw player's stream types.
#include "StreamerChain.h"

#include "KXMemory.h"

namespace glint {

// Wraps a raw stream player in the layers its stream types need. InitStreamerChain reads the
// types, makes one codec player over the raw one and puts the threaded feeder over that; Outermost
// then picks the entry point. DestroyStreamerChain must run while the raw player still exists.
sp::StreamPlayer* StreamerChain::Outermost(sp::StreamPlayer* raw) const {
  if (threadedPlayer != nullptr) return threadedPlayer;
  if (h264Player != nullptr) return h264Player;
  if (on2sPlayer != nullptr) return on2sPlayer;
  return raw;
}

bool InitStreamerChain(MainstageServices& stage, sp::StreamPlayer& raw, kx::core::IKXKernel* kernel,
                       StreamerChain* chain) {
  *chain = StreamerChain();
  sp::AudioType audio = sp::kAudioTypeNone;
  sp::VideoType video = sp::kVideoTypeNone;
  raw.GetAudioVideoType(audio, video);
  QVStreamPlayer* codecPlayer = nullptr;
  // Either type alone decides, and this test comes first: AAC audio with VP6 video still gets the
  // H.264 player.
  if (audio == sp::kAudioTypeAAC || video == sp::kVideoTypeH264) {
    chain->h264Player = KX_NEW H264StreamPlayer(raw, kernel);
    codecPlayer = chain->h264Player;
  } else if (audio == sp::kAudioTypeMP3 || video == sp::kVideoTypeSorenson || video == sp::kVideoTypeVP6) {
    chain->on2sPlayer = KX_NEW On2SorensonStreamPlayer(raw, kernel, audio, video);
    codecPlayer = chain->on2sPlayer;
  }
  if (codecPlayer == nullptr) return false;
  chain->threadedPlayer = KX_NEW ThreadedStreamPlayer(stage, *codecPlayer, kernel);
  if (chain->threadedPlayer != nullptr && !chain->threadedPlayer->IsReady()) {
    // Without its threads the feeder cannot run; the codec player serves alone.
    KXDelete(chain->threadedPlayer);
    chain->threadedPlayer = nullptr;
  }
  return true;
}

void DestroyStreamerChain(StreamerChain* chain) {
  // The threaded player's destructor still calls the codec player it wraps, so it has to go first.
  KXDelete(chain->threadedPlayer);
  KXDelete(chain->h264Player);
  KXDelete(chain->on2sPlayer);
  *chain = StreamerChain();
}

}  // namespace glint
