// Assets shared between movies: names a movie exports, imports that wait for the asset
// movie and then link placeholders to its characters.
#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "foundation/CStringHelpers.h"
#include "foundation/HashTable.h"

namespace {

constexpr uint32_t kExportTableSize = 7;
constexpr uint32_t kImportedLibrariesSize = 31;
// From this version on, names are passed along: LinkImports also exports each placeholder it
// makes, and FindAsset searches the imported libraries too. Below it, only the movie's own export
// table answers.
constexpr int kFirstLibraryVersion = 6;

// Stops reading a tag at the first failed read, without halting the player for it.
class AssetReader : public SParserMovie {
 public:
  // A failed read only raises the flag here. The method doing the reading tests it and decides:
  // ExportAssets and ImportAssets abort the movie, LinkImports just stops reading.
  void AbortPlayer(int code) override {
    (void)code;
    bad = true;
  }
  bool IsAwaitingStreamData() const override { return false; }
  bool bad = false;
};

// The low bits of the id pick the bucket, so different ids share a chain and the full id has to be
// compared. Null means this movie has no character under the id.
SCharacter* OwnEntry(SCharacter* const* buckets, uint16_t id) {
  SCharacter* entry = buckets[id & kCharacterBucketMask];
  while (entry && entry->id != id) entry = entry->next;
  return entry;
}

}  // namespace

// Names the character under an export name; the table and the character keep copies.
static bool EnterExport(VarHashTable* table, Allocator* allocator, SCharacter* character, const char* name) {
  if (!table || !allocator) return false;
  char* key = CreateStr(allocator, name);
  char* own = CreateStr(allocator, name);
  // The character is untouched until both copies exist and the insert has succeeded, so a failure
  // frees both and leaves its old exportName in place.
  if (!key || !own || !table->InsertItem(HashWord(key), HashWord(character))) {
    AllocatorFree(key);
    AllocatorFree(own);
    return false;
  }
  AllocatorFree(character->exportName);
  character->exportName = own;
  return true;
}

void ScriptPlayer::ExportAssets(SParser& tagParser) {
  SParserMovie* movie = tagParser.player;
  AssetReader reader;
  // The parser reports to a reader on this stack frame, so the movie must be put back before
  // returning, and before AbortPlayer is called for a bad read.
  tagParser.player = &reader;
  uint16_t count = tagParser.GetWordSafe();
  for (uint16_t i = 0; i < count && !reader.bad; ++i) {
    uint16_t id = tagParser.GetWordSafe();
    const char* name = tagParser.GetStringPtrSafe();
    // An entry with an empty name, or an id that has no character yet, is skipped without ending
    // the list. Names entered before a bad read stay in the table.
    if (reader.bad || !name || !*name) continue;
    SCharacter* character = OwnEntry(characters, id);
    if (!character) continue;
    EnterExport(Table(&exportTable, kExportTableSize, 0), SmallAllocator(), character, name);
  }
  tagParser.player = movie;
  if (reader.bad) AbortPlayer(ZI_ErrorCorruptData);
}

void ScriptPlayer::ImportAssets(SParser& tagParser, int code) {
  SParserMovie* movie = tagParser.player;
  AssetReader reader;
  tagParser.player = &reader;
  const char* url = tagParser.GetStringPtrSafe();
  int32_t afterURL = tagParser.pos;
  // The first form of the tag has no flag byte and counts as 1. afterURL was taken before this
  // read, so it points at the extra bytes that LinkImports skips.
  uint8_t loadFlag = code == kTagImportAssets2 ? tagParser.GetByteSafe() : 1;
  tagParser.player = movie;
  if (reader.bad) {
    AbortPlayer(ZI_ErrorCorruptData);
    return;
  }
  if (!url || !*url || !assetLoader || !assetLoader->URLRequestPermitted(this, url)) return;
  // The import list is not read now. Its range in the script is kept for LinkImports, and it must
  // be set before CheckAssetsLoaded below, which may link at once.
  pendingImportPos = afterURL;
  pendingImportEnd = int32_t(tagParser.HighLimit());
  pendingImportCode = uint8_t(code);
  int32_t layer = assetLoader->FindAssetPlayer(url);
  if (layer >= 0) {
    pendingAssetLayer = layer;
    ScriptPlayer* asset = assetLoader->FindLayer(layer);
    if (asset && (asset->movieFlags & kDataComplete)) CheckAssetsLoaded();
    return;
  }
  // With the second form and a zero flag, a URL that no layer holds is not loaded, and the movie
  // does not wait for it.
  if (code == kTagImportAssets || loadFlag != 0) pendingAssetLayer = assetLoader->LoadAssets(this, url);
}

bool ScriptPlayer::IsAssetsComplete() { return (movieFlags & kDataComplete) && CheckAssetsLoaded(); }

// A negative pendingAssetLayer means no import is waiting. The field is tested again at the end
// because ResolveAssets can return while the trust answer is still due, and the movie is then not
// ready.
bool ScriptPlayer::CheckAssetsLoaded() {
  if (pendingAssetLayer < 0) return true;
  if ((movieFlags & kAwaitingAssetsTrust) || !assetLoader || checkingAssets) return false;
  ScriptPlayer* asset = assetLoader->FindLayer(pendingAssetLayer);
  if (!asset) return false;
  // Movies importing from each other would otherwise ask each other for ever.
  checkingAssets = true;
  // A movie importing from itself needs only its own data. Asking IsAssetsComplete would come back
  // here, meet checkingAssets and answer false each time.
  bool ready = asset == this ? (movieFlags & kDataComplete) != 0
                             : (asset->movieFlags & kDataComplete) && asset->IsAssetsComplete();
  checkingAssets = false;
  if (ready) {
    asset->RunDefinitions();
    ResolveAssets(asset);
  }
  return pendingAssetLayer < 0;
}

// An asset movie's characters must exist before they are linked: its definition tags run
// at once, its control tags never.
void ScriptPlayer::RunDefinitions() {
  if (!script) return;
  SParser walker;
  walker.Attach(this, script, tagStart, version, tagLimit, 0);
  for (;;) {
    int code = walker.ParseTagWithNoSWFValidityCheck(tagLimit);
    if (code <= 0) break;
    // The end is saved first because the definition handler is given the walker and may move it.
    // The next tag starts there, however much of this one was read.
    int32_t end = walker.tagEnd;
    if (code != kTagImportAssets && code != kTagImportAssets2) DoDefinitionTag(walker, code);
    if (!Player() || Player()->Tick().Halted()) break;
    walker.pos = end;
  }
}

void ScriptPlayer::ResolveAssets(ScriptPlayer* asset) {
  // The sandbox may answer before it returns: the wait is marked first.
  movieFlags |= kAwaitingAssetsTrust;
  // A negative answer means the decision comes later through AssetsTrustCallbackProc, so the flag
  // stays as it is. Zero refuses and a positive value allows; having no loader counts as a
  // refusal.
  int trust = assetLoader ? assetLoader->TrustAssets(this, asset) : 0;
  if (trust < 0) return;
  movieFlags &= ~kAwaitingAssetsTrust;
  DoResolveAssets(asset, trust > 0);
}

void ScriptPlayer::AssetsTrustCallbackProc(ScriptPlayer* movie, bool allowed) {
  // An answer counts only while the flag is set, so a second one is ignored. If the asset's layer
  // has gone, the import is dropped so that the movie stops waiting.
  if (!movie || !(movie->movieFlags & kAwaitingAssetsTrust)) return;
  movie->movieFlags &= ~kAwaitingAssetsTrust;
  ScriptPlayer* asset = movie->assetLoader ? movie->assetLoader->FindLayer(movie->pendingAssetLayer) : nullptr;
  if (asset) {
    movie->DoResolveAssets(asset, allowed);
  } else {
    movie->pendingAssetLayer = -1;
  }
}

void ScriptPlayer::DoResolveAssets(ScriptPlayer* asset, bool allowed) {
  if (allowed && asset) LinkImports(asset);
  pendingAssetLayer = -1;
}

void ScriptPlayer::LinkImports(ScriptPlayer* asset) {
  if (!script) return;
  AssetReader reader;
  SParser tagParser;
  tagParser.Attach(&reader, script, pendingImportPos, version, pendingImportEnd, 0);
  tagParser.tagEnd = pendingImportEnd;
  // The two bytes after the URL belong to the second form of the tag, whatever the version.
  if (pendingImportCode == kTagImportAssets2) tagParser.SkipBytes(2);
  uint16_t count = tagParser.GetWordSafe();
  for (uint16_t i = 0; i < count && !reader.bad; ++i) {
    uint16_t id = tagParser.GetWordSafe();
    const char* name = tagParser.GetStringPtrSafe();
    if (reader.bad || !name) break;
    // A character the movie already has under this id is kept, and the import entry is passed
    // over. A name the asset does not export is skipped as well.
    if (OwnEntry(characters, id)) continue;
    SCharacter* target = asset->FindAsset(name);
    if (!target) continue;
    SCharacter* placeholder = CreateCharacter(id);
    if (!placeholder) continue;
    placeholder->kind = kCharacterImportPlaceholder;
    placeholder->tagCode = pendingImportCode;
    // The placeholder points at the asset movie's own character rather than at a duplicate of it.
    placeholder->data = target;
    if (version >= kFirstLibraryVersion) {
      EnterExport(Table(&exportTable, kExportTableSize, 0), SmallAllocator(), placeholder, name);
    }
  }
  if (!importedLibraries && player_) {
    importedLibraries = AllocatorNew<HashTable>(SmallAllocator(), player_->Globals(), kImportedLibrariesSize);
  }
  // Key and value are the same pointer: the table serves as a set of asset movies, which
  // SearchLibrary gets back one by one.
  if (importedLibraries) importedLibraries->InsertItem(HashWord(asset), HashWord(asset));
}

namespace {

struct AssetSearch {
  const char* name;
  SCharacter* found;
};

// True goes on to the next library and false stops the walk. Only the library's own export table
// is read, not its imports, so movies importing each other cannot make the search loop.
bool SearchLibrary(HashWord value, HashWord user) {
  auto* search = reinterpret_cast<AssetSearch*>(user);
  auto* library = reinterpret_cast<ScriptPlayer*>(value);
  HashWord found = 0;
  if (!library->exportTable || !library->exportTable->LookupItem(HashWord(search->name), &found)) return true;
  search->found = reinterpret_cast<SCharacter*>(found);
  return false;
}

}  // namespace

SCharacter* ScriptPlayer::FindAsset(const char* name) {
  if (!name) return nullptr;
  HashWord found = 0;
  if (exportTable && exportTable->LookupItem(HashWord(name), &found)) return reinterpret_cast<SCharacter*>(found);
  if (version < kFirstLibraryVersion || !importedLibraries) return nullptr;
  AssetSearch search = {name, nullptr};
  importedLibraries->ForEachUntil(&SearchLibrary, HashWord(&search));
  return search.found;
}
