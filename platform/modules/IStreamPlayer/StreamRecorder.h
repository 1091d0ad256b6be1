// Writes each elementary stream a raw player receives to a file of its own, and when each picture
// was shown, for tests that check what a chain of players made of its input and when.
#ifndef VIREO_PLATFORM_STREAMRECORDER_H
#define VIREO_PLATFORM_STREAMRECORDER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace vireo_platform {

class StreamRecorder {
 public:
  StreamRecorder() = default;
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  // Opens <directory>/stream<number>-video.<videoExtension> and the audio file alike; a null
  // extension leaves that stream unrecorded. With video, <directory>/stream<number>-shown.txt
  // gets a line for each picture shown. False when a file cannot be made.
  bool Open(const std::string& directory, uint32_t number, const char* videoExtension, const char* audioExtension);
  void WriteVideo(const void* data, size_t length) { Write(m_video, data, length); }
  void WriteAudio(const void* data, size_t length) { Write(m_audio, data, length); }
  // "<time> <pts> <mean luma>": the player's clock (ns, the kernel's or the owner's) when the
  // picture went on the plane, its presentation time (ns) and the mean of its luma samples.
  void WriteShown(int64_t time, int64_t pts, uint32_t meanLuma);
  bool RecordsShown() const { return m_shown != nullptr; }

 private:
  static void Write(FILE* file, const void* data, size_t length);

  FILE* m_video = nullptr;
  FILE* m_audio = nullptr;
  FILE* m_shown = nullptr;
};

}  // namespace vireo_platform

#endif
