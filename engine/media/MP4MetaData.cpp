// The script data messages of an MP4 file: onMetaData for the whole file, onImageData for
// an image sample and onTextData for a timed-text sample with its modifier boxes.
#include "media/MP4File.h"

#include "media/AMFDataWriter.h"
#include "foundation/ByteReader.h"

#include <cstring>

namespace {

// A box type or format as a four-character string.
void FourCCText(uint32_t code, char out[5]) {
  // The top byte comes first, so the text reads in file order: 0x61766331 gives "avc1". Callers
  // must pass five bytes, the last for the terminator.
  for (int i = 0; i < 4; ++i) out[i] = char(code >> (24 - 8 * i));
  out[4] = 0;
}

// A packed ISO 639-2/T code: three letters of five bits each, offset by 0x60.
void LanguageText(uint16_t packed, char out[4]) {
  for (int i = 0; i < 3; ++i) {
    // The shifts are 10, 5 and 0, so the top bit of the packed code is ignored. 0x15C7 splits into
    // 5, 14 and 7, which become "eng". A group of zero turns into a space, so the text keeps its
    // three characters.
    uint32_t letter = (packed >> (10 - 5 * i)) & 0x1F;
    out[i] = letter ? char(letter + 0x60) : ' ';
  }
  out[3] = 0;
}

// An item key byte by byte as UTF-8 (the 0xA9 of the iTunes keys becomes C2 A9), with the
// language appended when there is one.
void ItemName(const MP4Item& item, char out[16]) {
  // The longest name takes 13 of the 16 bytes: four key bytes at two each, the hyphen, three
  // letters and the terminator. A longer suffix needs a larger buffer here and in AddTags.
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t byte = uint8_t(item.key >> (24 - 8 * i));
    if (byte < 0x80) {
      out[at++] = char(byte);
    } else {
      // A byte from 0x80 up is taken as the code point of the same value. Its top two bits go into
      // the lead byte and its low six into the second, so 0xE9 becomes C3 A9 and the name stays
      // valid UTF-8.
      out[at++] = char(0xC0 | byte >> 6);
      out[at++] = char(0x80 | (byte & 0x3F));
    }
  }
  if (item.language) {
    out[at++] = '-';
    LanguageText(item.language, out + at);
    at += 3;
  }
  out[at] = 0;
}

// A timescale of zero gives 0 instead of a division by zero, so a track or movie without one
// reports no time at all.
double Seconds(uint64_t ticks, uint32_t perSecond) { return perSecond ? double(ticks) / perSecond : 0; }

// Leaves the array open: the caller adds its members, then has to call EndObject before
// EndAMF0Data. The array count of 0 is no limit, because an AMF0 ECMA array ends at its end marker
// and the count is a hint. With amf3 set, a zero byte stands before the AMF0 values.
void BeginMessage(AMFDataWriter& out, bool amf3, const char* name) {
  if (amf3) out.WriteAMF0Byte(0);
  out.AddAMF0String(name);
  out.BeginEcmaArray(nullptr, 0);
}

// Formats go out as text, not as numbers, so a codec id reads "avc1" or "mp4a".
void AddFormat(AMFDataWriter& out, const char* name, uint32_t format) {
  char text[5];
  FourCCText(format, text);
  out.AddNamedAMF0String(name, text);
}

}  // namespace

// The members of onMetaData in the order players expect them.
class MP4MetaDataBuilder {
 public:
  // The builder keeps references to the file and the writer, so both must outlive it.
  // MetaDataToAMF uses it as a temporary within one statement.
  MP4MetaDataBuilder(MP4File& file, AMFDataWriter& out, bool amf3) : file(file), out(out), amf3(amf3) {}

  // Writes the whole message from the fields the box readers filled in, without changing the file.
  // The tags, chapters and download info are left out when their counts are zero, while trackinfo
  // is written even for an empty track list.
  void Build() {
    BeginMessage(out, amf3, "onMetaData");
    AddDuration();
    out.AddNamedAMF0Number("moovposition", double(file.moovPosition));
    AddCodecs();
    if (file.hasAvcConfig) {
      out.AddNamedAMF0Number("avcprofile", file.avcProfile);
      out.AddNamedAMF0Number("avclevel", file.avcLevel);
    }
    if (file.hasAacConfig) out.AddNamedAMF0Number("aacaot", file.aacObjectType);
    AddRates();
    if (file.itemCount) AddTags();
    if (file.chapterCount) AddChapters();
    if (file.progressiveCount) AddProgressiveInfo();
    AddTrackInfo();
    out.EndObject();
  }

 private:
  // Both conditions matter: the sample entry readers can select a track before the rest of its
  // tables have arrived, so selection alone doesn't show that it can be played.
  bool Played(const MP4Track& track) const { return track.selected && file.TrackComplete(track); }

  // Takes the longest played track, not the movie header's duration. Tracks are compared in
  // seconds because their timescales differ: 900000 ticks at 90000 are 10 s, shorter than 480000
  // at 44100. With no played track the result is 0.
  void AddDuration() {
    double longest = 0;
    for (uint32_t i = 0; i < file.trackCount; ++i) {
      const MP4Track& track = file.tracks[i];
      double seconds = Seconds(track.duration, track.timescale);
      if (Played(track) && seconds > longest) longest = seconds;
    }
    out.AddNamedAMF0Number("duration", longest);
  }

  void AddCodecs() {
    for (uint32_t i = 0; i < file.trackCount; ++i) {
      const MP4Track& track = file.tracks[i];
      // An empty description list has no first entry to read below, so such a track is passed
      // over.
      if (!Played(track) || track.descriptionCount == 0) continue;
      const MP4SampleDescription& first = track.descriptions[0];
      // The kind is judged from the first description: a width and height make it video, otherwise
      // a sample rate makes it audio. Text and image entries have neither filled in, so they add
      // no codec id.
      if (first.width && first.height) {
        out.AddNamedAMF0Number("width", first.width);
        out.AddNamedAMF0Number("height", first.height);
        AddFormat(out, "videocodecid", first.format);
      } else if (first.sampleRate > 0) {
        AddFormat(out, "audiocodecid", first.format);
      }
    }
  }

  void AddRates() {
    for (uint32_t i = 0; i < file.trackCount; ++i) {
      const MP4Track& track = file.tracks[i];
      if (!Played(track)) continue;
      if (track.video) {
        // The rate comes from the first time-to-sample entry alone, so for a variable rate it
        // describes just the start of the track. A timescale of 24000 with a delta of 1001 gives
        // about 23.976. An empty table or a delta of zero gives 0.
        uint32_t delta = track.sttsCount ? uint32_t(track.stts[0].value) : 0;
        out.AddNamedAMF0Number("videoframerate", delta ? double(track.timescale) / delta : 0);
      } else if (track.audio && track.descriptionCount) {
        // These are the values ReadAudioEntry left. For AAC with a usable decoder configuration,
        // they come from that configuration instead of the sample entry's own fields.
        out.AddNamedAMF0Number("audiosamplerate", track.descriptions[0].sampleRate);
        out.AddNamedAMF0Number("audiochannels", track.descriptions[0].channels);
      }
    }
  }

  void AddTags() {
    out.BeginEcmaArray("tags", file.itemCount);
    for (uint32_t i = 0; i < file.itemCount; ++i) {
      const MP4Item& item = file.items[i];
      char name[16];
      ItemName(item, name);
      // The name is written apart from its value, so AddItemValue has to write exactly one value
      // on every path. A path without one would make the next item's name be read as this item's
      // value.
      out.AddName(name);
      AddItemValue(i);
    }
    out.EndObject();
  }

  void AddItemValue(uint32_t index) {
    const MP4Item& item = file.items[index];
    // Numeric items. One value goes out as a plain number, while "trkn" and "disk" with their two
    // values become an array such as [3, 12]. An item with no values becomes an empty array.
    if (item.type == 0 || item.type == 21) {
      if (item.valueCount == 1) {
        out.AddAMF0Number(item.values[0]);
        return;
      }
      // A strict array has no end marker in AMF0. The count given here must equal the number of
      // values that follow, and no EndObject belongs to it.
      out.BeginStrictArray(nullptr, item.valueCount);
      for (uint32_t v = 0; v < item.valueCount; ++v) out.AddAMF0Number(item.values[v]);
      return;
    }
    if (item.type == 1) {
      out.AddAMF0Text(item.data, item.data ? item.dataLength : 0);
      return;
    }
    // Image bytes need the AMF3 byte array type. Without amf3 the item falls through to the number
    // 0 below.
    if ((item.type == 13 || item.type == 14) && amf3) {
      AddImageRun(index);
      return;
    }
    // Types with no representation here still need a value behind their name.
    out.AddAMF0Number(0);
  }

  // The images of this item and of the items right behind it under the same key and type.
  void AddImageRun(uint32_t index) {
    const MP4Item& item = file.items[index];
    // The item itself is in the run from the start, so the array has at least one element. The
    // scan stops at the first item that differs in key or type, so equal items further on don't
    // join.
    uint32_t end = index + 1;
    while (end < file.itemCount && file.items[end].key == item.key && file.items[end].type == item.type) ++end;
    out.BeginStrictArray(nullptr, end - index);
    for (uint32_t i = index; i < end; ++i) out.AddAMF3ByteArray(file.items[i].data, file.items[i].dataLength);
  }

  void AddChapters() {
    out.BeginStrictArray("chapters", file.chapterCount);
    for (uint32_t i = 0; i < file.chapterCount; ++i) {
      const MP4Chapter& chapter = file.chapters[i];
      // Version 0 chapters carry a unit of 0 and use the movie's timescale. It is looked up here,
      // not while the chapters are read, so the chapter box may come before the movie header.
      uint32_t perSecond = chapter.unitsPerSecond ? chapter.unitsPerSecond : file.movieTimescale;
      out.BeginObject(nullptr);
      out.AddNamedAMF0Number("time", Seconds(chapter.start, perSecond));
      out.AddNamedAMF0String("title", chapter.title);
      out.EndObject();
    }
  }

  void AddProgressiveInfo() {
    out.BeginStrictArray("progressivedownloadinfo", file.progressiveCount);
    for (uint32_t i = 0; i < file.progressiveCount; ++i) {
      out.BeginObject(nullptr);
      out.AddNamedAMF0Number("rate", file.progressiveInfo[i].rate);
      out.AddNamedAMF0Number("initialdelay", file.progressiveInfo[i].initialDelay);
      out.EndObject();
    }
  }

  // Lists every track, played or not, in file order. The position in this array is therefore the
  // number that onImageData and onTextData give as "trackid", and skipping a track would shift the
  // ones behind it.
  void AddTrackInfo() {
    out.BeginStrictArray("trackinfo", file.trackCount);
    for (uint32_t i = 0; i < file.trackCount; ++i) {
      const MP4Track& track = file.tracks[i];
      out.BeginObject(nullptr);
      // The length stays in ticks of the timescale that follows, unlike "duration", which is in
      // seconds.
      out.AddNamedAMF0Number("length", double(track.duration));
      out.AddNamedAMF0Number("timescale", track.timescale);
      if (track.language) {
        char language[4];
        LanguageText(track.language, language);
        out.AddNamedAMF0String("language", language);
      }
      out.BeginStrictArray("sampledescription", track.descriptionCount);
      for (uint32_t d = 0; d < track.descriptionCount; ++d) AddSampleDescription(track, track.descriptions[d]);
      out.EndObject();
    }
  }

  void AddSampleDescription(const MP4Track& track, const MP4SampleDescription& entry) {
    out.BeginObject(nullptr);
    AddFormat(out, "sampletype", entry.format);
    // The defaults are written just for a text track that plays. An entry of format "text" gets
    // them as zeros, since ReadSampleEntry parses the fields for "tx3g" alone and the entries
    // start zeroed.
    if (track.text && Played(track)) AddTextDefaults(entry);
    out.EndObject();
  }

  void AddTextDefaults(const MP4SampleDescription& entry) {
    out.AddNamedAMF0Number("displayflags", entry.displayFlags);
    out.AddNamedAMF0Number("horizontaljustification", entry.horizontalJustification);
    out.AddNamedAMF0Number("verticaljustification", entry.verticalJustification);
    out.AddNamedAMF0Number("backgroundcolor", entry.backgroundColor);
    out.BeginObject("defaulttextbox");
    out.AddNamedAMF0Number("top", entry.boxTop);
    out.AddNamedAMF0Number("left", entry.boxLeft);
    out.AddNamedAMF0Number("bottom", entry.boxBottom);
    out.AddNamedAMF0Number("right", entry.boxRight);
    out.EndObject();
    const MP4TextStyle& style = entry.defaultStyle;
    out.BeginObject("defaultstyle");
    out.AddNamedAMF0Number("startchar", style.startChar);
    out.AddNamedAMF0Number("endchar", style.endChar);
    out.AddNamedAMF0Number("fontid", style.fontId);
    out.AddNamedAMF0Number("facestyleflags", style.faceStyle);
    out.AddNamedAMF0Number("fontsize", style.fontSize);
    out.AddNamedAMF0Number("textcolor", style.textColor);
    out.EndObject();
    // The font table is the last member, so returning here leaves nothing else out. The caller
    // closes the enclosing object.
    if (entry.fontCount == 0) return;
    out.BeginStrictArray("fonttable", entry.fontCount);
    for (uint16_t f = 0; f < entry.fontCount; ++f) {
      out.BeginObject(nullptr);
      out.AddNamedAMF0Number("fontid", entry.fonts[f].id);
      out.AddNamedAMF0String("fontname", entry.fonts[f].name);
      out.EndObject();
    }
  }

  MP4File& file;
  AMFDataWriter& out;
  bool amf3;
};

// Returns the encoded message, or null when the writer can't begin. The length is zeroed first, so
// a caller finds 0 and not an old value after such a failure.
uint8_t* MP4File::MetaDataToAMF(bool amf3, uint32_t* length) {
  AMFDataWriter out(allocator);
  *length = 0;
  if (!out.BeginAMF0Data()) return nullptr;
  MP4MetaDataBuilder(*this, out, amf3).Build();
  return out.EndAMF0Data(length);
}

uint8_t* MP4File::ImageSampleToAMF(uint32_t track, bool amf3, const uint8_t* sample, uint32_t sampleLength,
                                   uint32_t* length) {
  *length = 0;
  AMFDataWriter out(allocator);
  // The index is tested before the writer begins, so an unknown track returns null with a length
  // of 0.
  if (track >= trackCount || !out.BeginAMF0Data()) return nullptr;
  BeginMessage(out, amf3, "onImageData");
  out.AddNamedAMF0Number("trackid", track);
  // The image travels as an AMF3 byte array, so without amf3 the message holds the track id and no
  // "data" member. A null sample is written with length 0.
  if (amf3) {
    out.AddName("data");
    out.AddAMF3ByteArray(sample, sample ? sampleLength : 0);
  }
  out.EndObject();
  return out.EndAMF0Data(length);
}

namespace {

// The members one modifier box of a timed-text sample adds.
class TextModifierWriter {
 public:
  // The writer adds to a message that TextSampleToAMF has already opened and will close. The
  // timescale is that of the text track, as the times in the boxes count in its ticks.
  TextModifierWriter(AMFDataWriter& out, uint32_t timescale) : out(out), timescale(timescale) {}

  // Each call gets a reader over one box's body, so a handler needn't consume all of it. Unknown
  // types add nothing, and the members appear in the order of the boxes in the sample.
  void Write(uint32_t type, ByteReader& in) {
    switch (type) {
      case FourCC("styl"):
        return Styles(in);
      case FourCC("hlit"):
        return CharRange("highlight", in);
      case FourCC("hclr"):
        return out.AddNamedAMF0Number("highlightcolor", in.U32());
      case FourCC("krok"):
        return Karaoke(in);
      case FourCC("dlay"):
        return out.AddNamedAMF0Number("scrolldelay", Time(in));
      case FourCC("href"):
        return Hypertext(in);
      case FourCC("tbox"):
        return TextBox(in);
      case FourCC("blnk"):
        return CharRange("blink", in);
      case FourCC("twrp"):
        return out.AddNamedAMF0Number("wrapflag", in.U8());
      case FourCC("drpo"):
        // The offsets are signed, so the cast to 16 bits has to come before the conversion to a
        // number: 0xFFFE means -2, not 65534.
        out.AddNamedAMF0Number("dropshadowoffsetx", int16_t(in.U16()));
        return out.AddNamedAMF0Number("dropshadowoffsety", int16_t(in.U16()));
      case FourCC("drpt"):
        return out.AddNamedAMF0Number("dropshadowalpha", in.U16());
      default:
        return;
    }
  }

 private:
  double Time(ByteReader& in) { return Seconds(in.U32(), timescale); }

  void CharRange(const char* name, ByteReader& in) {
    out.BeginObject(name);
    out.AddNamedAMF0Number("startchar", in.U16());
    out.AddNamedAMF0Number("endchar", in.U16());
    out.EndObject();
  }

  void Styles(ByteReader& in) {
    uint32_t count = in.U16();
    // A style record takes 12 bytes: three 16-bit fields, two single bytes and a 32-bit color. The
    // count is cut to what the body holds before the array begins, since the array must get
    // exactly as many elements as it announces. A count of 5 with 30 bytes left becomes 2.
    if (count > in.Remaining() / 12) count = uint32_t(in.Remaining() / 12);
    out.BeginStrictArray("style", count);
    for (uint32_t i = 0; i < count; ++i) {
      out.BeginObject(nullptr);
      out.AddNamedAMF0Number("startchar", in.U16());
      out.AddNamedAMF0Number("endchar", in.U16());
      out.AddNamedAMF0Number("fontid", in.U16());
      out.AddNamedAMF0Number("facestyleflags", in.U8());
      out.AddNamedAMF0Number("fontsize", in.U8());
      out.AddNamedAMF0Number("textcolor", in.U32());
      out.EndObject();
    }
  }

  void Karaoke(ByteReader& in) {
    out.BeginObject("karaoke");
    out.AddNamedAMF0Number("starttime", Time(in));
    uint32_t count = in.U16();
    // An entry takes 8 bytes, a 32-bit end time and two 16-bit positions. As in Styles, the count
    // is cut before it is written.
    if (count > in.Remaining() / 8) count = uint32_t(in.Remaining() / 8);
    out.BeginStrictArray("highlight", count);
    for (uint32_t i = 0; i < count; ++i) {
      out.BeginObject(nullptr);
      out.AddNamedAMF0Number("endtime", Time(in));
      out.AddNamedAMF0Number("startchar", in.U16());
      out.AddNamedAMF0Number("endchar", in.U16());
      out.EndObject();
    }
    out.EndObject();
  }

  void ShortString(const char* name, ByteReader& in) {
    uint8_t length = in.U8();
    // A length byte that runs past the body yields an empty string, so the member is still written
    // with a value.
    if (!in.Has(length)) length = 0;
    out.AddName(name);
    out.AddAMF0Text(in.Here(), length);
    in.Skip(length);
  }

  void Hypertext(ByteReader& in) {
    out.BeginObject("hypertext");
    out.AddNamedAMF0Number("startchar", in.U16());
    out.AddNamedAMF0Number("endchar", in.U16());
    ShortString("url", in);
    ShortString("alt", in);
    out.EndObject();
  }

  void TextBox(ByteReader& in) {
    out.BeginObject("textbox");
    out.AddNamedAMF0Number("top", in.U16());
    out.AddNamedAMF0Number("left", in.U16());
    out.AddNamedAMF0Number("bottom", in.U16());
    out.AddNamedAMF0Number("right", in.U16());
    out.EndObject();
  }

  AMFDataWriter& out;
  uint32_t timescale;
};

}  // namespace

uint8_t* MP4File::TextSampleToAMF(uint32_t track, bool amf3, const uint8_t* sample, uint32_t sampleLength,
                                  uint32_t* length) {
  *length = 0;
  AMFDataWriter out(allocator);
  if (track >= trackCount || !out.BeginAMF0Data()) return nullptr;
  BeginMessage(out, amf3, "onTextData");
  out.AddNamedAMF0Number("trackid", track);
  ByteReader in(sample, sample ? sampleLength : 0);
  uint32_t textLength = in.U16();
  // A text length beyond the sample is cut to the bytes present. The modifier boxes then find
  // nothing left, and the message carries the text alone.
  if (textLength > in.Remaining()) textLength = uint32_t(in.Remaining());
  out.AddName("text");
  out.AddAMF0Text(in.Here(), textLength);
  in.Skip(textLength);
  TextModifierWriter modifiers(out, tracks[track].timescale);
  while (in.Remaining() >= 8) {
    size_t boxStart = in.Position();
    uint64_t size = in.U32();
    uint32_t type = in.U32();
    // A size of 1 means that the real size follows the type as 64 bits, which makes the header 16
    // bytes instead of 8.
    if (size == 1) size = in.U64();
    size_t header = in.Position() - boxStart;
    // The size includes the header, so a box of size 20 has a body of 12 bytes. A size below the
    // header, 0 included, would wrap in the subtraction or keep the loop from advancing. A bad box
    // ends the loop, and the members written so far are kept.
    if (in.Failed() || size < header || size - header > in.Remaining()) break;
    ByteReader body(in.Here(), size_t(size - header));
    modifiers.Write(type, body);
    // The next position is counted from the start of the box, so it doesn't depend on how much of
    // the body its handler read.
    in.MoveTo(boxStart + size_t(size));
  }
  out.EndObject();
  return out.EndAMF0Data(length);
}
