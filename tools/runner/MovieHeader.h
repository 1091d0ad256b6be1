// What the runner reads from a movie file's header itself: its signature, version, frame rate
// and stage size, so that it can name why a file cannot play and size its plane safely.
#ifndef VIREO_TOOLS_RUNNER_MOVIEHEADER_H
#define VIREO_TOOLS_RUNNER_MOVIEHEADER_H

#include <cstdint>
#include <string>

namespace runner {

struct MovieHeader {
  bool signature = false;       // "FWS" or "CWS"
  int version = 0;              // the version byte, when there is a signature
  bool rectRead = false;        // the frame rectangle and rate were read
  double frameRate = 0;         // frames per second; 0 when not read
  unsigned frameRateField = 0;  // the rate as the header stores it, in 256ths of a frame a second
  int64_t stageWidth = 0;       // pixels, from the frame rectangle without wrapping; may be 0 or negative
  int64_t stageHeight = 0;
};

// The header of the file; all fields stay at their defaults when it cannot be read.
MovieHeader ReadMovieHeader(const std::string& path);

// What in a readable header keeps the player from playing the movie, in words ("the stage is
// 0 x 0 pixels", "the frame rate is 0"); empty when the header looks playable.
std::string HeaderFault(const MovieHeader& header);

// What the runner finds in the whole file, to name why a movie cannot play.
struct MovieBody {
  bool read = false;               // the file has a signature and could be read
  bool compressed = false;         // "CWS"
  uint64_t fileBytes = 0;          // the file's size
  uint64_t declaredBytes = 0;      // the length the header declares, header included
  uint64_t bodyBytes = 0;          // the movie's length as the file holds it: the file's size, or for a
                                   // compressed file 8 and what its body inflates to (up to the
                                   // declared length and a little more)
  bool streamCut = false;          // compressed: the stream ends (or breaks) before its own end
  int newerScriptTag = -1;         // a top-level tag of the newer script engine, or -1
  uint64_t newerScriptOffset = 0;  // its byte offset in the uncompressed movie
  bool walked = false;             // the top-level tags were walked to the End tag or the movie's end
                                   // (or to a tag of the newer script engine)
  int shownFrames = 0;             // ShowFrame tags among them: the frames the movie can show
};

// Reads and, when compressed, inflates the file, and walks its top-level tags. Files beyond
// kMaxScannedBytes are measured but not walked.
MovieBody ReadMovieBody(const std::string& path);
const uint64_t kMaxScannedBytes = 256ull << 20;

}  // namespace runner

#endif
