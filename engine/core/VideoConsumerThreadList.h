// The side of a streamed source that a Video object attaches to show its pictures: the
// source keeps one video at a time, and a video that goes tells the source to forget it.
#ifndef VIREO_CORE_VIDEOCONSUMERTHREADLIST_H
#define VIREO_CORE_VIDEOCONSUMERTHREADLIST_H

class ScriptThread;

class VideoConsumerThreadList {
 public:
  // The video (its timeline) now shows the source; the one shown before is detached.
  virtual void AddVideoThread(ScriptThread* thread) = 0;
  // The video no longer shows it: its picture and decoder go, and its timeline forgets the source.
  virtual void DeleteVideoThread(ScriptThread* thread) = 0;
  // The video's timeline is going away: the source only forgets it.
  virtual void ForgetVideoThread(ScriptThread* thread) = 0;

 protected:
  ~VideoConsumerThreadList() = default;
};

#endif
