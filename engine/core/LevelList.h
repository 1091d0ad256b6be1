// The player's levels: level 0 is the root movie, every other level a movie of its own on the
// stage at the depth of its number. The list opens, empties and frees them, reads and writes
// the names scripts give them ("_level3"), and loads a URL into a level or into a clip.
#ifndef VIREO_CORE_LEVELLIST_H
#define VIREO_CORE_LEVELLIST_H

#include <cstdint>

class CorePlayer;
class GlintString;
class ScriptPlayer;
class URLRequest;
class UrlStreamSecurity;

class LevelList {
 public:
  // The highest level a movie may be loaded into (clip depths are bounded by it too).
  static constexpr int32_t kHighestLevel = 0x7EFFFFFC;
  // The pseudo-level "_global" stands for in canonical variable names.
  static constexpr int32_t kGlobalPseudoLevel = 15999;

  explicit LevelList(CorePlayer* player) : player_(player) {}

  // The movie of a level, or null when that level is not open.
  ScriptPlayer* Find(int32_t level);
  // The newest level above 0; the others follow through ScriptPlayer::nextLayer.
  ScriptPlayer* FirstAboveRoot() const { return head_; }
  // The movie whose buffer holds the bytes: the hint first, then level 0 and the other
  // levels; null when none does.
  ScriptPlayer* MovieHoldingBytes(ScriptPlayer* hint, const uint8_t* bytes, int32_t length);
  // The movie of a level, made when missing; an existing level is emptied unless keep.
  // Null for a negative level, a level above kHighestLevel unless unlimited, or no memory.
  ScriptPlayer* Open(int32_t level, bool keep, bool unlimited = false);
  // Level 0 is the player's ClearScript; any other level is unlinked, taken off the stage
  // and freed.
  void Clear(int32_t level);
  // Frees every level above 0, the asset movies, and empties the root movie.
  void FreeAll();
  // Frees the levels above 0 without giving up their streams: the player goes, and the host
  // that would be told is already gone.
  void FreeWithoutHost();

  // Loads a URL into a level, or into the clip a target path names (level -1); false when
  // no load was started. An empty URL unloads the level or empties the clip. The stream
  // security (the requester's sandbox, may be null) is taken over and freed when nothing
  // is started. The request (may be null) gives the post data, header lines and load flags,
  // and hands its script object and clip loader over to the stream.
  bool Load(const char* url, int32_t level, const char* targetPath, UrlStreamSecurity* security,
            URLRequest* request = nullptr);

  // The level a "_level" or "_glint" name gives, or -1.
  int32_t NumberOf(const char* text, bool skipSyntaxCheck) const;
  // "_global" for the pseudo-level of the library movie, else "_level" and the number.
  static void AppendName(GlintString& out, int32_t level);

  // Set while the player unloads everything: loads that end and sandbox answers that come
  // meanwhile reach no script.
  bool Clearing() const { return clearing_; }
  class ClearingScope {
   public:
    explicit ClearingScope(LevelList* levels) : levels_(levels), was_(levels->clearing_) { levels->clearing_ = true; }
    ~ClearingScope() { levels_->clearing_ = was_; }
    ClearingScope(const ClearingScope&) = delete;
    ClearingScope& operator=(const ClearingScope&) = delete;

   private:
    LevelList* levels_;
    bool was_;
  };

  LevelList(const LevelList&) = delete;
  LevelList& operator=(const LevelList&) = delete;

 private:
  void Destroy(ScriptPlayer* movie);
  void ClearContent(ScriptPlayer* movie);

  CorePlayer* player_;
  ScriptPlayer* head_ = nullptr;  // newest first
  bool clearing_ = false;
};

#endif
