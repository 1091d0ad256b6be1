// What the runner reads from a movie file's header itself: its signature, version, frame rate
// and stage size, so that it can name why a file cannot play and size its plane safely.
#ifndef VIREO_TOOLS_RUNNER_MOVIEHEADER_H
#define VIREO_TOOLS_RUNNER_MOVIEHEADER_H

#include <cstdint>
#include <string>

namespace runner {

struct MovieHeader {
    bool signature = false;   // "FWS" or "CWS"
    int version = 0;          // the version byte, when there is a signature
    bool rectRead = false;    // the frame rectangle and rate were read
    double frameRate = 0;     // frames per second; 0 when not read
    int64_t stageWidth = 0;   // pixels, from the frame rectangle without wrapping; may be 0 or negative
    int64_t stageHeight = 0;
};

// The header of the file; all fields stay at their defaults when it cannot be read.
MovieHeader ReadMovieHeader(const std::string& path);

}  // namespace runner

#endif
