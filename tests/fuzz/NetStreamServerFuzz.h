// What a streaming server sends a NetStream, as the libFuzzer target plays it: the input is a
// list of records, each a command, data, audio or video message, a buffer-time change or a tick, in the order a
// server could send them. Commands go to ProcessCmdMessage; data and video to the live queue
// while the buffer time is 0 and to the smart queue otherwise, audio to the smart queue; the
// stream ticks between them. Nothing may crash, hang or leak.
//
// Record: one kind byte, then for messages a big-endian u16 length, a u16 time step (ms) and
// the payload. Kinds (low three bits): 0 command, 1 data, 2 video, 3 audio, 4 buffer time
// (the next byte × 20 ms), 5 tick, 6 pause toggle, 7 close.
//
// Shared by the libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_NETSTREAMSERVERFUZZ_H
#define VIREO_TESTS_FUZZ_NETSTREAMSERVERFUZZ_H

#include "core/stream/TeleStream.h"
#include "fuzz/NetStreamMovie.h"
#include "net/rtmp/KPMessage.h"
#include "support/FakeNativeVideo.h"
#include "support/HostFileServer.h"
#include "support/PaintedStage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace netstreamserverfuzz {

constexpr int kMaxRecords = 400;
constexpr int kMaxTicks = 60;

// A movie with a video "v" showing the stream "ns", whose onStatus, onMetaData and cue trace;
// the stream plays a one-frame file so that it is playing when the server's messages come.
inline const std::vector<uint8_t>& Movie() {
  static const std::vector<uint8_t> movie = netstreammovie::WriteStreamMovie(R"(push "ns"
getVariable
push "onStatus"
function (info) {
push "info"
getVariable
push "code"
getMember
trace
}
setMember
push "ns"
getVariable
push "cue"
function (a, b) {
push "a"
getVariable
push "b"
getVariable
add2
return
}
setMember
)",
                                                                             "file:///media/clip.flv");
  return movie;
}

inline const std::vector<uint8_t>& OneFrameFile() {
  static const std::vector<uint8_t> file = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9,    0, 0, 0, 0, 9, 0, 0,
                                            4,   0,   0,   0, 0, 0, 0, 0, 0x12, 1, 2, 3, 0, 0, 0, 15};
  return file;
}

using netstreammovie::StreamOf;

inline KPMessage* NewMessage(TeleStream* stream, uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t length) {
  KPMessage* m = KPMessage::NewKPMessage(stream->Heap(), length);
  if (!m) return nullptr;
  if (!m->setSize(stream->Heap(), length)) {
    KPMessage::DeleteKPMessage(m);
    return nullptr;
  }
  if (length) std::memcpy(m->data, bytes, length);
  m->type = type;
  m->setMsgLen(length);
  m->setMsgTime(time);
  return m;
}

// Plays one input.
inline void FuzzNetStreamServer(const uint8_t* data, size_t size) {
  if (size < 1) return;
  FakeNativeVideo video;
  video.configFlags = data[0] & 0x0E;
  PaintedStage stage;
  video.Install(stage.host);
  if (!stage.Open() || !stage.InstallBuffer()) return;
  ServedFile file("/media/clip.flv", OneFrameFile());
  HostFileServer server(stage.block.globals, &file);
  if (!stage.Load(Movie(), "file:///movies/stream.swf")) return;
  stage.Tick();
  TeleStream* stream = StreamOf(stage);
  if (!stream) return;
  // From here on the stream hears only the "server".
  stream->KillUrlStreams();
  stream->Queue().Clear(false);
  stream->SetBufferTimeMs((data[0] & 1) ? 0 : 100);
  size_t at = 1;
  uint32_t time = 0;
  int ticks = 0;
  for (int record = 0; record < kMaxRecords && at < size && ticks < kMaxTicks; ++record) {
    stream = StreamOf(stage);
    if (!stream) break;
    const uint8_t kind = data[at++] & 7;
    if (kind <= 3) {
      if (at + 4 > size) break;
      uint32_t length = uint32_t(data[at]) << 8 | data[at + 1];
      time += uint32_t(data[at + 2]) << 8 | data[at + 3];
      at += 4;
      if (length > size - at) length = uint32_t(size - at);
      static const uint8_t kTypes[] = {KPMessage::kTypeCommand, KPMessage::kTypeData, KPMessage::kTypeVideo,
                                       KPMessage::kTypeAudio};
      KPMessage* m = NewMessage(stream, kTypes[kind], time, data + at, length);
      at += length;
      if (!m) continue;
      if (kind == 0) {
        stream->ProcessCmdMessage(m);
        KPMessage::DeleteKPMessage(m);
      } else if (kind == 3 || stream->BufferTimeMs() > 0) {
        stream->Queue().Append(m);
      } else if (kind == 1) {
        stream->ProcessDataMessage(m);
      } else {
        stream->ProcessVideoMessage(m);
      }
    } else if (kind == 4) {
      if (at >= size) break;
      stream->SetBufferTimeMs(uint32_t(data[at++]) * 20);
    } else if (kind == 5) {
      stage.Tick();
      ++ticks;
    } else if (kind == 6) {
      stream->Pause(-1);
    } else {
      stream->Close();
    }
  }
  for (int i = 0; i < 3 && ticks < kMaxTicks; ++i, ++ticks) stage.Tick();
}

}  // namespace netstreamserverfuzz

#endif
