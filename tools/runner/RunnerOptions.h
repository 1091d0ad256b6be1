// The runner's command line: what to play, for how long, and where the pictures go.
#ifndef VIREO_TOOLS_RUNNER_RUNNEROPTIONS_H
#define VIREO_TOOLS_RUNNER_RUNNEROPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace runner {

enum class PngOutput { Every, Last, None };

// A framework key pressed (down, then up) once the player has drawn the given frame.
struct KeyPress {
    int frame;
    uint32_t key;
};

struct RunnerOptions {
    std::string movie;
    int frames = 0;          // play exactly this many frames (0: use seconds or the default)
    double seconds = 0;      // play this long instead
    std::string outputDirectory = "vireo-frames";
    PngOutput png = PngOutput::Every;
    int quality = 2;
    bool statistics = false;
    bool freeRunning = false;
    bool verbose = false;
    std::string wavFile;     // the sound output records what it plays here (empty: no recording)
    std::string vars;        // a query of variables for the movie (empty: none)
    bool engineImages = false;  // the engine decodes JPEG bitmaps itself: no image decoder module
    int planeWidth = 0;      // 0: the movie's stage size, bounded by kDefaultPlaneLimit
    int planeHeight = 0;
    int memoryMegabytes = 0;  // the player's memory budget (0: kDefaultMemoryMegabytes)
    bool help = false;
    // Input: the key map the instance reads (keyMapGiven: the option was there, even empty) and
    // the keys pressed, in the order given.
    std::string keyMap;
    bool keyMapGiven = false;
    std::vector<KeyPress> presses;
};

// Frames played when neither --frames nor --seconds is given.
const int kDefaultFrames = 24;
// The player's memory budget when --memory is not given, as a device's window would set one.
const int kDefaultMemoryMegabytes = 256;
// The largest plane side, in pixels, made from a movie's stage size and accepted by --size.
const int kDefaultPlaneLimit = 4096;

// False with a message in error when the command line is not understood.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions* options, std::string* error);
const char* RunnerUsage();

}  // namespace runner

#endif
