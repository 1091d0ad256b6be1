// The consumer of a movie's streamed sound, run for each timeline in each frame pass.
#ifndef VIREO_MEDIA_SOUNDSTREAMPROCESSOR_H
#define VIREO_MEDIA_SOUNDSTREAMPROCESSOR_H

class SoundStreamProcessor {
 public:
  void ProcessSoundStream() {}
};

#endif
