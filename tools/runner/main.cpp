// vireo-play: plays a movie headless through the host adapter module, as a stage window's owner
// would, writing what the window shows as PNG files and the movie's trace output to standard output.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <ftw.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MemoryBudget.h"
#include "MovieHeader.h"
#include "MovieLocation.h"
#include "RunDeadline.h"
#include "RunnerOptions.h"
#include "StageFrames.h"
#include "WavFile.h"
#include "kx/core/KXKernelHost.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "kx/core/IShell.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"
#include "ZI_Fncs.h"

using kx::core::glintlib::GlintInstance;
using kx::core::glintlib::GlintInstanceParameters;
using kx::core::glintlib::IGlintLib;
namespace marquee = kx::marquee;

namespace {

// The plane for a movie whose stage is empty, negative or beyond the plane limit: the camera
// scales the movie into it.
const int kFallbackPlaneWidth = 640;
const int kFallbackPlaneHeight = 480;

// The seconds the player has to stop once a run is over (its time or its frames): to pause, give
// its last picture and end. A player still busy by then is left behind.
const int kStopSeconds = 3;

enum ExitCode { kExitPlayed = 0, kExitUsage = 1, kExitNoFile = 2, kExitNotAMovie = 3, kExitFailed = 4 };

// Follows the movie's frames on the player thread: writes the picture of each frame asked for,
// makes the input of each frame, and writes last.png when the instance pauses at the end.
class FrameWriter : public kx::core::glintlib::GlintInstanceListener, public kx::ddk::streamplayer::PresentObserver {
 public:
  FrameWriter(kx::ddk::IGraphicsDriver* driver, const runner::RunnerOptions& options)
      : m_driver(driver), m_options(options) {}
  // The instance the input of the options goes to, once it plays.
  void SetInstance(GlintInstance* instance) { m_instance = instance; }
  // The frames played: none are followed past it (0: no limit). With pause set the writer
  // pauses the instance itself once it shows the last one (the instance was not told).
  void SetFrameLimit(int limit, bool pause) {
    m_limit = limit;
    m_pauseAtLimit = pause;
  }
  // The planes the pictures are taken from, and the stage's size in pixels: pointer input names
  // stage pixels, the window takes the plane's.
  void SetPlanes(marquee::Plane* plane, marquee::Plane* output, marquee::Plane* scratch, uint32_t stageWidth,
                 uint32_t stageHeight) {
    m_output = output;
    m_scratch = scratch;
    m_stageWidth = stageWidth;
    m_stageHeight = stageHeight;
    m_plane = plane;
  }
  // The picture of the window as it stands.
  bool Save(const std::string& path) {
    std::lock_guard<std::timed_mutex> saving(m_saving);
    marquee::Plane* source = runner::PictureSource(m_plane, m_output, m_scratch);
    return source != nullptr && m_driver->SavePlaneAsPNG(source, path.c_str()) == kx::core::KXError_OK;
  }
  // Waits until no picture is being written and keeps any other from being started, so that the
  // process can end with every picture whole; false when one was still being written after wait.
  bool HoldPictures(std::chrono::milliseconds wait) { return m_saving.try_lock_for(wait); }

  void OnStatusNotice(uint8_t notice) override {
    if (notice == kx::core::glintlib::kNoticeContentError) m_contentError = true;
    // The picture the movie ended with, taken on the player thread while nothing draws.
    if (notice == kx::core::glintlib::kNoticePaused && !m_finished.exchange(true))
      m_lastSaved = m_options.png == runner::PngOutput::None || Save(m_options.outputDirectory + "/last.png");
  }
  // The player may draw at every tick, and ticks between frames when free-running: what is
  // counted is the frames at which the picture changed.
  void OnDirtyRectNotice(int32_t, int32_t, int32_t, int32_t, bool, bool) override { m_drawnSinceFrame = true; }
  // A picture a stream player put in the output plane (hardware video) changes the picture too.
  void OnFramePresented(kx::ddk::streamplayer::StreamPlayer*, const kx::ddk::streamplayer::PresentedFrame&) override {
    m_drawnSinceFrame = true;
  }
  void OnFrameNotice(uint32_t played) override {
    if (m_finished || m_plane == nullptr) return;
    int frame = int(played);
    int limit = m_limit;
    if (limit != 0 && frame > limit) return;
    m_frame = frame;
    if (m_drawnSinceFrame.exchange(false)) ++m_drawn;
    for (size_t i = 0; i < m_options.inputs.size(); ++i) {
      if (m_options.inputs[i].frame == frame) m_due.push_back(i);
    }
    PostDueInput();
    GlintInstance* instance = m_instance;
    if (m_pauseAtLimit && frame == limit && instance != nullptr) instance->Pause();
    if (!Pictured(frame)) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
    if (Save(m_options.outputDirectory + name))
      ++m_written;
    else
      ++m_unwritten;
  }
  void OnInputHandled(bool moreWaiting) override {
    m_inputWaiting = moreWaiting;
    PostDueInput();
  }
  int frame() const { return m_frame; }
  int limit() const { return m_limit; }
  int drawn() const { return m_drawn; }
  int written() const { return m_written; }
  int unwritten() const { return m_unwritten; }
  int inputsMade() const { return m_inputsMade; }
  bool finished() const { return m_finished; }
  bool lastSaved() const { return m_lastSaved; }
  // The player reported bad content it went on from (an image, a sound).
  bool contentError() const { return m_contentError; }

 private:
  bool Pictured(int frame) const {
    if (m_options.png == runner::PngOutput::Every) return true;
    if (m_options.png != runner::PngOutput::List) return false;
    const std::vector<int>& frames = m_options.pngFrames;
    return std::binary_search(frames.begin(), frames.end(), frame);
  }

  // The input due so far goes to the instance's queue in command-line order: the player
  // handles it while this frame is shown, one message per tick. Typed text waits until the
  // input before it has been handled, since what it does depends on where that left the focus.
  // (Called on the player thread only.)
  void PostDueInput() {
    GlintInstance* instance = m_instance;
    if (instance == nullptr) return;
    while (m_nextDue < m_due.size()) {
      const runner::InputEvent& input = m_options.inputs[m_due[m_nextDue]];
      if (input.kind == runner::InputEvent::Type) {
        if (m_inputWaiting) return;
        PostTyping(instance);
        continue;
      }
      // Pointer moves queued back to back are merged by the instance into the last one: a move
      // followed by another pointer input waits until it has been handled, so that both count.
      const bool pointer = input.kind == runner::InputEvent::Move || input.kind == runner::InputEvent::Click;
      if (pointer && m_movePosted && m_inputWaiting) return;
      m_movePosted = input.kind == runner::InputEvent::Move;
      Post(instance, input);
      ++m_nextDue;
      ++m_inputsMade;
    }
  }

  // Characters typed as a remote's user types them: a focused field that is closed is opened
  // with Enter, takes the text and is closed with Enter again, which commits the text to its
  // variable; an open field just takes the text. With no editable field focused the characters
  // are plain keys, which Key listeners hear, and no Enter is pressed: it would press a focused
  // button.
  void PostTyping(GlintInstance* instance) {
    bool opening = instance->GetTextEntry() == kx::core::glintlib::kTextEntryFieldSelected;
    if (opening) Press(instance, m_enterKey);
    while (m_nextDue < m_due.size() && m_options.inputs[m_due[m_nextDue]].kind == runner::InputEvent::Type) {
      Press(instance, m_options.inputs[m_due[m_nextDue]].key);
      ++m_nextDue;
      ++m_inputsMade;
    }
    if (opening) Press(instance, m_enterKey);
  }

  void Press(GlintInstance* instance, uint32_t key) {
    instance->DispatchKeyDown(key);
    instance->DispatchKeyUp(key);
    m_inputWaiting = true;
  }

  void Post(GlintInstance* instance, const runner::InputEvent& input) {
    runner::PlanePoint point = runner::StagePixelInPlane(input.x, input.y, m_stageWidth, m_stageHeight,
                                                         m_plane.load()->GetWidth(), m_plane.load()->GetHeight());
    uint16_t x = uint16_t(point.x);
    uint16_t y = uint16_t(point.y);
    switch (input.kind) {
      case runner::InputEvent::Key:
      case runner::InputEvent::Type:
        Press(instance, input.key);
        return;
      case runner::InputEvent::Move:
        instance->DispatchMouseMove(x, y);
        break;
      case runner::InputEvent::Click:
        instance->DispatchMouseMove(x, y);
        instance->DispatchMouseButtonDown(0, x, y);
        instance->DispatchMouseButtonUp(0, x, y);
        break;
    }
    m_inputWaiting = true;
  }

  kx::ddk::IGraphicsDriver* m_driver;
  const runner::RunnerOptions& m_options;
  std::atomic<marquee::Plane*> m_plane{nullptr};
  marquee::Plane* m_output = nullptr;
  marquee::Plane* m_scratch = nullptr;
  uint32_t m_stageWidth = 0;
  uint32_t m_stageHeight = 0;
  std::timed_mutex m_saving;  // held while a picture is written
  std::atomic<int> m_frame{0};
  std::atomic<int> m_drawn{0};
  std::atomic<bool> m_drawnSinceFrame{false};
  std::atomic<int> m_written{0};
  std::atomic<int> m_unwritten{0};
  std::atomic<GlintInstance*> m_instance{nullptr};
  std::atomic<int> m_inputsMade{0};
  std::atomic<int> m_limit{0};
  std::atomic<bool> m_pauseAtLimit{false};
  // The options' input due at the frames shown so far (indexes), the next one to post, and
  // whether input posted is still waiting in the instance's queue.
  std::vector<size_t> m_due;
  size_t m_nextDue = 0;
  bool m_inputWaiting = false;
  bool m_movePosted = false;  // the last input posted was a pointer move
  const uint32_t m_enterKey = runner::RunnerEnterKey();
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_lastSaved{false};
  std::atomic<bool> m_contentError{false};
};

// Counts the player's warning and error lines ("W/..." and "E/...") on their way to standard
// error: everything written to standard error passes through a pipe to a thread that counts and
// forwards it.
class StderrCounter {
 public:
  void Start() {
    int ends[2];
    std::fflush(stderr);
    if (pipe(ends) != 0) return;
    m_original = dup(STDERR_FILENO);
    if (m_original < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
      close(ends[0]);
      close(ends[1]);
      return;
    }
    close(ends[1]);
    m_reader = ends[0];
    m_thread = std::thread([this] { Forward(); });
  }
  // Puts standard error back and waits until everything written was forwarded. The runner's
  // thread and the deadline's may both ask.
  void Stop() {
    std::lock_guard<std::mutex> stopping(m_stopping);
    if (!m_thread.joinable()) return;
    // Once the pipe's last writer (standard error) is gone, the thread reads to its end.
    std::fflush(stderr);
    dup2(m_original, STDERR_FILENO);
    m_thread.join();
    close(m_reader);
    close(m_original);
  }
  unsigned errors() const { return m_errors; }
  unsigned warnings() const { return m_warnings; }
  // Whether the player logged where reading a movie stopped.
  bool stopLineSeen() const { return m_stopLineSeen; }
  // The status a server answered the movie's download with, as the player logged it (0: none).
  int serverAnswer() const { return m_serverAnswer; }

 private:
  void NoteServerAnswer() {
    size_t at = m_line.find(kServerAnswerLine);
    if (at != std::string::npos && m_serverAnswer == 0)
      m_serverAnswer = std::atoi(m_line.c_str() + at + std::strlen(kServerAnswerLine));
  }

  void Forward() {
    char buffer[4096];
    ssize_t got;
    while ((got = read(m_reader, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (m_lineStart && (buffer[i] == 'W' || buffer[i] == 'E') && i + 1 < got && buffer[i + 1] == '/')
          ++(buffer[i] == 'E' ? m_errors : m_warnings);
        m_lineStart = buffer[i] == '\n';
        if (m_lineStart) {
          m_stopLineSeen = m_stopLineSeen || m_line.find(kStopLine) != std::string::npos;
          NoteServerAnswer();
          m_line.clear();
        } else if (m_line.size() < kWatchedLineBytes) {
          m_line += buffer[i];
        }
      }
      for (ssize_t written = 0; written < got;) {
        ssize_t put = write(m_original, buffer + written, size_t(got - written));
        if (put <= 0) break;
        written += put;
      }
    }
  }

  // The start of the player's line that names the tag and byte where reading a movie stopped.
  static constexpr const char* kStopLine = "RED ALERT: the movie stopped";
  static constexpr const char* kServerAnswerLine = "the server answered ";
  static constexpr size_t kWatchedLineBytes = 256;

  int m_original = -1;
  int m_reader = -1;
  std::mutex m_stopping;
  std::thread m_thread;
  std::atomic<unsigned> m_errors{0};
  std::atomic<unsigned> m_warnings{0};
  std::atomic<bool> m_stopLineSeen{false};
  std::atomic<int> m_serverAnswer{0};
  bool m_lineStart = true;
  std::string m_line;  // the start of the line being forwarded
};

StderrCounter g_stderrCounter;

// "1 frame", "2 frames".
std::string Counted(long count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The player's error and warning lines, for the summary: standard error is put back first, so
// that every line written so far has been counted.
std::string ErrorsAndWarningsSoFar() {
  g_stderrCounter.Stop();
  return Counted(g_stderrCounter.errors(), "error") + " and " + Counted(g_stderrCounter.warnings(), "warning");
}

// The status the server answered the movie's download with, from the player's line above; 0 when
// it logged none. Standard error is put back first, so that every line written so far was seen.
int ServerAnswerSoFar() {
  g_stderrCounter.Stop();
  return g_stderrCounter.serverAnswer();
}

// The player's memory budget, and how much the movie asked for beyond it.
runner::MemoryBudget* g_budget = nullptr;
int g_budgetMegabytes = 0;

// "not enough memory ...": how much the movie needed at least, and how to give it more.
std::string NotEnoughMemory(const char* when) {
  uint64_t need = g_budget != nullptr ? g_budget->LargestRefusedNeed() : 0;
  std::string said =
      std::string("not enough memory ") + when + ": the budget is " + std::to_string(g_budgetMegabytes) + " MB";
  if (need > 0) said += ", the movie needed at least " + std::to_string((need + (1u << 20) - 1) >> 20) + " MB";
  return said + " (--memory raises the budget)";
}

// Where the player stopped reading a movie it calls corrupt: its log line above, when it wrote
// one. Standard error is put back first, so that every line written so far has been seen.
std::string WhereReadingStopped() {
  g_stderrCounter.Stop();
  if (g_stderrCounter.stopLineSeen()) return "the player's RED ALERT line above says where reading stopped";
  return "the player found its data damaged without saying where";
}

// The largest resident size this process reached, in kB, from /proc/self/status; -1 when unknown.
long PeakResidentKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  long peak = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
  }
  std::fclose(status);
  return peak;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vireo-play: %s\n", message.c_str());
  return code;
}

bool MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// A movie named by an http:// or https:// URL is downloaded by the player; nothing of it is read
// here.
bool IsDownload(const std::string& movie) {
  return movie.compare(0, 7, "http://") == 0 || movie.compare(0, 8, "https://") == 0;
}

// A movie named by a URL of a scheme the runner does not download ("ftp://host/movie.swf").
bool IsOtherUrl(const std::string& movie) {
  size_t separator = movie.find("://");
  if (separator == std::string::npos || separator == 0) return false;
  for (size_t i = 0; i < separator; ++i) {
    char c = movie[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Why a download failed, for the owner.
int DownloadFailure(const std::string& movie, marquee::StatusCode status) {
  switch (status) {
    case marquee::kStatusInvalidURL:
      return Fail(kExitNoFile, movie +
                                   ": not downloaded (the player's line above gives the server's answer or "
                                   "the network's error)");
    case marquee::kStatusStartupFailure: {
      int answer = ServerAnswerSoFar();
      if (answer > 0)
        return Fail(kExitFailed, movie + ": not downloaded: the server answered " + std::to_string(answer));
      return Fail(kExitFailed, movie + ": downloaded, but the player could not start");
    }
    case marquee::kStatusCorruptMovie:
      return Fail(kExitNotAMovie, movie +
                                      ": the downloaded bytes are not a movie this player can read (corrupt or "
                                      "cut short)");
    case marquee::kStatusOutOfMemory:
      return Fail(kExitFailed, movie + ": " + NotEnoughMemory("to load the movie"));
    default:
      return Fail(kExitFailed, movie + ": the movie failed to load (status " + std::to_string(status) + ")");
  }
}

// Why a load ended, for the owner: the exit code and the words for it. Where the player's log
// said where reading stopped, that line is above.
int LoadFailure(const std::string& movie, marquee::StatusCode status) {
  if (IsDownload(movie)) return DownloadFailure(movie, status);
  runner::MovieHeader header = runner::ReadMovieHeader(runner::MovieFileOf(movie));
  switch (status) {
    case marquee::kStatusInvalidURL: {
      struct stat info;
      if (stat(runner::MovieFileOf(movie).c_str(), &info) == 0 && info.st_size == 0)
        return Fail(kExitNoFile, movie + ": the file is empty");
      return Fail(kExitNoFile, movie + ": the file is missing or unreadable");
    }
    case marquee::kStatusCorruptMovie: {
      if (!header.signature) return Fail(kExitNotAMovie, movie + ": not a SWF file");
      runner::MovieBody body = runner::ReadMovieBody(runner::MovieFileOf(movie));
      std::string reason = runner::HeaderFault(header);
      if (body.read && !body.compressed && body.declaredBytes != body.fileBytes)
        reason = "its header says " + std::to_string(body.declaredBytes) + " bytes, the file has " +
                 std::to_string(body.fileBytes);
      else if (body.read && body.compressed && body.bodyBytes < body.declaredBytes)
        reason = "its header says " + std::to_string(body.declaredBytes) + " bytes, the compressed file holds " +
                 std::to_string(body.bodyBytes);
      else if (reason.empty())
        reason = WhereReadingStopped();
      return Fail(kExitNotAMovie, movie + ": not a movie this player can read (corrupt): " + reason);
    }
    case marquee::kStatusUnsupportedVersion:
      if (header.version <= ZI_HIGHEST_SWF_VERSION)
        return Fail(kExitNotAMovie, movie + ": its scripts are for a newer script engine than this player runs");
      return Fail(kExitNotAMovie, movie + ": version " + std::to_string(header.version) +
                                      " is newer than this player plays (1-" + std::to_string(ZI_HIGHEST_SWF_VERSION) +
                                      ")");
    case marquee::kStatusOutOfMemory:
      return Fail(kExitFailed, movie + ": " + NotEnoughMemory("to load the movie"));
    default:
      return Fail(kExitFailed, movie + ": the movie failed to load (status " + std::to_string(status) + ")");
  }
}

void WaitForTerminalStatus(GlintInstance* instance) {
  for (int i = 0; i < 1000 && !marquee::IsTerminalStatus(instance->GetStatus()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The plane's size: the one asked for, else the loaded movie's stage in pixels when it lies
// within the limit, else the fallback the camera scales the movie into.
void ChoosePlaneSize(const runner::RunnerOptions& options, GlintInstance* instance, uint32_t* width, uint32_t* height) {
  if (options.planeWidth > 0 && options.planeHeight > 0) {
    *width = uint32_t(options.planeWidth);
    *height = uint32_t(options.planeHeight);
    return;
  }
  uint32_t stageWidth = 0;
  uint32_t stageHeight = 0;
  instance->GetSWFStageDims(&stageWidth, &stageHeight);
  bool usable = stageWidth > 0 && stageHeight > 0 && stageWidth <= uint32_t(runner::kDefaultPlaneLimit) &&
                stageHeight <= uint32_t(runner::kDefaultPlaneLimit);
  *width = usable ? stageWidth : uint32_t(kFallbackPlaneWidth);
  *height = usable ? stageHeight : uint32_t(kFallbackPlaneHeight);
}

// The frames a run plays: --frames or the default; for --seconds under --free-running, the
// frames of that much movie time at the movie's rate (rate 0: not known, the wall clock times the
// run); 0 for a run timed by the wall clock.
int FramesToPlay(const runner::RunnerOptions& options, double rate) {
  if (options.seconds == 0) return options.frames != 0 ? options.frames : runner::kDefaultFrames;
  if (!options.freeRunning || !(rate > 0)) return 0;
  double frames = std::floor(options.seconds * rate + 0.5);
  return frames < 1 ? 1 : (frames > 1e9 ? 1000000000 : int(frames));
}

// How long a run may take: a run of --seconds those seconds of the wall clock, whatever the
// pacing (free-running, they are movie time, which a player slower than the movie's rate would
// stretch without end); a run of frames with key presses a bound, since frames stop advancing
// while a pressed key has a text field edited (twice the frames' time at the loaded movie's rate,
// and some seconds more); 0 for no bound.
double SecondsAllowed(const runner::RunnerOptions& options, GlintInstance* instance, int frames) {
  if (options.seconds > 0) return options.seconds;
  if (options.inputs.empty()) return 0;
  const double kGraceSeconds = 5;
  double rate = instance->GetSWFFrameRate();
  return kGraceSeconds + (rate > 0 && !options.freeRunning ? 2 * frames / rate : 0);
}

// The line --until waits for, and whether the movie traced it yet (set on the player thread).
struct TraceWatch {
  std::string line;
  std::atomic<bool> seen{false};
};

const char* const kTracePrefix = "GLINT_TRACE: ";

TraceWatch g_traceWatch;

// Waits until the instance paused itself after its frames, ended, traced the --until line, or
// the time is up; false when the time ran out before the frames were played. A movie that can
// show no further frame ends the wait too: at once when the player halted it, and in a run of
// frames, which would otherwise wait for ever, when it unloaded its main timeline and no other
// movie took its place within the seconds a player has to stop.
bool WaitWhilePlaying(GlintInstance* instance, const runner::RunnerOptions& options, int frames) {
  double allowed = SecondsAllowed(options, instance, frames);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(allowed);
  auto unloadedUntil = std::chrono::steady_clock::time_point::max();
  for (;;) {
    marquee::StatusCode status = instance->GetStatus();
    if (marquee::IsTerminalStatus(status) || status == marquee::kStatusPaused || g_traceWatch.seen) return true;
    const auto now = std::chrono::steady_clock::now();
    const uint8_t movie = instance->GetMovieState();
    if (movie == kx::core::glintlib::kMovieHalted) return true;
    if (movie != kx::core::glintlib::kMovieUnloaded || options.seconds > 0)
      unloadedUntil = std::chrono::steady_clock::time_point::max();
    else if (unloadedUntil == std::chrono::steady_clock::time_point::max())
      unloadedUntil = now + std::chrono::seconds(kStopSeconds);
    else if (now >= unloadedUntil)
      return true;
    if (allowed > 0 && now >= end) return frames == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A movie the player halted while the instance played on: it showed no frame after the ones
// counted. Bad content it reported (a broken image or table) makes the movie corrupt; any other
// halt is a failure while playing. The player's RED ALERT line above says where and why.
int HaltFailure(const std::string& movie, const FrameWriter& writer) {
  const std::string shown = "after " + Counted(writer.frame(), "frame");
  if (writer.contentError())
    return Fail(kExitNotAMovie, movie + ": corrupt: the player halted the movie on damaged data " + shown + ": " +
                                    WhereReadingStopped());
  return Fail(kExitFailed, movie + ": the player halted the movie " + shown + " (its line above says why)");
}

void IgnoreKernel(kx::core::IKXKernel*) {}

kx::core::IKXModule* RefuseModuleLoad() { return nullptr; }

void UnloadNothing(kx::core::IKXModule*) {}

// Without an image decoder module the host declines every image, and the engine decodes its
// bitmaps itself.
void HideImageDecoder() {
  kx::core::KXModuleEntryPoints refusing = {IgnoreKernel, RefuseModuleLoad, UnloadNothing};
  kx::core::KXKernel_RegisterModule("IImageDecoder", refusing);
}

// The window's planes: the render plane, the output plane of the same size behind it, and the
// scratch plane their composite is made in.
struct WindowPlanes {
  marquee::Plane* render = nullptr;
  marquee::Plane* output = nullptr;
  marquee::Plane* scratch = nullptr;

  void Destroy(kx::ddk::IGraphicsDriver* driver) {
    driver->DestroyPlane(render);
    driver->DestroyPlane(output);
    driver->DestroyPlane(scratch);
  }
};

// A run that is still playing (a timed one, or one cut short) pauses as a frame run does at its
// end, so that its last picture is taken the same way.
void PauseAtTheEnd(GlintInstance* instance) {
  if (instance->GetStatus() != marquee::kStatusPlaying || !instance->Pause()) return;
  for (int i = 0; i < 500; ++i) {
    marquee::StatusCode status = instance->GetStatus();
    if (status == marquee::kStatusPaused || marquee::IsTerminalStatus(status)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Why a movie stopped while playing; the player's log line above says where.
int PlayFailure(const std::string& movie, marquee::StatusCode status) {
  switch (status) {
    case marquee::kStatusCorruptMovie:
      return Fail(kExitNotAMovie, movie + ": corrupt: the movie stopped on damaged data: " + WhereReadingStopped());
    case marquee::kStatusOutOfMemory:
      return Fail(kExitFailed, movie + ": the movie ran out of memory while playing: " + NotEnoughMemory("to go on"));
    default:
      return Fail(kExitFailed, movie + ": the movie failed while playing (status " + std::to_string(status) + ")");
  }
}

// The frames of a --png list beyond the last frame played have no picture: said, since nothing
// else shows it.
void WarnOfUnpicturedFrames(const runner::RunnerOptions& options, int played) {
  if (options.png != runner::PngOutput::List) return;
  std::string frames;
  int count = 0;
  for (int frame : options.pngFrames) {
    if (frame <= played) continue;
    frames += (count++ == 0 ? "" : ",") + std::to_string(frame);
  }
  if (count > 0)
    std::fprintf(stderr, "vireo-play: warning: no picture of --png %s %s: the movie played only %s\n",
                 count == 1 ? "frame" : "frames", frames.c_str(), Counted(played, "frame").c_str());
}

// A pointer input outside the stage, which names stage pixels whatever the plane's size. Found once
// the movie is loaded, before anything plays.
int CheckPointerInputs(const runner::RunnerOptions& options, uint32_t width, uint32_t height) {
  for (const runner::InputEvent& input : options.inputs) {
    if (input.kind == runner::InputEvent::Key || input.kind == runner::InputEvent::Type ||
        (uint32_t(input.x) < width && uint32_t(input.y) < height))
      continue;
    return Fail(kExitUsage, std::string(input.kind == runner::InputEvent::Click ? "--click " : "--move ") +
                                std::to_string(input.frame) + ":" + std::to_string(input.x) + "," +
                                std::to_string(input.y) + " lies outside the stage, " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels (0,0 to " + std::to_string(width - 1) + "," +
                                std::to_string(height - 1) + ")");
  }
  return kExitPlayed;
}

// The recording starts as an empty WAV file, which the sound output replaces once the movie
// sounds: a movie that makes no sound leaves a valid file without samples, and a file an earlier
// run left is never taken for this run's.
bool PrepareRecording(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = "cannot record to " + path + ": it is a directory";
    return false;
  }
  return runner::WriteEmptyWav(path, error);
}

// The summary's words for the recording: how much sound the file holds.
std::string RecordingSummary(const std::string& path) {
  runner::WavContents wav = runner::ReadWav(path);
  if (!wav.read) return ", no readable recording in " + path;
  if (wav.frames == 0) return ", no sound (" + path + " is empty)";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", wav.Seconds());
  return std::string(", ") + seconds + " s of sound in " + path + " (" + std::to_string(wav.rate) + " Hz)";
}

// Plays the configured instance to its end; the exit code.
int PlayLoaded(GlintInstance* instance, kx::ddk::IGraphicsDriver* driver, FrameWriter* writer,
               runner::RunnerStageWindow* window, const runner::RunnerOptions& options, WindowPlanes* planes,
               runner::RunDeadline* deadline) {
  uint32_t width = 0;
  uint32_t height = 0;
  ChoosePlaneSize(options, instance, &width, &height);
  uint32_t stageWidth = 0;
  uint32_t stageHeight = 0;
  instance->GetSWFStageDims(&stageWidth, &stageHeight);
  int pointed = CheckPointerInputs(options, stageWidth, stageHeight);
  if (pointed != kExitPlayed) return pointed;
  planes->render = driver->CreateRenderPlane("vireo-play", width, height, marquee::kColorFormat_ARGB8888_PM);
  planes->output = driver->CreateRenderPlane("vireo-play-output", width, height, marquee::kColorFormat_ARGB8888_PM);
  planes->scratch =
      driver->CreateOffscreenPlane("vireo-play-picture", width, height, marquee::kColorFormat_ARGB8888_PM);
  if (planes->render == nullptr || planes->output == nullptr || planes->scratch == nullptr)
    return Fail(kExitFailed, options.movie + ": no render plane of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
  window->SetOutputPlane(planes->output);
  writer->SetPlanes(planes->render, planes->output, planes->scratch, stageWidth, stageHeight);
  if (!instance->SetRenderPlane(planes->render))
    return Fail(kExitFailed, options.movie + ": the player refused the render plane");
  writer->SetInstance(instance);
  // A download's rate is known only now: the instance was not told when to stop, the writer
  // pauses it.
  int frames = writer->limit();
  if (frames == 0 && (frames = FramesToPlay(options, instance->GetSWFFrameRate())) != 0)
    writer->SetFrameLimit(frames, true);
  auto start = std::chrono::steady_clock::now();
  const double allowed = SecondsAllowed(options, instance, frames);
  if (allowed > 0)
    deadline->Set(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(allowed + kStopSeconds)));
  if (!instance->Play()) return Fail(kExitFailed, options.movie + ": the movie could not start playing");
  const bool allPlayed = WaitWhilePlaying(instance, options, frames);
  if (!allPlayed && options.seconds > 0) {
    std::fprintf(stderr,
                 "vireo-play: warning: stopped after %g s at frame %d of %d: the player went slower than the "
                 "movie's rate\n",
                 options.seconds, writer->frame(), frames);
  } else if (!allPlayed) {
    std::fprintf(stderr,
                 "vireo-play: warning: stopped after %.0f s at frame %d of %d: the frames stopped advancing (they "
                 "wait while a text field is edited, and while the player is busy)\n",
                 allowed, writer->frame(), frames);
  }
  // The run is over: the player has a few seconds to pause, give its last picture and end.
  deadline->Limit(std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds));
  const uint8_t movieState = instance->GetMovieState();
  PauseAtTheEnd(instance);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer->SetInstance(nullptr);
  instance->Terminate();
  WaitForTerminalStatus(instance);
  int unmade = int(options.inputs.size()) - writer->inputsMade();
  if (unmade > 0)
    std::fprintf(stderr, "vireo-play: warning: %s not made: the movie played only %s\n",
                 Counted(unmade, "input").c_str(), Counted(writer->frame(), "frame").c_str());
  WarnOfUnpicturedFrames(options, writer->frame());
  marquee::StatusCode status = instance->GetStatus();
  if (status != marquee::kStatusTerminated) return PlayFailure(options.movie, status);
  if (movieState == kx::core::glintlib::kMovieHalted) return HaltFailure(options.movie, *writer);
  if (movieState == kx::core::glintlib::kMovieUnloaded)
    std::fprintf(stderr, "vireo-play: warning: the movie unloaded itself with %s shown: no further frame comes\n",
                 Counted(writer->frame(), "frame").c_str());
  if (writer->unwritten() > 0 || (options.png != runner::PngOutput::None && !writer->lastSaved()))
    return Fail(kExitUsage, "cannot write the pictures into " + options.outputDirectory);
  std::fprintf(stderr, "vireo-play: played %s for %.2f s: %s, %d of them with a new picture, into %u x %u pixels",
               options.movie.c_str(), seconds, Counted(writer->frame(), "frame").c_str(), writer->drawn(), width,
               height);
  if (options.png != runner::PngOutput::None)
    std::fprintf(stderr, ", %s and last.png in %s", Counted(writer->written(), "picture").c_str(),
                 options.outputDirectory.c_str());
  if (!options.wavFile.empty()) std::fputs(RecordingSummary(options.wavFile).c_str(), stderr);
  std::fprintf(stderr, ", %s from the player\n", ErrorsAndWarningsSoFar().c_str());
  if (options.statistics) std::fprintf(stderr, "vireo-play: peak memory %ld kB\n", PeakResidentKilobytes());
  return kExitPlayed;
}

// PlayLoaded, with the pictures the stream players draw themselves (hardware video) counted among
// those drawn. Their module is taken only for a movie that loaded.
int PlayLoadedCountingStreamPictures(kx::core::IKXKernel* kernel, GlintInstance* instance,
                                     kx::ddk::IGraphicsDriver* driver, FrameWriter* writer,
                                     runner::RunnerStageWindow* window, const runner::RunnerOptions& options,
                                     WindowPlanes* planes, runner::RunDeadline* deadline) {
  auto* streamPlayers = static_cast<kx::ddk::streamplayer::IStreamPlayer*>(kernel->AcquireModule("IStreamPlayer"));
  if (streamPlayers != nullptr) streamPlayers->SetPresentObserver(writer);
  const int code = PlayLoaded(instance, driver, writer, window, options, planes, deadline);
  if (streamPlayers != nullptr) {
    streamPlayers->SetPresentObserver(nullptr);
    kernel->ReleaseModule(streamPlayers);
  }
  return code;
}

// The movie's own lines (trace output and the requests it makes of its host) go to standard
// output, everything else the host traces (statistics, timing) to standard error. The context
// is the run's TraceWatch.
void RouteTrace(void* context, const char* text) {
  bool movieLine = std::strncmp(text, "GLINT_", 6) == 0;
  std::fputs(text, movieLine ? stdout : stderr);
  // Line by line, so that whoever reads a pipe sees the movie's lines as they come.
  if (movieLine) std::fflush(stdout);
  auto* watch = static_cast<TraceWatch*>(context);
  if (watch == nullptr || watch->line.empty() || std::strncmp(text, kTracePrefix, std::strlen(kTracePrefix)) != 0)
    return;
  const char* traced = text + std::strlen(kTracePrefix);
  size_t length = std::strlen(traced);
  if (length > 0 && traced[length - 1] == '\n') --length;
  if (length == watch->line.size() && watch->line.compare(0, length, traced, length) == 0) watch->seen = true;
}

// An output directory that exists or can be made, and can be written into; false with the
// reason in error.
bool UsableDirectory(const std::string& path, const char* what, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    *error = std::string(what) + " " + path + " is a file, not a directory";
    return false;
  }
  if (!MakeDirectories(path)) {
    *error = std::string("cannot make ") + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    *error = std::string("cannot write into ") + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The frame pictures and last picture an earlier run left, so that they are not mixed with
// this run's.
void RemoveOldPictures(const std::string& directory) {
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    bool picture =
        name == "last.png" || (name.size() == 15 && name.compare(0, 6, "frame-") == 0 &&
                               name.compare(11, 4, ".png") == 0 && name.find_first_not_of("0123456789", 6) == 11);
    if (picture) unlink((directory + "/" + name).c_str());
  }
  closedir(folder);
}

// The base directory a run without pictures made for itself, removed when the run ends.
// (Guarded: a signal's thread may remove it while the run goes on.)
std::string g_temporaryBase;
std::mutex g_temporaryBaseLock;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveTemporaryBase() {
  std::lock_guard<std::mutex> removing(g_temporaryBaseLock);
  if (!g_temporaryBase.empty()) nftw(g_temporaryBase.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  g_temporaryBase.clear();
}

// SIGINT and SIGTERM stop a run where it stands: the runner says so, removes the base directory
// it made for itself and ends with 128 plus the signal's number, as a shell reports it. The
// signals are taken by a thread of their own (blocked in every other thread, which all start
// after this), so that the clean-up runs outside a signal handler.
void StopOnSignals(const std::string& movie) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals, movie] {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) return;
    std::fflush(stdout);
    g_stderrCounter.Stop();
    std::fprintf(stderr, "vireo-play: %s: stopped by %s before the run ended\n", movie.c_str(),
                 signal == SIGINT ? "SIGINT" : "SIGTERM");
    RemoveTemporaryBase();
    _exit(128 + signal);
  }).detach();
}

// Checks every output before the movie plays; the exit code when one cannot be written.
int PrepareOutputs(const runner::RunnerOptions& options) {
  std::string error;
  const bool pictures = options.png != runner::PngOutput::None;
  struct stat info;
  if (pictures && !UsableDirectory(options.outputDirectory, "the output directory", &error))
    return Fail(kExitUsage, error);
  // Without pictures the folder is not made, but a file in its place is still a mistake.
  if (!pictures && stat(options.outputDirectory.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
    return Fail(kExitUsage, "the output directory " + options.outputDirectory + " is a file, not a directory");
  // The module keeps its files (shared objects, cookies) under its base directory: the one
  // given, else one the caller set in the environment, else the default beside the pictures.
  // A run without pictures makes nothing in the working folder: it uses the default when that
  // exists (with its certificates and shared objects), else a temporary one.
  std::string base = options.baseDirectory;
  const char* inherited = getenv("VIREO_BASE_DIR");
  if (base.empty() && (inherited == nullptr || *inherited == '\0')) {
    base = runner::DefaultBaseDirectory(options.outputDirectory);
    if (!pictures && (stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      const char* temporary = getenv("TMPDIR");
      std::string pattern =
          std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/vireo-play-base-XXXXXX";
      std::lock_guard<std::mutex> making(g_temporaryBaseLock);
      if (mkdtemp(&pattern[0]) == nullptr)
        return Fail(kExitUsage, "cannot make a temporary base directory " + pattern + ": " + std::strerror(errno));
      base = g_temporaryBase = pattern;
    }
  }
  if (!base.empty() && !UsableDirectory(base, "the base directory", &error)) return Fail(kExitUsage, error);
  if (!options.wavFile.empty() && !PrepareRecording(options.wavFile, &error)) return Fail(kExitUsage, error);
  if (pictures) RemoveOldPictures(options.outputDirectory);
  if (!base.empty()) setenv("VIREO_BASE_DIR", base.c_str(), 1);
  return kExitPlayed;
}

// Refuses, before loading, a movie that holds code for the newer script engine; the player would
// show its placeholder instead.
int CheckMovieBody(const runner::RunnerOptions& options) {
  runner::MovieBody body = runner::ReadMovieBody(runner::MovieFileOf(options.movie));
  runner::MovieHeader header = runner::ReadMovieHeader(runner::MovieFileOf(options.movie));
  // The player plays what a cut compressed stream still gives when it is nearly whole (the
  // stream's last bytes are its end and checksum): damage all the same, found here.
  if (body.read && body.streamCut && header.version <= ZI_HIGHEST_SWF_VERSION)
    return Fail(kExitNotAMovie, options.movie +
                                    ": not a movie this player can read (corrupt): its compressed body is cut short "
                                    "or damaged (it inflates to " +
                                    std::to_string(body.bodyBytes) + " of the " + std::to_string(body.declaredBytes) +
                                    " bytes its header says, without the compressed stream's end)");
  if (!body.read || body.newerScriptTag < 0 || header.version > ZI_HIGHEST_SWF_VERSION) return kExitPlayed;
  return Fail(kExitNotAMovie, options.movie +
                                  ": holds code for the newer script engine, which this player does "
                                  "not run (tag " +
                                  std::to_string(body.newerScriptTag) + " at byte " +
                                  std::to_string(body.newerScriptOffset) + ")");
}

// A movie whose top-level tags hold no ShowFrame shows no frame, ever: a run of frames would wait
// for them without end. (A movie newer than the player plays shows the player's placeholder.)
bool ShowsNoFrame(const std::string& file) {
  runner::MovieBody body = runner::ReadMovieBody(file);
  runner::MovieHeader header = runner::ReadMovieHeader(file);
  return body.read && body.walked && body.newerScriptTag < 0 && body.shownFrames == 0 &&
         header.version <= ZI_HIGHEST_SWF_VERSION;
}

// The player's thread did not stop in time: it may be in a long script, parse or clean-up that
// nothing interrupts. The runner ends the process without it, and says what it leaves: the
// pictures are whole (none is being written, and none is started after), the recording is as
// whole as the sound output keeps it after each write (its header counts the samples written).
[[noreturn]] void EndWithoutThePlayer(const runner::RunnerOptions& options, FrameWriter* writer, bool loaded) {
  const bool whole = writer->HoldPictures(std::chrono::seconds(1));
  std::fflush(stdout);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
  std::string said = options.movie + ": ";
  if (!loaded)
    said += std::string("the player did not finish loading the movie within the ") + seconds + " s of the run";
  else
    said += "the player did not stop within " + std::to_string(kStopSeconds) + " s of the end of the run";
  said += " (its thread is still busy: a long script, parse or clean-up); the runner ends without it after " +
          Counted(writer->frame(), "frame");
  if (options.png != runner::PngOutput::None)
    said += ", with " + Counted(writer->written(), "picture") +
            (writer->lastSaved() ? " and last.png" : " and no last.png") + " in " + options.outputDirectory +
            (whole ? "" : " (the last one written may be cut short)");
  if (!options.wavFile.empty()) said += RecordingSummary(options.wavFile);
  Fail(kExitFailed, said);
  g_stderrCounter.Stop();
  RemoveTemporaryBase();
  _exit(kExitFailed);
}

// Loads the movie. A download in a run of --seconds is bounded by them too: a server that
// stalls would otherwise hold the load, and the runner, for ever. timedOut tells that bound.
bool LoadMovie(GlintInstance* instance, const runner::RunnerOptions& options, bool* timedOut) {
  *timedOut = false;
  if (options.seconds <= 0 || !IsDownload(options.movie)) return instance->Load();
  if (!instance->LoadAsync()) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
  for (;;) {
    marquee::StatusCode status = instance->GetStatus();
    if (status == marquee::kStatusLoaded || status == marquee::kStatusRenderPlaneSet) return true;
    if (marquee::IsTerminalStatus(status)) return false;
    if (std::chrono::steady_clock::now() >= end) {
      *timedOut = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs each line through the debug shell, as a device's console would; the exit code: a line
// the shell refuses (an unknown command) is a bad command line, a missing shell a failure.
int RunShellCommands(kx::core::IKXKernel* kernel, const std::vector<std::string>& lines) {
  if (lines.empty()) return kExitPlayed;
  auto* shell = static_cast<kx::core::IShell*>(kernel->AcquireModule("IShell"));
  if (shell == nullptr) return Fail(kExitFailed, "no debug shell to run the --shell commands");
  int code = kExitPlayed;
  for (const std::string& line : lines) {
    if (shell->RunCommand(line.c_str()).GetCode() != kx::core::KXError_OK.GetCode())
      code = Fail(kExitUsage, "the shell refused --shell \"" + line + "\"");
  }
  kernel->ReleaseModule(shell);
  return code;
}

int Run(const runner::RunnerOptions& options) {
  // "movie.swf?a=1" plays movie.swf; the host adapter gives the player its URL with the query.
  const bool download = IsDownload(options.movie);
  const std::string file = runner::MovieFileOf(options.movie);
  struct stat info;
  if (!download && stat(file.c_str(), &info) != 0 && IsOtherUrl(options.movie))
    return Fail(kExitNoFile, options.movie +
                                 ": not downloaded: the runner downloads movies over http:// and "
                                 "https:// only");
  if (!download && stat(file.c_str(), &info) != 0) return Fail(kExitNoFile, options.movie + ": no such file");
  if (!download && (!S_ISREG(info.st_mode) || access(file.c_str(), R_OK) != 0))
    return Fail(kExitNoFile, options.movie + ": not a readable file");
  int prepared = PrepareOutputs(options);
  if (prepared != kExitPlayed) return prepared;
  int checked = download ? kExitPlayed : CheckMovieBody(options);
  if (checked != kExitPlayed) return checked;
  // The platform log shows warnings and errors (among them why a movie stopped) unless the
  // caller chose otherwise; --verbose shows the player's whole log.
  setenv("VIREO_LOG_LEVEL", options.verbose ? "verbose" : "warn", options.verbose ? 1 : 0);

  if (!options.wavFile.empty()) setenv(kx::ddk::kSoundOutputWavVariable, options.wavFile.c_str(), 1);
  // Free-running, the sound output does not hold the movie to real time: its buffers play
  // (and are recorded, in order) as soon as they are queued.
  if (options.freeRunning) setenv(kx::ddk::kSoundOutputAtOnceVariable, "1", 1);
  g_traceWatch.line = options.untilTrace;
  kx::core::KXKernel_SetTraceSink(RouteTrace, &g_traceWatch);

  kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
  if (options.engineImages) HideImageDecoder();
  IGlintLib* module = static_cast<IGlintLib*>(kernel->AcquireModule("IGlintLib"));
  if (module == nullptr) return Fail(kExitFailed, "cannot load the host adapter module libIGlintLib");
  auto* driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
  // The window watches the player's memory as a device's does: a movie that asks for more than
  // the budget fails instead of taking the machine's memory.
  const int megabytes = options.memoryMegabytes != 0 ? options.memoryMegabytes : runner::kDefaultMemoryMegabytes;
  runner::MemoryBudget budget(uint64_t(megabytes) << 20);
  g_budget = &budget;
  g_budgetMegabytes = megabytes;
  runner::RunnerStageWindow window;
  window.SetMemoryWatchdog(&budget);
  GlintInstance* instance = driver != nullptr ? module->CreateGlintInstance(&window) : nullptr;
  int code = kExitFailed;
  WindowPlanes planes;
  FrameWriter writer(driver, options);
  std::atomic<bool> loaded{false};
  runner::RunDeadline deadline([&options, &writer, &loaded] { EndWithoutThePlayer(options, &writer, loaded); });
  // A run of --seconds is bounded from the start: a download has those seconds (LoadMovie), and
  // a player thread that does not even finish loading a file is not waited for beyond them.
  if (options.seconds > 0)
    deadline.Set(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(options.seconds + kStopSeconds)));
  if (instance == nullptr) {
    Fail(kExitFailed, "cannot make a player instance");
  } else {
    GlintInstanceParameters parameters = GlintInstanceParameters();
    parameters.swfURL = options.movie.c_str();
    parameters.planeName = "vireo-play";
    parameters.listener = &writer;
    parameters.backgroundAlpha = 255;
    parameters.qualityIndex = options.quality;
    parameters.freeRunning = options.freeRunning ? 1 : 0;
    if (!options.vars.empty()) parameters.glintVars = options.vars.c_str();
    if (options.keyMapGiven) parameters.keyMapPath = options.keyMap.c_str();
    // A local movie's rate is read here, so that a run of --seconds of movie time stops as
    // exactly as one of --frames.
    const int frames = FramesToPlay(options, download ? 0 : runner::ReadMovieHeader(file).frameRate);
    parameters.frameLimit = uint32_t(frames);
    writer.SetFrameLimit(frames, false);
    parameters.traceFlags = kx::core::glintlib::kGlintTraceScript |
                            (options.statistics ? kx::core::glintlib::kGlintTraceStatistics |
                                                      kx::core::glintlib::kGlintTraceStatisticsDetail
                                                : 0u);
    if (options.calls) parameters.traceFlags |= kx::core::glintlib::kGlintTraceCalls;
    const bool configured = instance->Configure(parameters);
    bool loadTimedOut = false;
    const int shellCode = configured ? RunShellCommands(kernel, options.shellCommands) : kExitPlayed;
    if (shellCode != kExitPlayed)
      code = shellCode;
    else if (!configured)
      code = Fail(kExitFailed, options.movie + ": the player could not be configured for this file");
    else if (!LoadMovie(instance, options, &loadTimedOut))
      code = loadTimedOut ? Fail(kExitFailed, options.movie + ": the download did not end within the " +
                                                  std::to_string(int(options.seconds + 0.5)) + " s of the run")
                          : LoadFailure(options.movie, instance->GetStatus());
    else if (!download && ShowsNoFrame(file))
      code = Fail(kExitNotAMovie, options.movie +
                                      ": not a movie this player can play (corrupt): its tags hold no frame to show "
                                      "(no ShowFrame before the End tag)");
    else {
      loaded = true;
      code = PlayLoadedCountingStreamPictures(kernel, instance, driver, &writer, &window, options, &planes, &deadline);
    }
    // Its thread is joined here: after a run, within the deadline's seconds.
    module->DestroyGlintInstance(instance);
    deadline.Clear();
  }
  if (driver != nullptr) planes.Destroy(driver);
  if (driver != nullptr) kernel->ReleaseModule(driver);
  kernel->ReleaseModule(module);
  g_budget = nullptr;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  runner::RunnerOptions options;
  std::string error;
  if (!runner::ParseRunnerOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vireo-play: %s\nvireo-play: vireo-play --help lists every option\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(runner::RunnerUsage(), stdout);
    return kExitPlayed;
  }
  if (options.listKeys) {
    std::fputs(runner::RunnerKeyNames().c_str(), stdout);
    return kExitPlayed;
  }
  StopOnSignals(options.movie);
  g_stderrCounter.Start();
  int code = Run(options);
  std::fflush(stdout);
  g_stderrCounter.Stop();
  RemoveTemporaryBase();
  return code;
}
