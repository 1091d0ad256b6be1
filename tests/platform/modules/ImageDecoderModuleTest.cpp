// IImageDecoder on its own: header sizes and refusals, the scaled size it answers, decoding into
// planes smaller than the image or of a format it cannot write, and cancelled stages.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "kx/ddk/IImageDecoder.h"
#include "support/TestJpeg.h"

using namespace kx::ddk::imagedecoder;
using kx::marquee::ColorFormat;
using kx::marquee::Plane;

namespace image_module_test {

// A client that keeps what the decoder reports and lets the test wait for it.
class Client : public DecodeRequest {
 public:
  // Copies the encoded bytes, so the pointer GetData hands out stays valid as long as the client
  // does.
  Client(const std::vector<uint8_t>& data, ImageType type) : data(data), type(type) {}

  ImageType GetImageType() override { return type; }
  const uint8_t* GetData() override { return data.data(); }
  uint32_t GetDataLength() override { return uint32_t(data.size()); }
  Plane* GetTargetPlane() override { return target; }
  uint32_t GetWidth() override { return width; }
  uint32_t GetHeight() override { return height; }
  uint32_t GetScaleFactor() override { return 1; }
  // Answers what the header stage reported, which is zero by zero until then.
  void GetUnscaledDims(uint32_t* w, uint32_t* h) override {
    *w = headerWidth;
    *h = headerHeight;
  }
  // Stays unknown whatever the target is, so the differing results for ARGB and RGB565 planes must
  // come from the plane itself.
  ColorFormat GetColorFormat() override { return kx::marquee::kColorFormat_Unknown; }
  bool HasAlpha() override { return false; }
  kx::marquee::MemoryWatchdog* GetMemoryWatchdog() override { return nullptr; }
  // The size is stored before the result is pushed, under the same mutex, so a test that got the
  // result from Next also sees the size.
  void NotifyImageHeaderDecodeComplete(DecodeResult result, uint32_t w, uint32_t h, ColorFormat, bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    headerWidth = w;
    headerHeight = h;
    results.push_back(result);
    changed.notify_all();
  }
  void NotifyImageDataDecodeComplete(DecodeResult result) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(result);
    changed.notify_all();
  }
  Plane* GetScaledUpTargetPlane() override { return nullptr; }
  // Does nothing because the tests destroy their own planes.
  void DestroyOffscreenPlane(Plane*) override {}

  // The result of the next stage; kDecodeResult_NotDone when none came within ten seconds.
  DecodeResult Next() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate compares counts, so a result reported before the wait began is not lost. With
    // one result stored and none taken it returns at once; the following call waits for a second.
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return results.size() > taken; }))
      return kDecodeResult_NotDone;
    return results[taken++];
  }

  std::vector<uint8_t> data;
  ImageType type;
  Plane* target = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t headerWidth = 0;
  uint32_t headerHeight = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DecodeResult> results;
  // Index of the next result to hand out; it never passes results.size(), so each result is
  // returned once and in order.
  size_t taken = 0;
};

// Holds the decoder under test and the graphics driver that supplies its target planes. Both
// modules are acquired for each test and released after it, so requests and planes have to be
// destroyed within the test.
class ImageDecoderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = kx::core::KXKernel_GetKernel();
    decoder = static_cast<IImageDecoder*>(kernel->AcquireModule("IImageDecoder"));
    driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(driver, nullptr);
  }
  void TearDown() override {
    kernel->ReleaseModule(decoder);
    kernel->ReleaseModule(driver);
  }

  // Header, then data into a plane of planeWidth x planeHeight for an image asked at width x height.
  DecodeResult Decode(Client& client, uint32_t width, uint32_t height, uint32_t planeWidth, uint32_t planeHeight,
                      ColorFormat format) {
    // The client is passed by address and called back through it, so it must outlive the request.
    ImageDecoderRequest* request = decoder->CreateDecodeRequest(&client);
    request->DecodeHeader();
    DecodeResult header = client.Next();
    // A failed header ends the run before any plane exists, and its result becomes the answer.
    if (header != kDecodeResult_OK) {
      decoder->DestroyDecodeRequest(request);
      return header;
    }
    // Size and target must be in place before DecodeData, since the decoder learns them through
    // the client's getters.
    client.width = width;
    client.height = height;
    client.target = driver->CreateOffscreenPlane("image", planeWidth, planeHeight, format);
    request->DecodeData();
    DecodeResult data = client.Next();
    // The request goes first, while the plane it was given still exists.
    decoder->DestroyDecodeRequest(request);
    driver->DestroyPlane(client.target);
    return data;
  }

  kx::core::IKXKernel* kernel = nullptr;
  IImageDecoder* decoder = nullptr;
  kx::ddk::IGraphicsDriver* driver = nullptr;
};

TEST_F(ImageDecoderModuleTest, HeadersGiveTheSizeAndScaledSizesRoundDown) {
  Client client(MakeTestJpeg(100, 50, 80), kImageType_JPEG);
  ImageDecoderRequest* request = decoder->CreateDecodeRequest(&client);
  request->DecodeHeader();
  ASSERT_EQ(client.Next(), kDecodeResult_OK);
  EXPECT_EQ(client.headerWidth, 100u);
  EXPECT_EQ(client.headerHeight, 50u);
  // Each row is a scale factor and the expected size: 100 x 50 by 3 is 33.3 x 16.7, giving 33 x
  // 16, and by 16 is 6.25 x 3.125, giving 6 x 3.
  const uint32_t expected[][3] = {{1, 100, 50}, {3, 33, 16}, {16, 6, 3}};
  for (const auto& e : expected) {
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(request->GetScaledDims(e[0], &width, &height), kx::core::KXError_OK);
    EXPECT_EQ(width, e[1]) << e[0];
    EXPECT_EQ(height, e[2]) << e[0];
  }
  uint32_t width = 0;
  // A factor of zero must be refused; the outputs are not looked at, so one variable serves for
  // both.
  EXPECT_NE(request->GetScaledDims(0, &width, &width), kx::core::KXError_OK);
  decoder->DestroyDecodeRequest(request);
}

TEST_F(ImageDecoderModuleTest, BadDataFailsAtTheHeader) {
  std::vector<uint8_t> jpeg = MakeTestJpeg(16, 16, 80);
  // In turn: a JPEG that stops after three bytes, one cut at 30 bytes, a PNG signature with a
  // chunk length but no chunk, and an intact JPEG declared as PNG.
  const struct {
    std::vector<uint8_t> data;
    ImageType type;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF}, kImageType_JPEG},
      {std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30), kImageType_JPEG},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, kImageType_PNG},
      {jpeg, kImageType_PNG},
  };
  for (const auto& c : cases) {
    Client client(c.data, c.type);
    // Decode returns the data result once the header succeeds, so a failure at either stage
    // satisfies this. The size printed tells which case it was.
    EXPECT_NE(Decode(client, 16, 16, 16, 16, kx::marquee::kColorFormat_ARGB8888_PM), kDecodeResult_OK) << c.data.size();
  }
}

// The plane is exactly its rows: a write past them would be caught by the address sanitizer.
TEST_F(ImageDecoderModuleTest, APlaneSmallerThanTheImageIsWrittenOnlyWithinItsRows) {
  Client whole(MakeTestJpeg(64, 48, 80), kImageType_JPEG);
  // The full 64 x 48 image is asked for but the plane has only 10 rows, so the other 38 have
  // nowhere to go and the decode still succeeds.
  EXPECT_EQ(Decode(whole, 64, 48, 64, 10, kx::marquee::kColorFormat_ARGB8888_PM), kDecodeResult_OK);
  Client scaled(MakeTestJpeg(64, 48, 80), kImageType_JPEG);
  // Here 21 x 16 is the image at a third of its size, and the plane is smaller in both directions.
  EXPECT_EQ(Decode(scaled, 21, 16, 5, 3, kx::marquee::kColorFormat_ARGB8888), kDecodeResult_OK);
  Client wrongFormat(MakeTestJpeg(8, 8, 80), kImageType_JPEG);
  EXPECT_EQ(Decode(wrongFormat, 8, 8, 8, 8, kx::marquee::kColorFormat_RGB565), kDecodeResult_NoTarget);
  Client larger(MakeTestJpeg(8, 8, 80), kImageType_JPEG);
  // The plane fits the 9 x 8 asked for, but the image is only 8 wide: a size beyond the image's
  // own fails.
  EXPECT_EQ(Decode(larger, 9, 8, 9, 8, kx::marquee::kColorFormat_ARGB8888_PM), kDecodeResult_Failed);
}

TEST_F(ImageDecoderModuleTest, ACancelledRequestEndsItsNextStageAsCancelled) {
  Client client(MakeTestJpeg(32, 32, 80), kImageType_JPEG);
  ImageDecoderRequest* request = decoder->CreateDecodeRequest(&client);
  request->DecodeHeader();
  ASSERT_EQ(client.Next(), kDecodeResult_OK);
  // The header stage has already reported, so the cancellation can only show in the stage started
  // after it.
  request->Cancel();
  client.width = 32;
  client.height = 32;
  // A valid plane and size leave cancellation as the only reason for the data stage not to
  // succeed.
  client.target = driver->CreateOffscreenPlane("image", 32, 32, kx::marquee::kColorFormat_ARGB8888_PM);
  request->DecodeData();
  // A cancelled stage still has to notify the client; if it stayed silent, Next would time out
  // with kDecodeResult_NotDone.
  EXPECT_EQ(client.Next(), kDecodeResult_Cancelled);
  decoder->DestroyDecodeRequest(request);
  driver->DestroyPlane(client.target);
}

}  // namespace image_module_test
