// The fake host: a complete callback table whose slots record their calls, and host
// memory from malloc, tracked so tests can see what was handed back.
#include "support/FakeHost.h"

#include "public/ZI_Fncs.h"

#include <cstdlib>
#include <type_traits>

namespace {

// Turns the 64-bit answer set by a test into the return type of the slot; pointers need their own
// branch because static_cast cannot make one from an integer.
template <class R>
R As(int64_t value) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<intptr_t>(value));
  } else {
    return static_cast<R>(value);
  }
}

// A slot that records its call and answers what the test set.
template <int G, int S, class R, class... A>
R Rec(PX_Object* player, A...) {
  // The arguments are ignored. G and S are given in the table, while R and A are deduced from the
  // type of the slot that the function is assigned to, so one template fits every signature.
  int64_t answer = FakeHost::From(player)->Record(player, G, S);
  if constexpr (std::is_void_v<R>) {
    (void)answer;
  } else {
    return As<R>(answer);
  }
}

// Slots the engine never calls: present, so the table is complete, but never reached.
void Unused() {}

template <size_t N>
void FillUnused(SI_GenericFunc (&slots)[N]) {
  for (SI_GenericFunc& slot : slots) slot = &Unused;
}

void HostFree(PX_Object* player, void* block) {
  FakeHost* host = FakeHost::From(player);
  // Recorded before the block is released, so an onCall hook still sees it as owned by the host.
  host->Record(player, SI_Group_MainStage, 0);
  host->Free(block);
}

void* HostMalloc(PX_Object* player, uint16_t units) {
  FakeHost* host = FakeHost::From(player);
  // The hook runs before the request is served, so a refusal it sets applies to this very request.
  // The recorded answer is dropped: a value from SetAnswer has no effect on this slot.
  host->Record(player, SI_Group_MainStage, 2);
  return host->Malloc(units);
}

void HostUpdateFrameInterval(PX_Object* player, uint32_t interval) {
  FakeHost* host = FakeHost::From(player);
  // Stored before the call is recorded, so the hook already finds the new interval in the list.
  host->AddFrameInterval(interval);
  host->Record(player, SI_Group_MainStage, 3);
}

int16_t HostUpdateBackgroundRegion(PX_Object* player, ZI_Rect* rect, uint16_t flag) {
  FakeHost* host = FakeHost::From(player);
  // A call with a null rectangle or a zero flag is recorded as a call but adds no region.
  if (rect && flag) host->backgroundRegions.push_back(*rect);
  return int16_t(host->Record(player, SI_Group_MainStage, 4));
}

int16_t HostDecodeJpegImage(PX_Object* player, uint32_t requestId, const ZI_ImageData* image) {
  FakeHost* host = FakeHost::From(player);
  // Record comes first even when a function is installed, so the call is counted and the hook runs
  // in both cases; the function's result then takes the place of the set answer. The other slots
  // with an optional function work the same way.
  const int16_t answer = int16_t(host->Record(player, SI_Group_Image, 2));
  return host->decodeJpegImage ? host->decodeJpegImage(player, requestId, image) : answer;
}

int16_t HostGetImageInfo(PX_Object* player, uint32_t requestId, const ZI_ImageData* image) {
  FakeHost* host = FakeHost::From(player);
  const int16_t answer = int16_t(host->Record(player, SI_Group_Image, 0));
  return host->getImageInfo ? host->getImageInfo(player, requestId, image) : answer;
}

void HostNotifyError(PX_Object* player, int16_t code) {
  FakeHost* host = FakeHost::From(player);
  // The error is stored first, so a hook on this slot can read it from errors().
  host->NotifyError(code);
  host->Record(player, SI_Group_MainStageError, 0);
}

void HostDebug(PX_Object* player, const char* text, int32_t value) {
  FakeHost* host = FakeHost::From(player);
  // Only texts that come with a value of 0 are collected; other calls leave just their record.
  if (text && value == 0) host->debugTexts.emplace_back(text);
  host->Record(player, SI_Group_MainStageDebug, 0);
}

uint16_t HostGetURL(PX_Object* player, ZI_GetURLCallInfo* info) {
  FakeHost* host = FakeHost::From(player);
  if (info) {
    // The strings are copied, so they stay readable after the call. The URL and target are taken
    // by their lengths, while the post data is read up to its terminating zero; a null pointer
    // becomes an empty string.
    host->navigations.push_back({info->url ? std::string(info->url, info->urlLength) : std::string(),
                                 info->target ? std::string(info->target, info->targetLength) : std::string(),
                                 info->postData ? std::string(info->postData) : std::string()});
  }
  return uint16_t(host->Record(player, SI_Group_UrlAccess, 0));
}

int16_t HostOpenURLStream(PX_Object* player, ZI_URLStreamInfo* info, uint16_t streamId) {
  FakeHost* host = FakeHost::From(player);
  int16_t answer = int16_t(host->Record(player, SI_Group_UrlAccess, 1));
  return host->openURLStream ? host->openURLStream(player, info, streamId) : answer;
}

void HostLoadURLStreamBuffer(PX_Object* player, uint16_t streamId, ZI_NetworkBufferInfo* buffer) {
  FakeHost* host = FakeHost::From(player);
  // This slot returns nothing, so an answer set for it is not used.
  host->Record(player, SI_Group_UrlAccess, 2);
  if (host->loadURLStreamBuffer) host->loadURLStreamBuffer(player, streamId, buffer);
}

int32_t HostSeekURLStreamFLV(PX_Object* player, uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer) {
  FakeHost* host = FakeHost::From(player);
  int32_t answer = int32_t(host->Record(player, SI_Group_UrlAccess, 5));
  return host->seekURLStreamFLV ? host->seekURLStreamFLV(player, streamId, position, buffer) : answer;
}

int64_t HostFLVGetBytesLoaded(PX_Object* player, uint16_t streamId) {
  FakeHost* host = FakeHost::From(player);
  int64_t answer = host->Record(player, SI_Group_UrlAccess, 6);
  return host->flvGetBytesLoaded ? host->flvGetBytesLoaded(player, streamId) : answer;
}

int16_t HostOpenSocket(PX_Object* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event) {
  FakeHost* host = FakeHost::From(player);
  int16_t answer = int16_t(host->Record(player, SI_Group_Socket, 0));
  return host->openSocket ? host->openSocket(player, info, event) : answer;
}

int16_t HostCloseSocket(PX_Object* player, uint32_t socketId) {
  FakeHost* host = FakeHost::From(player);
  int16_t answer = int16_t(host->Record(player, SI_Group_Socket, 1));
  return host->closeSocket ? host->closeSocket(player, socketId) : answer;
}

int16_t HostSocketSend(PX_Object* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer) {
  FakeHost* host = FakeHost::From(player);
  int16_t answer = int16_t(host->Record(player, SI_Group_Socket, 2));
  return host->socketSend ? host->socketSend(player, socketId, buffer) : answer;
}

void HostCancelURLStream(PX_Object* player, uint16_t streamId) {
  FakeHost* host = FakeHost::From(player);
  host->Record(player, SI_Group_UrlAccess, 3);
  if (host->cancelURLStream) host->cancelURLStream(player, streamId);
}

int16_t HostToUTF16(PX_Object* player, const char* text, ZI_ReturnString* result) {
  FakeHost* host = FakeHost::From(player);
  host->Record(player, SI_Group_CharacterEncoding, 0);
  // The result is the converter's own; an answer set for this slot is ignored.
  return host->text.ToUTF16(text, result);
}

int16_t HostToCString(PX_Object* player, const uint16_t* text, ZI_ReturnString* result) {
  FakeHost* host = FakeHost::From(player);
  host->Record(player, SI_Group_CharacterEncoding, 1);
  return host->text.ToCString(text, result);
}

}  // namespace

FakeHost::FakeHost() { BuildTable(); }

FakeHost::~FakeHost() {
  // The second of each pair is the address the allocator gave. The first may lie inside the
  // allocation when blocks are placed, and must not be passed to free.
  for (const auto& block : blocks_) std::free(block.second);
}

int64_t FakeHost::Record(PX_Object* player, int group, int slot) {
  // The call is added before the hook runs, so the hook can count it, and calls made from inside
  // the hook come after it in the list.
  calls_.push_back({group, slot});
  if (onCall) onCall(player, group, slot);
  // Looked up after the hook, which lets the hook set the answer of the call that is in progress.
  // A slot without an answer gives 0, or null for a pointer.
  auto found = answers_.find({group, slot});
  return found == answers_.end() ? 0 : found->second;
}

// Counts from the last ClearCalls, or from construction when there was none.
int FakeHost::CallCount(int group, int slot) const {
  int count = 0;
  for (const Call& call : calls_) count += (call.group == group && call.slot == slot) ? 1 : 0;
  return count;
}

void FakeHost::BuildTable() {
  mainStage_.Free = &HostFree;
  // The numbers are the group and slot under which a call is recorded. They have to match the
  // position in the table, because the compiler checks only the signature and a wrong number would
  // file calls under another slot.
  mainStage_.GetMaxAvailablePlayerMemory = &Rec<0, 1>;
  mainStage_.Malloc = &HostMalloc;
  mainStage_.UpdateFrameInterval = &HostUpdateFrameInterval;
  mainStage_.UpdateBackgroundRegion = &HostUpdateBackgroundRegion;
  mainStageDebug_.Debug = &HostDebug;
  frameBuffer_.GetLockedFrameBuffer = &Rec<2, 0>;
  frameBuffer_.UnlockFrameBuffer = &Rec<2, 1>;
  FillUnused(frameBuffer_.hostSlots);
  dataAccess_ = {&Rec<3, 0>, &Rec<3, 1>, &Rec<3, 2>, &Rec<3, 3>, &Rec<3, 4>,
                 &Rec<3, 5>, &Rec<3, 6>, &Rec<3, 7>, &Rec<3, 8>};
  urlAccess_ = {&HostGetURL, &HostOpenURLStream,    &HostLoadURLStreamBuffer, &HostCancelURLStream,
                &Unused,     &HostSeekURLStreamFLV, &HostFLVGetBytesLoaded};
  keyInput_.GetInputText = &Rec<5, 0>;
  textRendering_ = {&Rec<6, 0>, &Rec<6, 1>, &Rec<6, 2>, &Rec<6, 3>,  &Rec<6, 4>,  &Rec<6, 5>, &Rec<6, 6>,
                    &Rec<6, 7>, &Rec<6, 8>, &Rec<6, 9>, &Rec<6, 10>, &Rec<6, 11>, &Rec<6, 12>};
  mainStageError_.NotifyError = &HostNotifyError;
  soundControl_ = {&Rec<8, 0>, &Rec<8, 1>, &Rec<8, 2>, &Rec<8, 3>,  &Rec<8, 4>,  &Rec<8, 5>,  &Rec<8, 6>,
                   &Rec<8, 7>, &Rec<8, 8>, &Rec<8, 9>, &Rec<8, 10>, &Rec<8, 11>, &Rec<8, 12>, &Rec<8, 13>};
  deviceControl_ = {&Rec<9, 0>,  &Rec<9, 1>,  &Rec<9, 2>,  &Rec<9, 3>,  &Rec<9, 4>,  &Rec<9, 5>,
                    &Rec<9, 6>,  &Rec<9, 7>,  &Rec<9, 8>,  &Rec<9, 9>,  &Rec<9, 10>, &Rec<9, 11>,
                    &Rec<9, 12>, &Rec<9, 13>, &Rec<9, 14>, &Rec<9, 15>, &Rec<9, 16>, &Rec<9, 17>,
                    &Rec<9, 18>, &Rec<9, 19>, &Rec<9, 20>, &Rec<9, 21>, &Rec<9, 22>, &Rec<9, 23>,
                    &Rec<9, 24>, &Rec<9, 25>, &Rec<9, 26>, &Rec<9, 27>, &Rec<9, 28>, &Rec<9, 29>};
  FillUnused(mmi_.slots);
  FillUnused(video_.slots);
  image_ = {&HostGetImageInfo, &Rec<12, 1>, &HostDecodeJpegImage};
  FillUnused(svg_.slots);
  characterEncoding_ = {&HostToUTF16, &HostToCString};
  inLineTextEntry_ = {&Rec<15, 0>, &Rec<15, 1>, &Rec<15, 2>};
  socket_ = {&HostOpenSocket, &HostCloseSocket, &HostSocketSend};
  fileAccess_ = {&Rec<17, 0>, &Rec<17, 1>, &Rec<17, 2>, &Rec<17, 3>, &Rec<17, 4>};
  nativeVideo_ = {&Rec<18, 0>, &Rec<18, 1>};
  FillUnused(externalApi_.slots);
  FillUnused(openGles_.slots);
  misc_.GetPluginInfo = &Rec<21, 0>;
  FillUnused(hwBlit_.slots);
  flvStatus_.FLVStatus = &Rec<23, 0>;
  localSecurityDialog_.ShowLocalSecurityDialog = &Rec<24, 0>;
  FillUnused(reserved_);
  rtmpDigest_ = {&Rec<26, 0>, &Unused, &Rec<26, 2>, &Rec<26, 3>, &Rec<26, 4>, &Rec<26, 5>};
  // The extension is recorded under a group number one past the last real group, so its calls
  // cannot be mixed up with theirs.
  extension_ = {&Unused, &Rec<kExtensionGroup, 1>, &Unused};

  // The order is the group index used by Record and by the table. The pointers are untyped, so two
  // swapped entries would still compile. They point at members of this object, so the Serve
  // functions can replace a group in place without touching the table.
  const void* groups[SI_GroupCount] = {&mainStage_,
                                       &mainStageDebug_,
                                       &frameBuffer_,
                                       &dataAccess_,
                                       &urlAccess_,
                                       &keyInput_,
                                       &textRendering_,
                                       &mainStageError_,
                                       &soundControl_,
                                       &deviceControl_,
                                       &mmi_,
                                       &video_,
                                       &image_,
                                       &svg_,
                                       &characterEncoding_,
                                       &inLineTextEntry_,
                                       &socket_,
                                       &fileAccess_,
                                       &nativeVideo_,
                                       &externalApi_,
                                       &openGles_,
                                       &misc_,
                                       &hwBlit_,
                                       &flvStatus_,
                                       &localSecurityDialog_,
                                       reserved_,
                                       &rtmpDigest_};
  table_.version = 1;
  table_.size = SI_FNCS_EXTENDED_SIZE;
  table_.hostWord = 0;
  for (int g = 0; g < SI_GroupCount; ++g) table_.groups[g] = groups[g];
  table_.reserved = 0;
  table_.extension = &extension_;
}

void* FakeHost::Malloc(uint16_t units) {
  ++malloc_calls_;
  // A request for no units is refused and counted like the others.
  bool refuse = refuse_all_ || units == 0;
  // The counter goes down even when the request would have been refused anyway. After
  // RefuseNextMallocs(2), the next two requests use it up whatever else applies.
  if (refuse_next_ > 0) {
    --refuse_next_;
    refuse = true;
  }
  // The allowance starts at -1, meaning no limit, and only an exact 0 refuses. After
  // AllowMallocs(2), two requests pass, the counter reaches 0 and later ones fail.
  if (allow_left_ == 0) refuse = true;
  if (refuse) {
    ++refusals_;
    return nullptr;
  }
  // Reached only by requests that were not refused, so a refusal does not use up the allowance.
  if (allow_left_ > 0) --allow_left_;
  size_t size = size_t(units) * kUnitSize;
  // A placed block gets 4096 extra bytes. As the offset is below 4096, the full size still fits
  // behind it: one unit takes 36864 bytes, and an offset of 16 leaves 36848 for the 32768 asked
  // for. The total stays a multiple of the alignment, as aligned_alloc expects.
  void* raw = placing_ ? std::aligned_alloc(kPlacementAlignment, size + kPlacementAlignment) : std::malloc(size);
  if (!raw) return nullptr;
  void* block = placing_ ? static_cast<char*>(raw) + place_offset_ : raw;
  // Keyed by the address the engine sees, since that is what it hands back to Free.
  blocks_.emplace(block, raw);
  sizes_.emplace_back(block, size);
  bytes_outstanding_ += size;
  return block;
}

void FakeHost::Free(void* block) {
  ++free_calls_;
  auto it = blocks_.find(block);
  // Null, an address this host never gave out, or a block already returned changes nothing except
  // the call count.
  if (it == blocks_.end()) return;
  // Taken out before the erase, which invalidates the iterator.
  void* raw = it->second;
  blocks_.erase(it);
  for (size_t i = 0; i < sizes_.size(); ++i) {
    if (sizes_[i].first == block) {
      bytes_outstanding_ -= sizes_[i].second;
      // The last entry fills the gap, so removal does not shift the rest; the order of sizes_
      // therefore means nothing.
      sizes_[i] = sizes_.back();
      sizes_.pop_back();
      break;
    }
  }
  std::free(raw);
}
