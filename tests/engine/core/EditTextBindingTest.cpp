// Text fields bound to variables, through a stand-in field: the canonical names both sides
// agree on, the update after a run, the focused field that keeps what is typed, and the
// rebinding after a clip is renamed.
#include "ScriptMovieRig.h"

#include "core/text/EditTextTable.h"
#include "core/ScriptThread.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "script/ScriptRuntime.h"

#include <string>

namespace edittextbinding {

using scriptrig::ClipMovie;

// A field that shows the variable `variable` of its timeline.
class StandInField : public BoundTextField {
 public:
  StandInField(CorePlayer* player, ScriptThread* thread, const char* variable)
      : player_(player), thread_(thread), variable_(variable) {}
  ~StandInField() override { Unbind(); }

  bool Bind() {
    bound_ = Canonical();
    return !bound_.empty() && player_->Scripts().EditTexts(true)->Add(bound_.c_str(), this);
  }
  void Unbind() {
    if (!bound_.empty() && player_->Scripts().EditTexts(false))
      player_->Scripts().EditTexts(false)->Remove(bound_.c_str(), this);
    bound_.clear();
  }
  void SetBuffer(const char* text, int flags) override {
    shown = text;
    lastFlags = flags;
    ++updates;
  }
  void UpdateVariableName() override {
    Unbind();
    Bind();
  }
  void AutoScroll() override { ++scrolls; }
  int32_t VScrollIndex() const override { return scroll; }
  int32_t MaxVScrollIndex() const override { return maxScroll; }
  void SetVScrollIndex(int32_t index) override { scroll = index < 0 ? 0 : index > maxScroll ? maxScroll : index; }
  SObject* DisplayObject() const override { return thread_->rootObject; }

  const std::string& BoundName() const { return bound_; }
  std::string shown;
  int lastFlags = 0;
  int updates = 0;
  int scrolls = 0;
  int32_t scroll = 0;
  int32_t maxScroll = 0;

 private:
  std::string Canonical() {
    char* name = player_->Names().CanonicalizeVariableName(thread_, variable_);
    std::string text = name ? name : "";
    if (name) player_->Scripts().Runtime()->chunkMalloc->Free(name);
    return text;
  }

  CorePlayer* player_;
  ScriptThread* thread_;
  const char* variable_;
  std::string bound_;
};

class EditTextBindingTest : public scriptrig::ScriptMovieTest {
 protected:
  // Plays the first frame of a clip movie whose later frames run the programs.
  void Start(int version, const std::vector<std::string>& frames) {
    std::vector<std::string> all{""};
    all.insert(all.end(), frames.begin(), frames.end());
    Feed(ClipMovie(version, all));
    Tick();
    ASSERT_NE(Clip(), nullptr);
  }
  std::string Canonical(ScriptThread* thread, const char* text) {
    char* name = player->Names().CanonicalizeVariableName(thread, text);
    std::string result = name ? name : "(none)";
    if (name) player->Scripts().Runtime()->chunkMalloc->Free(name);
    return result;
  }
};

TEST_F(EditTextBindingTest, NamesComeOutCanonicalFromAnyFormOfThePath) {
  Start(6, {});
  ScriptThread* root = &player->RootMovie();
  ScriptThread* clip = Clip()->thread;
  struct Case {
    ScriptThread* thread;
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {root, "v", "_level0:v"},
      {root, "clip:v", "_level0/clip:v"},
      {root, "/clip:v", "_level0/clip:v"},
      {root, "_level0/clip:v", "_level0/clip:v"},
      {root, "_root.clip.v", "_level0/clip:v"},
      {clip, "v", "_level0/clip:v"},
      {clip, "_parent:v", "_level0:v"},
      {clip, "..:v", "_level0:v"},
      // Timelines that are not there are named from the text alone.
      {root, "later:v", "_level0/later:v"},
      {clip, "inner/deeper:v", "_level0/clip/inner/deeper:v"},
      {clip, "_level3/a:v", "_level3/a:v"},
      {clip, "_global.v", "_global:v"},
  };
  for (const Case& c : cases) EXPECT_EQ(Canonical(c.thread, c.text), c.canonical) << c.text;
}

TEST_F(EditTextBindingTest, AChangedVariableReachesItsFieldsAfterTheRun) {
  Start(6, {"push \"v\", \"hello\"\nsetVariable\npush \"clip\"\ngetVariable\npush \"w\", 7\nsetMember"});
  StandInField rootField(player, &player->RootMovie(), "v");
  StandInField twin(player, &player->RootMovie(), "v");
  StandInField clipField(player, Clip()->thread, "w");
  StandInField idle(player, &player->RootMovie(), "untouched");
  ASSERT_TRUE(rootField.Bind() && twin.Bind() && clipField.Bind() && idle.Bind());
  ASSERT_TRUE(player->Scripts().EditTexts(false)->Add("_level0:v", &twin)) << "binding again changes nothing";
  Tick();
  EXPECT_EQ(rootField.shown, "hello");
  EXPECT_EQ(rootField.lastFlags, 1);
  EXPECT_EQ(twin.shown, "hello") << "every field bound to the name shows it";
  EXPECT_EQ(clipField.shown, "7");
  EXPECT_EQ(idle.updates, 0);
  EXPECT_EQ(player->Scripts().EditTexts(false)->PendingCount(), 0u);
  rootField.Unbind();
  twin.Unbind();
  clipField.Unbind();
  idle.Unbind();
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(EditTextBindingTest, TheFocusedFieldKeepsWhatIsTypedInIt) {
  Start(6, {"", "push \"v\", \"from script\"\nsetVariable"});
  StandInField typing(player, &player->RootMovie(), "v");
  StandInField other(player, &player->RootMovie(), "v");
  ASSERT_TRUE(typing.Bind() && other.Bind());
  player->Scripts().EditTexts(false)->focused = &typing;
  // What the field writes back is stored without the mark.
  ASSERT_TRUE(player->Names().SetVariable(&player->RootMovie(), "v", "typed", false));
  player->Scripts().UpdateEditText();
  EXPECT_EQ(typing.updates, 0) << "the text being typed is not overwritten";
  EXPECT_EQ(other.shown, "typed");
  EXPECT_EQ(typing.scrolls, 1) << "the focused field follows its caret";
  // A value a script stores reaches the focused field too.
  Tick();
  Tick();
  EXPECT_EQ(typing.shown, "from script");
  EXPECT_EQ(other.shown, "from script");
  player->Scripts().EditTexts(false)->focused = nullptr;
}

TEST_F(EditTextBindingTest, ANewClipNameRebindsTheFieldsUnderIt) {
  Start(6, {"push \"clip\"\ngetVariable\npush \"_name\", \"renamed\"\nsetMember\n"
            "push \"renamed\"\ngetVariable\npush \"w\", \"after\"\nsetMember"});
  StandInField field(player, Clip()->thread, "w");
  ASSERT_TRUE(field.Bind());
  EXPECT_EQ(field.BoundName(), "_level0/clip:w");
  Tick();
  EXPECT_EQ(field.BoundName(), "_level0/renamed:w");
  EXPECT_EQ(field.shown, "after");
}

TEST_F(EditTextBindingTest, OneNameIsBroughtUpToDateAtOnce) {
  Start(6, {});
  StandInField field(player, &player->RootMovie(), "v");
  ASSERT_TRUE(field.Bind());
  ASSERT_TRUE(player->Names().SetVariable(&player->RootMovie(), "v", "now", true));
  EXPECT_EQ(player->Scripts().EditTexts(false)->PendingCount(), 1u);
  player->Scripts().UpdateEditText("_level0:v");
  EXPECT_EQ(field.shown, "now");
  EXPECT_EQ(player->Scripts().EditTexts(false)->PendingCount(), 0u);
}

// The value of a bound variable answers for its field: scroll and maxscroll read the field's
// scroll line and last scroll line (counted from 1), and scroll written through a path or as
// a member moves the field. The variable was set before any field was bound, so its value
// learns its name when it is read. A variable no field shows answers neither (undefined,
// traced empty).
TEST_F(EditTextBindingTest, ABoundVariableReadsAndScrollsItsField) {
  const std::string read =
      "push \"v\"\ngetVariable\npush \"scroll\"\ngetMember\ntrace\n"
      "push \"v\"\ngetVariable\npush \"maxscroll\"\ngetMember\ntrace\n";
  Start(6, {read +
            "push \"v.scroll\", 3\nsetVariable\npush \"v.scroll\"\ngetVariable\ntrace\n"
            "push \"v.maxscroll\"\ngetVariable\ntrace\n" +
            read + "push \"v\"\ngetVariable\npush \"scroll\", 5\nsetMember\n" + read +
            "push \"u.scroll\", 2\nsetVariable\npush \"u.scroll\"\ngetVariable\ntrace\n"
            "push \"u\"\ngetVariable\npush \"maxscroll\"\ngetMember\ntrace\nstop"});
  ASSERT_TRUE(player->Names().SetVariable(&player->RootMovie(), "v", "lines", true));
  ASSERT_TRUE(player->Names().SetVariable(&player->RootMovie(), "u", "free", true));
  StandInField field(player, &player->RootMovie(), "v");
  field.maxScroll = 4;
  ASSERT_TRUE(field.Bind());
  host.debugTexts.clear();
  Tick();
  EXPECT_EQ(Traces(), (scriptrig::Lines{"1", "5", "3", "5", "3", "5", "5", "5", "", ""}));
  EXPECT_EQ(field.scroll, 4);
}

// A clip's variable changed outside a run (as a field's own text sets it when the field is
// placed) waits for the next run's update; the clip leaving the stage first frees the
// variable with the clip's timeline, and the update after it must find it gone rather than
// read the freed slot (a sanitizer build reports that read).
TEST_F(EditTextBindingTest, AWaitingVariableGoesWithItsRemovedClip) {
  swf::SwfMovie movie(6, scriptrig::kMovieStage);
  movie.Add(swf::DefineSprite(scriptrig::kClipId, {swf::ShowFrame()}));
  swf::Placement place;
  place.depth = 1;
  place.characterId = scriptrig::kClipId;
  place.name = "clip";
  movie.Add(swf::PlaceObject2(place));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::RemoveObject2(1));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(scriptrig::Assemble("push \"v\", \"after\"\nsetVariable\nstop\nend")));
  movie.Add(swf::ShowFrame());
  Feed(movie.Write());
  Tick();
  ASSERT_NE(Clip(), nullptr);
  StandInField clipField(player, Clip()->thread, "w");
  StandInField rootField(player, &player->RootMovie(), "v");
  ASSERT_TRUE(clipField.Bind() && rootField.Bind());
  ASSERT_TRUE(player->Names().SetVariable(Clip()->thread, "w", "waiting", true));
  ASSERT_EQ(player->Scripts().EditTexts(false)->PendingCount(), 1u);
  Tick();
  ASSERT_EQ(Clip(), nullptr);
  EXPECT_EQ(player->Scripts().EditTexts(false)->PendingCount(), 0u);
  Tick();
  EXPECT_EQ(rootField.shown, "after") << "the run after the removal still brings its fields up to date";
  EXPECT_EQ(clipField.updates, 0);
  EXPECT_EQ(player->Scripts().EditTexts(false)->PendingCount(), 0u);
}

}  // namespace edittextbinding
