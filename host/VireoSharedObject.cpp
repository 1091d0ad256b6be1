// The shared-object store, its global lock, the per-instance request queues and the DataAccess
// callbacks (see VireoSharedObject.h).
#include "VireoSharedObject.h"

#include <android/log.h>

#include "KXMemory.h"
#include "MainstageServices.h"
#include "ZI_Fncs.h"
#include "kx/core/IProcHost.h"

namespace glint {
namespace VireoSharedObject {

// The store lives in "<base>/shared-objects": the two database files sit at its top, and each
// object is a file one level down, at "<dirName>/<siName>". The size counts and the cleanup look
// at sub-directories only, so the database files are neither counted nor deleted as objects.
const char* const kStoreDirectoryName = "shared-objects";
const char* const kConfigurationFileName = "database.conf";
const char* const kTotalFileName = "database-info.db";
const char* const kTemporarySuffix = ".tmp";
const char* const kStoreLockName = "VireoSharedObject";
const char* const kSharedMemoryName = "LocalConnection";

namespace {

using kx::core::IFile;
using kx::core::IFileSystem;
using kx::core::IKXKernel;
using kx::core::KXDirEntry;
using kx::core::KXError_OK;

const char* const kLogTag = "IGlintLibImpl";
// These two keys are arrays rather than pointers so that sizeof gives their length; Configure
// steps over the key with sizeof - 1 and lands on the first digit.
const char kTotalKey[] = "TOTAL_DB_SIZE_LIMIT = ";
const char kPerMovieKey[] = "PER_SWF_DB_SIZE_LIMIT = ";
const uint32_t kConfigurationReadLength = 255;
// Room for the 20 digits of the largest 64-bit number and its terminator, with padding to spare.
const uint32_t kTotalBlockSize = 24;
const uint32_t kWriteOpenMode = 53;

bool EndsWith(const char* text, const char* suffix) {
  IKXKernel* kernel = IKXKernel::GetKernel();
  // The lengths are compared first, so the tail pointer cannot start before the text: "tmp"
  // against ".tmp" is false without a comparison.
  size_t length = kernel->StrLen(text);
  size_t suffixLength = kernel->StrLen(suffix);
  return length >= suffixLength && kernel->StrCmp(text + length - suffixLength, suffix) == 0;
}

// The decimal digits at text, saturating at the largest 64-bit value.
uint64_t ReadDecimal(const char* text) {
  // Reading stops at the first character that is not a digit, so "12\nPER" gives 12 and text
  // without a leading digit gives 0. The limit is tested before multiplying: 1844674407370955161
  // followed by 5 is exactly the largest value and is kept, followed by 6 it saturates.
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    uint64_t digit = uint64_t(*text - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

// The comparison is made in 64 bits and the cast comes last, so 4294967301 becomes the highest
// limit and not the 5 that its low 32 bits hold.
uint32_t Clamp(uint64_t value, uint32_t lowest, uint32_t highest) {
  return value < lowest ? lowest : (value > highest ? highest : uint32_t(value));
}

// One file picked for deletion. Cleanup fills in all three fields; RemoveTemporaryFilesIn sets the
// path alone. A path that does not fit in the buffer is left out of the list, never cut short,
// since a shortened path could name another file.
struct CleanupData {
  char path[512];
  uint64_t size;
  int64_t modificationTime;
};

// Sorts the oldest first. The times are compared, not subtracted, because a 64-bit difference may
// not fit the int result.
int CompareCleanupData(const void* left, const void* right) {
  int64_t a = static_cast<const CleanupData*>(left)->modificationTime;
  int64_t b = static_cast<const CleanupData*>(right)->modificationTime;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The files of the store. Every method runs under the global lock.
class PersistentStore {
 public:
  PersistentStore(IKXKernel* kernel, IFileSystem* fileSystem) : m_kernel(kernel), m_fileSystem(fileSystem) {}

  // Sets the paths up, then brings the files in order: the limits, the leftovers of broken writes,
  // and last a fresh count that replaces whatever total was stored. A base of "/data" and one of
  // "/data/" both give "/data/shared-objects". The caller holds the global lock.
  bool Create(const KXString& baseDirectory) {
    const char* base = baseDirectory.GetText();
    uint32_t baseLength = baseDirectory.GetTextLength();
    if (baseLength == 0) return false;
    const char* separator = base[baseLength - 1] == '/' ? "" : "/";
    if (!directory.Assign(base) || !directory.Append(separator) || !directory.Append(kStoreDirectoryName) ||
        !Relativize(nullptr, kTotalFileName, &m_infoPath) || !Relativize(nullptr, kConfigurationFileName, &m_confPath))
      return false;
    Configure();
    RemoveTemporaryFiles();
    DbGetCurrentSize(true);
    return true;
  }

  // directory "/" [sub-directory "/"] [file name].
  bool Relativize(const char* subDirectory, const char* name, KXString* path) const {
    // With both names null the result is the store directory itself; with a null name it is the
    // sub-directory, without a trailing slash. A false return may leave path half built.
    if (!path->Assign(directory.GetText())) return false;
    if (subDirectory != nullptr && (!path->Append("/") || !path->Append(subDirectory))) return false;
    return name == nullptr || (path->Append("/") && path->Append(name));
  }

  // The limits from "database.conf", clamped; the file is rewritten when any value was changed.
  void Configure() {
    // One byte more than is read, and cleared beforehand, so the text ends in a zero whatever the
    // file holds and StrStr can search it.
    char text[kConfigurationReadLength + 1];
    m_kernel->MemSet(text, 0, sizeof text);
    ReadFile(m_confPath.GetText(), text, kConfigurationReadLength);
    // A missing file or a missing key leaves 0 here, which Clamp turns into the lowest limit.
    uint64_t total = 0;
    uint64_t perMovie = 0;
    if (const char* found = m_kernel->StrStr(text, kTotalKey)) total = ReadDecimal(found + sizeof kTotalKey - 1);
    if (const char* found = m_kernel->StrStr(text, kPerMovieKey))
      perMovie = ReadDecimal(found + sizeof kPerMovieKey - 1);
    totalLimit = Clamp(total, kTotalLimitLowest, kTotalLimitHighest);
    perMovieLimit = Clamp(perMovie, kPerMovieLimitLowest, kPerMovieLimitHighest);
    // The comparison is with the values as read, so a file whose limits are already in range is
    // not rewritten at each start.
    if (total == totalLimit && perMovie == perMovieLimit) return;
    char written[128];
    int length = m_kernel->Snprintf(written, sizeof written, "TOTAL_DB_SIZE_LIMIT = %lu\nPER_SWF_DB_SIZE_LIMIT = %lu\n",
                                    (unsigned long)totalLimit, (unsigned long)perMovieLimit);
    if (length > 0) WriteWhole(m_confPath.GetText(), written, uint32_t(length));
  }

  // The total from "database-info.db", or (with recount, or when it cannot be read) the sum of the
  // stored objects, which is then stored.
  uint64_t DbGetCurrentSize(bool recount) {
    if (!recount) {
      // The last byte is not read into and stays zero, which ends the digits for ReadDecimal. An
      // empty or missing file reads 0 bytes and falls through to the recount.
      char text[kTotalBlockSize];
      m_kernel->MemSet(text, 0, sizeof text);
      if (ReadFile(m_infoPath.GetText(), text, kTotalBlockSize - 1) > 0) return ReadDecimal(text);
    }
    uint64_t total = GetObjectsSize();
    DbSetCurrentSize(total);
    return total;
  }

  // Writes the whole block, zeros after the digits included, so the file has the same length for
  // every total. Serve adjusts this number after each change instead of listing all directories
  // again.
  bool DbSetCurrentSize(uint64_t total) {
    char block[kTotalBlockSize];
    m_kernel->MemSet(block, 0, sizeof block);
    m_kernel->Snprintf(block, sizeof block, "%llu", (unsigned long long)total);
    return WriteWhole(m_infoPath.GetText(), block, kTotalBlockSize);
  }

  // Bytes of the stored objects: the files of the sub-directories (temporary files left out).
  uint64_t GetObjectsSize() {
    // Only one level is followed: files at the top of the store and directories inside a
    // sub-directory do not count.
    uint64_t total = 0;
    kx::core::IDirectory* listing = m_fileSystem->OpenDirectory(directory.GetText());
    if (listing == nullptr) return 0;
    KXDirEntry entry;
    KXString path;
    while (listing->Next(&entry))
      if (entry.isDirectory && Relativize(entry.name, nullptr, &path)) total += GetDirSize(path.GetText());
    m_fileSystem->CloseDirectory(listing);
    return total;
  }

  // Bytes of the files directly in one directory, temporary files left out.
  uint64_t GetDirSize(const char* path) {
    uint64_t total = 0;
    kx::core::IDirectory* listing = m_fileSystem->OpenDirectory(path);
    if (listing == nullptr) return 0;
    KXDirEntry entry;
    while (listing->Next(&entry))
      if (!entry.isDirectory && !EndsWith(entry.name, kTemporarySuffix)) total += entry.size;
    m_fileSystem->CloseDirectory(listing);
    return total;
  }

  // Size of a regular file; 0 when it is missing.
  uint64_t FileSize(const char* path) {
    KXDirEntry entry;
    if (m_fileSystem->GetEntryInfo(path, &entry) != KXError_OK || entry.isDirectory) return 0;
    return entry.size;
  }

  // May the object directory grow by increase? Runs a cleanup when the total would pass its limit.
  bool DeltaChecks(const char* objectDirectory, uint64_t increase, bool* cleaned) {
    *cleaned = false;
    // The per-movie limit comes first because no cleanup is run for it: with a limit of 1000, a
    // directory of 900 may grow by 100 but not by 101. Passing this test also means that increase
    // is at most perMovieLimit, the amount Cleanup aims to free.
    if (GetDirSize(objectDirectory) + increase > perMovieLimit) return false;
    if (DbGetCurrentSize(false) + increase <= totalLimit) return true;
    *cleaned = true;
    // cleaned is set even when the cleanup frees too little, because files may be gone all the
    // same. Any size or total the caller read before this call is then out of date.
    return Cleanup(increase);
  }

  // Deletes the oldest objects of all movies until at least the per-movie limit is freed; true
  // when at least needed bytes were freed.
  bool Cleanup(uint64_t needed) {
    // The candidates are collected from every sub-directory before anything is deleted, so that
    // age is compared across all movies and no directory is changed while it is being listed.
    KXArray<CleanupData> files;
    kx::core::IDirectory* listing = m_fileSystem->OpenDirectory(directory.GetText());
    if (listing == nullptr) return needed == 0;
    KXDirEntry entry;
    KXString subDirectory;
    while (listing->Next(&entry)) {
      if (!entry.isDirectory || !Relativize(entry.name, nullptr, &subDirectory)) continue;
      kx::core::IDirectory* objects = m_fileSystem->OpenDirectory(subDirectory.GetText());
      if (objects == nullptr) continue;
      KXDirEntry object;
      while (objects->Next(&object)) {
        if (object.isDirectory || EndsWith(object.name, kTemporarySuffix)) continue;
        CleanupData data;
        int length = m_kernel->Snprintf(data.path, sizeof data.path, "%s/%s", subDirectory.GetText(), object.name);
        // A negative or too large length means that the path was not written in full; such a file
        // is passed over.
        if (length <= 0 || size_t(length) >= sizeof data.path) continue;
        data.size = object.size;
        data.modificationTime = object.modificationTime;
        if (!files.Append(data)) break;
      }
      m_fileSystem->CloseDirectory(objects);
    }
    m_fileSystem->CloseDirectory(listing);
    if (files.GetLength() > 1)
      m_kernel->Sort(files.GetData(), files.GetLength(), sizeof(CleanupData), CompareCleanupData);
    uint64_t freed = 0;
    // The loop goes on past needed until perMovieLimit is reached, so that the next few writes do
    // not each need a cleanup. With a limit of 100 and files of 60, 30 and 50, oldest first, all
    // three go, since 90 is still below 100.
    for (uint32_t i = 0; i < files.GetLength() && freed < perMovieLimit; ++i) {
      // A file that cannot be removed adds nothing to freed, and the next oldest is tried.
      if (m_fileSystem->RemoveFile(files[i].path) != KXError_OK) continue;
      freed += files[i].size;
      // Only an empty directory goes.
      char* slash = files[i].path + m_kernel->StrLen(files[i].path);
      while (slash > files[i].path && *slash != '/') --slash;
      *slash = '\0';
      // The path was cut at its last slash just above, so it now names the directory that held the
      // object.
      m_fileSystem->RemoveDirectory(files[i].path);
    }
    // The stored total still includes the deleted files, so it is counted anew before anyone
    // relies on it.
    if (freed != 0) DbGetCurrentSize(true);
    return freed >= needed;
  }

  // Writes the bytes to "<path>.tmp" and renames that over path: the old file stays whole until
  // the new one is complete on the disk. False (old file in place) when any step failed.
  bool WriteWhole(const char* path, const void* data, uint32_t length) {
    KXString temporary;
    if (!temporary.Assign(path) || !temporary.Append(kTemporarySuffix)) return false;
    IFile* file = m_fileSystem->CreateFile();
    if (file == nullptr) return false;
    // The temporary file stands beside its target, so the rename stays within one directory.
    bool complete = file->SetPath(temporary.GetText()) == KXError_OK && file->Open(kWriteOpenMode) == KXError_OK;
    if (complete) {
      complete = file->Write(data, length) == length;
      // Close stands on the left of the && so that it runs after a short write too. A close that
      // fails counts as a failed write, and the old file is then kept.
      complete = file->Close() == KXError_OK && complete;
    }
    m_fileSystem->ReleaseFile(file);
    if (complete) complete = m_fileSystem->Rename(temporary.GetText(), path) == KXError_OK;
    // After a failure the temporary file must not stay behind; if this removal fails as well,
    // RemoveTemporaryFiles takes it at the next start.
    if (!complete) m_fileSystem->RemoveFile(temporary.GetText());
    return complete;
  }

  // Reads at most length bytes of a file; the count read, 0 when it does not open.
  size_t ReadFile(const char* path, void* buffer, size_t length) {
    // The buffer gets no terminator; callers that read text clear it first and ask for one byte
    // less than it holds.
    IFile* file = m_fileSystem->CreateFile();
    if (file == nullptr) return 0;
    size_t got = 0;
    if (file->SetPath(path) == KXError_OK && file->Open(kx::core::kKXFileRead) == KXError_OK)
      got = file->Read(buffer, length);
    m_fileSystem->ReleaseFile(file);
    return got;
  }

  // Temporary files of writes that were cut short (their writer died holding the lock).
  void RemoveTemporaryFiles() {
    RemoveTemporaryFilesIn(directory.GetText());
    kx::core::IDirectory* listing = m_fileSystem->OpenDirectory(directory.GetText());
    if (listing == nullptr) return;
    KXDirEntry entry;
    KXString subDirectory;
    while (listing->Next(&entry))
      if (entry.isDirectory && Relativize(entry.name, nullptr, &subDirectory)) {
        // The leftovers go first, since a directory that still holds one is not empty and could
        // not be removed.
        RemoveTemporaryFilesIn(subDirectory.GetText());
        m_fileSystem->RemoveDirectory(subDirectory.GetText());  // when nothing else is left
      }
    m_fileSystem->CloseDirectory(listing);
  }

  void RemoveTemporaryFilesIn(const char* path) {
    // Removing while listing could skip entries on some file systems: list first.
    KXArray<CleanupData> leftovers;
    kx::core::IDirectory* listing = m_fileSystem->OpenDirectory(path);
    if (listing == nullptr) return;
    KXDirEntry entry;
    while (listing->Next(&entry)) {
      if (entry.isDirectory || !EndsWith(entry.name, kTemporarySuffix)) continue;
      CleanupData data;
      int length = m_kernel->Snprintf(data.path, sizeof data.path, "%s/%s", path, entry.name);
      if (length > 0 && size_t(length) < sizeof data.path && !leftovers.Append(data)) break;
    }
    m_fileSystem->CloseDirectory(listing);
    for (uint32_t i = 0; i < leftovers.GetLength(); ++i) m_fileSystem->RemoveFile(leftovers[i].path);
  }

  // Serve uses this to open and remove object files directly; writes go through WriteWhole.
  IFileSystem* FileSystem() { return m_fileSystem; }

  // Set once by Create and without a trailing slash; Relativize builds every other path from it.
  KXString directory;
  uint32_t totalLimit = kTotalLimitLowest;
  uint32_t perMovieLimit = kPerMovieLimitLowest;

 private:
  IKXKernel* m_kernel;
  IFileSystem* m_fileSystem;
  KXString m_infoPath;
  KXString m_confPath;
};

// The module-wide objects: the global lock (kernel mutex, then the named lock) and the store.
struct ModuleState {
  IKXKernel* kernel = nullptr;
  IFileSystem* fileSystem = nullptr;
  kx::core::KXMutex* mutex = nullptr;
  kx::core::IProcHost* procHost = nullptr;
  kx::core::IKXNamedLock* namedLock = nullptr;
  // Null until Create has succeeded, so a store that is present has its paths and limits set.
  PersistentStore* store = nullptr;

  // The store's methods do not take the lock themselves; their callers hold it around the whole
  // operation. Without a named lock the kernel mutex alone guards the store.
  void Lock() {
    kernel->LockMutex(mutex);
    if (namedLock != nullptr) namedLock->Lock(kx::core::kKXTimeInfinite);
  }
  // Releases in the reverse order of Lock.
  void Unlock() {
    if (namedLock != nullptr) namedLock->Unlock();
    kernel->UnlockMutex(mutex);
  }
};

ModuleState* g_module = nullptr;

void DefaultAnswer(PX_Object* player, uint32_t requestId, int32_t value, int32_t code) {
  ZI_NotifySharedObjectStatus(player, requestId, value, code);
}

// The copy needs room for kKeyLength + 1 characters. A key that is not valid becomes the empty
// string, which Queue reads as a sign that the request has no usable keys.
void CopyKey(const char* key, char* copy) {
  if (IsValidKey(key))
    IKXKernel::GetKernel()->StrLCpy(copy, key, kKeyLength + 1);
  else
    copy[0] = '\0';
}

}  // namespace

// A key is exactly kKeyLength hexadecimal digits in either case. It becomes a directory or file
// name as it stands, so this test also keeps '/' and '.' out of the paths. The scan ends at the
// first wrong or surplus character.
bool IsValidKey(const char* key) {
  if (key == nullptr) return false;
  uint32_t length = 0;
  for (; key[length] != '\0'; ++length) {
    char c = key[length];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex || length >= kKeyLength) return false;
  }
  return length == kKeyLength;
}

// May be called again: the previous state is torn down first. When the mutex exists but no store
// could be opened, the result is false and the module state stays, so requests are still served,
// with failing answers, until UninitializeSharedObjects.
bool InitializeSharedObjects(IFileSystem* fileSystem, const KXString& baseDirectory) {
  UninitializeSharedObjects();
  IKXKernel* kernel = IKXKernel::GetKernel();
  if (kernel == nullptr) return false;
  g_module = KX_NEW ModuleState();
  if (g_module == nullptr) return false;
  g_module->kernel = kernel;
  g_module->fileSystem = fileSystem;
  g_module->mutex = kernel->CreateMutex();
  if (g_module->mutex == nullptr) {
    UninitializeSharedObjects();
    return false;
  }
  g_module->procHost = static_cast<kx::core::IProcHost*>(kernel->AcquireModule("IProcHost"));
  if (g_module->procHost != nullptr) {
    g_module->namedLock = g_module->procHost->CreateNamedLock(kStoreLockName);
    // The module is kept only together with its lock, so a procHost that is not null implies a
    // namedLock.
    if (g_module->namedLock == nullptr) {
      kernel->ReleaseModule(g_module->procHost);
      g_module->procHost = nullptr;
    }
  }
  if (fileSystem == nullptr) return false;
  PersistentStore* store = KX_NEW PersistentStore(kernel, fileSystem);
  if (store == nullptr) return false;
  // Creating the store reads, deletes and rewrites files, so it needs the lock like any later
  // access.
  g_module->Lock();
  bool created = store->Create(baseDirectory);
  g_module->Unlock();
  if (!created) {
    KXDelete(store);
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "no shared-object store under %s", baseDirectory.GetText());
    return false;
  }
  g_module->store = store;
  __android_log_print(ANDROID_LOG_INFO, kLogTag, "shared-object store %s", store->directory.GetText());
  return true;
}

// The named lock goes before the module that made it, and the kernel pointer is used before the
// state holding it is deleted. No lock is taken here, so no request may be in service at the time.
void UninitializeSharedObjects() {
  if (g_module == nullptr) return;
  KXDelete(g_module->store);
  if (g_module->namedLock != nullptr) g_module->procHost->DestroyNamedLock(g_module->namedLock);
  if (g_module->procHost != nullptr) g_module->kernel->ReleaseModule(g_module->procHost);
  if (g_module->mutex != nullptr) g_module->kernel->DestroyMutex(g_module->mutex);
  KXDelete(g_module);
  g_module = nullptr;
}

bool IsStoreOpen() { return g_module != nullptr && g_module->store != nullptr; }

// The text belongs to the store and is valid until the store is closed.
const char* GetStoreDirectory() { return IsStoreOpen() ? g_module->store->directory.GetText() : ""; }

// The name is not used: each movie has the same limit. Without an open store the answer is the
// lowest limit.
uint32_t GetMaxPersistentStorage(const char*) {
  return IsStoreOpen() ? g_module->store->perMovieLimit : kPerMovieLimitLowest;
}

// On false the three results are left untouched. The lock is needed even for this query, because
// reading the total may recount the objects and write the file.
bool GetStoreFigures(uint32_t* perMovieLimit, uint32_t* totalLimit, uint64_t* total) {
  if (!IsStoreOpen()) return false;
  g_module->Lock();
  *perMovieLimit = g_module->store->perMovieLimit;
  *totalLimit = g_module->store->totalLimit;
  *total = g_module->store->DbGetCurrentSize(false);
  g_module->Unlock();
  return true;
}

// ---- the request queue ----

RequestArray::RequestArray(AnswerProc answer) : m_answer(answer != nullptr ? answer : DefaultAnswer) {}

// Requests still waiting are dropped without an answer, their write copies are freed, and shared
// memory that is still open is closed.
RequestArray::~RequestArray() {
  for (uint32_t i = 0; i < m_requests.GetLength(); ++i) {
    KXMemFree(m_requests[i]->writeData);
    KXDelete(m_requests[i]);
  }
  for (uint32_t handle = 1; handle <= m_segments.GetLength(); ++handle) DestroySharedMemory(handle);
}

// Bad keys do not fail here: the request is queued with keysValid false and gets its failing
// answer from Serve. A false return means no memory, and then no answer follows. The array owns
// the request; made is lent to the caller to fill in the data pointer.
bool RequestArray::Queue(RequestType type, const char* dirName, const char* siName, uint32_t length, uint32_t requestId,
                         Request** made) {
  Request* request = KX_NEW Request();
  if (request == nullptr) return false;
  request->type = type;
  CopyKey(dirName, request->dirName);
  CopyKey(siName, request->siName);
  request->keysValid = request->dirName[0] != '\0' && request->siName[0] != '\0';
  request->readBuffer = nullptr;
  request->writeData = nullptr;
  request->length = length;
  request->requestId = requestId;
  if (!m_requests.Append(request)) {
    KXDelete(request);
    return false;
  }
  *made = request;
  return true;
}

// The data is copied because the write happens later, in IterateState. Null data or a length of 0
// queues a request without writeData, which Serve treats as deleting the object.
bool RequestArray::QueueSet(const char* dirName, const char* siName, const void* data, uint32_t length,
                            uint32_t requestId) {
  uint8_t* copy = nullptr;
  if (data != nullptr && length != 0) {
    copy = static_cast<uint8_t*>(KX_MALLOC(length));
    if (copy == nullptr) return false;
    IKXKernel::GetKernel()->MemCpy(copy, data, length);
  }
  Request* request = nullptr;
  if (!Queue(kRequestSet, dirName, siName, copy != nullptr ? length : 0, requestId, &request)) {
    // The copy is not yet attached to a request at this point, so it is freed here; from the
    // assignment below on, it belongs to the request.
    KXMemFree(copy);
    return false;
  }
  request->writeData = copy;
  return true;
}

bool RequestArray::QueueGet(const char* dirName, const char* siName, void* buffer, uint32_t length,
                            uint32_t requestId) {
  Request* request = nullptr;
  if (!Queue(kRequestGet, dirName, siName, length, requestId, &request)) return false;
  // The buffer is the caller's and is not copied: Serve reads straight into it, so it has to stay
  // valid until the answer or a Cancel that finds the request.
  request->readBuffer = buffer;
  return true;
}

bool RequestArray::QueueGetSize(const char* dirName, const char* siName, uint32_t requestId) {
  Request* request = nullptr;
  return Queue(kRequestGetSize, dirName, siName, 0, requestId, &request);
}

// Searches from the newest request back and removes the first match only, without an answer.
// Requests that IterateState has already taken out of the queue are not found.
void RequestArray::Cancel(uint32_t requestId) {
  for (uint32_t i = m_requests.GetLength(); i-- > 0;) {
    if (m_requests[i]->requestId != requestId) continue;
    KXMemFree(m_requests[i]->writeData);
    KXDelete(m_requests[i]);
    m_requests.RemoveAt(i);
    return;
  }
}

// With flush set, the writes and deletions are still carried out, but no answers are sent and the
// reads are dropped.
void RequestArray::IterateState(PX_Object* player, bool flush) {
  if (m_requests.GetLength() == 0) return;
  // Requests queued while these are answered wait for the next pass.
  KXArray<Request*> serving;
  // After the swap m_requests is empty, so an answer that queues a new request changes that array
  // and not the one being walked.
  serving.Swap(m_requests);
  bool locked = g_module != nullptr;
  // One lock covers the whole pass, answers included, so no other holder of the lock can change
  // the store between two requests of a pass.
  if (locked) g_module->Lock();
  for (uint32_t i = 0; i < serving.GetLength(); ++i) {
    Serve(player, serving[i], flush);
    KXMemFree(serving[i]->writeData);
    KXDelete(serving[i]);
  }
  if (locked) g_module->Unlock();
}

void RequestArray::Serve(PX_Object* player, Request* request, bool flush) {
  PersistentStore* store = IsStoreOpen() ? g_module->store : nullptr;
  KXString path;
  KXString objectDirectory;
  // False when the store is closed, a key is bad or a path could not be built. Each case below
  // then takes its failing or empty path without touching a file.
  bool located = store != nullptr && request->keysValid &&
                 store->Relativize(request->dirName, request->siName, &path) &&
                 store->Relativize(request->dirName, nullptr, &objectDirectory);
  switch (request->type) {
    case kRequestGetSize: {
      if (flush) return;
      if (!request->keysValid) {
        m_answer(player, request->requestId, 0, kAnswerNoSize);
        return;
      }
      // A missing object is not an error: its size is 0 with the normal size answer. Only bad keys
      // give kAnswerNoSize.
      uint64_t size = located ? store->FileSize(path.GetText()) : 0;
      m_answer(player, request->requestId, size > INT32_MAX ? INT32_MAX : int32_t(size), kAnswerSize);
      return;
    }
    case kRequestGet: {
      if (flush) return;
      IFile* file = located ? store->FileSystem()->CreateFile() : nullptr;
      bool opened = file != nullptr && file->SetPath(path.GetText()) == KXError_OK &&
                    file->Open(kx::core::kKXFileRead) == KXError_OK;
      uint64_t size = opened ? file->GetSize() : 0;
      size_t got = 0;
      // The length must match the file exactly. For a file of 100 bytes and a request of 80
      // nothing is read, and the failing answer carries 100, the size to ask for.
      if (opened && size != 0 && size == request->length && request->readBuffer != nullptr)
        got = file->Read(request->readBuffer, request->length);
      if (file != nullptr) store->FileSystem()->ReleaseFile(file);
      if (opened && size != 0 && got == request->length)
        m_answer(player, request->requestId, int32_t(got), kAnswerRead);
      else
        m_answer(player, request->requestId, got != 0 ? int32_t(got) : (size > INT32_MAX ? INT32_MAX : int32_t(size)),
                 kAnswerReadFailed);
      return;
    }
    case kRequestSet:
      break;
  }
  bool succeeded = false;
  if (located) {
    // Both figures are read before the change, since the new total is worked out from them: a
    // total of 1000 with an object growing from 300 to 500 becomes 1200.
    uint64_t oldSize = store->FileSize(path.GetText());
    uint64_t total = store->DbGetCurrentSize(false);
    if (request->writeData != nullptr) {
      bool allowed = true;
      // Only growth is checked. An object that shrinks or keeps its size is written even when the
      // store is over a limit.
      if (request->length > oldSize) {
        bool cleaned = false;
        allowed = store->DeltaChecks(objectDirectory.GetText(), request->length - oldSize, &cleaned);
        if (allowed && cleaned) {
          // The cleanup may have deleted this very object. If it freed 400 of 1000 bytes, the old
          // 300 among them, the figures are now 0 and 600, and writing 500 gives 1100.
          oldSize = store->FileSize(path.GetText());
          total = store->DbGetCurrentSize(false);
        }
      }
      if (allowed && store->WriteWhole(path.GetText(), request->writeData, request->length)) {
        succeeded = true;
        // An old size above the total shows that the stored number is out of step; the unsigned
        // subtraction would wrap round, so the objects are counted instead.
        if (oldSize <= total)
          store->DbSetCurrentSize(total - oldSize + request->length);
        else
          store->DbGetCurrentSize(true);
      }
    } else {
      // Set before the removal, so deleting an object that does not exist is answered as a success
      // too.
      succeeded = true;
      if (store->FileSystem()->RemoveFile(path.GetText()) == KXError_OK) {
        store->FileSystem()->RemoveDirectory(objectDirectory.GetText());
        if (oldSize <= total)
          store->DbSetCurrentSize(total - oldSize);
        else
          store->DbGetCurrentSize(true);
      }
    }
  }
  if (!flush)
    m_answer(player, request->requestId, int32_t(request->length), succeeded ? kAnswerWritten : kAnswerWriteFailed);
}

// ---- LocalConnection segments ----

uint32_t RequestArray::CreateSharedMemory(kx::core::IKXModule* module, uint32_t size) {
  // Handles are slot numbers plus one, which leaves 0 free to mean failure.
  auto* procHost = static_cast<kx::core::IProcHost*>(module);
  if (procHost == nullptr || size == 0) return 0;
  kx::core::IKXSharedMemory* memory =
      procHost->OpenSharedMemory(kSharedMemoryName, size, kx::core::kKXSharedMemoryCreate);
  if (memory == nullptr) return 0;
  // Only the creator clears the memory. The name is the same for every caller, so a segment that
  // already existed may hold data that others are using.
  if (memory->WasCreated()) IKXKernel::GetKernel()->MemSet(memory->GetAddress(), 0, memory->GetSize());
  memory->Unlock();
  uint32_t index = 0;
  while (index < m_segments.GetLength() && m_segments[index].memory != nullptr) ++index;
  // The module is kept with the memory because DestroySharedMemory closes it through the same one.
  // Freed slots are reused: after handles 1, 2 and 3 with 2 destroyed, the next call returns 2.
  Segment segment = {module, memory};
  if (index < m_segments.GetLength()) {
    m_segments[index] = segment;
  } else if (!m_segments.Append(segment)) {
    procHost->CloseSharedMemory(memory);
    return 0;
  }
  return index + 1;
}

kx::core::IKXSharedMemory* RequestArray::SegmentAt(uint32_t handle) {
  if (handle == 0 || handle > m_segments.GetLength()) return nullptr;
  return m_segments[handle - 1].memory;
}

void RequestArray::DestroySharedMemory(uint32_t handle) {
  kx::core::IKXSharedMemory* memory = SegmentAt(handle);
  if (memory == nullptr) return;
  static_cast<kx::core::IProcHost*>(m_segments[handle - 1].procHost)->CloseSharedMemory(memory);
  // The slot is emptied but not removed, so the other handles keep their positions; destroying a
  // handle twice does nothing the second time.
  m_segments[handle - 1].memory = nullptr;
}

// Waits without a time limit. Each call that returns an address needs a matching
// UnlockSharedMemory; null means a bad handle or a failed lock.
void* RequestArray::LockSharedMemory(uint32_t handle) {
  kx::core::IKXSharedMemory* memory = SegmentAt(handle);
  if (memory == nullptr || memory->Lock(kx::core::kKXTimeInfinite) != KXError_OK) return nullptr;
  return memory->GetAddress();
}

void RequestArray::UnlockSharedMemory(uint32_t handle) {
  kx::core::IKXSharedMemory* memory = SegmentAt(handle);
  if (memory != nullptr) memory->Unlock();
}

// ---- the DataAccess slots ----

namespace {
// Null for a missing player, stage or request queue; the slots below then return 0 or null, or do
// nothing.
RequestArray* RequestsOf(PX_Object* player) {
  MainstageServices* stage = player != nullptr ? MainstageFromPlayer(player) : nullptr;
  return stage != nullptr ? stage->GetSharedObjectRequests() : nullptr;
}
}  // namespace

// A result of 1 means that the request was queued, not that the data is stored; the outcome comes
// with the answer for requestId once IterateState has served it.
int16_t SI_SetPersistentData(PX_Object* player, const char* dirName, const char* siName, const void* data,
                             uint32_t length, uint32_t requestId) {
  RequestArray* requests = RequestsOf(player);
  return requests != nullptr && requests->QueueSet(dirName, siName, data, length, requestId) ? 1 : 0;
}

int16_t SI_GetPersistentDataSize(PX_Object* player, const char* dirName, const char* siName, uint32_t requestId) {
  RequestArray* requests = RequestsOf(player);
  return requests != nullptr && requests->QueueGetSize(dirName, siName, requestId) ? 1 : 0;
}

int16_t SI_GetPersistentData(PX_Object* player, const char* dirName, const char* siName, void* buffer, uint32_t length,
                             uint32_t requestId) {
  RequestArray* requests = RequestsOf(player);
  return requests != nullptr && requests->QueueGet(dirName, siName, buffer, length, requestId) ? 1 : 0;
}

int16_t SI_GetMaxPersistentStorage(PX_Object*, const char* dirName, uint32_t* limit) {
  if (limit != nullptr) *limit = GetMaxPersistentStorage(dirName);
  return 1;
}

void SI_CancelSharedObjectRequest(PX_Object* player, uint32_t requestId) {
  RequestArray* requests = RequestsOf(player);
  if (requests != nullptr) requests->Cancel(requestId);
}

uint32_t SI_CreateSharedMemory(PX_Object* player, uint32_t size) {
  // The stage itself is needed here, not just its requests, because it supplies the module that
  // opens the memory.
  MainstageServices* stage = player != nullptr ? MainstageFromPlayer(player) : nullptr;
  RequestArray* requests = stage != nullptr ? stage->GetSharedObjectRequests() : nullptr;
  return requests != nullptr ? requests->CreateSharedMemory(stage->GetProcHostModule(), size) : 0;
}

void SI_DestroySharedMemory(PX_Object* player, uint32_t handle) {
  RequestArray* requests = RequestsOf(player);
  if (requests != nullptr) requests->DestroySharedMemory(handle);
}

void* SI_LockSharedMemory(PX_Object* player, uint32_t handle) {
  RequestArray* requests = RequestsOf(player);
  return requests != nullptr ? requests->LockSharedMemory(handle) : nullptr;
}

void SI_UnlockSharedMemory(PX_Object* player, uint32_t handle) {
  RequestArray* requests = RequestsOf(player);
  if (requests != nullptr) requests->UnlockSharedMemory(handle);
}

}  // namespace VireoSharedObject
}  // namespace glint
