// Failure notes: what a movie that stops on bad data leaves on its player (reader, tag, byte,
// error code and detail) for a cut header, a tag longer than the movie and a shape record
// naming a style that does not exist, the text they make, and the one log line per failure.
#include "ShapeRig.h"
#include "TestPlayer.h"
#include "core/swf/FailureNote.h"
#include "core/display/SCharacterShape.h"
#include "core/ScriptPlayer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each test makes a movie fail, then reads the note back through the player's tick state, so the
// checks cover what the failure left behind and not just a return value.
class FailureNoteTest : public PlayerFixture {
 protected:
  const FailureNote& Note() const { return player->Tick().LastFailure().note; }
  // Format cuts what doesn't fit, so a text compared through this helper must stay within 255
  // characters.
  std::string Text() const {
    char text[256];
    Note().Format(text, sizeof text);
    return text;
  }
};

// The offset at which a tag added after the tags of movie lands.
size_t NextTagOffset(swf::SwfMovie movie) { return movie.WithoutEnd().Write().size(); }

TEST(FailureNoteFormat, NamesTheTagTheByteTheDetailTheReaderAndTheCode) {
  FailureNote note;
  note.reader = "shape records";
  note.tagCode = 2;
  note.offset = 1234;
  note.errorCode = 3;
  note.SetDetail("fill style index %d of %d", 9, 4);
  char text[128];
  note.Format(text, sizeof text);
  EXPECT_STREQ(text, "tag 2 (DefineShape) at byte 1234: fill style index 9 of 4 (shape records, error 3)");

  // With neither a tag nor a detail set, only the bracketed part remains, with no leading
  // separator.
  FailureNote bare;
  bare.reader = "AbortPlayer";
  bare.errorCode = 1;
  bare.Format(text, sizeof text);
  EXPECT_STREQ(text, "(AbortPlayer, error 1)");

  // Twelve bytes hold 11 characters and the terminator. Format returns the 11 it wrote, not the
  // length of the full text.
  char small[12];
  EXPECT_EQ(note.Format(small, sizeof small), sizeof small - 1);
  EXPECT_STREQ(small, "tag 2 (Defi");
  EXPECT_STREQ(SwfTagName(1000), "unknown tag");
}

TEST_F(FailureNoteTest, ACutHeaderSaysHowManyBytesItDeclaresAndHolds) {
  swf::Bytes file = swf::SwfMovie(8, kStage).Add(swf::ShowFrame()).Write();
  // A SWF file's length field ends at byte 8, so 20 bytes are enough to read the declared size but
  // fewer than it promises.
  const int32_t cut = 20;
  testing::internal::CaptureStderr();
  EXPECT_EQ(player->RootMovie().PushWholeSWF(file.data(), cut, ScriptPlayer::kCopy), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(player->Tick().Halted(), 1u);
  EXPECT_STREQ(Note().reader, "movie header");
  // The header fails before any tag is read, so the text has no tag or byte part.
  EXPECT_EQ(Note().tagCode, FailureNote::kNoTag);
  EXPECT_EQ(Note().errorCode, 3);
  std::string expected = "file length " + std::to_string(file.size()) + " in the header, 20 bytes present";
  EXPECT_EQ(Text(), expected + " (movie header, error 3)");
  EXPECT_EQ(log, "E/SPLAYER: RED ALERT: the movie stopped: " + Text() + "\n") << "one line per failure";
}

TEST_F(FailureNoteTest, ATagLongerThanTheMovieNamesItsCodeStartAndLength) {
  swf::SwfMovie movie(8, kStage);
  // Measured before the shape is added; afterwards the result would be the offset behind the new
  // tags.
  const size_t tagStart = NextTagOffset(movie);
  // The short tag form holds lengths only up to 62, so declaring 1000 needs the long form. The
  // real body is far smaller.
  movie.Add(swf::DefineShape(1, {0, 0, 200, 200}, swf::Shape()).Long().DeclareLength(1000)).Add(swf::ShowFrame());
  swf::Bytes file = movie.Write();
  testing::internal::CaptureStderr();
  // The data is completed only if the push was accepted; the checks below hold whichever of the
  // two calls meets the bad length.
  if (player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy) == 1)
    player->RootMovie().PushDataComplete();
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(player->Tick().Halted(), 1u) << log;
  EXPECT_STREQ(Note().reader, "tag reader");
  EXPECT_EQ(Note().tagCode, 2);
  EXPECT_EQ(Note().offset, int64_t(tagStart));
  EXPECT_EQ(Text(), "tag 2 (DefineShape) at byte " + std::to_string(tagStart) +
                        ": tag length 1000 runs past the movie's end at byte " + std::to_string(file.size()) +
                        " (tag reader, error 3)");
}

TEST_F(FailureNoteTest, AShapeRecordNamingAMissingStyleSaysWhichOfHowMany) {
  swf::Shape shape;
  // Four fills make indices 1 to 4 valid, so the 7 chosen below names none of them.
  for (int i = 0; i < 4; ++i) shape.AddFill(swf::FillStyle::Solid(Rgba(10, 20, 30)));
  shape.Fill1(7).Rectangle(0, 0, 200, 200);
  swf::SwfMovie movie(8, kStage);
  const size_t tagStart = NextTagOffset(movie);
  movie.Add(swf::DefineShape(1, {0, 0, 200, 200}, shape));
  swf::Bytes file = movie.Write();
  auto loaded = std::make_unique<ScriptPlayer>(1, player);
  ASSERT_EQ(loaded->PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
  // The definition is accepted despite the bad index, which comes to light only when Build walks
  // the shape's records.
  loaded->RunDefinitions();
  SShapeCharacter character;
  ASSERT_TRUE(ShapeCharacterOf(loaded->FindCharacter(1), &character));

  ShapeRig rig(20, 20, 1, 0);
  rig.context.movie = loaded.get();
  SShapeObject built;
  testing::internal::CaptureStderr();
  // An EXPECT, not an ASSERT, so that a surprise here still reaches the Free below.
  EXPECT_FALSE(rig.Build(character, &built));
  std::string log = testing::internal::GetCapturedStderr();
  rig.Free(&built);

  EXPECT_EQ(player->Tick().Halted(), 1u);
  EXPECT_STREQ(Note().reader, "shape records");
  EXPECT_EQ(Note().tagCode, 2);
  EXPECT_STREQ(Note().detail, "fill style index 7 of 4");
  // The style change sits inside the tag's body, after its id, bounds and style table.
  EXPECT_GT(Note().offset, int64_t(tagStart) + 2 + 2);
  // The file closes with the 2-byte end tag, so an offset inside the shape must lie before it.
  EXPECT_LT(Note().offset, int64_t(file.size()) - 2);
  EXPECT_NE(log.find("RED ALERT: the movie stopped: tag 2 (DefineShape) at byte "), std::string::npos) << log;
  EXPECT_NE(log.find(": fill style index 7 of 4 (shape records, error 3)"), std::string::npos) << log;
}

}  // namespace
