// The stage's image decoding through the Image callbacks, with the platform's decoder module and
// an engine stand-in that hands out buffers and records what it is told: refusals, exact PNG
// pixels, the JPEG scale rule and its picture, bad data, and cancels with an in-process decoder
// that holds its work until the test lets it go.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "MarqueeSIManager.h"
#include "VireoImageDecoderManager.h"
#include "kx/core/KXKernelHost.h"
#include "support/CommandOutput.h"
#include "support/TestFiles.h"

using glint::ImageEngineEntries;
using glint::VireoImageDecoderManager;

namespace image_decoder_test {

// The engine's side: a buffer per request id, and the statuses reported.
struct FakeEngine {
  // What the engine holds for one request: the info it was asked with, the pixels, and the record
  // handed out. The record points into words, so words must not be resized once the record is
  // made.
  struct Buffer {
    ZI_ImageInfo info;
    std::vector<uint32_t> words;
    ZI_ImageBuffer record;
  };
  // A map keeps its entries in place as others are added, so a record pointer already handed out
  // stays valid while further requests come in.
  std::map<uint32_t, Buffer> buffers;
  // No entry means that nothing was reported yet, which is why tests use count before they read a
  // status. Zero is success and 1 is failure.
  std::map<uint32_t, int32_t> statuses;
  bool refuseBuffers = false;
};

// The engine entries are plain functions without a context argument, so they find the current
// test's engine here. The fixture sets it in its constructor and clears it in TearDown.
FakeEngine* g_engine = nullptr;

// Stores the request under its id and returns a record of its buffer, or null when the test has
// buffers refused. A second call for the same id replaces the first one's contents.
ZI_ImageBuffer* FakeGetBuffer(PX_Object*, uint32_t id, const ZI_ImageInfo* info) {
  if (g_engine->refuseBuffers) return nullptr;
  FakeEngine::Buffer& buffer = g_engine->buffers[id];
  buffer.info = *info;
  // The fill makes a pixel that the decoder skipped show up as wrong instead of passing for black.
  buffer.words.assign(size_t(info->width) * info->height, 0xDEADBEEF);
  // Made after the assignment above, which may move the storage. Rows follow one another without
  // padding, width * 4 bytes each, and the tests index words on that basis.
  buffer.record = ZI_ImageBuffer{int32_t(info->width) * 4, reinterpret_cast<uint8_t*>(buffer.words.data()), 4, 0};
  return &buffer.record;
}

int32_t FakeNotify(PX_Object*, uint32_t id, int32_t status) {
  g_engine->statuses[id] = status;
  return 1;
}

class ImageStage : public FakeStage {
 public:
  // Takes the address of the fixture's manager pointer because the manager is made later and needs
  // this stage for its own constructor. The pointer is read at each call, so the stage sees the
  // manager once it exists and null once it is deleted.
  explicit ImageStage(VireoImageDecoderManager** manager) : m_manager(manager) {}
  VireoImageDecoderManager* GetImageDecoderManager() override { return *m_manager; }

 private:
  VireoImageDecoderManager** m_manager;
};

// The pixel formulas shared by the PNG writer below and the expectations.
uint8_t Red(int x, int y) { return uint8_t((x * 37 + y * 11) & 255); }
// These formulas have to stay equal to those in the script's pixel function and palette chunks, or
// correct decodes would be counted as wrong.
uint8_t Green(int x, int y) { return uint8_t((x * 5 + y * 59) & 255); }
uint8_t Blue(int x, int y) { return uint8_t((x * x + y) & 255); }
uint8_t Alpha(int x, int y) { return uint8_t((x * 17 + y * 3) & 255); }
int PaletteIndex(int x, int y) { return (x + y * 3) % 7; }
// The products keep their low eight bits: entry 6 has red 240, green 540 - 512 = 28, blue 900 -
// 768 = 132 and alpha 255 - 180 = 75.
uint8_t PaletteRed(int i) { return uint8_t(i * 40 & 255); }
uint8_t PaletteGreen(int i) { return uint8_t(i * 90 & 255); }
uint8_t PaletteBlue(int i) { return uint8_t(i * 150 & 255); }
uint8_t PaletteAlpha(int i) { return uint8_t(255 - i * 30); }

// Run with a mode, a width, a height and an output path. Rows are written with filter byte 0 and
// eight-bit samples, as RGB, RGBA or palette indexes; the palette mode adds its colours and their
// alphas as two more chunks. An unknown mode raises an error, which PythonPng sees as a non-zero
// exit code.
const char kPngWriter[] = R"PY(
import struct, sys, zlib
mode, width, height, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
def pixel(x, y):
    if mode == 'plain': return bytes([x & 255, y & 255, 7])
    r, g, b, a = (x*37 + y*11) & 255, (x*5 + y*59) & 255, (x*x + y) & 255, (x*17 + y*3) & 255
    if mode == 'rgb': return bytes([r, g, b])
    if mode == 'rgba': return bytes([r, g, b, a])
    return bytes([(x + y*3) % 7])
colour = {'rgb': 2, 'plain': 2, 'rgba': 6, 'palette': 3}[mode]
if mode == 'plain':  # large images: one row computed, its green byte set per row
    row = bytearray(b''.join(pixel(x, 0) for x in range(width)))
    rows = bytearray()
    for y in range(height):
        row[1::3] = bytes([y & 255]) * width
        rows += b'\0' + row
    rows = bytes(rows)
else:
    rows = b''.join(b'\0' + b''.join(pixel(x, y) for x in range(width)) for y in range(height))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour, 0, 0, 0))
if mode == 'palette':
    png += chunk(b'PLTE', b''.join(bytes([i*40 & 255, i*90 & 255, i*150 & 255]) for i in range(7)))
    png += chunk(b'tRNS', bytes([255 - i*30 for i in range(7)]))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(path, 'wb').write(png)
)PY";

// Adding 127 before dividing rounds to the nearest value: 200 at alpha 100 is (20000 + 127) / 255
// = 78. The decoder has to round in the same way, since the tests compare whole words.
uint32_t Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto scale = [a](uint8_t c) { return uint32_t(a == 255 ? c : (c * a + 127) / 255); };
  return uint32_t(a) << 24 | scale(r) << 16 | scale(g) << 8 | scale(b);
}

// Drives the decoder as the engine would. A test passes data to GetImageInfo, which goes through
// the callback table to the stage's manager; ServeUntilReported then runs the manager's passes
// until FakeNotify has stored a status, and the test reads pixels and statuses from engine. Files
// for the command-line tools go into a temporary directory of the test's own.
class ImageDecoderTest : public ::testing::Test {
 protected:
  // The stage gets only the address of the manager pointer, which is still null here. The image
  // pointer aims into the table, so it is good only as long as the table is.
  ImageDecoderTest() : stage(&manager), table(HostTestKernel()) {
    g_engine = &engine;
    table.InitializeSIFunctionTable(false, false);
    image = &table.GetImplTable()->image;
  }
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array. The
    // name is copied because the array ends with SetUp.
    char pattern[] = "/tmp/vireo-images-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
    MakeManager();
  }
  void TearDown() override {
    // The manager goes first, because its engine entries use g_engine without checking it for
    // null.
    delete manager;
    manager = nullptr;
    g_engine = nullptr;
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  void MakeManager() {
    manager = new VireoImageDecoderManager(HostTestKernel(), &stage);
    manager->SetEngineEntries(ImageEngineEntries{FakeGetBuffer, FakeNotify});
  }

  // Returns the callback's own answer: 1 when the request is taken on, 0 when it is refused. The
  // record points at the caller's bytes, and the tests keep those alive until the request has
  // ended.
  int16_t GetImageInfo(uint32_t id, const std::vector<uint8_t>& data) {
    ZI_ImageData record{data.data(), uint32_t(data.size())};
    return image->GetImageInfo(stage.player(), id, &record);
  }

  // Runs service passes until the engine heard of the request; false after ten seconds.
  bool ServeUntilReported(uint32_t id) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks with count, because indexing the map would create the very entry being waited for. The
    // passes are run on this thread; without them a finished decode would never be reported.
    while (engine.statuses.count(id) == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      manager->IterateState();
      std::this_thread::yield();
    }
    return true;
  }

  std::vector<uint8_t> PythonPng(const char* mode, int width, int height) {
    std::string script = directory + "/png.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python3 starts.
    std::ofstream(script) << kPngWriter;
    std::string path = directory + "/" + mode + ".png";
    int code = -1;
    std::string output = RunCommandOutput("python3 '" + script + "' " + mode + " " + std::to_string(width) + " " +
                                              std::to_string(height) + " '" + path + "'",
                                          &code);
    EXPECT_EQ(code, 0) << output;
    return ReadFileBytes(path);
  }

  // A JPEG of a smooth picture made by cjpeg, and djpeg's full-size decode of it as RGB.
  std::vector<uint8_t> SmoothJpeg(int width, int height, std::vector<uint8_t>* full) {
    std::string ppm = directory + "/smooth.ppm";
    {
      // The enclosing block closes the file before cjpeg reads it.
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n" << width << " " << height << "\n255\n";
      std::vector<uint8_t> row(size_t(width) * 3);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // 128 plus or minus 100 stays within 28 to 228, so nothing is clipped, and the slow
          // waves lose little in a JPEG.
          row[size_t(x) * 3] = uint8_t(128 + 100 * sin(x / 97.0));
          row[size_t(x) * 3 + 1] = uint8_t(y * 255 / height);
          row[size_t(x) * 3 + 2] = uint8_t(128 + 100 * cos((x + y) / 131.0));
        }
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
      }
    }
    int code = -1;
    std::string jpeg = directory + "/smooth.jpg";
    std::string output = RunCommandOutput("cjpeg -quality 90 -outfile '" + jpeg + "' '" + ppm + "'", &code);
    EXPECT_EQ(code, 0) << output;
    // Only the comparison against a full decode needs this second, costlier step; other callers
    // pass null.
    if (full != nullptr) {
      std::string decoded = directory + "/full.ppm";
      output = RunCommandOutput("djpeg -ppm -outfile '" + decoded + "' '" + jpeg + "'", &code);
      EXPECT_EQ(code, 0) << output;
      std::vector<uint8_t> bytes = ReadFileBytes(decoded);
      // The header's length is worked out backwards: whatever precedes the last width * height * 3
      // bytes is header. For 3000 x 2000 those are the last 18,000,000 bytes.
      size_t header = bytes.size() - size_t(width) * height * 3;
      full->assign(bytes.begin() + std::ptrdiff_t(header), bytes.end());
    }
    return ReadFileBytes(jpeg);
  }

  FakeEngine engine;
  VireoImageDecoderManager* manager = nullptr;
  ImageStage stage;
  glint::MarqueeSIManager table;
  SI_ImageFncs* image;
  std::string directory;
};

TEST_F(ImageDecoderTest, DataThatIsNeitherJpegNorPngIsRefusedAtOnce) {
  const std::vector<uint8_t> cases[] = {
      {0xFF, 0xD8},
      {'G', 'I', 'F', '8', '9', 'a', 0, 0},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},  // the signature alone
  };
  uint32_t id = 1;
  // The answer itself is the refusal: no request is left in the manager and no buffer is asked
  // for. A JPEG start marker without more data is refused too.
  for (const std::vector<uint8_t>& data : cases) EXPECT_EQ(GetImageInfo(id++, data), 0) << data.size();
  EXPECT_EQ(manager->GetRequestCount(), 0u);
  EXPECT_TRUE(engine.buffers.empty());
}

TEST_F(ImageDecoderTest, PngsDecodeToTheirExactPremultipliedPixels) {
  const int width = 23;
  const int height = 9;
  for (const char* mode : {"rgb", "rgba", "palette"}) {
    std::vector<uint8_t> png = PythonPng(mode, width, height);
    // Each round adds one status, so the ids run 1, 2, 3 and no round can read another's result.
    uint32_t id = uint32_t(engine.statuses.size() + 1);
    ASSERT_EQ(GetImageInfo(id, png), 1) << mode;
    ASSERT_TRUE(ServeUntilReported(id)) << mode;
    EXPECT_EQ(engine.statuses[id], 0) << mode;
    const FakeEngine::Buffer& buffer = engine.buffers[id];
    EXPECT_EQ(buffer.info.width, width);
    EXPECT_EQ(buffer.info.height, height);
    EXPECT_EQ(buffer.info.scale, 1);
    // The palette image counts as having alpha because its file carries an alpha for each entry.
    EXPECT_EQ(buffer.info.alpha, std::string(mode) == "rgb" ? 0 : 1) << mode;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t expected;
        if (std::string(mode) == "palette") {
          int i = PaletteIndex(x, y);
          expected = Premultiplied(PaletteRed(i), PaletteGreen(i), PaletteBlue(i), PaletteAlpha(i));
        } else {
          uint8_t a = std::string(mode) == "rgba" ? Alpha(x, y) : 255;
          expected = Premultiplied(Red(x, y), Green(x, y), Blue(x, y), a);
        }
        // Mismatches are counted and checked once, instead of giving a failure for each of the 207
        // pixels.
        wrong += buffer.words[size_t(y) * width + x] != expected;
      }
    }
    EXPECT_EQ(wrong, 0) << mode;
  }
}

TEST_F(ImageDecoderTest, ALargePngIsNotScaled) {
  // A JPEG of this width would be halved; the PNG must keep its full size.
  std::vector<uint8_t> png = PythonPng("plain", 2048, 2048);
  ASSERT_EQ(GetImageInfo(7, png), 1);
  ASSERT_TRUE(ServeUntilReported(7));
  EXPECT_EQ(engine.statuses[7], 0);
  EXPECT_EQ(engine.buffers[7].info.width, 2048);
  EXPECT_EQ(engine.buffers[7].info.height, 2048);
  EXPECT_EQ(engine.buffers[7].info.scale, 1);
  // The last pixel, x = y = 2047, has red and green 2047 & 255 = 255 and blue 7. It shows that the
  // decode reached the end of the buffer.
  EXPECT_EQ(engine.buffers[7].words[size_t(2047) * 2048 + 2047], 0xFFFFFF07u);
}

// PSNR of the scaled decode, each pixel standing for scale x scale pixels, against the full decode.
double PsnrOfScaled(const FakeEngine::Buffer& scaled, const std::vector<uint8_t>& full, int width) {
  double squares = 0;
  size_t count = 0;
  int scale = scaled.info.scale;
  // Covers only what the scaled picture stands for: 666 rows at scale 3 are compared with 1998 of
  // the 2000 rows, and the two left over are skipped.
  for (int y = 0; y < scaled.info.height * scale; ++y) {
    for (int x = 0; x < scaled.info.width * scale; ++x) {
      uint32_t word = scaled.words[size_t(y / scale) * scaled.info.width + size_t(x / scale)];
      const uint8_t* reference = &full[(size_t(y) * width + size_t(x)) * 3];
      for (int c = 0; c < 3; ++c) {
        // The shifts 16, 8 and 0 take red, green and blue from the word, in the order of the
        // reference bytes.
        double difference = double((word >> (16 - 8 * c)) & 255) - reference[c];
        squares += difference * difference;
        ++count;
      }
    }
  }
  double mse = squares / double(count);
  // Equal pictures would divide by zero, so they get a fixed high value.
  return mse == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 / mse);
}

TEST_F(ImageDecoderTest, ALargeJpegIsAskedForAtAThirdAndLooksLikeTheFullDecode) {
  std::vector<uint8_t> full;
  std::vector<uint8_t> jpeg = SmoothJpeg(3000, 2000, &full);
  ASSERT_EQ(GetImageInfo(3, jpeg), 1);
  ASSERT_TRUE(ServeUntilReported(3));
  EXPECT_EQ(engine.statuses[3], 0);
  const FakeEngine::Buffer& buffer = engine.buffers[3];
  // Halving 3000 leaves 1500, still above 1024, so three is the first scale that fits: 3000 / 3 =
  // 1000, and 2000 / 3 is cut to 666.
  EXPECT_EQ(buffer.info.width, 1000);
  EXPECT_EQ(buffer.info.height, 666);
  EXPECT_EQ(buffer.info.scale, 3);
  EXPECT_EQ(buffer.info.alpha, 0);
  // 30 dB stands for a root mean square error of about 8 levels in 255, which leaves room for the
  // JPEG loss and for each pixel standing for a 3 x 3 square.
  EXPECT_GT(PsnrOfScaled(buffer, full, 3000), 30.0);
}

// The engine draws the pixels up by the scale it is given: a width that is no multiple of the
// scale keeps that scale, and no scale goes beyond sixteen.
TEST_F(ImageDecoderTest, WideJpegsAreScaledByWholeStepsUpToSixteen) {
  // The scale is the smallest that brings the width to 1024 or less, and sizes are cut, not
  // rounded. 1024 stays whole while 1025 is halved to 512. 16400 would need 17, but the limit of
  // sixteen leaves it at 1025, wider than 1024; 17000 / 16 = 1062.5 becomes 1062.
  const struct {
    int width, height;
    uint16_t scaledWidth, scaledHeight, scale;
  } cases[] = {
      {16 * 1024 + 16, 64, 1025, 4, 16}, {17000, 64, 1062, 4, 16},    {3001, 40, 1000, 13, 3},
      {1025, 1024, 512, 512, 2},         {1024, 1024, 1024, 1024, 1},
  };
  uint32_t id = 20;
  for (const auto& c : cases) {
    std::vector<uint8_t> jpeg = SmoothJpeg(c.width, c.height, nullptr);
    ASSERT_EQ(GetImageInfo(id, jpeg), 1);
    ASSERT_TRUE(ServeUntilReported(id));
    EXPECT_EQ(engine.statuses[id], 0) << c.width;
    EXPECT_EQ(engine.buffers[id].info.width, c.scaledWidth) << c.width;
    EXPECT_EQ(engine.buffers[id].info.height, c.scaledHeight) << c.width;
    EXPECT_EQ(engine.buffers[id].info.scale, c.scale) << c.width;
    ++id;
  }
}

TEST_F(ImageDecoderTest, TruncatedOrCorruptJpegsAndRefusedBuffersReportFailure) {
  std::vector<uint8_t> good = SmoothJpeg(64, 48, nullptr);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  std::vector<uint8_t> corrupt = good;
  // Overwrites every seventh byte from a third of the way in and spares the last two, so the
  // damage lies inside the file and not at its end.
  for (size_t i = corrupt.size() / 3; i < corrupt.size() - 2; i += 7) corrupt[i] = 0xFF;
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
  uint32_t id = 10;
  // All three still begin like a JPEG, so the request is accepted with 1 and the failure arrives
  // later as status 1.
  for (const std::vector<uint8_t>* data : {&truncated, &corrupt, &headerOnly}) {
    ASSERT_EQ(GetImageInfo(id, *data), 1);
    ASSERT_TRUE(ServeUntilReported(id));
    EXPECT_EQ(engine.statuses[id], 1) << id;
    ++id;
  }
  // Now the data is good and only the buffer is missing; the request must fail in the same way and
  // leave the manager.
  engine.refuseBuffers = true;
  ASSERT_EQ(GetImageInfo(id, good), 1);
  ASSERT_TRUE(ServeUntilReported(id));
  EXPECT_EQ(engine.statuses[id], 1);
  EXPECT_EQ(manager->GetRequestCount(), 0u);
}

TEST_F(ImageDecoderTest, ASynchronousDecodeFillsTheBufferBeforeItAnswers) {
  std::vector<uint8_t> jpeg = SmoothJpeg(40, 30, nullptr);
  ZI_ImageData record{jpeg.data(), uint32_t(jpeg.size())};
  // No service pass is run here: the buffer has to be filled when the call returns, and the return
  // value is the only answer.
  EXPECT_EQ(image->DecodeJpegImage(stage.player(), 5, &record), 1);
  ASSERT_EQ(engine.buffers.count(5), 1u);
  // The buffer's fill begins with 0xDE, so 0xFF shows that the decoder wrote this pixel.
  EXPECT_EQ(engine.buffers[5].words[0] >> 24, 0xFFu);
  EXPECT_EQ(engine.statuses.count(5), 0u);  // a synchronous request is answered, not reported
  std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 40);
  record = ZI_ImageData{truncated.data(), uint32_t(truncated.size())};
  EXPECT_EQ(image->DecodeJpegImage(stage.player(), 6, &record), 0);
}

TEST_F(ImageDecoderTest, SixtyFiveThousandPixelsOnASideFailAtTheHeader) {
  // A PNG header claiming 70000 x 1: no buffer is ever asked for.
  std::vector<uint8_t> png = PythonPng("rgb", 4, 1);
  // Eight signature bytes, four of chunk length and four of chunk type precede the width, which is
  // stored high byte first: 0x00011170 is 70000.
  png[16] = 0;
  png[17] = 0x01;
  png[18] = 0x11;
  png[19] = 0x70;  // width 70000
  ASSERT_EQ(GetImageInfo(8, png), 1);
  ASSERT_TRUE(ServeUntilReported(8));
  EXPECT_EQ(engine.statuses[8], 1);
  EXPECT_TRUE(engine.buffers.empty());
}

// A decoder module of the test's own: header stages run on the stage's worker and may be held
// there; data stages run on a thread of their own that waits to be let go or cancelled.
class HoldingDecoder;

// One decode as the manager sees it. DecodeHeader keeps its caller until it has reported, while
// DecodeData returns at once and leaves the waiting and the report to dataThread. Cancel only
// wakes that thread, so the result of a cancelled decode also comes from there. The client
// supplies the data and receives the reports.
class HoldingRequest : public kx::ddk::imagedecoder::ImageDecoderRequest {
 public:
  HoldingRequest(HoldingDecoder* decoder, kx::ddk::imagedecoder::DecodeRequest* client)
      : decoder(decoder), client(client) {}
  ~HoldingRequest() override {
    // Destroying a thread that is still joinable ends the program, and the join also keeps this
    // object alive until the report has returned. The request must therefore not be deleted from
    // its own data thread.
    if (dataThread.joinable()) dataThread.join();
  }
  kx::core::KXError DecodeHeader() override;
  kx::core::KXError DecodeData() override;
  kx::core::KXError Cancel() override;
  kx::core::KXError GetScaledDims(uint32_t scale, uint32_t* width, uint32_t* height) override {
    *width = 8 / scale;
    *height = 8 / scale;
    return kx::core::KXError_OK;
  }

  HoldingDecoder* decoder;
  kx::ddk::imagedecoder::DecodeRequest* client;
  std::thread dataThread;
};

// Shared by all requests of a test. The mutex guards the record of calls and the flags that the
// threads wait on, and each change that can end a wait notifies changed. The flags released and
// cancelled are never reset and hold for every request, so one LetGo frees all that wait.
class HoldingDecoder : public kx::ddk::imagedecoder::IImageDecoder {
 public:
  kx::ddk::imagedecoder::ImageDecoderRequest* CreateDecodeRequest(
      kx::ddk::imagedecoder::DecodeRequest* client) override {
    return new HoldingRequest(this, client);
  }
  void DestroyDecodeRequest(kx::ddk::imagedecoder::ImageDecoderRequest* request) override {
    {
      // The lock ends before the delete below, because the destructor joins a thread that may
      // still need this mutex to finish.
      std::lock_guard<std::mutex> lock(mutex);
      destroyedAfterReport.push_back(reported);
    }
    delete static_cast<HoldingRequest*>(request);
  }

  // Names a call by its stage and the third data byte, so the data from Named(3) gives "header:3".
  // The data must have at least three bytes.
  void Record(const char* what, const uint8_t* data) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::string(what) + ":" + std::to_string(data[2]));
    changed.notify_all();
  }
  // Waits (bounded) until a call was recorded.
  bool WaitFor(const std::string& call) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested under the lock before waiting, so a call recorded earlier is found
    // at once and no wake-up is missed.
    return changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
  }
  // Asks without waiting, for a test that has to run service passes in between.
  bool Saw(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<bool> destroyedAfterReport;
  bool holdHeaders = false;
  bool released = false;
  bool cancelled = false;
  bool reported = false;
};

kx::core::KXError HoldingRequest::DecodeHeader() {
  // Recorded before the wait, so a test can tell that the worker is now held here.
  decoder->Record("header", client->GetData());
  {
    // The lock covers only the wait. What the client does on the report may come back to this
    // decoder, whose methods take the same mutex, and a second lock by one thread would hang.
    std::unique_lock<std::mutex> lock(decoder->mutex);
    decoder->changed.wait(lock, [&] { return !decoder->holdHeaders || decoder->released; });
  }
  client->NotifyImageHeaderDecodeComplete(kx::ddk::imagedecoder::kDecodeResult_OK, 8, 8,
                                          kx::marquee::kColorFormat_RGB888, false);
  return kx::core::KXError_OK;
}

kx::core::KXError HoldingRequest::DecodeData() {
  // Has to come before the lock below, since Record takes the mutex itself.
  decoder->Record("data", client->GetData());
  // Held until the thread object is stored: the thread's report may end the request.
  std::lock_guard<std::mutex> hold(decoder->mutex);
  dataThread = std::thread([this] {
    bool cancelled;
    {
      // The thread gets past this line only after DecodeData has stored it and dropped its lock.
      // The outcome is copied while locked, because the report is made without the lock; a cancel
      // wins over a release.
      std::unique_lock<std::mutex> lock(decoder->mutex);
      decoder->changed.wait(lock, [&] { return decoder->released || decoder->cancelled; });
      cancelled = decoder->cancelled;
      decoder->reported = true;  // the report below is what lets a waiting cancel go on
    }
    client->NotifyImageDataDecodeComplete(cancelled ? kx::ddk::imagedecoder::kDecodeResult_Cancelled
                                                    : kx::ddk::imagedecoder::kDecodeResult_OK);
  });
  return kx::core::KXError_OK;
}

// Records the call, sets the flag and returns without reporting. The data thread wakes and reports
// the cancelled result, so a caller that needs the decode to be over must wait for that report.
kx::core::KXError HoldingRequest::Cancel() {
  decoder->Record("cancel", client->GetData());
  std::lock_guard<std::mutex> lock(decoder->mutex);
  decoder->cancelled = true;
  decoder->changed.notify_all();
  return kx::core::KXError_OK;
}

// The module's entry functions take no context, so they find the running test's decoder here.
HoldingDecoder* g_holdingDecoder = nullptr;

void HoldingPutKernel(kx::core::IKXKernel*) {}
kx::core::IKXModule* HoldingLoad() { return g_holdingDecoder; }
// Does nothing, because the decoder is a member of the fixture and not the module's to delete.
void HoldingUnload(kx::core::IKXModule*) {}

// Runs the same manager with the holding decoder in place of the platform's module, so a test
// decides how far a decode has come when the cancel arrives.
class ImageCancelTest : public ImageDecoderTest {
 protected:
  void SetUp() override {
    g_holdingDecoder = &decoder;
    // Registered before the base SetUp makes the manager, so that the manager finds this decoder
    // whenever it takes the module.
    ASSERT_EQ(kx::core::KXKernel_RegisterModule("IImageDecoder", {HoldingPutKernel, HoldingLoad, HoldingUnload}),
              kx::core::KXError_OK);
    ImageDecoderTest::SetUp();
  }
  void TearDown() override {
    // The reverse order: the manager is deleted while its decoder module is still registered and
    // the decoder still exists.
    ImageDecoderTest::TearDown();
    kx::core::KXKernel_UnregisterModule("IImageDecoder");
    g_holdingDecoder = nullptr;
  }

  // Data that passes for a JPEG; its third byte names it in the decoder's record.
  static std::vector<uint8_t> Named(uint8_t name) { return {0xFF, 0xD8, name, 0xFF, 0xD9}; }

  HoldingDecoder decoder;
};

TEST_F(ImageCancelTest, ACancelWhileTheHeaderIsQueuedNeverReachesTheDecoder) {
  // Set before the first request, so no header can slip through.
  decoder.holdHeaders = true;
  std::vector<uint8_t> first = Named(1);
  std::vector<uint8_t> second = Named(2);
  ASSERT_EQ(GetImageInfo(1, first), 1);
  ASSERT_TRUE(decoder.WaitFor("header:1"));  // the worker is held inside the first header
  ASSERT_EQ(GetImageInfo(2, second), 1);
  // The second request waits behind the held header, so it can be dropped without the decoder. The
  // repeated cancel finds nothing and answers 0.
  EXPECT_EQ(image->CancelImageRequest(stage.player(), 2), 1);
  EXPECT_EQ(image->CancelImageRequest(stage.player(), 2), 0);
  // Needed before serving: the first header would otherwise never end. It also lets the data stage
  // through.
  decoder.LetGo();
  ASSERT_TRUE(ServeUntilReported(1));
  EXPECT_EQ(engine.statuses[1], 0);
  // No entry ends in 2, so the cancelled request never reached the decoder.
  std::vector<std::string> expected = {"header:1", "data:1"};
  EXPECT_EQ(decoder.Calls(), expected);
  EXPECT_EQ(engine.statuses.count(2), 0u);
  EXPECT_EQ(manager->GetRequestCount(), 0u);
}

TEST_F(ImageCancelTest, ACancelWhileDecodingWaitsForTheDecoderThenDeletesTheRequest) {
  std::vector<uint8_t> data = Named(3);
  ASSERT_EQ(GetImageInfo(3, data), 1);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The data stage begins only through the manager's passes on this thread, so WaitFor would block
  // the very thread that has to run them.
  while (!decoder.Saw("data:3") && std::chrono::steady_clock::now() < end) {
    manager->IterateState();
    std::this_thread::yield();
  }
  ASSERT_TRUE(decoder.Saw("data:3"));
  // LetGo is never called here, so only the cancel can free the data thread. By the time this call
  // returns, the decoder has reported and its request is destroyed.
  EXPECT_EQ(image->CancelImageRequest(stage.player(), 3), 1);
  std::vector<std::string> expected = {"header:3", "data:3", "cancel:3"};
  EXPECT_EQ(decoder.Calls(), expected);
  // The decoder had reported before its request was destroyed.
  ASSERT_EQ(decoder.destroyedAfterReport.size(), 1u);
  EXPECT_TRUE(decoder.destroyedAfterReport[0]);
  // One more pass gives a late report the chance to appear; a cancelled request must send none.
  manager->IterateState();
  EXPECT_EQ(engine.statuses.count(3), 0u);
  EXPECT_EQ(manager->GetRequestCount(), 0u);
}

}  // namespace image_decoder_test
