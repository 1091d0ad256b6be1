// The frame rate from a movie file's header, so the runner can play a number of frames.
#ifndef VIREO_TOOLS_RUNNER_MOVIEHEADER_H
#define VIREO_TOOLS_RUNNER_MOVIEHEADER_H

#include <string>

namespace runner {

// Frames per second the header asks for; 0 when the file is not a readable movie header or
// names no rate.
double ReadMovieFrameRate(const std::string& path);

}  // namespace runner

#endif
