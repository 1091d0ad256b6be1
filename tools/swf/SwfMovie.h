// A whole movie: the header (signature, version, file length, frame size, rate, frame count),
// its tags, plain or zlib-compressed output, and cutting output into pieces for streaming.
#ifndef VIREO_TOOLS_SWF_SWFMOVIE_H
#define VIREO_TOOLS_SWF_SWFMOVIE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "swf/SwfTag.h"

namespace swf {

enum class Compression { None, Zlib };

class SwfMovie {
 public:
  // Frame rate in 8.8 fixed point (12 fps = 0x0C00).
  SwfMovie(int version, Rect frameSize, uint16_t frameRate = 0x0C00);

  SwfMovie& Add(Tag tag);
  SwfMovie& Add(std::vector<Tag> tags);

  // Overrides for headers that do not match the body (all optional).
  SwfMovie& ForceFrameCount(uint16_t count);
  SwfMovie& ForceFileLength(uint32_t length);
  SwfMovie& ForceVersionByte(uint8_t version);
  // Without this an End tag is appended unless the last tag already is one.
  SwfMovie& WithoutEnd();

  int version() const { return version_; }
  // ShowFrame tags at the top level, unless forced.
  uint16_t FrameCount() const;

  // The whole file. For Zlib every byte after the first 8 is one zlib stream, and the
  // file length field still counts the uncompressed movie.
  Bytes Write(Compression compression = Compression::None) const;
  // The uncompressed bytes after the 8-byte header (frame size onwards).
  Bytes Body() const;
  // The tags as written, in file order (raw byte chunks are not tags and are not listed).
  std::vector<TagInfo> WrittenTags() const;

 private:
  std::vector<Tag> AllTags() const;

  int version_;
  Rect frameSize_;
  uint16_t frameRate_;
  std::vector<Tag> tags_;
  std::optional<uint16_t> forcedFrameCount_;
  std::optional<uint32_t> forcedFileLength_;
  std::optional<uint8_t> forcedVersionByte_;
  bool appendEnd_ = true;
};

// zlib stream of the bytes (zlib's level, -1 being its default), and its inverse (throws on
// bad data).
Bytes ZlibCompress(const Bytes& data, int level = -1);
Bytes ZlibInflate(const Bytes& data);
// The compressed twin of a plain movie file: signature 'C', the same version and file
// length, the rest zlib-compressed at the level (level 0 stores it).
Bytes CompressedTwin(const Bytes& plainFile, int level = -1);

// The first n bytes (all of them when n is larger).
Bytes FirstBytes(const Bytes& data, size_t n);
// Consecutive pieces of at most pieceSize bytes (the last may be shorter).
std::vector<Bytes> SplitIntoPieces(const Bytes& data, size_t pieceSize);
// Pieces cut at the given ascending offsets: [0, cut0), [cut0, cut1), ..., [cutN, end).
std::vector<Bytes> SplitAt(const Bytes& data, const std::vector<size_t>& cuts);

}  // namespace swf

#endif
