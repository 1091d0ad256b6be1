// Elementary-stream files of a recording raw player.
#include "StreamRecorder.h"

namespace vireo_platform {

namespace {

FILE* OpenStreamFile(const std::string& directory, uint32_t number, const char* kind, const char* extension) {
  // A stream without an extension isn't recorded; Open tells this null from a failed fopen by
  // looking at the extension again.
  if (extension == nullptr) return nullptr;
  // Directory "out", number 3, kind "video" and extension "h264" give "out/stream3-video.h264". An
  // existing file of that name is emptied.
  std::string path = directory + "/stream" + std::to_string(number) + "-" + kind + "." + extension;
  return fopen(path.c_str(), "wb");
}

}  // namespace

StreamRecorder::~StreamRecorder() {
  // fclose does not accept null, which stands for a stream without a file.
  if (m_video != nullptr) fclose(m_video);
  if (m_audio != nullptr) fclose(m_audio);
  if (m_shown != nullptr) fclose(m_shown);
}

bool StreamRecorder::Open(const std::string& directory, uint32_t number, const char* videoExtension,
                          const char* audioExtension) {
  m_video = OpenStreamFile(directory, number, "video", videoExtension);
  m_audio = OpenStreamFile(directory, number, "audio", audioExtension);
  if (videoExtension != nullptr) m_shown = OpenStreamFile(directory, number, "shown", "txt");
  return (videoExtension == nullptr || m_video != nullptr) && (audioExtension == nullptr || m_audio != nullptr);
}

void StreamRecorder::WriteShown(int64_t time, int64_t pts, uint32_t meanLuma) {
  if (m_shown == nullptr) return;
  // int64_t may be long or long long by platform; the casts make the arguments fit %lld.
  fprintf(m_shown, "%lld %lld %u\n", static_cast<long long>(time), static_cast<long long>(pts), meanLuma);
  // Flushed line by line, so a test can read the file while the player still runs.
  fflush(m_shown);
}

void StreamRecorder::Write(FILE* file, const void* data, size_t length) {
  // Callers may write without asking whether their stream is recorded.
  if (file == nullptr || length == 0) return;
  fwrite(data, 1, length, file);
  fflush(file);
}

}  // namespace vireo_platform
