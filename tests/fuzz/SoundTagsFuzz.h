// What the Sound-tags fuzz target does with one input: the bytes (all but the last) are a
// sound file that a movie's Sound loads whole through the host's URL streams, delivered in
// pieces whose size the last byte chooses; its ID3 tags reach onID3 and the id3 object, its
// frames the sound check and the synthetic device-sound movie, and onLoad starts it. The same
// pieces are then handed to a second Sound's tag collector as the chunks of a streamed file
// (and its last piece as the file's tail), as a streamed load hands them. Shared by the
// libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_SOUNDTAGSFUZZ_H
#define VIREO_TESTS_FUZZ_SOUNDTAGSFUZZ_H

#include "asm/ActionAsm.h"
#include "core/CorePlayer.h"
#include "core/natives/SoundNatives.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptAtom.h"
#include "script/ScriptRuntime.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/LentPlayerBlock.h"
#include "support/UrlStreamServer.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace soundtagsfuzz {

constexpr size_t kMaxInput = size_t(64) << 10;
constexpr uint32_t kBlockSize = 768u << 10;
constexpr const char* kFileUrl = "file:///fuzz/sound.mp3";

// s loads the file and reports its tags, its load and its duration; t only collects tags.
inline const std::vector<uint8_t>& LoadingMovie() {
  static const std::vector<uint8_t> movie = [] {
    const std::string traceTags =
        "  push \"s\"\n  getVariable\n  push \"id3\"\n  getMember\n  push \"songname\"\n  getMember\n  trace\n"
        "  push \"s\"\n  getVariable\n  push \"id3\"\n  getMember\n  push \"COMM\"\n  getMember\n  trace\n";
    const std::string program =
        "push \"s\", 0, \"Sound\"\nnewObject\nsetVariable\n"
        "push \"t\", 0, \"Sound\"\nnewObject\nsetVariable\n"
        "push \"s\"\ngetVariable\npush \"onID3\"\nfunction () {\n" +
        traceTags +
        "}\nsetMember\n"
        "push \"t\"\ngetVariable\npush \"onID3\"\nfunction () {\n"
        "  push \"t\"\n  getVariable\n  push \"id3\"\n  getMember\n  push \"comment\"\n  getMember\n  "
        "trace\n}\nsetMember\n"
        "push \"s\"\ngetVariable\npush \"onLoad\"\nfunction (ok) {\n  push \"ok\"\n  getVariable\n  trace\n"
        "  push 0, \"s\"\n  getVariable\n  push \"start\"\n  callMethod\n  pop\n"
        "  push 0, \"s\"\n  getVariable\n  push \"getDuration\"\n  callMethod\n  trace\n" +
        traceTags +
        "}\nsetMember\n"
        "push \"" +
        std::string(kFileUrl) + "\", 1, \"s\"\ngetVariable\npush \"loadSound\"\ncallMethod\npop\nstop\nend";
    actionasm::AssembleResult script = actionasm::Assemble(program);
    if (!script.ok) std::abort();
    swf::SwfMovie writer(7, swf::Rect{0, 0, 400, 400}, 0x0C00);
    writer.Add(swf::DoAction(script.bytes)).Add(swf::ShowFrame());
    return writer.Write();
  }();
  return movie;
}

// The trace lines of the movie, in order (for the replay test).
inline std::vector<std::string> FuzzSoundTags(const uint8_t* data, size_t size) {
  std::vector<std::string> traces;
  if (size == 0 || size > kMaxInput) return traces;
  const uint8_t control = data[size - 1];
  const size_t piece = 1 + size_t(control & 0x7F) * 61;
  const std::string file(reinterpret_cast<const char*>(data), size - 1);

  FakeHost host;
  host.SetTime(10000);
  void* block = LentPlayerBlock(kBlockSize);
  if (!block) return traces;
  PX_Object* handle = ZI_CreatePlayer(block, kBlockSize, host.HostObject(), host.Table(), 0);
  if (!handle) return traces;
  handle->globals->SetClockForTesting(FakeHostTime);
  std::vector<uint32_t> pixels(size_t(20) * 20, 0);
  ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), 20, 20, 80);
  const char* types[] = {"audio/mp3"};
  ZI_SetupDeviceSound(handle, 1, types, 0);
  {
    UrlStreamServer server(&host);
    server.chunkSize = piece;
    server.Put(kFileUrl, file);
    std::vector<uint8_t> movie = LoadingMovie();
    ZI_SetSWFDataBuffer(handle, "file:///fuzz/movie.swf", movie.data(), uint32_t(movie.size()), 0, 0, 3);
    // The first frame asks for the file.
    for (int i = 0; i < 2; ++i) {
      host.Advance(100);
      ZI_DoPlay(handle, 0);
    }
    for (int i = 0; i < 2000 && server.Step(handle->player); ++i) {
      host.Advance(100);
      ZI_DoPlay(handle, 0);
    }
    host.Advance(100);
    ZI_DoPlay(handle, 0);

    // The second Sound's collector gets the same pieces as a streamed load's chunks.
    CorePlayer* player = handle->player;
    ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
    ScriptAtom t;
    if (runtime && player->Names().GetVariable(&player->RootMovie(), "t", &t, nullptr, 0) && t.IsObject()) {
      ScriptObject* object = t.GetScriptObject();
      for (size_t at = 0; at < file.size(); at += piece) {
        const size_t n = file.size() - at < piece ? file.size() - at : piece;
        // A copy of exactly the piece, so a read past it is a sanitizer report.
        std::vector<uint8_t> chunk(file.begin() + long(at), file.begin() + long(at + n));
        const bool last = at + n == file.size();
        SetID3Data(&player->Natives(), object, chunk.data(), uint32_t(chunk.size()),
                   last ? ID3DataMode::kStreamTail : ID3DataMode::kStreamChunk);
      }
      t.Reset(runtime->chunkMalloc);
    }
    host.Advance(100);
    ZI_DoPlay(handle, 0);
  }
  ZI_DestroyPlayer(handle);
  for (const std::string& text : host.debugTexts) traces.push_back(text);
  return traces;
}

}  // namespace soundtagsfuzz

#endif
