// IFileSystem over POSIX: file objects on file descriptors, directory listings over opendir.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "ModuleKernel.h"
#include "kx/core/IFileSystem.h"

namespace kx {
namespace core {
namespace {

// Gives the kernel's file calls the module's interface, with errno turned into KXError values. A
// PosixFile takes a path through SetPath, which stores it in absolute form, and then holds at most
// one descriptor between Open and Close. PosixFileSystem makes and frees the file and directory
// objects and works on whole paths without keeping any state of its own. Normalise,
// MakeDirectories and FillEntry are shared between these classes, so a change to one of them shows
// in several calls.
const char kFileScheme[] = "file://";

// Nanoseconds since 1970: 3 s and 5 ns give 3000000005. The cast comes before the multiplication
// so that the product is worked out as a KXTime.
KXTime ModificationTimeOf(const struct stat& info) {
  return static_cast<KXTime>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// ENOTDIR counts as not found because a path that runs through a plain file names nothing. Errors
// without a case of their own, such as EACCES, become KXError_Generic.
KXError ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return KXError_NotFound;
    case ENOMEM:
      return KXError_NoMemory;
    case EINVAL:
    case ENAMETOOLONG:
      return KXError_InvalidParameters;
    default:
      return KXError_Generic;
  }
}

// Absolute form of a path with repeated '/', "." parts and a trailing '/' removed; ".." is kept
// as written, since resolving it without the disk could change what the path names.
std::string Normalise(const char* path) {
  std::string joined;
  if (path[0] != '/') {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof(directory)) != nullptr) joined = directory;
    joined += '/';
  }
  joined += path;
  // Rebuilt part by part, each with a '/' in front: "/data//./a/" becomes "/data/a". Repeated and
  // trailing slashes show up as empty parts and are dropped.
  std::string result;
  size_t position = 0;
  while (position < joined.size()) {
    size_t end = joined.find('/', position);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(position, end - position);
    if (!part.empty() && part != ".") {
      result += '/';
      result += part;
    }
    position = end + 1;
  }
  // The path "/" has no parts at all, so the root is put back here; callers rely on a result that
  // starts with '/'.
  return result.empty() ? std::string("/") : result;
}

void FillEntry(const char* name, const struct stat& info, KXDirEntry* entry) {
  // Cleared first, so no old bytes stay behind the name. snprintf cuts a name that is too long for
  // the field and still ends it with a zero.
  memset(entry, 0, sizeof(*entry));
  snprintf(entry->name, sizeof(entry->name), "%s", name);
  entry->isDirectory = S_ISDIR(info.st_mode);
  entry->size = entry->isDirectory ? 0 : static_cast<uint64_t>(info.st_size);
  entry->modificationTime = ModificationTimeOf(info);
}

KXError MakeOneDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return KXError_OK;
  struct stat info;
  // mkdir reports EEXIST for a plain file as well, so stat decides whether a directory is there.
  // Two callers making the same directory at once therefore both succeed.
  if (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return KXError_OK;
  return ErrorFromErrno(errno);
}

// Makes each level from the top down: "/a/b/c" makes "/a", "/a/b" and then the whole path. The
// search starts at 1 to pass over the leading '/', which would otherwise give an empty first path;
// the path must already be normalised. Directories made before a failure stay.
KXError MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    KXError result = MakeOneDirectory(path.substr(0, slash));
    if (result != KXError_OK) return result;
  }
  return MakeOneDirectory(path);
}

// The descriptor tells the state: -1 means closed, anything from 0 up means open. SetPath has to
// succeed before Open, and both refuse to run while the file is open.
class PosixFile final : public IFile {
 public:
  ~PosixFile() override { Close(); }

  KXError SetPath(const char* path) override {
    if (path == nullptr) return KXError_InvalidParameters;
    // sizeof counts the terminating zero, hence the - 1: seven characters are compared and
    // skipped.
    if (strncmp(path, kFileScheme, sizeof(kFileScheme) - 1) == 0) path += sizeof(kFileScheme) - 1;
    if (path[0] == '\0') return KXError_InvalidParameters;
    if (m_descriptor >= 0) return KXError_Usage;
    m_fullPath = Normalise(path);
    size_t slash = m_fullPath.rfind('/');
    // A normalised path has at least the leading '/', so rfind finds one. "/a/b" splits into "/a"
    // and "b"; for "/a" the slash is at 0 and the directory is "/" rather than an empty string.
    m_directory = slash == 0 ? std::string("/") : m_fullPath.substr(0, slash);
    m_name = m_fullPath.substr(slash + 1);
    return KXError_OK;
  }

  const char* GetFullPath() override { return m_fullPath.c_str(); }
  const char* GetDirectory() override { return m_directory.c_str(); }
  const char* GetName() override { return m_name.c_str(); }

  KXError Open(uint32_t mode) override {
    if (m_fullPath.empty()) return KXError_Usage;
    if (m_descriptor >= 0) return KXError_Usage;
    bool reading = (mode & kKXFileRead) != 0;
    bool writing = (mode & kKXFileWrite) != 0;
    if (!reading && !writing) return KXError_InvalidParameters;
    int flags = O_CLOEXEC | (reading && writing ? O_RDWR : (writing ? O_WRONLY : O_RDONLY));
    // Create, append, truncate and create-path count only together with write, so opening for
    // reading alone cannot make or empty a file. Mode 53 gives O_WRONLY, O_CREAT and O_TRUNC.
    if (writing && (mode & kKXFileCreate) != 0) flags |= O_CREAT;
    if (writing && (mode & kKXFileTruncate) != 0) flags |= O_TRUNC;
    if (writing && (mode & kKXFileAppend) != 0) flags |= O_APPEND;
    // The missing directories have to be made before open, since O_CREAT makes only the file
    // itself. The root is there already.
    if (writing && (mode & kKXFileCreatePath) != 0 && m_directory != "/") {
      KXError made = MakeDirectories(m_directory);
      if (made != KXError_OK) return made;
    }
    int descriptor = open(m_fullPath.c_str(), flags, 0644);
    if (descriptor < 0) return ErrorFromErrno(errno);
    struct stat info;
    // open accepts a directory for reading, so directories are turned away here. The members are
    // set only after this check, which leaves the object closed when Open fails.
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
      close(descriptor);
      return KXError_Usage;
    }
    m_descriptor = descriptor;
    m_reading = reading;
    m_writing = writing;
    return KXError_OK;
  }

  KXError Close() override {
    if (m_descriptor < 0) return KXError_Usage;
    // What was written must be on the disk before a caller renames the file over another.
    bool synced = !m_writing || fsync(m_descriptor) == 0;
    // Closed even when the flush failed, so the descriptor is not leaked; either error reaches the
    // caller.
    int result = close(m_descriptor);
    // Forgotten even if close reported an error: the number may soon belong to another open file,
    // which a second close would hit.
    m_descriptor = -1;
    m_writing = false;
    return result == 0 && synced ? KXError_OK : KXError_Generic;
  }

  bool IsOpen() override { return m_descriptor >= 0; }

  uint64_t GetSize() override {
    struct stat info;
    // An open file is asked through its descriptor, which still finds it after a rename or
    // removal; a closed one is looked up by path.
    int result = m_descriptor >= 0 ? fstat(m_descriptor, &info) : stat(m_fullPath.c_str(), &info);
    if (result != 0 || S_ISDIR(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
  }

  size_t Read(void* buffer, size_t count) override {
    if (m_descriptor < 0 || !m_reading || buffer == nullptr) return 0;
    size_t total = 0;
    // One read may bring less than was asked for, so it repeats until the count is reached, the
    // file ends or an error comes. A call broken off by a signal is tried again. After an error
    // the bytes already read are still reported.
    while (total < count) {
      ssize_t got = read(m_descriptor, static_cast<char*>(buffer) + total, count - total);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      total += static_cast<size_t>(got);
    }
    return total;
  }

  size_t Write(const void* data, size_t count) override {
    if (m_descriptor < 0 || !m_writing || data == nullptr) return 0;
    size_t total = 0;
    // Same loop as in Read. A result below count is the caller's only sign here that the write
    // stopped early.
    while (total < count) {
      ssize_t put = write(m_descriptor, static_cast<const char*>(data) + total, count - total);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      total += static_cast<size_t>(put);
    }
    return total;
  }

  KXError Seek(int64_t offset, KXSeekOrigin origin) override {
    if (m_descriptor < 0) return KXError_Usage;
    // Relies on kKXSeekEnd being the largest origin value.
    if (origin > kKXSeekEnd) return KXError_InvalidParameters;
    int whence = origin == kKXSeekSet ? SEEK_SET : (origin == kKXSeekCurrent ? SEEK_CUR : SEEK_END);
    return lseek(m_descriptor, static_cast<off_t>(offset), whence) < 0 ? KXError_InvalidParameters : KXError_OK;
  }

  uint64_t Tell() override {
    if (m_descriptor < 0) return 0;
    // Moving by 0 from the current place returns the position without changing it.
    off_t position = lseek(m_descriptor, 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
  }

  bool Exists() override {
    struct stat info;
    return !m_fullPath.empty() && stat(m_fullPath.c_str(), &info) == 0;
  }

  bool IsDirectory() override {
    struct stat info;
    return !m_fullPath.empty() && stat(m_fullPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  bool IsWritable(uint32_t mustExist) override {
    if (m_fullPath.empty()) return false;
    if (access(m_fullPath.c_str(), W_OK) == 0) return true;
    // errno still holds the result of the access call above, so no other call may come between.
    // Only a missing path goes on to the directory check.
    if (mustExist != 0 || errno != ENOENT) return false;
    return access(m_directory.c_str(), W_OK) == 0;
  }

  KXTime GetModificationTime() override {
    struct stat info;
    if (m_fullPath.empty() || stat(m_fullPath.c_str(), &info) != 0) return 0;
    return ModificationTimeOf(info);
  }

  const void* GetMappedData() override { return nullptr; }
  bool IsDataMapped() override { return false; }

 private:
  std::string m_fullPath;
  std::string m_directory;
  std::string m_name;
  int m_descriptor = -1;
  bool m_reading = false;
  bool m_writing = false;
};

// Takes over the stream and closes it when destroyed.
class PosixDirectory final : public IDirectory {
 public:
  PosixDirectory(DIR* stream, const char* path) : m_stream(stream), m_path(path) {}
  ~PosixDirectory() override { closedir(m_stream); }

  bool Next(KXDirEntry* entry) override {
    if (entry == nullptr) return false;
    while (dirent* found = readdir(m_stream)) {
      if (strcmp(found->d_name, ".") == 0 || strcmp(found->d_name, "..") == 0) continue;
      // readdir gives bare names, which stat would look up in the working directory, so the listed
      // directory is put in front. The path is kept as the caller gave it: if it is relative, the
      // working directory must not change during the listing.
      std::string path = m_path + "/" + found->d_name;
      struct stat info;
      if (stat(path.c_str(), &info) != 0) continue;  // gone since it was listed, or a dangling link
      FillEntry(found->d_name, info, entry);
      return true;
    }
    return false;
  }

 private:
  DIR* m_stream;
  std::string m_path;
};

class PosixFileSystem final : public IFileSystem {
 public:
  IFile* CreateFile() override { return new (std::nothrow) PosixFile(); }

  // IFile's destructor is protected, so the delete goes through PosixFile, whose destructor closes
  // a file that is still open.
  void ReleaseFile(IFile* file) override { delete static_cast<PosixFile*>(file); }

  IDirectory* OpenDirectory(const char* path) override {
    if (path == nullptr || path[0] == '\0') return nullptr;
    DIR* stream = opendir(path);
    if (stream == nullptr) return nullptr;
    PosixDirectory* directory = new (std::nothrow) PosixDirectory(stream, path);
    // No PosixDirectory exists to own the stream in this case, so it is closed here.
    if (directory == nullptr) closedir(stream);
    return directory;
  }

  void CloseDirectory(IDirectory* directory) override { delete static_cast<PosixDirectory*>(directory); }

  bool Exists(const char* path) override {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0;
  }

  KXError GetEntryInfo(const char* path, KXDirEntry* entry) override {
    if (path == nullptr || entry == nullptr) return KXError_InvalidParameters;
    struct stat info;
    if (stat(path, &info) != 0) return ErrorFromErrno(errno);
    const char* slash = strrchr(path, '/');
    // The name is what follows the last '/': "/a/b" gives "b", and a path without a slash is used
    // whole.
    FillEntry(slash != nullptr ? slash + 1 : path, info, entry);
    return KXError_OK;
  }

  KXError MakeDirectory(const char* path, bool withParents) override {
    if (path == nullptr || path[0] == '\0') return KXError_InvalidParameters;
    // MakeDirectories walks the path slash by slash and needs the absolute, cleaned form.
    std::string full = Normalise(path);
    return withParents ? MakeDirectories(full) : MakeOneDirectory(full);
  }

  KXError RemoveFile(const char* path) override {
    if (path == nullptr) return KXError_InvalidParameters;
    return unlink(path) == 0 ? KXError_OK : ErrorFromErrno(errno);
  }

  KXError RemoveDirectory(const char* path) override {
    if (path == nullptr) return KXError_InvalidParameters;
    return rmdir(path) == 0 ? KXError_OK : ErrorFromErrno(errno);
  }

  KXError Rename(const char* from, const char* to) override {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') return KXError_InvalidParameters;
    if (rename(from, to) != 0) return ErrorFromErrno(errno);
    // The directory entry itself is flushed, so the new name is what a restart finds.
    std::string directory = Normalise(to);
    // Cuts off the last part: "/a/b" leaves "/a". For "/b" the slash is at 0, and erasing from 1
    // keeps the "/" itself.
    directory.erase(directory.rfind('/') == 0 ? 1 : directory.rfind('/'));
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
      fsync(descriptor);
      close(descriptor);
    }
    return KXError_OK;
  }
};

}  // namespace
}  // namespace core
}  // namespace kx

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IFileSystem_ModuleLoad() {
  // Null when the memory cannot be had.
  return new (std::nothrow) kx::core::PosixFileSystem();
}

KX_MODULE_EXPORT void IKXModule_IFileSystem_ModuleUnload(kx::core::IKXModule* module) {
  // Deleted before the kernel pointer is replaced by null, so the destructor has finished by then.
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
