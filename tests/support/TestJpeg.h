// JPEG fixtures made in memory with libjpeg: a picture whose every pixel differs, any samples
// encoded at a chosen quality, and a stream split the way a JPEGTables tag and a DefineBits
// tag hold it.
#ifndef VIREO_TESTS_SUPPORT_TESTJPEG_H
#define VIREO_TESTS_SUPPORT_TESTJPEG_H

#include <cstdint>
#include <vector>

// The test picture: red rises across, green down, blue mixed; rgb receives three bytes.
void TestPicture(int x, int y, uint8_t* rgb);

// What the samples given to EncodeJpeg are: three bytes a pixel, or four of (inverted) ink.
enum class JpegSamples { kRgb, kCmyk };

// width x height interleaved samples encoded as a baseline JPEG at the given quality.
std::vector<uint8_t> EncodeJpeg(const uint8_t* samples, int width, int height, JpegSamples kind, int quality);

// The test picture of width x height encoded at the given quality.
std::vector<uint8_t> MakeTestJpeg(int width, int height, int quality);

// Splits a JPEG into a tables-only stream (quantisation and Huffman tables) and the
// abbreviated image stream without them.
void SplitJpegTables(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* tables, std::vector<uint8_t>* image);

#endif
