// Movie header, frame counting, compression and cutting of the written bytes.
#include "swf/SwfMovie.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

// SwfMovie.h spells the default level as a bare -1 without including zlib.h, so this check is what
// ties the two values together at build time.
static_assert(Z_DEFAULT_COMPRESSION == -1, "the default level in SwfMovie.h is zlib's");

namespace swf {

SwfMovie::SwfMovie(int version, Rect frameSize, uint16_t frameRate)
    : version_(version), frameSize_(frameSize), frameRate_(frameRate) {}

SwfMovie& SwfMovie::Add(Tag tag) {
  tags_.push_back(std::move(tag));
  return *this;
}

SwfMovie& SwfMovie::Add(std::vector<Tag> tags) {
  for (Tag& tag : tags) tags_.push_back(std::move(tag));
  return *this;
}

// The forced values change header fields only; the tags and the body length stay as they are.
SwfMovie& SwfMovie::ForceFrameCount(uint16_t count) {
  forcedFrameCount_ = count;
  return *this;
}

SwfMovie& SwfMovie::ForceFileLength(uint32_t length) {
  forcedFileLength_ = length;
  return *this;
}

SwfMovie& SwfMovie::ForceVersionByte(uint8_t version) {
  forcedVersionByte_ = version;
  return *this;
}

SwfMovie& SwfMovie::WithoutEnd() {
  appendEnd_ = false;
  return *this;
}

uint16_t SwfMovie::FrameCount() const {
  if (forcedFrameCount_) return *forcedFrameCount_;
  // Only top-level tags are looked at, so ShowFrame tags among a sprite's children do not count.
  // The total is capped because the header field has 16 bits: 70000 frames give 65535 instead of
  // wrapping to 4464.
  size_t frames =
      std::count_if(tags_.begin(), tags_.end(), [](const Tag& t) { return !t.rawBytes && t.code == kTagShowFrame; });
  return uint16_t(std::min<size_t>(frames, 0xFFFF));
}

std::vector<Tag> SwfMovie::AllTags() const {
  std::vector<Tag> all = tags_;
  // A RawBytes chunk carries code 0, which is also End's code in SWF, so the rawBytes test keeps
  // such a chunk from passing as the closing tag.
  const bool endsWithEnd = !all.empty() && !all.back().rawBytes && all.back().code == kTagEnd;
  if (appendEnd_ && !endsWithEnd) all.push_back(End());
  return all;
}

Bytes SwfMovie::Body() const {
  ByteWriter w;
  WriteRect(w, frameSize_);
  w.U16(frameRate_);
  w.U16(FrameCount());
  // Version-dependent fields follow version_, not the forced version byte, which only Write uses
  // for the header.
  WriteTags(w, AllTags(), WriteContext{version_}, nullptr);
  return w.Take();
}

// Encodes the same AllTags list as Body and drops the bytes, so the listing includes an appended
// End and matches the file.
std::vector<TagInfo> SwfMovie::WrittenTags() const {
  ByteWriter w;
  std::vector<TagInfo> written;
  WriteTags(w, AllTags(), WriteContext{version_}, &written);
  return written;
}

Bytes SwfMovie::Write(Compression compression) const {
  const Bytes body = Body();
  ByteWriter w;
  w.Raw(compression == Compression::Zlib ? "CWS" : "FWS", 3);
  w.U8(forcedVersionByte_ ? *forcedVersionByte_ : uint8_t(version_));
  // The 8 bytes are signature, version and this field itself. A 100-byte body gives 108, whether
  // or not it is compressed afterwards.
  w.U32(forcedFileLength_ ? *forcedFileLength_ : uint32_t(8 + body.size()));
  w.Raw(compression == Compression::Zlib ? ZlibCompress(body) : body);
  return w.Take();
}

Bytes ZlibCompress(const Bytes& data, int level) {
  // compressBound gives the worst-case size, so one compress2 call is enough. The call replaces
  // size with the length really used, and the buffer is then cut to it.
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK) {
    throw std::runtime_error("zlib compression failed");
  }
  out.resize(size);
  return out;
}

Bytes CompressedTwin(const Bytes& plainFile, int level) {
  if (plainFile.size() < 8) throw std::runtime_error("a movie file has an 8-byte header");
  // Bytes 1 to 7 are kept, since the length field counts the uncompressed movie in both forms.
  Bytes out(plainFile.begin(), plainFile.begin() + 8);
  out[0] = 'C';
  const Bytes packed = ZlibCompress(Bytes(plainFile.begin() + 8, plainFile.end()), level);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

Bytes ZlibInflate(const Bytes& data) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("zlib inflateInit failed");
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = uInt(data.size());
  Bytes out;
  int result = Z_OK;
  // Each pass drains up to 4096 bytes of output. Only Z_STREAM_END counts as success: truncated
  // input ends the loop with another result and throws, after inflateEnd has released zlib's
  // state. Bytes after the end of the stream are ignored.
  while (result == Z_OK) {
    uint8_t chunk[4096];
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    result = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - stream.avail_out));
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib data is damaged or incomplete");
  return out;
}

Bytes FirstBytes(const Bytes& data, size_t n) { return Bytes(data.begin(), data.begin() + std::min(n, data.size())); }

std::vector<Bytes> SplitIntoPieces(const Bytes& data, size_t pieceSize) {
  // A zero step would never advance the loop below. With size 4, 10 bytes split into 4, 4 and 2;
  // empty data gives no pieces.
  if (pieceSize == 0) throw std::invalid_argument("piece size 0");
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < data.size(); at += pieceSize) {
    const size_t end = std::min(data.size(), at + pieceSize);
    pieces.emplace_back(data.begin() + at, data.begin() + end);
  }
  return pieces;
}

std::vector<Bytes> SplitAt(const Bytes& data, const std::vector<size_t>& cuts) {
  std::vector<Bytes> pieces;
  size_t start = 0;
  for (size_t cut : cuts) {
    // Equal neighbouring cuts are allowed and yield an empty piece. For 10 bytes, cuts 3, 3, 7
    // give lengths 3, 0, 4 and 3, always one piece more than there are cuts.
    if (cut < start || cut > data.size()) throw std::invalid_argument("cuts must ascend within the data");
    pieces.emplace_back(data.begin() + start, data.begin() + cut);
    start = cut;
  }
  pieces.emplace_back(data.begin() + start, data.end());
  return pieces;
}

}  // namespace swf
