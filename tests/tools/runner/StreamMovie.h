// The movie the NetStream runner tests play a stream with: a video that fills the stage shows it.
#ifndef VIREO_TESTS_RUNNER_STREAMMOVIE_H
#define VIREO_TESTS_RUNNER_STREAMMOVIE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asm/ActionAsm.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

namespace streammovie {

// A stage of width x height pixels holding a video object named "v" and script, on its first
// frame, then a frame that stops.
inline std::vector<uint8_t> VideoStage(const std::string& script, int width, int height, uint16_t frameRate) {
  actionasm::AssembleResult code = actionasm::Assemble(script + "\nend");
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, swf::Rect{0, 0, width * 20, height * 20}, frameRate);
  swf::VideoStreamDefinition definition;
  definition.id = 1;
  definition.width = uint16_t(width);
  definition.height = uint16_t(height);
  definition.codecId = 2;
  movie.Add(swf::DefineVideoStream(definition));
  swf::Placement p = NewPlacement(1, 1);
  p.ratio = 0;
  p.name = "v";
  movie.Add(swf::PlaceObject2(p));
  movie.Add(swf::DoAction(code.bytes));
  movie.Add(swf::ShowFrame());
  actionasm::AssembleResult stop = actionasm::Assemble("stop\nend");
  movie.Add(swf::DoAction(stop.bytes));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// A stage of width x height pixels filled by the video "v", which shows the NetStream playing the
// url; the stream traces "status <code>". The extra script runs before the play. With a server
// (an RTMP application's URL), the stream is made and played once the connection to it is up.
inline std::vector<uint8_t> Write(const std::string& url, const std::string& extra, uint16_t frameRate,
                                  const std::string& server, uint16_t width, uint16_t height) {
  const std::string play =
      "push \"ns\"\npush \"nc\"\ngetVariable\npush 1, \"NetStream\"\nnewObject\nsetVariable\n"
      "push \"ns\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
      "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
      "push \"ns\"\ngetVariable\npush 1, \"v\"\ngetVariable\npush \"attachVideo\"\ncallMethod\npop\n" +
      extra + "push \"" + url + "\", 1, \"ns\"\ngetVariable\npush \"play\"\ncallMethod\npop\n";
  std::string script = "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n";
  if (server.empty()) {
    script += "push null, 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n" + play;
  } else {
    script +=
        "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
        "push r1, \"code\"\ngetMember\npush \"NetConnection.Connect.Success\"\nequals2\nnot\nif connected\n" +
        play + "connected:\n}\nsetMember\npush \"" + server +
        "\", 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n";
  }
  return VideoStage(script, width, height, frameRate);
}

}  // namespace streammovie

#endif
