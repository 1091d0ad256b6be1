// The Sorenson H.263 decoder kit: open at a picture size, decode FLV H.263 frames to planar
// 4:2:0, read a frame's attributes from its picture header, and the deblocking setting.
#ifndef VIREO_CODECS_H263DECOMPRESS_H
#define VIREO_CODECS_H263DECOMPRESS_H

#include <stdint.h>

struct H263Kit;

// Result codes of the kit.
enum {
  kH263Ok = 0,
  kH263OpenFailed = 1,
  kH263BadHeader = 2,
  kH263DecodeFailed = 3,
  kH263SizeChanged = 30,  // the picture's size differs from the size the kit was opened with
};

// Picture types of the header; only type 0 is a key frame.
enum { kH263IntraFrame = 0, kH263InterFrame = 1, kH263DisposableFrame = 2 };

// Opens a kit for pictures of the given size; 0 with *kit set, 1 on failure.
int32_t H263DecompressOpen(H263Kit** kit, int32_t width, int32_t height);
void H263DecompressClose(H263Kit* kit);

// Decodes one frame (the payload after the FLV video header byte). On success the planes stay
// valid until the next call and the frame is refused nothing; a frame of another size answers
// kH263SizeChanged without being decoded.
int32_t H263DecompressFrame(H263Kit* kit, const uint8_t* data, uint32_t length, uint8_t* planes[3], int32_t* yStride,
                            int32_t* uvStride);

// Reads the picture header: frame type, width and height. kH263BadHeader for a header that is
// cut short, malformed, or names a picture larger than 4096 on a side.
int32_t H263GetFrameAttributes(const uint8_t* data, uint32_t length, int32_t* frameType, int32_t* width,
                               int32_t* height);

// The deblocking method the kit applies (kept for the caller; libavcodec has none to choose).
int32_t H263GetDeblocking(H263Kit* kit);
void H263SetDeblocking(H263Kit* kit, int32_t method);

#endif
