// The file system module: file objects over paths, directory listing, and whole-path operations.
#ifndef KX_CORE_IFILESYSTEM_H
#define KX_CORE_IFILESYSTEM_H

#include <stddef.h>
#include <stdint.h>

#include "kx/core/IKXKernel.h"

namespace kx {
namespace core {

// Open modes are bit sets: 2 opens for reading; 53 (write, create, truncate, create path) replaces a
// file's contents, making the file and any missing directories above it.
enum KXFileOpenMode : uint32_t {
  kKXFileWrite = 0x01,
  kKXFileRead = 0x02,
  kKXFileCreate = 0x04,
  kKXFileAppend = 0x08,
  kKXFileTruncate = 0x10,
  kKXFileCreatePath = 0x20,
};

enum KXSeekOrigin : uint32_t {
  kKXSeekSet = 0,
  kKXSeekCurrent = 1,
  kKXSeekEnd = 2,
};

struct KXDirEntry {
  char name[256];  // the entry's own name, without its directory
  bool isDirectory;
  uint64_t size;            // bytes, 0 for directories
  KXTime modificationTime;  // nanoseconds since 1970 (UTC)
};

// One file named by a path; opened and closed any number of times.
class IFile {
 public:
  // Takes an absolute or relative path (relative to the working directory); a leading "file://" is dropped.
  virtual KXError SetPath(const char* path) = 0;
  // The absolute path, "" before SetPath; valid until the next SetPath or the release of the file.
  virtual const char* GetFullPath() = 0;
  // The directory part of the full path, without a trailing '/' (except for "/").
  virtual const char* GetDirectory() = 0;
  // The last part of the full path.
  virtual const char* GetName() = 0;

  virtual KXError Open(uint32_t mode) = 0;
  // A file opened for writing reaches the disk before Close returns: an error from that flush
  // is Close's result.
  virtual KXError Close() = 0;
  virtual bool IsOpen() = 0;
  // Bytes in the file, open or not; 0 when it does not exist.
  virtual uint64_t GetSize() = 0;
  // Bytes moved; 0 at the end, on error, or when the file is not open for that direction.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* data, size_t count) = 0;
  virtual KXError Seek(int64_t offset, KXSeekOrigin origin) = 0;
  virtual uint64_t Tell() = 0;

  virtual bool Exists() = 0;
  virtual bool IsDirectory() = 0;
  // With mustExist set: the path exists and may be written. Without: it may also be missing
  // as long as its directory may be written.
  virtual bool IsWritable(uint32_t mustExist) = 0;
  virtual KXTime GetModificationTime() = 0;

  // Files of this file system live on disk, never in memory: no mapped data, and the data
  // read from them always belongs to the reader.
  virtual const void* GetMappedData() = 0;
  virtual bool IsDataMapped() = 0;

 protected:
  virtual ~IFile() {}
};

// A listing of one directory, without "." and "..", in no particular order.
class IDirectory {
 public:
  // Fills the next entry; false when there are no more.
  virtual bool Next(KXDirEntry* entry) = 0;

 protected:
  virtual ~IDirectory() {}
};

class IFileSystem : public IKXModule {
 public:
  virtual IFile* CreateFile() = 0;
  // Closes the file when open, then frees it; null is ignored.
  virtual void ReleaseFile(IFile* file) = 0;

  virtual IDirectory* OpenDirectory(const char* path) = 0;
  virtual void CloseDirectory(IDirectory* directory) = 0;

  virtual bool Exists(const char* path) = 0;
  virtual KXError GetEntryInfo(const char* path, KXDirEntry* entry) = 0;
  // With withParents set, missing directories above are made too; an existing directory is fine.
  virtual KXError MakeDirectory(const char* path, bool withParents) = 0;
  virtual KXError RemoveFile(const char* path) = 0;
  // Only an empty directory is removed.
  virtual KXError RemoveDirectory(const char* path) = 0;
  // Moves a file to a new path in one step, replacing any file there: a reader sees the old
  // file or the new one, never a mixture. Both paths must lie on the same file system; the
  // directory is flushed so that the move survives a power cut.
  virtual KXError Rename(const char* from, const char* to) = 0;
};

}  // namespace core
}  // namespace kx

#endif
