// Reading the runner's command line.
#include "RunnerOptions.h"

#include <cstdlib>
#include <cstring>

#include "KeyCodeTools.h"

namespace runner {

namespace {

bool ReadInt(const char* text, int low, int high, int* value)
{
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < low || number > high)
        return false;
    *value = int(number);
    return true;
}

// "WxH" with both sides from 1 to the plane limit.
bool ReadSize(const char* text, int* width, int* height)
{
    char* end = nullptr;
    long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* second = end + 1;
    long h = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || w < 1 || h < 1 || w > kDefaultPlaneLimit || h > kDefaultPlaneLimit)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool ReadSeconds(const char* text, double* value)
{
    char* end = nullptr;
    double number = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(number > 0) || number > 86400)
        return false;
    *value = number;
    return true;
}

// "N:" before a key name or a text; the frame goes to frame and the text after the colon to rest.
bool ReadFramePrefix(const char* text, int* frame, const char** rest)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    std::string number(text, size_t(colon - text));
    if (!ReadInt(number.c_str(), 1, 1000000, frame))
        return false;
    *rest = colon + 1;
    return true;
}

// "N:NAME" with a key name as key maps write it.
bool ReadPress(const char* text, std::vector<KeyPress>* presses)
{
    int frame = 0;
    const char* name = nullptr;
    if (!ReadFramePrefix(text, &frame, &name))
        return false;
    uint32_t key = 0;
    for (const char* type : {"kxkey", "tavelkey", "glintkey"}) {
        if (glint::KeyCodeTools::LookupKeyCodeString(type, name, &key)) {
            presses->push_back({frame, key});
            return true;
        }
    }
    return false;
}

// "N:TEXT": each UTF-8 character of the text is pressed as the key of its code point.
bool ReadTyping(const char* text, std::vector<KeyPress>* presses)
{
    int frame = 0;
    const char* characters = nullptr;
    if (!ReadFramePrefix(text, &frame, &characters) || *characters == '\0')
        return false;
    std::vector<KeyPress> typed;
    uint32_t codePoint = 0;
    while (glint::KeyCodeTools::NextUtf8Character(&characters, &codePoint))
        typed.push_back({frame, codePoint});
    if (*characters != '\0')
        return false;
    presses->insert(presses->end(), typed.begin(), typed.end());
    return true;
}

}  // namespace

const char* RunnerUsage()
{
    return "usage: vireo-play [options] MOVIE.swf\n"
           "\n"
           "Plays a movie headless: loads it through the host adapter, plays it, writes the\n"
           "render plane as PNG files and prints the movie's trace output as GLINT_TRACE lines.\n"
           "\n"
           "options:\n"
           "  --frames N       play exactly N frames, at the movie's frame rate (default 24)\n"
           "  --seconds S      play for S seconds instead (decimals allowed)\n"
           "  --out DIR        directory for the PNG files (default vireo-frames; made if missing)\n"
           "  --png MODE       every: frame-00001.png, ... one per drawn frame, and last.png (default)\n"
           "                   last: only last.png, the plane at the end\n"
           "                   none: no pictures\n"
           "  --quality Q      rendering quality 0 (low), 1 (medium) or 2 (high, default)\n"
           "  --stats          print the player's frame statistics and the runner's peak memory\n"
           "  --free-running   tick as fast as possible instead of at the movie's rate\n"
           "  --size WxH       render into a plane of W x H pixels (each 1 to 4096); by default the\n"
           "                   movie's stage size, or 640 x 480 when that is 0 or beyond 4096\n"
           "  --verbose        show the player's whole log; by default only warnings and errors\n"
           "  --memory MB      the player's memory budget in megabytes (default 256): the movie, the\n"
           "                   engine's memory and decoded images; a movie needing more fails\n"
           "  --wav FILE       record the movie's sound as a 16-bit WAV file; each further sound\n"
           "                   output (a device sound) gets FILE with -2, -3, ... before the extension\n"
           "  --vars QUERY     variables for the movie's main timeline, as name=value&name=value\n"
           "  --engine-images  let the player decode JPEG bitmaps itself instead of the platform's\n"
           "                   image decoder (to compare the two)\n"
           "  --key-map FILE   translate keys through this key map file (keymap.xml) instead of the\n"
           "                   one beside the movie; an empty FILE means no key map\n"
           "  --press N:KEY    press the key (down and up) once the player has drawn frame N; KEY is a\n"
           "                   name as key maps write it: Key.ENTER, Key.TAB, KXKEY_RED, TAVELKEY_BACK ...\n"
           "  --type N:TEXT    press the key of each character of TEXT (UTF-8), in order, at frame N;\n"
           "                   presses at the same frame keep their order on the command line; frames\n"
           "                   do not advance while a text field is edited, so with presses a --frames\n"
           "                   run also ends after twice its frames' time and 5 s more\n"
           "  --help           show this text\n"
           "\n"
           "exit status: 0 played; 1 bad command line; 2 movie file missing, unreadable or empty;\n"
           "3 not a movie (not a SWF file, corrupt, or a newer version); 4 the movie failed to load or play.\n";
}

bool ParseRunnerOptions(int argc, char** argv, RunnerOptions* options, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takesValue = std::strcmp(arg, "--frames") == 0 || std::strcmp(arg, "--seconds") == 0 ||
                          std::strcmp(arg, "--out") == 0 || std::strcmp(arg, "--png") == 0 ||
                          std::strcmp(arg, "--quality") == 0 || std::strcmp(arg, "--size") == 0 ||
                          std::strcmp(arg, "--wav") == 0 || std::strcmp(arg, "--vars") == 0 ||
                          std::strcmp(arg, "--key-map") == 0 || std::strcmp(arg, "--press") == 0 ||
                          std::strcmp(arg, "--type") == 0 || std::strcmp(arg, "--memory") == 0;
        if (takesValue && value == nullptr) {
            *error = std::string(arg) + " needs a value";
            return false;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
        } else if (std::strcmp(arg, "--engine-images") == 0) {
            options->engineImages = true;
        } else if (std::strcmp(arg, "--frames") == 0) {
            if (!ReadInt(value, 1, 1000000, &options->frames)) {
                *error = "--frames takes a whole number from 1";
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--seconds") == 0) {
            if (!ReadSeconds(value, &options->seconds)) {
                *error = "--seconds takes a positive number of seconds";
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--out") == 0) {
            options->outputDirectory = value;
            ++i;
        } else if (std::strcmp(arg, "--png") == 0) {
            if (std::strcmp(value, "every") == 0)
                options->png = PngOutput::Every;
            else if (std::strcmp(value, "last") == 0)
                options->png = PngOutput::Last;
            else if (std::strcmp(value, "none") == 0)
                options->png = PngOutput::None;
            else {
                *error = "--png takes every, last or none";
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--quality") == 0) {
            if (!ReadInt(value, 0, 2, &options->quality)) {
                *error = "--quality takes 0, 1 or 2";
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--wav") == 0) {
            options->wavFile = value;
            ++i;
        } else if (std::strcmp(arg, "--vars") == 0) {
            options->vars = value;
            ++i;
        } else if (std::strcmp(arg, "--key-map") == 0) {
            options->keyMap = value;
            options->keyMapGiven = true;
            ++i;
        } else if (std::strcmp(arg, "--press") == 0) {
            if (!ReadPress(value, &options->presses)) {
                *error = std::string("--press takes N:KEY with a frame from 1 and a key name, not ") + value;
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--type") == 0) {
            if (!ReadTyping(value, &options->presses)) {
                *error = std::string("--type takes N:TEXT with a frame from 1 and UTF-8 text, not ") + value;
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--memory") == 0) {
            if (!ReadInt(value, 1, 65536, &options->memoryMegabytes)) {
                *error = "--memory takes a whole number of megabytes from 1 to 65536";
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "--stats") == 0) {
            options->statistics = true;
        } else if (std::strcmp(arg, "--free-running") == 0) {
            options->freeRunning = true;
        } else if (std::strcmp(arg, "--verbose") == 0) {
            options->verbose = true;
        } else if (std::strcmp(arg, "--size") == 0) {
            if (!ReadSize(value, &options->planeWidth, &options->planeHeight)) {
                *error = "--size takes WxH, each side from 1 to 4096";
                return false;
            }
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            *error = std::string("unknown option ") + arg;
            return false;
        } else if (options->movie.empty()) {
            options->movie = arg;
        } else {
            *error = "only one movie can be played";
            return false;
        }
    }
    if (options->help)
        return true;
    if (options->movie.empty()) {
        *error = "no movie given";
        return false;
    }
    if (options->frames != 0 && options->seconds != 0) {
        *error = "give --frames or --seconds, not both";
        return false;
    }
    return true;
}

}  // namespace runner
