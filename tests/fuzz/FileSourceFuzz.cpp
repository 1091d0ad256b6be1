// libFuzzer entry for the NetStream file source and its playback queue: the input's first
// byte picks the source (local file, memory download, buffer ring) and the piece size, the
// next four seed the seeks and pauses, and the rest is the file. Each tick delivers a piece
// through PushData, runs the reader's slice and moves its messages into the queue, which is
// drained through PopFront and the sound channel's pull function. Everything must end freed.
#include "engine/media/StreamRig.h"
#include "net/rtmp/KPMessage.h"
#include "net/url/UrlResolution.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kControlBytes = 5;
constexpr int kTicks = 300;

struct Schedule {
  uint32_t state;
  uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  }
};

void Drain(TestStreamOwner& owner) {
  TInAvSmartQueue& q = *owner.queue;
  q.CleanSoundState();
  if (CSoundChannel* c = q.Channel()) {
    for (int i = 0; i < 3 && q.Channel() == c; ++i) c->pull(c, 0);
  }
  for (int slot : {kSlotVideo, kSlotData, kSlotCommand}) {
    for (int i = 0; i < 64; ++i) {
      KPMessage* m = q.PopFront(slot, TInAvSmartQueue::kNone);
      if (!m) break;
      KPMessage::DeleteKPMessage(m);
    }
  }
  q.DoOnstatus();
  (void)q.GetLastMsgTime();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kControlBytes) return 0;
  const uint8_t mode = data[0];
  Schedule schedule{uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4]};
  std::vector<uint8_t> file(data + kControlBytes, data + size);
  static const size_t kPieces[4] = {1, 97, 4096, 0};
  int live = 0;
  {
    TestStreamOwner owner;
    owner.drainQueue = false;
    owner.SetBufferTime(100 + (mode >> 4) * 200);
    owner.totalSamples = 2048;
    const int source = mode & 3;
    if (source == 0) {
      owner.fileData["/f"] = file;
      owner.Play(UrlResolution::kProtocolFile, "/f");
    } else {
      owner.ringBufferSize = 4096;
      owner.ringBufferCount = 8;
      owner.Play(UrlResolution::kProtocolHttp, "/f");
      owner.SetDownload(file, kPieces[(mode >> 2) & 3], source == 2, (mode & 0x40) == 0);
    }
    for (int tick = 0; tick < kTicks && owner.socket; ++tick) {
      const uint32_t r = schedule.Next();
      if ((r & 31) == 0) {
        owner.seekTime = schedule.Next() % 4000;
        owner.socket->RequestSeek();
      }
      if ((r & 63) == 1) owner.paused = !owner.paused;
      if ((r & 127) == 2) owner.maxVideoFrames = int32_t(schedule.Next() % 40);
      owner.Tick(10 + (r >> 8) % 40);
      Drain(owner);
    }
    owner.DeleteSocket();
    owner.queue->Clear(true);
    live = owner.heap.live();
  }
  if (live != 0) __builtin_trap();
  return 0;
}
