// Reading the runner's command line.
#include "RunnerOptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "KeyCodeTools.h"

namespace runner {

namespace {

// Turns the command line into a RunnerOptions, or into one error sentence. ParseRunnerOptions
// walks the arguments once and passes values that need checking to the small readers, which return
// false on text they do not accept in full and leave the wording of the error to their caller.
// Timed input from several options is gathered in one list in the order given. Key names are
// looked up through glint::KeyCodeTools, which also supplies the names that RunnerKeyNames lists.
bool ReadInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  // The whole text has to be a number, so "12x" and an empty text are refused. strtol returns its
  // extreme value on overflow, which the range test then catches.
  if (end == text || *end != '\0' || number < low || number > high) return false;
  *value = int(number);
  return true;
}

// "WxH" with both sides from 1 to the plane limit.
bool ReadSize(const char* text, int* width, int* height) {
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  // The number must stop right at the x. Base 10 matters here: "0x10" reads as width 0 and height
  // 16, and is refused below for the 0.
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  long h = std::strtol(second, &end, 10);
  // Both sides are tested as long before they are narrowed to int, and the outputs are written
  // only when both are good.
  if (end == second || *end != '\0' || w < 1 || h < 1 || w > kDefaultPlaneLimit || h > kDefaultPlaneLimit) return false;
  *width = int(w);
  *height = int(h);
  return true;
}

bool ReadSeconds(const char* text, double* value) {
  char* end = nullptr;
  double number = std::strtod(text, &end);
  // Written as a negated comparison so that "nan" is refused too; "inf" fails the upper limit of
  // 86400 seconds, one day.
  if (end == text || *end != '\0' || !(number > 0) || number > 86400) return false;
  *value = number;
  return true;
}

// "N:" before a key name or a text; the frame goes to frame and the text after the colon to rest.
bool ReadFramePrefix(const char* text, int* frame, const char** rest) {
  // Only the first colon separates, so a text may hold more of them: "3:a:b" gives frame 3 and the
  // rest "a:b".
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  std::string number(text, size_t(colon - text));
  // Frames count from 1, so "0:Key.TAB" is refused, and so is a text that begins with the colon.
  if (!ReadInt(number.c_str(), 1, 1000000, frame)) return false;
  *rest = colon + 1;
  return true;
}

// "N:NAME" with a key name as key maps write it.
bool ReadPress(const char* text, std::vector<InputEvent>* inputs) {
  int frame = 0;
  const char* name = nullptr;
  if (!ReadFramePrefix(text, &frame, &name)) return false;
  uint32_t key = 0;
  // The name is tried in each of the three naming schemes in turn, and the first one that knows it
  // gives the key code.
  for (const char* type : {"kxkey", "tavelkey", "glintkey"}) {
    if (glint::KeyCodeTools::LookupKeyCodeString(type, name, &key)) {
      inputs->push_back({frame, InputEvent::Key, key, 0, 0});
      return true;
    }
  }
  return false;
}

// "N:TEXT": each UTF-8 character of the text is typed as the key of its code point.
bool ReadTyping(const char* text, std::vector<InputEvent>* inputs) {
  int frame = 0;
  const char* characters = nullptr;
  // A prefix with nothing behind it, such as "5:", is refused here instead of adding no events
  // without a word.
  if (!ReadFramePrefix(text, &frame, &characters) || *characters == '\0') return false;
  // Collected apart first, so that a text which turns out malformed halfway adds none of its
  // characters to inputs.
  std::vector<InputEvent> typed;
  uint32_t codePoint = 0;
  while (glint::KeyCodeTools::NextUtf8Character(&characters, &codePoint))
    typed.push_back({frame, InputEvent::Type, codePoint, 0, 0});
  // The loop also stops at bytes that are not UTF-8; only a stop at the terminating zero means
  // that the whole text was read.
  if (*characters != '\0') return false;
  inputs->insert(inputs->end(), typed.begin(), typed.end());
  return true;
}

// "N:X,Y" with a stage pixel whose coordinates fit the pointer's 16 bits.
bool ReadPointer(const char* text, InputEvent::Kind kind, std::vector<InputEvent>* inputs) {
  int frame = 0;
  const char* point = nullptr;
  if (!ReadFramePrefix(text, &frame, &point)) return false;
  const char* comma = std::strchr(point, ',');
  if (comma == nullptr) return false;
  int x = 0;
  int y = 0;
  // The second number runs to the end of the text, so a further comma as in "1:2,3,4" makes
  // ReadInt fail.
  if (!ReadInt(std::string(point, size_t(comma - point)).c_str(), 0, 65535, &x) || !ReadInt(comma + 1, 0, 65535, &y))
    return false;
  inputs->push_back({frame, kind, 0, x, y});
  return true;
}

// "N,N,...": frames from 1, kept ascending without repeats.
bool ReadFrameList(const char* text, std::vector<int>* frames) {
  std::vector<int> list;
  for (const char* at = text;;) {
    const char* comma = std::strchr(at, ',');
    std::string number = comma != nullptr ? std::string(at, size_t(comma - at)) : std::string(at);
    int frame = 0;
    // An empty piece is not a number, so "1,,2" and a comma at the end are refused.
    if (!ReadInt(number.c_str(), 1, 1000000, &frame)) return false;
    list.push_back(frame);
    if (comma == nullptr) break;
    at = comma + 1;
  }
  // unique drops only equal neighbours, so the list has to be sorted first: "12,1,12" becomes 1,
  // 12.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  *frames = list;
  return true;
}

// Every option whose branch in ParseRunnerOptions reads value must be listed here: the check for a
// missing value uses this table, and the branches use the pointer without testing it for null.
const char* const kOptionsWithValues[] = {"--frames", "--seconds", "--out",    "--base",    "--png",   "--quality",
                                          "--size",   "--wav",     "--vars",   "--key-map", "--press", "--type",
                                          "--click",  "--move",    "--memory", "--shell",   "--until"};

}  // namespace

uint32_t RunnerEnterKey() {
  uint32_t key = 0;
  // The result of the lookup is not looked at: key keeps its 0 if the name is not known.
  glint::KeyCodeTools::LookupKeyCodeString("glintkey", "Key.ENTER", &key);
  return key;
}

// Gives one name on each line, spelled with the prefix that ReadPress expects. The name tables
// have no count; a null name marks the end of each.
std::string RunnerKeyNames() {
  std::string names;
  for (uint32_t i = 0; glint::KeyCodeTools::KeyboardKeyName(i) != nullptr; ++i)
    names += std::string("Key.") + glint::KeyCodeTools::KeyboardKeyName(i) + "\n";
  for (uint32_t i = 0; glint::KeyCodeTools::RemoteKeyName(i) != nullptr; ++i)
    names += std::string("KXKEY_") + glint::KeyCodeTools::RemoteKeyName(i) + "\n";
  // The remote's names are listed a second time under the other prefix, since ReadPress looks them
  // up in separate schemes.
  for (uint32_t i = 0; glint::KeyCodeTools::RemoteKeyName(i) != nullptr; ++i)
    names += std::string("TAVELKEY_") + glint::KeyCodeTools::RemoteKeyName(i) + "\n";
  return names;
}

// Trailing slashes have to go, or "out/" would become "out/.store", a folder inside the output
// directory and not beside it. "out//" gives "out.store"; a lone "/" is kept and gives "/.store".
std::string DefaultBaseDirectory(const std::string& outputDirectory) {
  std::string trimmed = outputDirectory;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed + ".store";
}

// The pieces are joined by the compiler into one constant string, so the caller has nothing to
// free. Limits and defaults are repeated here as plain text, so a change to the parser's ranges or
// options has to be made here as well.
const char* RunnerUsage() {
  return "usage: vireo-play [options] MOVIE.swf\n"
         "\n"
         "Plays a movie headless: loads it through the host adapter, plays it, writes the\n"
         "render plane as PNG files, and prints the movie's trace output (GLINT_TRACE lines) and\n"
         "the requests it makes of its page (GLINT_URL, GLINT_FSCOMMAND lines) on standard\n"
         "output. Everything the runner and the player say themselves goes to standard error.\n"
         "MOVIE.swf may be an http:// or https:// URL: the player downloads it (HTTPS trusts the\n"
         "certificates in ca-bundle.crt of the base directory; cookies are kept in its cookies).\n"
         "\n"
         "options:\n"
         "  --frames N       play exactly N movie frames, at the movie's frame rate (default 24)\n"
         "  --seconds S      play for S seconds instead (decimals allowed); free-running, S seconds\n"
         "                   of movie time: the frames of S seconds at the movie's frame rate, yet\n"
         "                   never more than S seconds of the wall clock\n"
         "  --until LINE     end the run as soon as the movie traces LINE (the whole line), as a\n"
         "                   run ends after its frames; --frames or --seconds still bound it\n"
         "  --free-running   play as fast as the player goes instead of at the movie's rate; the\n"
         "                   frames, pictures and recorded sound are those of real time, and the\n"
         "                   movie's clock (getTimer, its timers, Date) is the time of the frames\n"
         "                   played\n"
         "  --out DIR        directory for the PNG files (default vireo-frames; made if missing);\n"
         "                   the frame-*.png files an earlier run left there are removed first\n"
         "  --png MODE       every: frame-00001.png, ... one per movie frame, and last.png (default)\n"
         "                   1,12,24: only those frames (frame-00012.png is frame 12), and last.png;\n"
         "                   a listed frame the run does not reach is named in a warning\n"
         "                   last: only last.png, the last frame played\n"
         "                   none: no pictures, and no folder is made for them\n"
         "  --base DIR       directory for the player's own files, such as shared objects\n"
         "                   (default: beside the output directory, named DIR.store; with\n"
         "                   --png none that one when it exists, else a temporary one that is\n"
         "                   removed after the run)\n"
         "  --size WxH       render into a plane of W x H pixels (each 1 to 4096); by default the\n"
         "                   movie's stage size, or 640 x 480 when that is beyond 4096\n"
         "  --quality Q      rendering quality 0 (low), 1 (medium) or 2 (high, default)\n"
         "  --memory MB      the player's memory budget in megabytes (default 256): the movie, the\n"
         "                   engine's memory and decoded images; a movie needing more fails\n"
         "  --wav FILE       record the movie's sound as a 16-bit WAV file, its silence included,\n"
         "                   from the first frame shown to the last (without samples when the\n"
         "                   movie makes no sound); each further sound output (a device sound)\n"
         "                   gets FILE with -2, -3, ... before the extension\n"
         "  --vars QUERY     variables for the movie's main timeline, as name=value&name=value\n"
         "  --engine-images  let the player decode its bitmaps itself instead of the platform's\n"
         "                   image decoder (to compare the two)\n"
         "  --key-map FILE   translate keys through this key map file (keymap.xml) instead of the\n"
         "                   one beside the movie; an empty FILE means no key map\n"
         "  --press N:KEY    press the key (down and up) while the movie shows frame N; KEY is a\n"
         "                   name as key maps write it: Key.ENTER, Key.TAB, KXKEY_RED, TAVELKEY_BACK ...\n"
         "  --type N:TEXT    type TEXT (UTF-8) at frame N into the focused text field: a closed\n"
         "                   field is opened with Enter before and closed with Enter after, which\n"
         "                   sets its variable; with no editable field focused each character is\n"
         "                   a key press (down and up) and no Enter is pressed\n"
         "  --click N:X,Y    at frame N move the pointer to stage pixel X,Y, press and release it\n"
         "                   (a point outside the stage is refused; with --size, the pointer goes\n"
         "                   where that stage pixel is shown)\n"
         "  --move N:X,Y     at frame N move the pointer to stage pixel X,Y\n"
         "                   input at one frame keeps its order on the command line; frames do not\n"
         "                   advance while a text field is edited, so with input a --frames run\n"
         "                   also ends after twice its frames' time and 5 s more\n"
         "                   once a run is over, the player has 3 s to stop; one still busy is left\n"
         "                   behind (exit status 4), the pictures written so far whole\n"
         "  --keys           list the key names --press takes\n"
         "  --shell LINE     run a debug shell command line before the movie loads (repeatable),\n"
         "                   e.g. --shell \"nvideo h264 sw\"\n"
         "  --calls          print the movie's getURL and fscommand requests (default)\n"
         "  --no-calls       do not print them\n"
         "  --stats          print the player's frame statistics and the runner's peak memory\n"
         "  --verbose        show the player's whole log; by default only warnings and errors\n"
         "  --help           show this text\n"
         "\n"
         "exit status:\n"
         "  0  the movie played\n"
         "  1  bad command line (a --shell command the shell refuses too), or an output (DIR,\n"
         "     --base, --wav) that cannot be written\n"
         "  2  the movie file is missing, unreadable or empty, or its URL could not be downloaded\n"
         "  3  not a movie this player plays: not a SWF file, corrupt (wherever the damage is\n"
         "     found), of a version newer than it plays, holding code for the newer script engine,\n"
         "     or without a frame to show (no ShowFrame)\n"
         "  4  the movie failed to load or play: not enough memory, a failure while playing, or a\n"
         "     player that did not stop within 3 s of the end of the run\n"
         "  130, 143  stopped by SIGINT or SIGTERM (the temporary base directory is removed)\n";
}

// Options and the movie's name may come in any order. Values are stored as they are read, so after
// a false return options may be partly filled. Of a repeated option with a single value the last
// one counts, while shell commands and inputs add up.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Only a look ahead: the branch that uses the value steps i past it. A branch that forgot to
    // do so would have its value read again as an option or as the movie.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool takesValue = false;
    for (const char* option : kOptionsWithValues) takesValue = takesValue || std::strcmp(arg, option) == 0;
    // Checked once for all options with values. What follows is taken as the value whatever it
    // looks like, so a value may begin with a dash.
    if (takesValue && value == nullptr) {
      *error = std::string(arg) + " needs a value";
      return false;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      // Parsing goes on after this, so a wrong option later on the line is still reported instead
      // of the help.
      options->help = true;
    } else if (std::strcmp(arg, "--engine-images") == 0) {
      options->engineImages = true;
    } else if (std::strcmp(arg, "--frames") == 0) {
      // The lower limit of 1 also keeps a given value apart from 0, which stands for "not given"
      // in the check at the end.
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
    } else if (std::strcmp(arg, "--base") == 0) {
      options->baseDirectory = value;
      ++i;
    } else if (std::strcmp(arg, "--png") == 0) {
      // The three words are tried first and anything else must be a list of frames. A list from an
      // earlier --png stays in pngFrames, so it has a meaning only while png is PngOutput::List.
      if (std::strcmp(value, "every") == 0)
        options->png = PngOutput::Every;
      else if (std::strcmp(value, "last") == 0)
        options->png = PngOutput::Last;
      else if (std::strcmp(value, "none") == 0)
        options->png = PngOutput::None;
      else if (ReadFrameList(value, &options->pngFrames))
        options->png = PngOutput::List;
      else {
        *error = "--png takes every, last, none or a list of frames such as 1,12,24";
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
      // An empty FILE is a valid value meaning no key map, so the string alone could not tell it
      // from an option that was not given.
      options->keyMapGiven = true;
      ++i;
    } else if (std::strcmp(arg, "--shell") == 0) {
      // Kept in command line order; each --shell adds one more command.
      options->shellCommands.push_back(value);
      ++i;
    } else if (std::strcmp(arg, "--until") == 0) {
      // The text is to match one whole traced line, so one with a line break in it could not
      // match, and an empty one is refused as well.
      if (*value == '\0' || std::strchr(value, '\n') != nullptr) {
        *error = "--until takes one line of the movie's trace output";
        return false;
      }
      options->untilTrace = value;
      ++i;
    } else if (std::strcmp(arg, "--press") == 0) {
      // --press, --type, --click and --move append to the same vector, which is what keeps the
      // order between different kinds of input at one frame.
      if (!ReadPress(value, &options->inputs)) {
        *error = std::string("--press takes N:KEY with a frame from 1 and a key name, not ") + value;
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--type") == 0) {
      if (!ReadTyping(value, &options->inputs)) {
        *error = std::string("--type takes N:TEXT with a frame from 1 and UTF-8 text, not ") + value;
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--click") == 0 || std::strcmp(arg, "--move") == 0) {
      // Both options take the same value and differ only in the kind of event; the error message
      // names the one that was used.
      bool click = std::strcmp(arg, "--click") == 0;
      if (!ReadPointer(value, click ? InputEvent::Click : InputEvent::Move, &options->inputs)) {
        *error = std::string(arg) + " takes N:X,Y with a frame from 1 and a stage pixel, not " + value;
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--keys") == 0) {
      options->listKeys = true;
    } else if (std::strcmp(arg, "--calls") == 0) {
      options->calls = true;
    } else if (std::strcmp(arg, "--no-calls") == 0) {
      // --calls and --no-calls set the same field, so the later of the two decides.
      options->calls = false;
    } else if (std::strcmp(arg, "--memory") == 0) {
      // 65536 megabytes are 64 gigabytes, so the budget in bytes no longer fits 32 bits at the
      // upper end and has to be worked out in 64.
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
      // Width and height are written together or not at all, so a refused size does not leave one
      // side changed.
      if (!ReadSize(value, &options->planeWidth, &options->planeHeight)) {
        *error = "--size takes WxH, each side from 1 to 4096";
        return false;
      }
      ++i;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      *error = std::string("unknown option ") + arg;
      return false;
    } else if (options->movie.empty()) {
      // Whatever is not an option lands here, a lone "-" included. An empty argument leaves the
      // name empty, so a later one can still set it.
      options->movie = arg;
    } else {
      *error = "only one movie can be played";
      return false;
    }
  }
  // Both only print something, so they need no movie and skip the checks on options that exclude
  // each other.
  if (options->help || options->listKeys) return true;
  if (options->movie.empty()) {
    *error = "no movie given";
    return false;
  }
  // This works only if both fields start at 0 in RunnerOptions: a default number of frames stored
  // there would make every --seconds look like a conflict.
  if (options->frames != 0 && options->seconds != 0) {
    *error = "give --frames or --seconds, not both";
    return false;
  }
  return true;
}

}  // namespace runner
