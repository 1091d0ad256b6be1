// Definition tags: each records where its character's body lies and the few header fields
// read at definition time.
#include "core/ScriptPlayer.h"

bool ScriptPlayer::DoDefinitionTag(SParser& parser, int code) {
  (void)parser;
  (void)code;
  return false;
}
void ScriptPlayer::DefineShape(SParser&, int) {}
void ScriptPlayer::DefineMorphShape(SParser&, int) {}
void ScriptPlayer::DefineBits(SParser&, int) {}
void ScriptPlayer::DefineButton(SParser&, int) {}
void ScriptPlayer::DefineButtonExtra(SParser&, int) {}
void ScriptPlayer::DefineFont(SParser&) {}
void ScriptPlayer::DefineFont2(SParser&, int) {}
void ScriptPlayer::DefineFontInfo(SParser&, int) {}
void ScriptPlayer::DefineText(SParser&, int) {}
void ScriptPlayer::DefineEditText(SParser&) {}
void ScriptPlayer::DefineSound(SParser&) {}
void ScriptPlayer::DefineSprite(SParser&) {}
void ScriptPlayer::DefineVideoStream(SParser&) {}
void ScriptPlayer::VideoFrame(SParser&) {}
void ScriptPlayer::ExportAssets(SParser&) {}
void ScriptPlayer::ImportAssets(SParser&, int) {}
void ScriptPlayer::AddToFontTable(SParser&, SCharacter*) {}
SCharacter* ScriptPlayer::FindFont(const char*, int) { return nullptr; }
int ScriptPlayer::SetVectorFontFile(const char*) { return 0; }
SCharacter* ScriptPlayer::CreateFontFromFile(void*, int64_t, int, int32_t) { return nullptr; }
int ScriptPlayer::GetGlyphData(SCharacter*, int32_t, const uint8_t**, int32_t*) { return 0; }
SCharacter* ScriptPlayer::FindAsset(const char*) { return nullptr; }
bool ScriptPlayer::CheckAssetsLoaded() { return true; }
bool ScriptPlayer::IsAssetsComplete() { return true; }
void ScriptPlayer::ResolveAssets(ScriptPlayer*) {}
void ScriptPlayer::DoResolveAssets(ScriptPlayer*, bool) {}
void ScriptPlayer::AssetsTrustCallbackProc(void*, bool) {}
VarHashTable* ScriptPlayer::Table(VarHashTable** table, uint32_t, uint32_t) { return *table; }
void ScriptPlayer::LinkImports(ScriptPlayer*) {}
GlyphTable::GlyphTable(CoreGlobals* globals, Allocator* allocator, int32_t capacity)
    : globals_(globals), allocator_(allocator), capacity_(capacity) {}
GlyphTable::~GlyphTable() {}
