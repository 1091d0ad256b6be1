// Writes each elementary stream a raw player receives to a file of its own, for tests that check
// what a chain of players made of its input.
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
  // extension leaves that stream unrecorded. False when a file cannot be made.
  bool Open(const std::string& directory, uint32_t number, const char* videoExtension, const char* audioExtension);
  void WriteVideo(const void* data, size_t length) { Write(m_video, data, length); }
  void WriteAudio(const void* data, size_t length) { Write(m_audio, data, length); }

 private:
  static void Write(FILE* file, const void* data, size_t length);

  FILE* m_video = nullptr;
  FILE* m_audio = nullptr;
};

}  // namespace vireo_platform

#endif
