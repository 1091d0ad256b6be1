// Header checks, metadata and GUID of plain and compressed movies, including truncated,
// lying and too-new ones.
#include "core/swf/SwfHeaderChecks.h"

#include "support/CStringSink.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 550 x 400 movie, version 6, 12 fps, one frame, written by hand.
const Bytes kTinyMovie = {0x46, 0x57, 0x53, 0x06, 0x19, 0x00, 0x00, 0x00, 0x78, 0x00, 0x05, 0x5F, 0x00,
                          0x00, 0x0F, 0xA0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00};
// python3 -c "import hashlib; print(hashlib.md5(bytes.fromhex('46575306190000007800055F00000FA000000C0100400000
// 00'.replace(' ',''))).hexdigest().upper())"
const char kTinyMovieGuid[] = "4031DA9C914EFF874BB69382724785E8";

// Builds an uncompressed movie of 320 x 240 pixels (6400 x 4800 twips). The rate is 8.8 fixed
// point, so 0x0C00 means 12 frames per second.
Bytes WriterMovie(int version, uint16_t rate, std::vector<swf::Tag> tags) {
  swf::SwfMovie movie(version, swf::Rect{0, 0, 6400, 4800}, rate);
  movie.Add(std::move(tags));
  return movie.Write();
}

// Owns the working memory that the checks inflate into. Tests pass a smaller size to provoke the
// failure for lack of room.
class Scratch {
 public:
  explicit Scratch(size_t size = kSwfInflateScratchSize) : bytes_(size) {}
  void* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Rates from 2 up to 0x7800, which is 120 fps, are accepted, both ends included. In the tiny movie
// the rect takes 9 bytes and the rate the next 2, so the 10 bytes given at the end stop in the
// middle of the rate.
TEST(SwfHeaderChecksTest, FrameRateBounds) {
  struct Case {
    uint16_t rate;
    bool valid;
  } cases[] = {{0, false}, {1, false}, {2, true}, {0x0C00, true}, {0x7800, true}, {0x7801, false}, {0xFFFF, false}};
  for (const Case& c : cases) {
    // Enough tags that the compressed check sees 30 inflated bytes.
    Bytes movie = WriterMovie(
        6, c.rate,
        {swf::ScriptLimits(200, 10), swf::ScriptLimits(200, 10), swf::ScriptLimits(200, 10), swf::ShowFrame()});
    // The first 8 bytes are the signature, version and file length; this check takes what follows,
    // starting at the rect.
    EXPECT_EQ(IsFrameRateValid(movie.data() + 8, movie.size() - 8), c.valid) << c.rate;
    EXPECT_EQ(CheckSWFHeaderValidity(movie.data(), movie.size()), c.valid ? 1 : 0) << c.rate;
    Scratch scratch;
    // Compression hides the rate, so the same verdict now depends on inflating the start of the
    // body into the scratch area.
    Bytes packed = swf::CompressedTwin(movie);
    EXPECT_EQ(CheckSWFHeaderValidity(packed.data(), packed.size(), scratch.data(), scratch.size()), c.valid ? 1 : 0)
        << "compressed " << c.rate;
  }
  // The rate must be there at all.
  EXPECT_FALSE(IsFrameRateValid(kTinyMovie.data() + 8, 10));
}

TEST(SwfHeaderChecksTest, HeaderValidity) {
  // The header still declares 25 bytes while only 24 are given.
  Bytes shortByOne(kTinyMovie.begin(), kTinyMovie.end() - 1);
  Bytes version0 = kTinyMovie;
  version0[3] = 0;
  Bytes version11 = kTinyMovie;
  version11[3] = 11;
  Bytes version10 = kTinyMovie;
  version10[3] = 10;
  Bytes badSignature = kTinyMovie;
  badSignature[1] = 'X';
  // The buffer really has 20 bytes, the rect is one byte with zero-width edges and the rate is 12
  // fps, so the declared length is what remains to refuse.
  Bytes length20 = {'F', 'W', 'S', 6, 20, 0, 0, 0, 0, 0, 0x0C, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  // A compressed header whose body is never looked at without a scratch area.
  Bytes cws21 = {'C', 'W', 'S', 10, 21, 0, 0, 0, 0xDE, 0xAD};
  // The version is checked even when the body is not. Neither of these two headers is held to its
  // declared 21 bytes, although only 10 are given.
  Bytes cws21v11 = cws21;
  cws21v11[3] = 11;
  struct Case {
    const char* name;
    const Bytes* bytes;
    int expected;
  } cases[] = {
      {"whole movie", &kTinyMovie, 1},
      {"one byte short", &shortByOne, 0},
      {"version 0", &version0, 0},
      {"version 10", &version10, 1},
      {"version 11", &version11, 0},
      {"signature", &badSignature, 0},
      {"file length 20", &length20, 0},
      {"compressed v10, no scratch", &cws21, 1},
      {"compressed v11, no scratch", &cws21v11, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSWFHeaderValidity(c.bytes->data(), c.bytes->size()), c.expected) << c.name;
  }
  // Seven bytes cannot hold the 8-byte header.
  EXPECT_EQ(CheckSWFHeaderValidity(kTinyMovie.data(), 7), 0);
  EXPECT_EQ(CheckSWFHeaderValidity(nullptr, 0), 0);
}

// Tells two failures apart: 0 means that the data does not show a valid rate, -1 that the scratch
// area was too small to find out.
TEST(SwfHeaderChecksTest, CompressedFrameRateNeedsABodyThatInflates) {
  Scratch scratch;
  // The body does not begin with a valid zlib header, so inflating fails at once.
  Bytes garbage = {'C', 'W', 'S', 6, 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(CheckSWFHeaderValidity(garbage.data(), garbage.size(), scratch.data(), scratch.size()), 0);
  // Inflating fewer than 30 bytes cannot show the first tag.
  Bytes tiny = swf::CompressedTwin(kTinyMovie);
  // The tiny movie has only 25 - 8 = 17 bytes after its header.
  EXPECT_EQ(CheckCWSFrameRate(tiny.data(), tiny.size(), scratch.data(), scratch.size()), 0);
  Bytes longer = swf::CompressedTwin(WriterMovie(
      6, 0x0C00,
      {swf::ScriptLimits(200, 10), swf::ScriptLimits(200, 10), swf::ScriptLimits(200, 10), swf::ShowFrame()}));
  EXPECT_EQ(CheckCWSFrameRate(longer.data(), longer.size(), scratch.data(), scratch.size()), 1);
  // Only the first 512 compressed bytes are looked at: a body cut after them still passes.
  std::vector<swf::Tag> many;
  // The varying numbers keep the labels from compressing too well; the assertion below makes sure
  // that cutting at 600 really removes something.
  for (int i = 0; i < 400; ++i) many.push_back(swf::FrameLabel("frame" + std::to_string(i * 7919)));
  Bytes big = swf::CompressedTwin(WriterMovie(6, 0x0C00, many));
  ASSERT_GT(big.size(), 600u);
  EXPECT_EQ(CheckCWSFrameRate(big.data(), 600, scratch.data(), scratch.size()), 1);
  // A scratch area too small for the arena.
  uint8_t small[16];
  EXPECT_EQ(CheckCWSFrameRate(longer.data(), longer.size(), small, sizeof(small)), -1);
  // Big enough for the arena, not for the inflate window.
  Scratch cramped(4096);
  // Inflate's usual window is 32768 bytes, far more than this area holds.
  EXPECT_EQ(CheckCWSFrameRate(longer.data(), longer.size(), cramped.data(), cramped.size()), -1);
}

TEST(SwfHeaderChecksTest, GuidIsTheUpperCaseMD5OfTheUncompressedMovie) {
  Scratch scratch;
  CStringSink plain;
  // A plain movie is digested where it lies, so it needs no scratch area.
  EXPECT_EQ(GetSwfGUID(kTinyMovie.data(), kTinyMovie.size(), nullptr, 0, &plain.record), 1);
  EXPECT_EQ(plain.text, kTinyMovieGuid);

  Bytes packed = swf::CompressedTwin(kTinyMovie);
  CStringSink inflated;
  EXPECT_EQ(GetSwfGUID(packed.data(), packed.size(), scratch.data(), scratch.size(), &inflated.record), 1);
  // The compressed file differs in its signature as well as its body, so equal digests mean that
  // the header is digested in its uncompressed form too.
  EXPECT_EQ(inflated.text, kTinyMovieGuid);

  // A movie from the writer and its compressed twin agree too.
  Bytes movie = WriterMovie(8, 0x1800, {swf::ScriptLimits(100, 5), swf::ShowFrame(), swf::ShowFrame()});
  Bytes twin = swf::CompressedTwin(movie);
  CStringSink a;
  CStringSink b;
  EXPECT_EQ(GetSwfGUID(movie.data(), movie.size(), scratch.data(), scratch.size(), &a.record), 1);
  EXPECT_EQ(GetSwfGUID(twin.data(), twin.size(), scratch.data(), scratch.size(), &b.record), 1);
  // An MD5 digest is 16 bytes, or 32 hex digits. Without this check, two empty results would also
  // pass as equal.
  EXPECT_EQ(a.text.size(), 32u);
  EXPECT_EQ(a.text, b.text);
}

TEST(SwfHeaderChecksTest, GuidRefusesWhatIsNotAWholeMovie) {
  Scratch scratch;
  CStringSink sink;
  Bytes packed = swf::CompressedTwin(kTinyMovie);
  // The header is intact, but the compressed stream ends early and cannot yield the declared 25
  // bytes.
  Bytes cut(packed.begin(), packed.end() - 10);
  Bytes plainCut(kTinyMovie.begin(), kTinyMovie.end() - 1);
  Bytes lengthBelow8 = kTinyMovie;
  // A file length of 7 is less than the header that it has to include.
  lengthBelow8[4] = 7;
  EXPECT_EQ(GetSwfGUID(cut.data(), cut.size(), scratch.data(), scratch.size(), &sink.record), 0);
  EXPECT_EQ(GetSwfGUID(plainCut.data(), plainCut.size(), nullptr, 0, &sink.record), 0);
  EXPECT_EQ(GetSwfGUID(lengthBelow8.data(), lengthBelow8.size(), nullptr, 0, &sink.record), 0);
  EXPECT_EQ(GetSwfGUID(kTinyMovie.data(), 7, nullptr, 0, &sink.record), 0);
  // Without a scratch area a compressed movie is digested only if it is the whole movie.
  EXPECT_EQ(GetSwfGUID(packed.data(), packed.size(), nullptr, 0, &sink.record), 0);
  // A file length beyond what the scratch arena can hold.
  Bytes huge = packed;
  // Byte 7 is the top byte of the little-endian file length, so the movie now claims 0x10000019
  // bytes, about 268 million.
  huge[7] = 0x10;
  EXPECT_EQ(GetSwfGUID(huge.data(), huge.size(), scratch.data(), scratch.size(), &sink.record), -1);
  // One sink served all the refusals above, so none of them reported any text.
  EXPECT_EQ(sink.calls, 0);
}

// Plays the host's side of the metadata call: an allocator that counts live blocks and can refuse
// large ones, and the info record that receives the text.
struct HostHeap {
  int live = 0;
  // With 0, every request for at least one byte is refused.
  int refuseAbove = -1;  // sizes above this are refused; -1 never
  ZI_MetaDataInfo info{};

  HostHeap() {
    // The callbacks find their heap through this pointer, so a HostHeap must not be copied or
    // moved once built.
    info.allocator.userData = this;
    info.allocator.Alloc = [](void* user, size_t size) -> void* {
      auto* self = static_cast<HostHeap*>(user);
      if (self->refuseAbove >= 0 && size > size_t(self->refuseAbove)) return nullptr;
      ++self->live;
      return std::malloc(size);
    };
    info.allocator.Free = [](void* user, void* block) {
      --static_cast<HostHeap*>(user)->live;
      std::free(block);
    };
  }
  // The text belongs to the host after the call, so it goes back through the same allocator that
  // supplied it.
  ~HostHeap() {
    if (info.metaData) info.allocator.Free(this, info.metaData);
  }
  // Relies on the terminating zero stored with the text; without metadata the result is empty.
  std::string Text() const { return info.metaData ? reinterpret_cast<const char*>(info.metaData) : ""; }
};

// The Metadata tag is written either way. Only the FileAttributes flag changes, so a test can show
// that the flag decides and not the tag's presence.
Bytes MovieWithMetadata(const std::string& xml, bool flag) {
  swf::FileAttributesFlags flags;
  flags.hasMetadata = flag;
  return WriterMovie(8, 0x0C00, {swf::FileAttributes(flags), swf::Metadata(xml), swf::ShowFrame()});
}

TEST(SwfHeaderChecksTest, MetadataOfPlainAndCompressedMovies) {
  std::string shortXml = "<rdf:RDF><dc:title>ramp</dc:title></rdf:RDF>";
  std::string longXml = "<rdf:RDF>" + std::string(3000, 'x') + "</rdf:RDF>";
  // The texts have 44 and 3019 characters, so the reported lengths are 45 and 3020 with the
  // terminator.
  for (const std::string& xml : {shortXml, longXml}) {
    Bytes movie = MovieWithMetadata(xml, true);
    for (bool compress : {false, true}) {
      SCOPED_TRACE(std::to_string(xml.size()) + (compress ? " compressed" : " plain"));
      Bytes bytes = compress ? swf::CompressedTwin(movie) : movie;
      HostHeap heap;
      EXPECT_EQ(GetMetaDataInfo(bytes.data(), bytes.size(), &heap.info), 1);
      EXPECT_EQ(heap.info.metaDataLength, xml.size() + 1) << "the writer keeps the terminator";
      EXPECT_EQ(heap.Text(), xml);
      // Memory taken from the host while inflating must be back by now, so the compressed run ends
      // with one block as well.
      EXPECT_EQ(heap.live, 1) << "only the text is left for the host";
    }
  }
}

TEST(SwfHeaderChecksTest, NoMetadataWithoutTheFlagOrAWholeMovie) {
  HostHeap heap;
  Bytes unflagged = MovieWithMetadata("<x/>", false);
  EXPECT_EQ(GetMetaDataInfo(unflagged.data(), unflagged.size(), &heap.info), 0);
  Bytes packedUnflagged = swf::CompressedTwin(unflagged);
  EXPECT_EQ(GetMetaDataInfo(packedUnflagged.data(), packedUnflagged.size(), &heap.info), 0);

  Bytes movie = MovieWithMetadata("<x/>", true);
  Bytes cut(movie.begin(), movie.end() - 1);
  EXPECT_EQ(GetMetaDataInfo(cut.data(), cut.size(), &heap.info), 0);
  EXPECT_EQ(GetMetaDataInfo(movie.data(), 32, &heap.info), 0);

  // A Metadata header that claims more than the movie holds.
  Bytes lying = WriterMovie(8, 0x0C00,
                            {swf::FileAttributes({false, false, true, false, false}),
                             swf::RawTag(77, {'a', 'b', 0}).DeclareLength(0x7FFFFFF0), swf::ShowFrame()});
  EXPECT_EQ(GetMetaDataInfo(lying.data(), lying.size(), &heap.info), 0);
  Bytes packedLying = swf::CompressedTwin(lying);
  // Makes the host refuse a block of the claimed size, while the small amounts needed for
  // inflating still go through.
  heap.refuseAbove = 100000;
  EXPECT_EQ(GetMetaDataInfo(packedLying.data(), packedLying.size(), &heap.info), 0);
  EXPECT_EQ(heap.info.metaData, nullptr);
  // The heap is shared by all the calls above, so a block leaked by any of them would show here.
  EXPECT_EQ(heap.live, 0);
}

// The same refusal gives -1 for a plain movie but 0 for a compressed one, so a caller cannot take
// 0 as proof that the movie has no metadata.
TEST(SwfHeaderChecksTest, MetadataWhenTheHostRefusesMemory) {
  Bytes movie = MovieWithMetadata("<x/>", true);
  HostHeap heap;
  heap.refuseAbove = 0;
  EXPECT_EQ(GetMetaDataInfo(movie.data(), movie.size(), &heap.info), -1);
  Bytes packed = swf::CompressedTwin(movie);
  EXPECT_EQ(GetMetaDataInfo(packed.data(), packed.size(), &heap.info), 0);
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
