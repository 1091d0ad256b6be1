// The movie both NetStream fuzz targets play: a video "v" on the stage showing the stream "ns"
// of a NetConnection to no server, with the caller's script run before "ns" plays its URL.
// Header only, so that the fuzz targets and the replay tests of the ordinary build share it.
#ifndef VIREO_TESTS_FUZZ_NETSTREAMMOVIE_H
#define VIREO_TESTS_FUZZ_NETSTREAMMOVIE_H

#include "asm/ActionAsm.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/stream/TeleStream.h"
#include "script/ScriptObject.h"
#include "support/NetStreamScript.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace netstreammovie {

inline std::vector<uint8_t> Actions(const std::string& text) { return actionasm::Assemble(text + "\nend").bytes; }

// `beforePlay` is assembler text run after "ns" is attached to "v" and before it plays `url`.
inline std::vector<uint8_t> WriteStreamMovie(const std::string& beforePlay, const std::string& url) {
  swf::SwfMovie m(8, swf::Rect{0, 0, PaintedStage::kWidth * 20, PaintedStage::kHeight * 20}, 0x0A00);
  swf::VideoStreamDefinition definition;
  definition.id = 1;
  definition.width = 80;
  definition.height = 40;
  definition.codecId = 3;
  m.Add(swf::DefineVideoStream(definition));
  swf::Placement p = NewPlacement(1, 1, swf::Matrix::Translate(200, 100));
  p.ratio = 0;
  p.name = "v";
  m.Add(swf::PlaceObject2(p));
  m.Add(swf::DoAction(Actions(std::string(netstreamscript::kNullConnectionStream) + R"(push "ns"
getVariable
push 1, "v"
getVariable
push "attachVideo"
callMethod
pop
)" + beforePlay + R"(push ")" +
                              url + R"(", 1, "ns"
getVariable
push "play"
callMethod
pop
stop)")));
  m.Add(swf::ShowFrame());
  return m.Write();
}

// The NetStream the movie's "ns" holds, or null.
inline TeleStream* StreamOf(PaintedStage& stage) {
  ScriptObject* root = stage.player ? stage.player->RootMovie().GetScriptObject() : nullptr;
  ScriptVariable* ns = root ? root->FindVariable("ns") : nullptr;
  return ns && ns->value.IsObject() ? TeleStream::Of(ns->value.GetScriptObject()) : nullptr;
}

}  // namespace netstreammovie

#endif
