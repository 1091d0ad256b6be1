// libFuzzer entry for a NetStream of a connection to no server: the rest of the input after
// eight control bytes is the file the stream plays (served through the host's file callbacks,
// or, as the first control byte asks, downloaded over the fake host's URL streams in blocks
// of a size it sets, with or without its length, ending normally or failing);
// the control bytes drive seek, pause, buffer-time and close commands between the ticks. The
// host's NativeVideo table answers every entry. Nothing may crash, hang or leak.
#include "core/stream/TeleStream.h"
#include "fuzz/NetStreamMovie.h"
#include "support/FakeNativeVideo.h"
#include "support/HostFileServer.h"
#include "support/PaintedStage.h"
#include "support/UrlStreamServer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kControlBytes = 8;
constexpr int kTicks = 40;

constexpr char kFileUrl[] = "file:///media/clip.flv";
constexpr char kHttpUrl[] = "http://media.example/clip.flv";

// A movie with a video "v" that shows the stream of "ns", which plays the served file.
std::vector<uint8_t> WriteMovie(const std::string& url) { return netstreammovie::WriteStreamMovie("", url); }

const std::vector<uint8_t>& Movie(bool download) {
  static const std::vector<uint8_t> local = WriteMovie(kFileUrl);
  static const std::vector<uint8_t> http = WriteMovie(kHttpUrl);
  return download ? http : local;
}

using netstreammovie::StreamOf;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kControlBytes) return 0;
  FakeNativeVideo video;
  video.configFlags = data[0] & 0x0E;
  video.hardware = (data[0] & 0x80) != 0;
  video.videoPosition = data[1] == 0xFF ? -1 : int32_t(data[1]) * 40;
  const bool download = (data[0] & 0x01) != 0;
  // Downloads of unknown length fill the loader's ring, which takes host memory.
  PaintedStage stage(download);
  video.Install(stage.host);
  if (!stage.Open() || !stage.InstallBuffer()) return 0;
  ServedFile file("/media/clip.flv", std::vector<uint8_t>(data + kControlBytes, data + size));
  HostFileServer server(stage.block.globals, &file);
  UrlStreamServer urls(&stage.host);
  if (download) {
    UrlStreamServer::Response response;
    response.body.assign(data + kControlBytes, data + size);
    if (data[0] & 0x10) response.headers.push_back({"Content-Length", std::to_string(size - kControlBytes)});
    if (data[0] & 0x20) {
      response.closeKind = 0;
      response.status = 500;
    }
    urls.chunkSize = size_t(1 + (data[3] & 0x3F)) * 512;
    urls.Respond(kHttpUrl, response);
  }
  if (!stage.Load(Movie(download), "file:///movies/stream.swf")) return 0;
  stage.player->Settings().SetMaxVideoFramesToProcess(1 + (data[2] & 3));
  for (int tick = 0; tick < kTicks; ++tick) {
    stage.Tick();
    if (download) urls.Step(stage.player);
    const uint8_t command = data[2 + tick % 6];
    if ((command >> (tick % 8)) & 1) continue;
    TeleStream* stream = StreamOf(stage);
    if (!stream) continue;
    switch ((command + tick) % 5) {
      case 0:
        stream->Seek(double(command) * 37.0);
        break;
      case 1:
        stream->Pause(-1);
        break;
      case 2:
        stream->SetBufferTimeMs(uint32_t(command) * 20);
        break;
      case 3:
        if (command > 0xF0) stream->Close();
        break;
      default: {
        int32_t rect[4];
        stage.player->IsRenderingByHWVDec(rect);
        break;
      }
    }
  }
  return 0;
}
