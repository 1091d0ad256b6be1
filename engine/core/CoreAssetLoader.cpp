// Asset movies of a player: the request that loads one, the movie its stream fills, and the
// sandbox's word on whether an importer may link its characters.
#include "core/CoreAssetLoader.h"

#include "core/CorePlayer.h"
#include "core/RequestRules.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"

#include <cstring>

namespace {

// The oldest version whose imports are linked without asking the sandbox.
constexpr int kLastUncheckedVersion = 5;

}  // namespace

bool CoreAssetLoader::URLRequestPermitted(ScriptPlayer* importer, const char* url) {
  SecurityContext* context = importer ? importer->securityContext : nullptr;
  return player_->Requests().Rules()->URLRequestPermitted(player_, url, context, UrlStreamSecurity::kPurposeTrusted);
}

int32_t CoreAssetLoader::FindAssetPlayer(const char* url) {
  if (!url) return -1;
  for (Entry* entry = entries_; entry; entry = entry->next) {
    // The match is on the exact text, so two spellings of one address count as two assets and get
    // a level each.
    if (std::strcmp(entry->url, url) == 0) return entry->level;
  }
  return -1;
}

int32_t CoreAssetLoader::LoadAssets(ScriptPlayer* importer, const char* url) {
  Allocator* allocator = player_->MainAllocator();
  // An asset level must stay below LevelList::kHighestLevel; once the numbers run out, loading
  // fails before anything is allocated.
  if (!url || !*url || nextLevel_ >= LevelList::kHighestLevel) return -1;
  Entry* entry = AllocatorNew<Entry>(allocator);
  if (!entry) return -1;
  *entry = {nextLevel_, CreateStr(allocator, url), nullptr, nullptr};
  GlintString target(allocator, 32, 32);
  // The request's target is the level's name, which ties the incoming stream to this entry.
  LevelList::AppendName(target, entry->level);
  URLRequest request;
  request.url = CreateStr(allocator, url);
  request.target = target.CStr() ? CreateStr(allocator, target.CStr()) : nullptr;
  request.flags = URLRequest::kAssetLoad;
  request.securityContext = importer ? importer->securityContext : nullptr;
  // The request holds its own reference, as the importer may go before the request is done.
  if (request.securityContext) request.securityContext->AddRef();
  // The three string copies are checked together. The entry is not yet in the list, so it can be
  // freed directly without unlinking.
  if (!entry->url || !request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    AllocatorFree(entry->url);
    AllocatorDelete(entry);
    return -1;
  }
  if (!player_->Requests().Add(&request)) {
    AllocatorFree(entry->url);
    AllocatorDelete(entry);
    return -1;
  }
  // The number is used up only once the request is queued. If the load for level 1 fails, the next
  // attempt gets level 1 again.
  ++nextLevel_;
  entry->next = entries_;
  entries_ = entry;
  return entry->level;
}

CoreAssetLoader::Entry* CoreAssetLoader::Find(int32_t level) const {
  for (Entry* entry = entries_; entry; entry = entry->next) {
    if (entry->level == level) return entry;
  }
  return nullptr;
}

ScriptPlayer* CoreAssetLoader::FindLayer(int32_t layer) {
  Entry* entry = Find(layer);
  return entry ? entry->movie : nullptr;
}

ScriptPlayer* CoreAssetLoader::OpenAssetPlayer(int32_t level) {
  Entry* entry = Find(level);
  if (!entry) return nullptr;
  // Later calls for the same level get the movie already made, so a level never has two.
  if (entry->movie) return entry->movie;
  ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(player_->MainAllocator(), int(level), player_);
  if (!movie) return nullptr;
  movie->movieFlags |= ScriptPlayer::kAssetPlayer;
  movie->assetLoader = this;
  entry->movie = movie;
  return movie;
}

int CoreAssetLoader::TrustAssets(ScriptPlayer* importer, ScriptPlayer* asset) {
  SecurityContext* importing = importer->securityContext;
  SecurityContext* exporting = asset->securityContext;
  // The result is 1 to link, 0 to refuse and -1 while the answer is pending. A missing context
  // refuses. An importer of version 5 links an asset of version 5 but is refused one of version 6,
  // while an importer of version 6 goes on to ask, whatever the asset's version.
  if (!importing || !exporting || importer->version <= kLastUncheckedVersion) {
    return importing && exporting && asset->version <= kLastUncheckedVersion ? 1 : 0;
  }
  // One side that is exact is enough to demand an exact match; superdomains are compared only when
  // neither is.
  const int32_t comparison = importing->IsExact() || exporting->IsExact() ? SecurityCallbackData::kCompareExact
                                                                          : SecurityCallbackData::kCompareSuperdomain;
  SecurityCallbackData* record = SecurityCallbackData::Create(&player_->Security(), player_, importing, &AssetsDecided,
                                                              asset->MovieURL(), comparison);
  // Without a record there is no one to ask: the import is refused.
  if (!record) return 0;
  // The answer may come after either movie went: the record names both by their handles.
  record->TakeMovie(0, importer->GetHandle());
  record->TakeMovie(1, asset->GetHandle());
  // Both handles are needed before the question is put, since the answer finds the movies only
  // through them.
  if (!record->movies[0] || !record->movies[1]) {
    SecurityCallbackData::Destroy(record);
    return 0;
  }
  player_->Requests().Rules()->CheckRequestSecurity(record);
  return -1;
}

void CoreAssetLoader::AssetsDecided(SecurityCallbackData* record, bool allowed) {
  // Slot 0 is the importer, as TrustAssets filled it; the verdict goes to the movie that waits to
  // link.
  ScriptPlayer::AssetsTrustCallbackProc(record->Movie(0), allowed);
}

void CoreAssetLoader::FreeAll() {
  while (Entry* entry = entries_) {
    // The entry leaves the list first, so a lookup made during the teardown below cannot find it.
    entries_ = entry->next;
    // Streams are detached while the movie still exists, so none is left pointing at a deleted
    // one.
    if (entry->movie) player_->Loads().DetachStreamsOf(entry->movie);
    AllocatorDelete(entry->movie);
    AllocatorFree(entry->url);
    AllocatorDelete(entry);
  }
  nextLevel_ = 1;
}
