// What the URL-stream fuzz target does with one input. The first byte picks the half: below
// 0x80 the engine's four URL-stream notices; from 0x80 on the host's header consumers (the
// curl stream's header callback and the root download's header consumer), which belong to the
// host adapter and are not fed by this engine-side body (such inputs do nothing here).
//
// Bit 0x40 of the first byte has the host destroy the player from its error callback (as a
// host may when the player reports a fatal error); the host then calls nothing more.
//
// The engine half makes a player through the public interface with a root movie holding a
// clip, and starts loads into a level, into the clip and of variables into a level (and,
// when the input asks, a policy file, a NetStream download and an asset). The rest of the
// input is a list of steps, each a byte and its operands: the open notice with a header
// record (names from a table or the input, values from the input or null), a block written
// into the buffer the engine handed out (the count claimed may exceed what was written), a
// final URL, a close of any kind and status, a tick, a new load, or a notice with a record the
// engine never offered. Ids are those of the engine's requests or taken from the input. The
// host side behaves as a host must: it writes only into the last buffer the engine gave for
// an id and forgets it once the engine cancels the stream, returns null, or the host closed.
// Shared by the libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_URLSTREAMFUZZ_H
#define VIREO_TESTS_FUZZ_URLSTREAMFUZZ_H

#include "core/CorePlayer.h"
#include "core/URLRequest.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/LentPlayerBlock.h"
#include "swf/SwfWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace urlstreamfuzz {

constexpr uint8_t kHostHalf = 0x80;
constexpr uint8_t kDestroyOnError = 0x40;
constexpr size_t kMaxInput = size_t(64) << 10;
constexpr int kMaxSteps = 600;
constexpr int kMaxLoads = 12;
constexpr uint32_t kBlockSize = 1u << 20;

// The bytes of the input after the selector, read front to back; past the end everything
// reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U16() { return uint32_t(Byte()) | uint32_t(Byte()) << 8; }
  uint32_t U32() { return U16() | U16() << 16; }
  // Up to max bytes (a length byte first), as text without its NULs.
  std::string Text(size_t max) {
    size_t n = std::min<size_t>(Byte(), max);
    std::string text;
    for (size_t i = 0; i < n && More(); ++i) {
      char c = char(Byte());
      if (c) text += c;
    }
    return text;
  }
  // Up to max raw bytes (a 16-bit length first).
  const uint8_t* Bytes(size_t max, size_t* n) {
    size_t want = std::min<size_t>(U16(), max);
    *n = std::min(want, size_ - std::min(at_, size_));
    const uint8_t* bytes = data_ + std::min(at_, size_);
    at_ += *n;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A root movie with a clip named "clip" at depth 1.
inline const std::vector<uint8_t>& RootMovie() {
  static const std::vector<uint8_t> movie = [] {
    swf::SwfMovie root(8, swf::Rect{0, 0, 2000, 2000});
    root.Add(swf::DefineSprite(1, {swf::ShowFrame()}));
    swf::Placement place;
    place.depth = 1;
    place.characterId = 1;
    place.name = "clip";
    root.Add(swf::PlaceObject2(place));
    root.Add(swf::ShowFrame());
    root.Add(swf::ShowFrame());
    return root.Write();
  }();
  return movie;
}

struct Host {
  FakeHost fake;
  PX_Object* handle = nullptr;
  std::vector<uint32_t> ids;                          // streams the engine asked to open
  std::map<uint32_t, ZI_NetworkBufferInfo*> buffers;  // the buffer the host may fill, per id
  int loads = 0;
  size_t cancelled = 0;
  bool destroyOnError = false;
  bool destroyed = false;
};

// Starts a load of one of the kinds the harness knows (flags and target), as the player's
// request queue would.
inline void StartLoad(Host& host, uint8_t kind) {
  if (host.destroyed || host.loads >= kMaxLoads || !host.handle || !host.handle->player) return;
  ++host.loads;
  PlatformPlayer* player = host.handle->player;
  // Inside an entry, as the request queue runs in the tick: a destroy asked from a host
  // callback waits for its end.
  RecursiveZI_FuncGuard guard(player);
  URLRequest request;
  const char* path = nullptr;
  int32_t level = 1;
  switch (kind % 6) {
    case 0:
      break;  // a movie into level 1
    case 1:
      path = "_level0.clip";
      level = -1;
      break;  // a movie into the clip
    case 2:
      request.flags = 0x80;
      level = 2;
      break;  // variables into level 2
    case 3:
      request.flags = 0x20;
      level = 7;
      break;  // a policy file
    case 4:
      request.flags = 0x4000;
      level = 8;
      break;  // a NetStream download
    default:
      request.flags = 0x100;
      level = 9;
      break;  // an asset library
  }
  const std::string url = "http://fuzz.example/load" + std::to_string(host.loads);
  player->Loads().Start(url.c_str(), level, path, &request, nullptr);
}

inline uint32_t ChooseId(Host& host, Input& in) {
  uint8_t choice = in.Byte();
  if (choice < 0xF0 && !host.ids.empty()) return host.ids[choice % host.ids.size()];
  if (choice == 0xF0) return 0;
  if (choice == 0xF1) return in.U32();
  return in.U16();
}

inline void Opened(Host& host, Input& in) {
  static const char* const kNames[] = {"Content-Length", "Content-size",  "Content-Type",
                                       "content-length", "Accept-ranges", "Set-Cookie"};
  const uint32_t id = ChooseId(host, in);
  const uint8_t count = in.Byte() % 9;
  std::vector<std::string> texts;
  texts.reserve(size_t(count) * 2);
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t form = in.Byte();
    if (form & 0x80) {
      texts.push_back(in.Text(40));
      names.push_back(texts.back().c_str());
    } else {
      names.push_back(form & 0x40 ? nullptr : kNames[form % 6]);
    }
    uint8_t value = in.Byte();
    if (value < 0x20) {
      values.push_back(nullptr);
    } else if (value < 0x80) {
      texts.push_back(std::to_string(uint64_t(in.U32()) << (value % 48)));
      values.push_back(texts.back().c_str());
    } else {
      texts.push_back(in.Text(60));
      values.push_back(texts.back().c_str());
    }
  }
  ZI_URLStreamHeaderInfo headers = {count, names.data(), values.data()};
  int16_t ok = 0;
  const uint8_t form = in.Byte();
  ZI_NetworkBufferInfo* buffer =
      ZI_URLStreamOpened(host.handle, id, (form % 16) ? &headers : nullptr, (form % 7) ? &ok : nullptr);
  if (buffer) host.buffers[id] = buffer;
}

inline void DataLoaded(Host& host, Input& in, bool foreign) {
  const uint32_t id = ChooseId(host, in);
  size_t n = 0;
  const uint8_t* bytes = in.Bytes(size_t(48) << 10, &n);
  const bool overclaim = (in.Byte() & 0x1F) == 0;
  uint8_t own[64] = {};
  ZI_NetworkBufferInfo stray = {own, sizeof own, 0, 0};
  auto found = host.buffers.find(id);
  ZI_NetworkBufferInfo* record = foreign || found == host.buffers.end() ? &stray : found->second;
  size_t written = record->buffer ? std::min<size_t>(n, record->capacity) : 0;
  if (written) std::memcpy(record->buffer, bytes, written);
  record->filled = overclaim ? uint32_t(std::max<size_t>(n, record->capacity) + 1) : uint32_t(written);
  ZI_NetworkBufferInfo* next = ZI_URLStreamDataLoaded(host.handle, id, record);
  if (record == &stray) return;
  if (next) {
    host.buffers[id] = next;
  } else {
    host.buffers.erase(id);
  }
}

inline void FinalURL(Host& host, Input& in) {
  static const char* const kUrls[] = {
      "http://fuzz.example/moved", "http://other.example/x?y=1",     "file:///etc/passwd",
      "javascript:alert(1)",       "mhtml:http://a.example/p.mht!x", ""};
  const uint32_t id = ChooseId(host, in);
  const uint8_t form = in.Byte();
  std::string url = form & 0x80 ? in.Text(200) : kUrls[form % 6];
  ZI_URLStreamSetFinalURL(host.handle, id, (form & 0x40) ? nullptr : url.c_str(), in.Byte());
}

inline void Closed(Host& host, Input& in) {
  const uint32_t id = ChooseId(host, in);
  const int32_t kind = int32_t(in.Byte()) - 1;
  const int32_t status = int32_t(in.U32());
  host.buffers.erase(id);
  ZI_URLStreamClosed(host.handle, id, kind, status);
}

inline void Tick(Host& host) {
  if (host.destroyed) return;
  host.fake.Advance(100);
  ZI_DoPlay(host.handle, 0);
}

// What one run came to, so the replay test can tell that the seeds really load.
struct Outcome {
  bool played = false;     // a player was made and the steps ran
  bool running = false;    // the player still runs at the end
  bool destroyed = false;  // the host destroyed it from its error callback
  size_t requests = 0;     // streams the engine asked the host to open
  size_t cancelled = 0;    // streams the engine cancelled
  std::vector<int> errors;
};

inline Outcome FuzzUrlStream(const uint8_t* data, size_t size) {
  Outcome outcome;
  if (size == 0 || size > kMaxInput || (data[0] & kHostHalf)) return outcome;
  Host host;
  host.fake.SetTime(10000);
  host.fake.openURLStream = [&host](PX_Object*, ZI_URLStreamInfo*, uint16_t id) -> int16_t {
    host.ids.push_back(id);
    return 1;
  };
  host.fake.cancelURLStream = [&host](PX_Object*, uint16_t id) {
    ++host.cancelled;
    host.buffers.erase(id);
  };
  host.destroyOnError = (data[0] & kDestroyOnError) != 0;
  host.fake.onCall = [&host](PX_Object* player, int group, int slot) {
    if (!host.destroyOnError || host.destroyed || group != SI_Group_MainStageError || slot != 0) return;
    host.destroyed = true;
    ZI_DestroyPlayer(player);
  };
  void* block = LentPlayerBlock(kBlockSize);
  if (!block) return outcome;
  host.handle = ZI_CreatePlayer(block, kBlockSize, host.fake.HostObject(), host.fake.Table(), 0);
  if (!host.handle) return outcome;
  outcome.played = true;
  host.handle->globals->SetClockForTesting(FakeHostTime);
  std::vector<uint8_t> movie = RootMovie();
  ZI_SetSWFDataBuffer(host.handle, "http://fuzz.example/root.swf", movie.data(), uint32_t(movie.size()), 0, 0, 2);
  Tick(host);
  for (uint8_t kind = 0; kind < 3; ++kind) StartLoad(host, kind);
  Input in(data + 1, size - 1);
  for (int step = 0; step < kMaxSteps && in.More() && !host.destroyed; ++step) {
    switch (in.Byte() % 8) {
      case 0:
        Opened(host, in);
        break;
      case 1:
      case 2:
        DataLoaded(host, in, false);
        break;
      case 3:
        FinalURL(host, in);
        break;
      case 4:
        Closed(host, in);
        break;
      case 5:
        Tick(host);
        break;
      case 6:
        StartLoad(host, in.Byte());
        break;
      default:
        DataLoaded(host, in, true);
        break;
    }
  }
  for (int i = 0; i < 3 && !host.destroyed; ++i) Tick(host);
  outcome.destroyed = host.destroyed;
  outcome.running = !host.destroyed && ZI_GetPlayerStatus(host.handle) != ZI_PlayerHalted;
  outcome.requests = host.ids.size();
  outcome.cancelled = host.cancelled;
  outcome.errors = host.fake.errors();
  host.fake.onCall = nullptr;
  host.fake.openURLStream = nullptr;
  host.fake.cancelURLStream = nullptr;
  if (!host.destroyed) ZI_DestroyPlayer(host.handle);
  return outcome;
}

}  // namespace urlstreamfuzz

#endif
