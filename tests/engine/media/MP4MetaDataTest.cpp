// The script data messages of the MP4 reader, decoded by the tests' AMF reader: onMetaData's
// members in order against ffprobe's view of the file, the tags with their cover images,
// chapters, the timed-text defaults, and onTextData and onImageData.
#include "MP4Feed.h"
#include "foundation/Allocator.h"
#include "support/AmfReader.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A file read whole, with its messages decoded.
class ParsedFile {
 public:
  explicit ParsedFile(const std::string& name) : file_(&allocator_), bytes_(ReadMediaFixture(name)) {
    // A constructor can't use ASSERT macros, so a failed open or parse is recorded and the test
    // goes on with whatever was read.
    EXPECT_TRUE(io_.Open(&allocator_));
    FeedResult fed = FeedMP4(file_, io_, &allocator_, bytes_, FeedMode::kWhole);
    EXPECT_EQ(fed.parsed, 1) << name;
  }
  // The reader hands back a buffer and its length; Decode takes the buffer over and frees it. Text
  // and Image work the same way.
  AmfMessage MetaData(bool amf3) {
    uint32_t length = 0;
    uint8_t* message = file_.MetaDataToAMF(amf3, &length);
    return Decode(message, length);
  }
  AmfMessage Text(uint32_t track, const std::vector<uint8_t>& sample, bool amf3 = false) {
    uint32_t length = 0;
    uint8_t* message = file_.TextSampleToAMF(track, amf3, sample.data(), uint32_t(sample.size()), &length);
    return Decode(message, length);
  }
  AmfMessage Image(uint32_t track, const std::vector<uint8_t>& sample, bool amf3) {
    uint32_t length = 0;
    uint8_t* message = file_.ImageSampleToAMF(track, amf3, sample.data(), uint32_t(sample.size()), &length);
    return Decode(message, length);
  }
  // A Seekable's offset counts from the start of the file, and bytes_ holds the file from its
  // first byte, so the sample can be cut out directly.
  std::vector<uint8_t> SampleBytes(const Seekable& seekable) const {
    return std::vector<uint8_t>(bytes_.begin() + long(seekable.offset),
                                bytes_.begin() + long(seekable.offset + seekable.size));
  }
  MP4File& file() { return file_; }

 private:
  // Owns the message from here on and frees it before returning, so the decoded value must not
  // point into it. A null message is recorded as a failure and yields an empty AmfMessage; tests
  // that expect null therefore call the MP4File itself through file().
  AmfMessage Decode(uint8_t* message, uint32_t length) {
    AmfMessage decoded;
    EXPECT_NE(message, nullptr);
    if (!message) return decoded;
    EXPECT_TRUE(ReadAmfMessage(message, length, &decoded));
    AllocatorFree(message);
    return decoded;
  }

  // The order matters: file_ is built with the allocator's address and io_ is opened with it, so
  // the allocator has to be constructed first and destroyed last.
  TestAllocator allocator_;
  MP4File file_;
  MemIO io_;
  std::vector<uint8_t> bytes_;
};

// Returns a reference into the message, or to a static empty value if the message has none, so a
// failed decode leads to failed checks and not to a bad access. The reference lives no longer than
// the message: a test that passes a temporary has to copy the result.
const AmfValue& Body(const AmfMessage& message) {
  static const AmfValue kMissing;
  return message.values.empty() ? kMissing : message.values[0];
}

TEST(MP4MetaDataTest, MembersComeInOrderWithTheProbedSizesAndCodecs) {
  ParsedFile parsed("mp4_h264base_aac_faststart.mp4");
  AmfMessage message = parsed.MetaData(false);
  EXPECT_EQ(message.name, "onMetaData");
  EXPECT_FALSE(message.amf3Prefix);
  ASSERT_EQ(message.values.size(), 1u);
  const AmfValue& meta = Body(message);
  EXPECT_EQ(meta.type, AmfValue::kEcmaArray);
  // The array declares 0 members although 14 follow, so the declared count can't be used to size
  // or to end it.
  EXPECT_EQ(meta.declaredCount, 0u);
  // Compares whole lists, so a missing, extra or moved member fails the test.
  EXPECT_EQ(meta.Names(),
            (std::vector<std::string>{"duration", "moovposition", "width", "height", "videocodecid", "audiocodecid",
                                      "avcprofile", "avclevel", "aacaot", "videoframerate", "audiosamplerate",
                                      "audiochannels", "tags", "trackinfo"}));
  // ffprobe: 320x240 H.264 baseline (66) level 3.0 at 15 fps; AAC LC (2) 44100 Hz mono.
  EXPECT_EQ(meta["width"].number, 320);
  EXPECT_EQ(meta["height"].number, 240);
  EXPECT_EQ(meta["videocodecid"].text, "avc1");
  EXPECT_EQ(meta["audiocodecid"].text, "mp4a");
  EXPECT_EQ(meta["avcprofile"].number, 66);
  EXPECT_EQ(meta["avclevel"].number, 30);
  EXPECT_EQ(meta["aacaot"].number, 2);
  EXPECT_EQ(meta["videoframerate"].number, 15);
  EXPECT_EQ(meta["audiosamplerate"].number, 44100);
  EXPECT_EQ(meta["audiochannels"].number, 1);
  EXPECT_NEAR(meta["duration"].number, 2.0, 0.05);
  EXPECT_EQ(meta["moovposition"].number, parsed.file().MoovPosition());
  const AmfValue& tracks = meta["trackinfo"];
  ASSERT_EQ(tracks.elements.size(), 2u);
  EXPECT_EQ(tracks[0]["sampledescription"][0]["sampletype"].text, "avc1");
  EXPECT_EQ(tracks[1]["sampledescription"][0]["sampletype"].text, "mp4a");
  EXPECT_EQ(tracks[1]["timescale"].number, 44100);
  EXPECT_EQ(tracks[0]["language"].text, "und");
  // The same file asked for in AMF3: only this form carries the prefix, as the check on the first
  // message shows the opposite for AMF0.
  EXPECT_TRUE(parsed.MetaData(true).amf3Prefix);
}

TEST(MP4MetaDataTest, TagsCarryTextNumbersAndBothCoverImages) {
  ParsedFile parsed("mp4_aac_tags.m4a");
  // Copies, not references: the message returned by MetaData is gone at the end of the statement.
  const AmfValue amf0Tags = Body(parsed.MetaData(false))["tags"];
  const AmfValue amf3Tags = Body(parsed.MetaData(true))["tags"];
  ASSERT_EQ(amf3Tags.type, AmfValue::kEcmaArray);
  // Unlike the outer onMetaData array, the tags array declares its true number of members.
  EXPECT_EQ(amf3Tags.declaredCount, amf3Tags.members.size());
  // The tag's type starts with the single byte 0xA9; as a member name in UTF-8 it becomes C2 A9.
  EXPECT_EQ(amf3Tags["\xC2\xA9nam"].text, "Little tune");
  // The literal is split because a hex escape takes in every hex digit that follows: in one piece,
  // the A of ART would become part of \xA9. The name above needs no split, as n is not a hex
  // digit.
  EXPECT_EQ(amf3Tags["\xC2\xA9"
                     "ART"]
                .text,
            "Test Band");
  // Track number and total, here 3 of 9, come as two array elements.
  const AmfValue& track = amf3Tags["trkn"];
  ASSERT_EQ(track.elements.size(), 2u);
  EXPECT_EQ(track[0].number, 3);
  EXPECT_EQ(track[1].number, 9);
  // Both covers are members named covr, and a lookup by name gives a single value, so the members
  // are walked instead. The pointers refer into amf3Tags and hold as long as it is left unchanged.
  std::vector<const AmfValue*> covers;
  for (const auto& member : amf3Tags.members)
    if (member.first == "covr") covers.push_back(&member.second);
  ASSERT_EQ(covers.size(), 2u);
  ASSERT_EQ(covers[0]->elements.size(), 2u) << "the first cover carries the run of both";
  ASSERT_EQ(covers[1]->elements.size(), 1u);
  // FF D8 opens a JPEG file, so this shows that the image starts at its first byte, with no header
  // of the tag in front.
  EXPECT_EQ(covers[0]->elements[0].text.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(covers[0]->elements[1].text.substr(0, 2), "\xFF\xD8");
  // The two images have to differ, or the next check could not tell that the second member holds
  // the second image.
  EXPECT_NE(covers[0]->elements[0].text, covers[0]->elements[1].text);
  EXPECT_EQ(covers[1]->elements[0].text, covers[0]->elements[1].text);
  EXPECT_EQ(amf0Tags["covr"].type, AmfValue::kNumber) << "without AMF3 no image travels";
  // The member stays in place with the number 0, so a reader of the tags still sees that there is
  // a cover.
  EXPECT_EQ(amf0Tags["covr"].number, 0);
}

TEST(MP4MetaDataTest, ChaptersAnd3gppTitles) {
  ParsedFile chapters("mp4_h264_chapters.mp4");
  const AmfValue list = Body(chapters.MetaData(false))["chapters"];
  ASSERT_EQ(list.elements.size(), 2u);
  EXPECT_EQ(list[0]["time"].number, 0);
  EXPECT_EQ(list[0]["title"].text, "Opening");
  // Chapter times are in seconds, with fractions.
  EXPECT_EQ(list[1]["time"].number, 0.5);
  EXPECT_EQ(list[1]["title"].text, "Closing");
  ParsedFile small("mp4_h264_aac.3gp");
  const AmfValue tags = Body(small.MetaData(false))["tags"];
  ASSERT_EQ(tags.members.size(), 1u);
  // Only the first five characters are compared; what follows the dash is left open.
  EXPECT_EQ(tags.members[0].first.substr(0, 5), "titl-");
  EXPECT_EQ(tags.members[0].second.text, "Small title");
}

TEST(MP4MetaDataTest, ProgressiveDownloadInfo) {
  ParsedFile parsed("mp4_large_boxes.mp4");
  const AmfValue info = Body(parsed.MetaData(false))["progressivedownloadinfo"];
  // One element per pair of the pdin box, in file order.
  ASSERT_EQ(info.elements.size(), 2u);
  EXPECT_EQ(info[0]["rate"].number, 50000);
  EXPECT_EQ(info[0]["initialdelay"].number, 3000);
  EXPECT_EQ(info[1]["rate"].number, 100000);
  EXPECT_EQ(info[1]["initialdelay"].number, 1000);
}

TEST(MP4MetaDataTest, TimedTextTrackDefaultsAndSamples) {
  ParsedFile parsed("mp4_h264_text.mp4");
  EXPECT_TRUE(parsed.file().HasTextTrack());
  const AmfValue description = Body(parsed.MetaData(false))["trackinfo"][1]["sampledescription"][0];
  EXPECT_EQ(description.Names(),
            (std::vector<std::string>{"sampletype", "displayflags", "horizontaljustification", "verticaljustification",
                                      "backgroundcolor", "defaulttextbox", "defaultstyle"}));
  EXPECT_EQ(description["sampletype"].text, "tx3g");
  EXPECT_EQ(description["defaultstyle"].Names(),
            (std::vector<std::string>{"startchar", "endchar", "fontid", "facestyleflags", "fontsize", "textcolor"}));
  std::vector<std::string> texts;
  for (const Seekable& s : AllSeekables(parsed.file())) {
    // A text sample starts with a two-byte length, so one of 2 bytes or fewer has no text to show.
    if (s.kind != kSeekableText || s.size <= 2) continue;
    AmfMessage message = parsed.Text(s.track, parsed.SampleBytes(s));
    EXPECT_EQ(message.name, "onTextData");
    // The id is the track's index counted from 0, the same number as in Seekable::track.
    EXPECT_EQ(Body(message)["trackid"].number, 1);
    texts.push_back(Body(message)["text"].text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first line", "second line"}));
  // Starts at 7 so that the check for 0 proves the failed call wrote the length.
  uint32_t length = 7;
  EXPECT_EQ(parsed.file().TextSampleToAMF(2, false, nullptr, 0, &length), nullptr) << "no such track";
  EXPECT_EQ(length, 0u);
}

TEST(MP4MetaDataTest, TextModifierBoxesBecomeMembers) {
  ParsedFile parsed("mp4_h264_text.mp4");  // track 1: timescale 1000000
  // The text, then modifier boxes.
  std::vector<uint8_t> sample = {0, 5, 'h', 'e', 'l', 'l', 'o'};
  // Captures the sample by reference, so the boxes pile up behind the text in the order of the
  // calls.
  auto append = [&sample](const std::vector<uint8_t>& box) { sample.insert(sample.end(), box.begin(), box.end()); };
  // One style: characters 0 to 5, font 1, face flags 1, size 18, colour FF 00 00 FF.
  append(MP4Box("styl", {0, 1, 0, 0, 0, 5, 0, 1, 1, 18, 0xFF, 0, 0, 0xFF}));
  append(MP4Box("hlit", {0, 1, 0, 3}));
  append(MP4Box("hclr", {0x11, 0x22, 0x33, 0x44}));
  // Times are in units of the track's timescale: 0x07A120 is 500000, so the start is 0.5 s, and
  // the end of the one entry, 0x0F4240 or 1000000, is 1.0 s. That entry covers characters 0 to 2.
  append(MP4Box("krok", {0, 0x07, 0xA1, 0x20, 0, 1, 0, 0x0F, 0x42, 0x40, 0, 0, 0, 2}));
  append(MP4Box("dlay", {0, 0x0F, 0x42, 0x40}));
  // Characters 0 to 5, then two strings, each behind a one-byte length: 3 for the address and 2
  // for the alternative text.
  append(MP4Box("href", {0, 0, 0, 5, 3, 'a', '/', 'b', 2, 'h', 'i'}));
  append(MP4Box("tbox", {0, 1, 0, 2, 0, 30, 0, 40}));
  append(MP4Box("blnk", {0, 2, 0, 4}));
  append(MP4Box("twrp", {1}));
  // Two signed 16-bit offsets: FF FE is -2 and has to stay negative, and 00 03 is 3. This one box
  // becomes two members.
  append(MP4Box("drpo", {0xFF, 0xFE, 0, 3}));
  append(MP4Box("drpt", {0, 200}));
  // A type the reader does not know: it adds no member and must not disturb the others, as the
  // list of names below shows.
  append(MP4Box("zzzz", {1, 2, 3}));
  const AmfValue text = Body(parsed.Text(1, sample, true));
  EXPECT_EQ(text.Names(),
            (std::vector<std::string>{"trackid", "text", "style", "highlight", "highlightcolor", "karaoke",
                                      "scrolldelay", "hypertext", "textbox", "blink", "wrapflag", "dropshadowoffsetx",
                                      "dropshadowoffsety", "dropshadowalpha"}));
  EXPECT_EQ(text["text"].text, "hello");
  EXPECT_EQ(text["style"][0]["endchar"].number, 5);
  EXPECT_EQ(text["style"][0]["fontsize"].number, 18);
  // Colours are unsigned 32-bit numbers. Read as signed, this one would be negative because of its
  // top bit.
  EXPECT_EQ(text["style"][0]["textcolor"].number, double(0xFF0000FFu));
  EXPECT_EQ(text["highlight"]["endchar"].number, 3);
  EXPECT_EQ(text["highlightcolor"].number, double(0x11223344));
  EXPECT_EQ(text["karaoke"]["starttime"].number, 0.5);
  EXPECT_EQ(text["karaoke"]["highlight"][0]["endtime"].number, 1.0);
  EXPECT_EQ(text["karaoke"]["highlight"][0]["endchar"].number, 2);
  EXPECT_EQ(text["scrolldelay"].number, 1.0);
  EXPECT_EQ(text["hypertext"]["url"].text, "a/b");
  EXPECT_EQ(text["hypertext"]["alt"].text, "hi");
  EXPECT_EQ(text["textbox"]["right"].number, 40);
  EXPECT_EQ(text["blink"]["startchar"].number, 2);
  EXPECT_EQ(text["wrapflag"].number, 1);
  EXPECT_EQ(text["dropshadowoffsetx"].number, -2);
  EXPECT_EQ(text["dropshadowalpha"].number, 200);
}

TEST(MP4MetaDataTest, TextInUtf16AndCutShort) {
  ParsedFile parsed("mp4_h264_text.mp4");
  // The first sample is UTF-16, marked by FE FF, and its length of 8 includes the mark: h, U+00E9
  // and U+20AC become 1, 2 and 3 bytes of UTF-8. FF FF is neither that mark nor valid UTF-8, so
  // the text is empty. The last sample is too short even for its length field.
  struct Case {
    std::vector<uint8_t> sample;
    std::string text;
  } cases[] = {
      {{0, 8, 0xFE, 0xFF, 0, 'h', 0x00, 0xE9, 0x20, 0xAC}, "h\xC3\xA9\xE2\x82\xAC"},
      {{0, 4, 0xFF, 0xFF, 'x', 'y'}, ""},
      {{0, 200, 'a', 'b'}, "ab"},  // the length is held to what the sample has
      {{0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(parsed.Text(1, c.sample))["text"].text, c.text);
}

TEST(MP4MetaDataTest, ImageDataCarriesTheSampleOnlyWithAmf3) {
  ParsedFile parsed("mp4_h264_text.mp4");
  std::vector<uint8_t> image = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  // The track only has to exist: 0 here and 1 below are both accepted, although track 1 holds
  // text.
  const AmfValue withData = Body(parsed.Image(0, image, true));
  EXPECT_EQ(withData.Names(), (std::vector<std::string>{"trackid", "data"}));
  // Built from the iterators because the bytes are binary; the comparison covers the full length.
  EXPECT_EQ(withData["data"].text, std::string(image.begin(), image.end()));
  AmfMessage plain = parsed.Image(1, image, false);
  EXPECT_EQ(plain.name, "onImageData");
  // As with the covers, AMF0 gets no image bytes, but here the member is left out altogether.
  EXPECT_EQ(Body(plain).Names(), std::vector<std::string>{"trackid"});
  EXPECT_EQ(Body(plain)["trackid"].number, 1);
  uint32_t length;
  EXPECT_EQ(parsed.file().ImageSampleToAMF(9, true, image.data(), 7, &length), nullptr);
}

}  // namespace
