// The runner's command line: what to play, for how long, and where the pictures go.
#ifndef VIREO_TOOLS_RUNNER_RUNNEROPTIONS_H
#define VIREO_TOOLS_RUNNER_RUNNEROPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace runner {

enum class PngOutput { Every, List, Last, None };

// Input made while the movie shows the given frame: a framework key pressed (down, then up), a
// character typed (one of --type's, its code point as the key), the pointer moved to a stage
// pixel, or moved there and its button pressed and released.
struct InputEvent {
  enum Kind { Key, Type, Move, Click };
  int frame;
  Kind kind;
  uint32_t key;  // Key
  int x;         // Move and Click
  int y;
};

struct RunnerOptions {
  std::string movie;
  int frames = 0;          // play exactly this many frames (0: use seconds or the default)
  double seconds = 0;      // play this long instead
  std::string untilTrace;  // end the run once the movie traces this line (empty: never)
  std::string outputDirectory = "vireo-frames";
  std::string baseDirectory;  // the host's own files (empty: beside the output directory)
  PngOutput png = PngOutput::Every;
  std::vector<int> pngFrames;  // PngOutput::List: the frames pictured, ascending
  int quality = 2;
  bool statistics = false;
  bool freeRunning = false;
  bool verbose = false;
  bool calls = true;          // print the requests the movie makes of its host
  std::string wavFile;        // the sound output records what it plays here (empty: no recording)
  std::string vars;           // a query of variables for the movie (empty: none)
  bool engineImages = false;  // the engine decodes JPEG bitmaps itself: no image decoder module
  int planeWidth = 0;         // 0: the movie's stage size, bounded by kDefaultPlaneLimit
  int planeHeight = 0;
  int memoryMegabytes = 0;  // the player's memory budget (0: kDefaultMemoryMegabytes)
  bool help = false;
  bool listKeys = false;  // --keys: list the key names and play nothing
  // Input: the key map the instance reads (keyMapGiven: the option was there, even empty) and
  // the input made, in the order given.
  std::string keyMap;
  bool keyMapGiven = false;
  std::vector<InputEvent> inputs;
  // Debug shell command lines run before the movie loads, in the order given.
  std::vector<std::string> shellCommands;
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
// The framework key that opens and closes a focused text field (Key.ENTER).
uint32_t RunnerEnterKey();
// The key names --press takes, one a line.
std::string RunnerKeyNames();
// The base directory when --base is not given: beside the output directory, named for it.
std::string DefaultBaseDirectory(const std::string& outputDirectory);

}  // namespace runner

#endif
