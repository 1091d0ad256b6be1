// The FileAccess group over one ServedFile; only one server is installed at a time.
#include "support/HostFileServer.h"

#include "public/SI_Fncs.h"

#include <algorithm>
#include <cstring>

namespace {

// The callbacks reach the file through this one pointer, set by the server's constructor and
// cleared by its destructor. OpenFile hands the same pointer out as the handle, so all opens share
// one read position and one set of counters.
ServedFile* served = nullptr;

uint16_t OpenFile(PX_Object*, const char* path, ZI_FileMode, void** file) {
  if (!served || !path || served->name != path) return 0;
  ++served->opens;
  *file = served;
  return 1;
}

void CloseFile(PX_Object*, void*) {
  if (served) ++served->closes;
}

uint32_t ReadFile(PX_Object*, void* file, void* buffer, uint32_t count) {
  auto* f = static_cast<ServedFile*>(file);
  ++f->reads;
  const int64_t left = int64_t(f->data.size()) - f->pos;
  // With 10 bytes of data and pos at 8, a request for 4 returns 2; at the end it returns 0.
  const uint32_t n = uint32_t(std::max<int64_t>(0, std::min<int64_t>(left, count)));
  if (n) std::memcpy(buffer, f->data.data() + f->pos, n);
  f->pos += n;
  return n;
}

int64_t GetFileSize(PX_Object*, void* file) { return int64_t(static_cast<ServedFile*>(file)->data.size()); }

uint16_t SeekFile(PX_Object*, void* file, int64_t offset, uint16_t origin) {
  auto* f = static_cast<ServedFile*>(file);
  // Only origin 0, counted from the start, is served. An offset equal to the size is accepted, and
  // the next read returns 0.
  if (origin != 0 || offset < 0 || offset > int64_t(f->data.size())) return 0;
  f->pos = offset;
  return 1;
}

const SI_FileAccessFncs kFileGroup = {&OpenFile, &CloseFile, &ReadFile, &GetFileSize, &SeekFile};

}  // namespace

HostFileServer::HostFileServer(PlatformGlobals* globals, ServedFile* file)
    : globals_(globals), hostGroup_(globals->handle.callbacks.groups[SI_Group_FileAccess]) {
  served = file;
  // The globals own their copy of the table's groups: ours stands in until the server goes.
  globals_->handle.callbacks.groups[SI_Group_FileAccess] = &kFileGroup;
}

HostFileServer::~HostFileServer() {
  globals_->handle.callbacks.groups[SI_Group_FileAccess] = hostGroup_;
  served = nullptr;
}
