// The player's levels: level 0 is the root movie, every other level a movie of its own on the
// stage at the depth of its number; opening, emptying and freeing them, their names, and
// loading a URL into one or into a clip.
#include "core/LevelList.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "core/display/DisplayList.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/security/EnterSecurityContext.h"
#include "net/url/URLStream.h"
#include "script/NumberConversion.h"

namespace {

// Level names are compared with case from SWF 7 on.
bool HasLevelPrefix(const char* text, const char* prefix, bool caseSensitive) {
  return (caseSensitive ? StripPrefixCaseSensitive(text, prefix) : StripPrefix(text, prefix)) != nullptr;
}

}  // namespace

ScriptPlayer* LevelList::Find(int32_t level) {
  if (level == 0) return &player_->RootMovie();
  for (ScriptPlayer* movie = head_; movie; movie = movie->nextLayer) {
    if (movie->level == level) return movie;
  }
  return nullptr;
}

ScriptPlayer* LevelList::MovieHoldingBytes(ScriptPlayer* hint, const uint8_t* bytes, int32_t length) {
  if (hint && hint->BufferHolds(bytes, length)) return hint;
  if (player_->RootMovie().BufferHolds(bytes, length)) return &player_->RootMovie();
  for (ScriptPlayer* movie = head_; movie; movie = movie->nextLayer) {
    if (movie->BufferHolds(bytes, length)) return movie;
  }
  return nullptr;
}

ScriptPlayer* LevelList::Open(int32_t level, bool keep, bool unlimited) {
  if (level < 0 || (level > kHighestLevel && !unlimited)) return nullptr;
  CorePlayer* player = player_;
  bool rootInUse = player->RootMovie().Script() != nullptr || player->Tick().MovieSet() != 0;
  if (level == 0 && !keep && rootInUse) {
    // A new root movie starts a new session: everything of the old one goes, except the
    // streams that bring level 0 its new movie.
    LoadStreams& loads = player->Loads();
    loads.SetRootStream(loads.RootStreamPending(), LoadStreams::kRootStreamNone);
    loads.GiveUpNonRootStreams();
    player->ResetPlayer();
    player->Tick().AwaitNewRootMovie();
    loads.SetRootStream(true, LoadStreams::kRootStreamAwaited);
  }
  ScriptPlayer* movie = Find(level);
  if (!movie) {
    movie = AllocatorNew<ScriptPlayer>(player->MainAllocator(), int(level), player);
    if (!movie) return nullptr;
    movie->layer = level;
    movie->nextLayer = head_;
    head_ = movie;
    player->DisplayObjects().AddThread(movie);
  } else if (!keep && movie->Script()) {
    ClearContent(movie);
  }
  {
    // The player sets the variable whoever runs: no sandbox stands in its way.
    DisableSecurityContext unchecked(player->Scripts().Runtime());
    player->Scripts().SetVersionVariable(movie);
  }
  // Until its header names its own sandbox, the level is of whoever opened it.
  movie->SetSecurityContext(player->Scripts().CurrentSecurityContext());
  return movie;
}

void LevelList::ClearContent(ScriptPlayer* movie) {
  player_->Loads().DetachStreamsOf(movie);
  movie->RemoveRootObject();
  movie->FreeScriptObject();
  movie->ResetLoad();
}

void LevelList::Destroy(ScriptPlayer* movie) {
  player_->Loads().DetachStreamsOf(movie);
  // The objects on the stage use the movie's characters: they go first.
  movie->RemoveRootObject();
  AllocatorDelete(movie);
}

void LevelList::Clear(int32_t level) {
  if (level == 0) {
    player_->ClearScript();
    return;
  }
  for (ScriptPlayer** link = &head_; *link; link = &(*link)->nextLayer) {
    ScriptPlayer* movie = *link;
    if (movie->level != level) continue;
    *link = movie->nextLayer;
    Destroy(movie);
    return;
  }
}

void LevelList::FreeAll() {
  while (ScriptPlayer* movie = head_) {
    head_ = movie->nextLayer;
    Destroy(movie);
  }
  // The root movie's objects may show clips imported from the assets: they go first.
  ClearContent(&player_->RootMovie());
  player_->Assets().FreeAll();
}

void LevelList::FreeWithoutHost() {
  while (ScriptPlayer* movie = head_) {
    head_ = movie->nextLayer;
    movie->RemoveRootObject();
    AllocatorDelete(movie);
  }
}

bool LevelList::Load(const char* url, int32_t level, const char* targetPath, UrlStreamSecurity* security,
                     URLRequest* request) {
  CorePlayer* player = player_;
  bool started = false;
  const uint32_t loadFlags = request ? request->flags : 0;
  ScriptThread* clip = targetPath ? player->Names().FindTarget(nullptr, targetPath) : nullptr;
  // A level that is not open yet is named by its path all the same.
  if (targetPath && !clip && NumberOf(targetPath, false) >= 0) {
    level = NumberOf(targetPath, false);
    targetPath = nullptr;
  }
  // A path that names a level's root timeline ("_level1", "_root") loads that level.
  ScriptPlayer* named = clip ? clip->movie : nullptr;
  if (named && static_cast<ScriptThread*>(named) == clip && Find(named->level) == named) {
    level = named->level;
    targetPath = nullptr;
    clip = nullptr;
  }
  bool levelTarget = !targetPath && level >= 0 && level <= kHighestLevel;
  if (url && (clip || levelTarget)) {
    // A clip that is loaded into is emptied at once (a variables load only fills it); one
    // already on its way out is left alone.
    const bool variables = (loadFlags & URLStream::kLoadVariables) != 0;
    if (clip && !variables && !(clip->flags & ScriptThread::kRemoved)) player->Names().RemoveSprite(clip, true);
    if (!*url) {
      if (levelTarget && !variables) Clear(level);
      AllocatorDelete(security);
      return true;
    }
    char* resolved = player->ResolveURL(url);
    if (resolved && !player->Tick().Halted()) {
      started = player->Loads().Start(resolved, clip ? -1 : level, targetPath, request, security);
      security = nullptr;
    }
    AllocatorFree(resolved);
  }
  AllocatorDelete(security);
  return started;
}

int32_t LevelList::NumberOf(const char* text, bool skipSyntaxCheck) const {
  if (!text) return -1;
  bool caseSensitive = player_->Names().SwfSevenRules();
  if (!HasLevelPrefix(text, "_glint", caseSensitive) && !HasLevelPrefix(text, "_level", caseSensitive)) return -1;
  const char* rest = text + 6;
  if (!skipSyntaxCheck) {
    const char* p = rest;
    if (*p == '-') ++p;
    int dots = 0;
    bool digits = false;
    for (; *p && *p != '/'; ++p) {
      if (*p == '.') {
        if (++dots > 1) return -1;
      } else if (*p >= '0' && *p <= '9') {
        digits = true;
      } else {
        return -1;
      }
    }
    if (!digits || (*p == '/' && p[1])) return -1;
  }
  int32_t level = 0;
  if (!ConvertStringToInteger(rest, &level, 10, false)) return -1;
  return level;
}

void LevelList::AppendName(GlintString& out, int32_t level) {
  if (level == kGlobalPseudoLevel) {
    out.AppendString("_global");
    return;
  }
  out.AppendString("_level");
  out.AppendInt(level, 10);
}
