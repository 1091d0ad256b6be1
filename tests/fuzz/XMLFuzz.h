// What the XML fuzz target does with one input: the bytes (up to the first NUL) are read by
// the tokenizer under every SWF version and every flag, then parsed into a document of a
// player that is made once, printed, cloned deep, given script objects for its first nodes
// and collected; every node must be gone afterwards. The first byte picks the document's SWF
// version and whether it ignores white. Shared by the libFuzzer target and the replay test
// of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_XMLFUZZ_H
#define VIREO_TESTS_FUZZ_XMLFUZZ_H

#include "core/natives/XMLDom.h"
#include "core/natives/XMLNode.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/XMLParser.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/TestAllocator.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <string>

namespace xmlfuzz {

constexpr size_t kMaxInput = size_t(64) << 10;

inline void Tokenize(const std::string& text) {
  TestAllocator allocator;
  {
    XMLParser parser(&allocator, false);
    XMLTag tag(&allocator);
    for (int version = 5; version <= 8; ++version) {
      for (int flags = 0; flags < 8; ++flags) {
        XMLParser reader(&allocator, (flags & 4) != 0);
        reader.StartParse(text.c_str(), version, (flags & 1) != 0, (flags & 2) != 0, (flags & 2) != 0);
        while (reader.GetNext(&tag) == kXMLStatusOk) {}
      }
    }
  }
  if (allocator.live() != 0) std::abort();
}

// One player for every input: making one per input would spend the run on start-up.
struct FuzzPlayer {
  FuzzPlayer() {
    host.SetTime(10000);
    if (!block.InitGlobals() || !(player = block.CreatePlayer())) std::abort();
    swf::SwfMovie movie(7, swf::Rect{0, 0, 2000, 2000});
    movie.Add(swf::ShowFrame());
    std::vector<uint8_t> bytes = movie.Write();
    const int32_t stream = ZI_CreateInitialStream(player->Handle(), "http://example.com/x.swf", 0);
    ZI_StreamPlayerBuffer(player->Handle(), stream, bytes.data(), int32_t(bytes.size()));
    host.Advance(100);
    ZI_DoPlay(player->Handle(), 0);
    if (!player->Scripts().ScriptState()) std::abort();
  }
  FakeHost host;
  PlayerHost block{&host, size_t(32) << 20};
  PlatformPlayer* player = nullptr;
};

inline void BuildAndCollect(const std::string& text, int version, bool ignoreWhite) {
  static FuzzPlayer fuzz;
  CorePlayer* player = fuzz.player;
  ScriptRuntime* runtime = player->Scripts().Runtime();
  runtime->swfVersion = version;
  XMLDoms* doms = XMLDoms::Of(&player->Natives());
  ScriptAtom holder;
  if (!doms || !holder.NewObject(runtime, false)) std::abort();
  XMLDoc* doc = XMLDoc::New(&player->Natives(), nullptr, doms->CreateNewDom(), holder.GetScriptObject());
  holder.Reset(runtime->chunkMalloc);
  if (!doc) return;
  doc->SetIgnoreWhite(ignoreWhite);
  doc->ParseXMLResetSrc(text.c_str());
  GlintString printed(player->MainAllocator(), 0, 256);
  doc->ToString(&printed);
  if (doc->firstChild) {
    doc->GetChildNodesArray();
    doc->firstChild->GetChildNodesArray();
    GlintString value(player->MainAllocator(), 0, 16);
    doc->firstChild->GetNodeValue(&value);
    doc->firstChild->AcquireNamespaceURI(&value);
    if (XMLNode* clone = doc->firstChild->CloneNode(true)) {
      clone->ToString(&printed);
      clone->Release();
    }
  }
  player->Scripts().SetCollectorThreshold(0);
  player->Scripts().ScriptGarbageCollection();
  if (doms->NodeCount() != 0) std::abort();
}

inline void FuzzXML(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string cut = text.substr(0, text.find('\0'));
  Tokenize(cut);
  BuildAndCollect(cut, 5 + data[0] % 4, (data[0] & 4) != 0);
}

}  // namespace xmlfuzz

#endif
