// Reads the signature, version, frame rectangle and frame rate of a plain or zlib-compressed
// movie header.
#include "MovieHeader.h"
#include "MovieLocation.h"

#include "core/swf/SwfHeaderChecks.h"
#include "foundation/Geometry.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace runner {

namespace {

// Reads a SWF file at two depths, filling a struct whose flags tell how far the reading got.
// ReadMovieHeader takes only the start of the file and inflates just enough for the stage
// rectangle and frame rate, which HeaderFault then judges in words. ReadMovieBody reads the file
// up to a bound, inflates all of it and steps from tag to tag without looking inside them. Both
// stop at the first thing they cannot read and return what they have, so callers must test the
// flags before the values.
const size_t kHeaderBytes = 8;
// Enough of the body for the largest frame rectangle (17 bytes) and the rate.
const size_t kBodyBytes = 32;

bool InflateStart(const std::vector<uint8_t>& compressed, std::vector<uint8_t>* body) {
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  body->resize(kBodyBytes);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = uInt(compressed.size());
  stream.next_out = body->data();
  stream.avail_out = uInt(body->size());
  // Z_OK is the usual result, as the small output fills long before the stream ends; a tiny movie
  // may reach Z_STREAM_END.
  int result = inflate(&stream, Z_SYNC_FLUSH);
  // Shrinks the body to what was really produced, so that the caller's length check notices a
  // stream that gave too little.
  body->resize(body->size() - stream.avail_out);
  inflateEnd(&stream);
  return result == Z_OK || result == Z_STREAM_END;
}

// Signed bit fields, most significant bit first, from a buffer known to hold them.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  // Reads two's complement: the 4 bits 1101 make 13, the top bit is set, and 13 - 16 gives -3. A
  // width of 0 reads nothing and gives 0.
  int64_t Signed(int bits) {
    uint64_t value = 0;
    for (int i = 0; i < bits; ++i, ++m_bit) value = value << 1 | ((m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
    if (bits > 0 && (value >> (bits - 1)) != 0) return int64_t(value) - (int64_t(1) << bits);
    return int64_t(value);
  }

 private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_bit = 5;  // after the field width
};

}  // namespace

MovieHeader ReadMovieHeader(const std::string& path) {
  MovieHeader header;
  std::FILE* file = std::fopen(MovieFileOf(path).c_str(), "rb");
  if (file == nullptr) return header;
  std::vector<uint8_t> start(kHeaderBytes + 4096);
  start.resize(std::fread(start.data(), 1, start.size(), file));
  std::fclose(file);
  if (start.size() < 4 || (start[0] != 'F' && start[0] != 'C') || start[1] != 'W' || start[2] != 'S') return header;
  header.signature = true;
  header.version = start[3];
  // The signature and version stay filled in here, while rectRead stays false; HeaderFault tells a
  // cut header by that pair.
  if (start.size() <= kHeaderBytes) return header;
  std::vector<uint8_t> body(start.begin() + kHeaderBytes, start.end());
  if (start[0] == 'C') {
    std::vector<uint8_t> compressed = body;
    if (!InflateStart(compressed, &body)) return header;
  }
  if (body.empty()) return header;
  int bits = body[0] >> 3;
  // Five bits of width and four fields, rounded up to whole bytes: width 15 takes 65 bits, so 9
  // bytes; the greatest width, 31, takes 129 bits, so 17.
  size_t rectBytes = (5 + 4 * size_t(bits) + 7) / 8;
  // The two bytes beyond the rectangle are the frame rate. BitReader checks no bounds, so this
  // test must come before it.
  if (body.size() < rectBytes + 2) return header;
  BitReader reader(body);
  int64_t xmin = reader.Signed(bits);
  int64_t xmax = reader.Signed(bits);
  int64_t ymin = reader.Signed(bits);
  int64_t ymax = reader.Signed(bits);
  header.rectRead = true;
  header.stageWidth = (xmax - xmin) / kTwipsPerPixel;
  header.stageHeight = (ymax - ymin) / kTwipsPerPixel;
  // The low byte holds 256ths and the high byte whole frames: bytes 80 0C in hex give 12.5, and
  // the field below becomes 3200.
  header.frameRate = body[rectBytes + 1] + body[rectBytes] / 256.0;
  header.frameRateField = unsigned(body[rectBytes]) | unsigned(body[rectBytes + 1]) << 8;
  return header;
}

std::string HeaderFault(const MovieHeader& header) {
  // A file without a signature gets the same empty answer as a playable one, so the caller has to
  // test the signature itself.
  if (!header.signature) return "";
  if (!header.rectRead) return "the file ends inside its header";
  // The player keeps the stage's sides in 16 bits and refuses a side of 0.
  if (header.stageWidth <= 0 || header.stageHeight <= 0 || header.stageWidth % 65536 == 0 ||
      header.stageHeight % 65536 == 0)
    return "the stage is " + std::to_string(header.stageWidth) + " x " + std::to_string(header.stageHeight) + " pixels";
  if (header.frameRateField < kLeastSwfFrameRate || header.frameRateField > kGreatestSwfFrameRate) {
    char rate[64];
    // Whole rates print without decimals; others keep four digits, so a field of 1 reads 0.003906
    // and not 0.
    if (header.frameRateField % 256 == 0)
      std::snprintf(rate, sizeof rate, "%u", header.frameRateField / 256);
    else
      std::snprintf(rate, sizeof rate, "%.4g", header.frameRateField / 256.0);
    return std::string("the frame rate is ") + rate + " (the player plays 2/256 to 120 frames a second)";
  }
  return "";
}

namespace {

// Inflates a compressed movie's body into body, stopping a little beyond limit bytes; true when
// the compressed stream came to its end (its checksum included) within them.
bool InflateAll(const uint8_t* data, size_t size, uint64_t limit, std::vector<uint8_t>* body) {
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  int result = Z_OK;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = uInt(size);
  uint8_t chunk[65536];
  for (;;) {
    // The same chunk is offered afresh each round, and only the part that inflate filled is
    // appended.
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    body->insert(body->end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    // When the input runs out early, inflate can make no progress and returns Z_BUF_ERROR, which
    // ends the loop as well. The limit counts what body held on entry, here the 8 header bytes.
    if (result != Z_OK || body->size() > limit) break;
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

bool IsNewerScriptTag(int code) {
  return code == 72 || code == 76 || code == 82 || code == 85 || code == 86 || code == 87;
}

}  // namespace

// Opens path exactly as given, without MovieFileOf, so a name with a query has to be resolved
// before the call.
MovieBody ReadMovieBody(const std::string& path) {
  MovieBody facts;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return facts;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    facts.fileBytes += got;
    // Storing stops at the bound but counting goes on, so fileBytes is the true size and differs
    // from bytes.size() when something was left out.
    if (bytes.size() < kMaxScannedBytes) bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  if (bytes.size() < kHeaderBytes || (bytes[0] != 'F' && bytes[0] != 'C') || bytes[1] != 'W' || bytes[2] != 'S')
    return facts;
  facts.read = true;
  facts.compressed = bytes[0] == 'C';
  facts.declaredBytes =
      uint64_t(bytes[4]) | uint64_t(bytes[5]) << 8 | uint64_t(bytes[6]) << 16 | uint64_t(bytes[7]) << 24;
  std::vector<uint8_t> movie;
  if (facts.compressed) {
    // The plain header is put in front of the inflated body, so offsets are the same as in an
    // uncompressed movie.
    movie.assign(bytes.begin(), bytes.begin() + kHeaderBytes);
    uint64_t limit = facts.declaredBytes < kMaxScannedBytes ? facts.declaredBytes : kMaxScannedBytes;
    const bool ended = InflateAll(bytes.data() + kHeaderBytes, bytes.size() - kHeaderBytes, limit, &movie);
    facts.bodyBytes = movie.size();
    // Inflating stops a little beyond the declared length: a stream still going there is not cut.
    facts.streamCut = !ended && movie.size() <= limit && bytes.size() == facts.fileBytes;
  } else {
    facts.bodyBytes = facts.fileBytes;
    movie.swap(bytes);
  }
  if (movie.size() <= kHeaderBytes) return facts;
  // A file cut at the scanning bound is measured, not walked: its tags go on beyond.
  facts.walked = facts.fileBytes <= kMaxScannedBytes && (!facts.compressed || facts.declaredBytes <= kMaxScannedBytes);
  size_t rectBytes = (5 + 4 * size_t(movie[kHeaderBytes] >> 3) + 7) / 8;
  // Two bytes of frame rate and two of frame count follow the rectangle: with a 9 byte rectangle
  // the first tag is at 8 + 9 + 4 = 21.
  size_t at = kHeaderBytes + rectBytes + 4;
  // Bytes beyond the declared length are not taken for tags.
  size_t end = movie.size() < facts.declaredBytes ? movie.size() : size_t(facts.declaredBytes);
  while (at + 2 <= end) {
    size_t tagStart = at;
    // The upper ten bits are the code and the lower six the length: bytes 43 02 in hex make 579,
    // which is code 9 with length 3.
    unsigned codeAndLength = unsigned(movie[at]) | unsigned(movie[at + 1]) << 8;
    int code = int(codeAndLength >> 6);
    uint64_t length = codeAndLength & 0x3F;
    at += 2;
    // A length of 63 is a marker: the real one follows in 32 bits.
    if (length == 0x3F) {
      if (at + 4 > end) break;
      length = uint64_t(movie[at]) | uint64_t(movie[at + 1]) << 8 | uint64_t(movie[at + 2]) << 16 |
               uint64_t(movie[at + 3]) << 24;
      at += 4;
    }
    if (code == 0) break;
    if (code == 1) ++facts.shownFrames;
    if (IsNewerScriptTag(code)) {
      facts.newerScriptTag = code;
      facts.newerScriptOffset = tagStart;
      break;
    }
    // Compared with what is left instead of adding to at, so a huge length cannot wrap around.
    if (length > end - at) break;
    at += size_t(length);
  }
  return facts;
}

}  // namespace runner
