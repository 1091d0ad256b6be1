// Shared by the decoder tests: the module acquired through the kernel, a fake hardware decoder
// module, fixtures read as FLV video tags, and the conversion rule computed independently.
#ifndef VIREO_TESTS_VIDEODECODER_DECODERTESTSUPPORT_H
#define VIREO_TESTS_VIDEODECODER_DECODERTESTSUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "DecodedFrameRecord.h"
#include "support/FlvVideoTags.h"
#include "kx/ddk/IFrameDecoder.h"

namespace vireo_test {

std::string DecoderFixture(const std::string& name);

// The conversion rule in plain integer arithmetic: 0xFFRRGGBB.
uint32_t ReferenceARGB(int y, int u, int v);

// The module "IFrameDecoder" as the host acquires it; released on destruction.
class FrameDecoderModule {
 public:
  FrameDecoderModule();
  ~FrameDecoderModule();
  kx::ddk::IFrameDecoder* operator->() const { return m_module; }
  kx::ddk::IFrameDecoder* get() const { return m_module; }

 private:
  kx::ddk::IFrameDecoder* m_module;
};

// A message record for one tag, as the host fills it.
kx::ddk::DecoderData MessageFor(const FlvVideoTag& tag, uint32_t width = 0, uint32_t height = 0);

// Decodes like the host: frame size, decode, then every row through BlitRow. Rows go to
// `rows` (width x height ARGB). Answers DecompressFrame's result.
int32_t DecodeAndBlit(kx::ddk::VideoDecoder* decoder, const FlvVideoTag& tag, std::vector<uint32_t>* rows,
                      uint32_t* width, uint32_t* height);

// The record behind the decoder's row blits (null without one).
const DecodedFrameRecord* FrameRecordOf(kx::ddk::VideoDecoder* decoder);

// MD5 of the record's Y, U and V planes as packed yuv420p, in lowercase hex, as framemd5 gives it.
std::string PlanesMd5(const DecodedFrameRecord* record);
// The MD5 column of a framemd5 file.
std::vector<std::string> ReadFrameMd5s(const std::string& path);

// Big-endian bit fields and Exp-Golomb codes, for headers the tests make.
class BitWriter {
 public:
  void Bits(uint32_t value, int count);
  void Ue(uint32_t value);
  // The bits so far, padded with zeros to whole bytes (after a stop bit when asked).
  std::vector<uint8_t> Bytes(bool stopBit = false);

 private:
  std::vector<uint8_t> m_bits;
};

// An FLV Sorenson key frame (header byte, then an H.263 picture header naming its size in 16-bit
// fields) followed by filler bytes that no decoder can make a picture of.
FlvVideoTag SorensonFrameOfSize(uint32_t width, uint32_t height);

// ARGB pixels of a PNG file; empty when unreadable.
std::vector<uint32_t> ReadPngARGB(const std::string& path, uint32_t* width, uint32_t* height);
double PsnrRGB(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// A stand-in for the device's hardware decoder module, registered with the kernel under
// "IHWFrameDecoder" for the life of the object. It records the calls the decoders make.
class FakeHardwareModule : public kx::ddk::IHWFrameDecoder {
 public:
  FakeHardwareModule();
  ~FakeHardwareModule() override;

  kx::ddk::IHWDecoder* CreateHWDecoder(kx::ddk::DecoderType type) override;
  void DestroyHWDecoder(kx::ddk::IHWDecoder* decoder) override;

  bool refuseCreate = false;
  bool failInitialize = false;
  std::vector<int> createdTypes;
  int liveObjects = 0;
  int initializeCalls = 0;
  int decodeCalls = 0;
  int finishCalls = 0;
  int stopCalls = 0;
};

}  // namespace vireo_test

#endif
