// Cutting a written movie at any byte, to feed it to a reader in pieces.
#include <gtest/gtest.h>

#include <stdexcept>

#include "swf/SwfWriter.h"

using namespace swf;

namespace {

Bytes SmallMovie(Compression compression) {
  Shape square;
  square.AddFill(FillStyle::Solid({0, 128, 255})).Fill1(1).Rectangle(20, 20, 400, 400);
  Placement place;
  place.depth = 1;
  place.characterId = 1;
  place.matrix = Matrix::Translate(100, 100);
  SwfMovie movie(8, {0, 0, 5500, 4000});
  movie.Add(DefineShape(1, {20, 20, 420, 420}, square)).Add(PlaceObject2(place)).Add(ShowFrame());
  return movie.Write(compression);
}

Bytes Join(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SwfCutTest, FirstBytesIsAPrefixForEveryLength) {
  for (Compression compression : {Compression::None, Compression::Zlib}) {
    const Bytes file = SmallMovie(compression);
    for (size_t n = 0; n <= file.size() + 1; ++n) {
      const Bytes head = FirstBytes(file, n);
      ASSERT_EQ(head.size(), std::min(n, file.size()));
      ASSERT_TRUE(std::equal(head.begin(), head.end(), file.begin())) << n;
    }
  }
}

TEST(SwfCutTest, PiecesOfEverySizeJoinBackToTheMovie) {
  const Bytes file = SmallMovie(Compression::Zlib);
  for (size_t size = 1; size <= file.size() + 1; ++size) {
    const std::vector<Bytes> pieces = SplitIntoPieces(file, size);
    ASSERT_EQ(pieces.size(), (file.size() + size - 1) / size) << size;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) ASSERT_EQ(pieces[i].size(), size);
    ASSERT_EQ(Join(pieces), file) << size;
  }
  EXPECT_THROW(SplitIntoPieces(file, 0), std::invalid_argument);
}

TEST(SwfCutTest, CutsAtChosenOffsetsIncludingEmptyPieces) {
  const Bytes file = SmallMovie(Compression::None);
  // A cut at every single byte, and cuts that make empty pieces at both ends.
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < file.size(); ++i) everyByte.push_back(i);
  const std::vector<Bytes> single = SplitAt(file, everyByte);
  ASSERT_EQ(single.size(), file.size());
  EXPECT_EQ(Join(single), file);

  const std::vector<Bytes> edges = SplitAt(file, {0, 8, 8, file.size()});
  ASSERT_EQ(edges.size(), 5u);
  EXPECT_TRUE(edges[0].empty());
  EXPECT_EQ(edges[1].size(), 8u);  // the header alone
  EXPECT_TRUE(edges[2].empty());
  EXPECT_EQ(edges[3].size(), file.size() - 8);
  EXPECT_TRUE(edges[4].empty());
  EXPECT_THROW(SplitAt(file, {9, 8}), std::invalid_argument);
  EXPECT_THROW(SplitAt(file, {file.size() + 1}), std::invalid_argument);
}

TEST(SwfCutTest, CompressedBodyIsOneStreamThatNoCutPrefixCompletes) {
  // The zlib part is a single stream ending exactly at the end of the file: it inflates to the
  // plain body, and a movie cut anywhere before its end is seen as incomplete, not as whole.
  const Bytes zlib = SmallMovie(Compression::Zlib);
  const Bytes plain = SmallMovie(Compression::None);
  const Bytes body(plain.begin() + 8, plain.end());
  const Bytes stream(zlib.begin() + 8, zlib.end());
  EXPECT_EQ(ZlibInflate(stream), body);
  for (size_t n = 0; n < stream.size(); ++n) {
    EXPECT_THROW(ZlibInflate(FirstBytes(stream, n)), std::runtime_error) << n;
  }
}

}  // namespace
