// A byte source over a local file reached through the host, with a small read-ahead buffer
// so that the box and tag readers' many short reads do not each cost a host call.
#ifndef VIREO_MEDIA_FILEIO_H
#define VIREO_MEDIA_FILEIO_H

#include "media/BaseIO.h"

class MediaFileHost;

class FileIO : public BaseIO {
 public:
  static constexpr uint32_t kReadAheadSize = 4096;

  // path is copied on Open; deleteOnClose marks a temporary file.
  FileIO(MediaFileHost* host, Allocator* allocator, const char* path, bool deleteOnClose);
  ~FileIO() override;

  bool Open(Allocator* allocator) override;
  void Close() override;
  int64_t Seek(int64_t offset, uint8_t origin) override;
  int32_t Read(void* dst, int32_t n) override;
  int32_t Append(Allocator* allocator, const void* src, int32_t n) override;
  int64_t Tell() override { return isOpen ? position : -1; }
  int64_t Size() override;

 private:
  bool CopyPath();
  void CloseFile();
  int32_t ReadFromReadAhead(uint8_t* dst, int32_t n);
  bool FillReadAhead();
  int64_t SeekFromStart(int64_t target);

  MediaFileHost* host;
  Allocator* allocator;
  const char* requestedPath;
  char* path = nullptr;
  void* file = nullptr;
  uint8_t deleteOnClose;
  uint8_t* readAhead = nullptr;
  uint32_t readAheadLength = 0;
  int64_t readAheadStart = 0;
  int64_t position = -1;
};

#endif
