// The 2dHwBlit callbacks called straight from the host's table (the engine copies none of them):
// offscreen planes of every format index, fills and scaled blits through the graphics driver's
// software blitter, palette sources, and the "useblitter" and "showblit" shell commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "HwBlitRecords.h"
#include "MarqueeSIManager.h"
#include "kx/core/IShell.h"
#include "kx/ddk/IGraphicsDriver.h"

using namespace glint;
namespace marquee = kx::marquee;

namespace hw_blit_test {

// A stage whose render plane and offscreen planes come from the graphics driver module.
class BlitStage : public FakeStage {
 public:
  // The driver is borrowed: the fixture acquires the module and releases it after the last plane
  // is destroyed.
  explicit BlitStage(kx::ddk::IGraphicsDriver* driver) : m_driver(driver) {}
  marquee::Plane* GetRenderPlane() const override { return renderPlane; }
  // The driver's answer goes back unchanged, null included. A plane made here has to return
  // through DestroyOffscreenPlane, which gives it to the same driver.
  marquee::Plane* CreateOffscreenPlane(uint32_t width, uint32_t height, marquee::ColorFormat format) override {
    return m_driver->CreateOffscreenPlane("blit-test", width, height, format);
  }
  void DestroyOffscreenPlane(marquee::Plane* plane) override { m_driver->DestroyPlane(plane); }

  // Set and destroyed by the fixture; the stage only lends it to the callbacks.
  marquee::Plane* renderPlane = nullptr;

 private:
  kx::ddk::IGraphicsDriver* m_driver;
};

// Side of the render plane and of each blit's destination, so a source of this size at unit scale
// covers the plane exactly.
const uint32_t kSide = 8;

// Builds driver, stage and callback table anew for each test and takes the blitter callbacks out
// of their slots, so that tests call them as the host does, with stage.player() as the first
// argument. A plane reference of {nullptr, 0} means the render plane, whose pixels are read back
// with RenderPixel. The shell commands act on the same callbacks and are there as long as a table
// exists.
class HwBlitTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and the later ones use the earlier:
  // kernel supplies driver and shell, and stage stores driver. Moving a declaration would hand on
  // an unset pointer.
  HwBlitTest()
      : kernel(HostTestKernel()),
        driver(static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"))),
        shell(static_cast<kx::core::IShell*>(kernel->AcquireModule("IShell"))),
        stage(driver),
        table(new MarqueeSIManager(kernel)) {
    table->InitializeSIFunctionTable(false, false);
    stage.renderPlane = driver->CreateRenderPlane("render", kSide, kSide, marquee::kColorFormat_ARGB8888_PM);
    // The table must be initialised before its slots are read. They hold generic function
    // pointers, so each cast has to name the callback's real signature; a call through another
    // type is undefined.
    SI_GenericFunc* slots = table->GetImplTable()->hwBlit2d.slots;
    blit = reinterpret_cast<HwBlitProc>(slots[kHwBlitSlotBlit]);
    fill = reinterpret_cast<HwFillRectProc>(slots[kHwBlitSlotFillRect]);
    flush = reinterpret_cast<HwFlushProc>(slots[kHwBlitSlotFlush]);
    createPlane = reinterpret_cast<HwCreatePlaneProc>(slots[kHwBlitSlotCreatePlane]);
    destroyPlane = reinterpret_cast<HwDestroyPlaneProc>(slots[kHwBlitSlotDestroyPlane]);
    lockPlane = reinterpret_cast<HwLockPlaneProc>(slots[kHwBlitSlotLockPlane]);
    unlockPlane = reinterpret_cast<HwUnlockPlaneProc>(slots[kHwBlitSlotUnlockPlane]);
    capabilities = reinterpret_cast<HwCapabilitiesProc>(slots[kHwBlitSlotCapabilities]);
  }
  // The switches are put back first, while the table still keeps the commands in the shell, so a
  // test that stopped at a failed assertion does not leave the blitter off or the overlay on for
  // the next one. Where a test has already deleted the table, the commands are unknown, their
  // result is ignored and deleting null does nothing. The render plane goes before the driver that
  // must destroy it.
  ~HwBlitTest() override {
    Shell("useblitter on");
    Shell("showblit off");
    delete table;
    driver->DestroyPlane(stage.renderPlane);
    kernel->ReleaseModule(shell);
    kernel->ReleaseModule(driver);
  }

  kx::core::KXError Shell(const char* line) { return shell->RunCommand(line); }

  // Returns the stored word, premultiplied 0xAARRGGBB. The stride is in bytes, so the row is found
  // on the byte pointer and only then read as words. Coordinates are not checked against the
  // plane.
  uint32_t RenderPixel(uint32_t x, uint32_t y) {
    const uint8_t* pixels = static_cast<const uint8_t*>(stage.renderPlane->Lock());
    uint32_t word = reinterpret_cast<const uint32_t*>(pixels + y * stage.renderPlane->GetStride())[x];
    stage.renderPlane->Unlock(0);
    return word;
  }

  // Fills the render plane (id 0) from (x0, y0) to (x1, y1) with straight colour 0xAARRGGBB.
  int32_t FillRender(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t argb, bool blend) {
    // The record takes both x edges before the y edges, and the channels from blue up to alpha:
    // 0x800000FF becomes blue 0xFF, green 0, red 0, alpha 0x80. The far edges are exclusive, so a
    // fill from 2 to 4 paints 2 and 3.
    HwBlitFillRecord record = {x0,
                               x1,
                               y0,
                               y1,
                               uint8_t(argb),
                               uint8_t(argb >> 8),
                               uint8_t(argb >> 16),
                               uint8_t(argb >> 24),
                               {nullptr, 0},
                               uint8_t(blend ? 1 : 0)};
    return fill(stage.player(), &record);
  }

  // Only prepares the record; the test itself passes it to blit. Scales are 16.16 fixed point, so
  // 0x10000 is one. The record starts zeroed, which leaves the palette null until a test sets it.
  // Source and options are held by pointer and must live until the blit.
  HwBlitRecord BlitToRender(marquee::Plane* source, int32_t scale, const HwBlitOptionsRecord* options) {
    HwBlitRecord record = {};
    record.source = {source, 0};
    record.scaleX = scale;
    record.scaleY = scale;
    record.destination = {nullptr, 0};
    record.destinationWidth = int32_t(kSide);
    record.destinationHeight = int32_t(kSide);
    record.options = options;
    return record;
  }

  kx::core::IKXKernel* kernel;
  kx::ddk::IGraphicsDriver* driver;
  kx::core::IShell* shell;
  BlitStage stage;
  MarqueeSIManager* table;
  HwBlitProc blit;
  HwFillRectProc fill;
  HwFlushProc flush;
  HwCreatePlaneProc createPlane;
  HwDestroyPlaneProc destroyPlane;
  HwLockPlaneProc lockPlane;
  HwUnlockPlaneProc unlockPlane;
  HwCapabilitiesProc capabilities;
  // Options of a blit that is to be drawn; without kBlitEnabled the same blit is refused.
  const HwBlitOptionsRecord copy = {256, marquee::kBlitEnabled};
};

TEST_F(HwBlitTest, PlanesAreMadeLockedAndDestroyedForEveryFormatIndex) {
  // The position in this list is the host's format index. Index 6 has no counterpart, so creating
  // a plane with it must give null.
  const marquee::ColorFormat expected[kHwBlitFormatCount] = {
      marquee::kColorFormat_CLUT1,   marquee::kColorFormat_CLUT2,  marquee::kColorFormat_CLUT4,
      marquee::kColorFormat_CLUT8,   marquee::kColorFormat_RGB565, marquee::kColorFormat_ARGB8888,
      marquee::kColorFormat_Unknown, marquee::kColorFormat_RGB555};
  for (uint32_t index = 0; index < kHwBlitFormatCount; ++index) {
    uint32_t rowBytes = 0;
    // Five pixels of one, two or four bits are 5, 10 or 20 bits and fill no whole number of bytes.
    // The row length is therefore left to the driver, and the test only asks that the callback
    // reports the plane's own stride.
    marquee::Plane* plane = createPlane(stage.player(), index, 5, 3, &rowBytes);
    if (expected[index] == marquee::kColorFormat_Unknown) {
      EXPECT_EQ(plane, nullptr) << index;  // the index names no format this driver has
      continue;
    }
    ASSERT_NE(plane, nullptr) << index;
    EXPECT_EQ(plane->GetColorFormat(), expected[index]) << index;
    EXPECT_EQ(rowBytes, plane->GetStride()) << index;
    EXPECT_NE(lockPlane(stage.player(), plane), nullptr) << index;
    EXPECT_EQ(plane->GetLockCount(), 1u) << index;
    unlockPlane(stage.player(), plane);
    EXPECT_EQ(plane->GetLockCount(), 0u) << index;
    destroyPlane(stage.player(), plane);
  }
  uint32_t rowBytes = 0;
  // A zero width or height gives no plane, and the lock and destroy callbacks put up with a null
  // one.
  EXPECT_EQ(createPlane(stage.player(), kHwBlitFormatArgb8888, 0, 3, &rowBytes), nullptr);
  EXPECT_EQ(createPlane(stage.player(), kHwBlitFormatArgb8888, 3, 0, &rowBytes), nullptr);
  EXPECT_EQ(lockPlane(stage.player(), nullptr), nullptr);
  destroyPlane(stage.player(), nullptr);
  EXPECT_EQ(capabilities(stage.player()), 5);
}

TEST_F(HwBlitTest, FillsWithAndWithoutBlendingGiveTheirPixels) {
  // The order matters: the blended square needs the red beneath it, and the last fill shows that
  // an unblended one replaces that red, alpha included.
  ASSERT_EQ(FillRender(0, 0, 8, 8, 0xFFFF0000, false), 0);
  ASSERT_EQ(FillRender(2, 2, 4, 4, 0x800000FF, true), 0);
  ASSERT_EQ(FillRender(6, 6, 12, 12, 0x800000FF, false), 0);  // clipped to the plane
  // Blue at half over red: the blue premultiplied (0x80), the red kept at 127/255.
  EXPECT_EQ(RenderPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(RenderPixel(2, 2), 0xFF7F0080u);
  EXPECT_EQ(RenderPixel(3, 3), 0xFF7F0080u);
  EXPECT_EQ(RenderPixel(4, 4), 0xFFFF0000u);
  EXPECT_EQ(RenderPixel(7, 7), 0x80000080u);  // copied, not blended

  HwBlitFillRecord elsewhere = {0, 1, 0, 1, 0, 0, 0, 255, {nullptr, 99}, 0};
  EXPECT_EQ(fill(stage.player(), &elsewhere), -1);  // an id that is not the render plane's
  uint32_t rowBytes = 0;
  marquee::Plane* palette = createPlane(stage.player(), kHwBlitFormatClut8, 4, 4, &rowBytes);
  // A plane given by pointer is the target itself. A palette plane cannot be filled and gets the
  // same -1 as an unknown id.
  HwBlitFillRecord noBlitter = {0, 1, 0, 1, 0, 0, 0, 255, {palette, 0}, 0};
  EXPECT_EQ(fill(stage.player(), &noBlitter), -1);
  destroyPlane(stage.player(), palette);

  // Compared as a difference, since the blitter may have been finished before this point.
  uint32_t finishes = stage.renderPlane->GetBlitter()->GetFinishCount();
  flush(stage.player());
  EXPECT_EQ(stage.renderPlane->GetBlitter()->GetFinishCount(), finishes + 1);
}

TEST_F(HwBlitTest, BlitsWithinFortyFourOfUnitScaleAreExact) {
  uint32_t rowBytes = 0;
  marquee::Plane* source = createPlane(stage.player(), kHwBlitFormatArgb8888, kSide, kSide, &rowBytes);
  auto* words = static_cast<uint32_t*>(lockPlane(stage.player(), source));
  // Red carries the column and green the row in steps of 30, up to 210 at index 7, so each pixel
  // tells which source pixel it came from. rowBytes / 4 turns the stride into words.
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) words[y * rowBytes / 4 + x] = 0xFF000000u | (x * 30) << 16 | (y * 30) << 8;
  unlockPlane(stage.player(), source);

  // Up to 44 either side of 0x10000 the blit counts as unscaled, so even the far corner (7, 7)
  // must hold its own source pixel.
  for (int32_t scale : {0x10000 - 44, 0x10000, 0x10000 + 44}) {
    HwBlitRecord record = BlitToRender(source, scale, &copy);
    ASSERT_EQ(blit(stage.player(), &record), 0) << scale;
    EXPECT_EQ(RenderPixel(7, 7), 0xFF000000u | 210u << 16 | 210u << 8) << scale;
    EXPECT_EQ(RenderPixel(1, 0), 0xFF000000u | 30u << 16) << scale;
  }
  // 45 over is the first scale that is really applied: destination column 1 maps to 0x10000 /
  // 0x1002D, just under 1, which is cut to source column 0.
  HwBlitRecord slightlyLarger = BlitToRender(source, 0x10000 + 45, &copy);
  ASSERT_EQ(blit(stage.player(), &slightlyLarger), 0);
  EXPECT_EQ(RenderPixel(1, 0), 0xFF000000u);  // the second pixel now samples the first
  // At twice the size each source pixel covers 2 x 2, so destination (3, 3) maps to 1.5, cut to
  // source (1, 1): 30 in red and green.
  HwBlitRecord doubled = BlitToRender(source, 0x20000, &copy);
  ASSERT_EQ(blit(stage.player(), &doubled), 0);
  EXPECT_EQ(RenderPixel(3, 3), 0xFF000000u | 30u << 16 | 30u << 8);

  const HwBlitOptionsRecord notWanted = {256, 0};
  // Each record differs from a drawable one in a single point: the enabled flag missing, a zero
  // scale, a negative scale, no options, and the render plane as its own source.
  HwBlitRecord refused[] = {BlitToRender(source, 0x10000, &notWanted), BlitToRender(source, 0, &copy),
                            BlitToRender(source, -0x10000, &copy), BlitToRender(source, 0x10000, nullptr),
                            BlitToRender(stage.renderPlane, 0x10000, &copy)};
  for (const HwBlitRecord& record : refused) EXPECT_EQ(blit(stage.player(), &record), -1);
  destroyPlane(stage.player(), source);
}

TEST_F(HwBlitTest, PaletteSourcesAreDrawnThroughTheGivenPalette) {
  uint32_t rowBytes = 0;
  marquee::Plane* source = createPlane(stage.player(), kHwBlitFormatClut2, 4, 1, &rowBytes);
  auto* bytes = static_cast<uint8_t*>(lockPlane(stage.player(), source));
  // In binary 0x1B is 00 01 10 11.
  bytes[0] = 0x1B;  // indexes 0, 1, 2, 3 from the high bits
  unlockPlane(stage.player(), source);
  HwBlitRecord record = BlitToRender(source, 0x10000, &copy);
  EXPECT_EQ(blit(stage.player(), &record), -1);  // no palette yet
  // Entries are red, green, blue, alpha and not premultiplied. The last is white with alpha 0,
  // which comes out as 0x00000000 once premultiplied.
  const marquee::BlitColor palette[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
  record.palette = palette;
  ASSERT_EQ(blit(stage.player(), &record), 0);
  EXPECT_EQ(RenderPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(RenderPixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(RenderPixel(2, 0), 0xFF0000FFu);
  EXPECT_EQ(RenderPixel(3, 0), 0x00000000u);

  // With the overlay on, each palette channel gets the overlay's byte added.
  ASSERT_EQ(Shell("showblit 0x00100000"), kx::core::KXError_OK);
  ASSERT_EQ(blit(stage.player(), &record), 0);
  // The command reads its number as 0xrrggbbaa, so 0x00100000 adds 0x10 to green: the red entry
  // 0xFFFF0000 becomes 0xFFFF1000.
  EXPECT_EQ(RenderPixel(0, 0), 0xFFFF1000u);
  destroyPlane(stage.player(), source);
}

TEST_F(HwBlitTest, UseBlitterOffMakesTheSlotsRefuse) {
  uint32_t rowBytes = 0;
  marquee::Plane* source = createPlane(stage.player(), kHwBlitFormatArgb8888, 2, 2, &rowBytes);
  HwBlitRecord record = BlitToRender(source, 0x10000, &copy);
  // Switching off shows only in the callbacks' answers. The same record draws again after "on", so
  // neither the source plane nor the record is affected.
  ASSERT_EQ(Shell("useblitter off"), kx::core::KXError_OK);
  EXPECT_EQ(FillRender(0, 0, 1, 1, 0xFFFFFFFF, false), -1);
  EXPECT_EQ(blit(stage.player(), &record), -1);
  ASSERT_EQ(Shell("useblitter on"), kx::core::KXError_OK);
  EXPECT_EQ(FillRender(0, 0, 1, 1, 0xFFFFFFFF, false), 0);
  EXPECT_EQ(blit(stage.player(), &record), 0);
  destroyPlane(stage.player(), source);
}

TEST_F(HwBlitTest, ShowBlitAddsItsOverlayToFillsUntilSwitchedOff) {
  const uint32_t colour = 0xC0102030;  // a 0xC0, r 0x10, g 0x20, b 0x30
  // The byte orders differ: the command takes 0xrrggbbaa, while the colour above is 0xaarrggbb.
  ASSERT_EQ(Shell("showblit 0xFF000080"), kx::core::KXError_OK);
  ASSERT_EQ(FillRender(0, 0, 1, 1, colour, false), 0);
  // r 0x10 + 0xFF saturates, alpha 0xC0 + 0x80 saturates: opaque, unchanged g and b.
  EXPECT_EQ(RenderPixel(0, 0), 0xFFFF2030u);
  ASSERT_EQ(Shell("showblit off"), kx::core::KXError_OK);
  ASSERT_EQ(FillRender(0, 0, 1, 1, 0xFF102030, false), 0);
  EXPECT_EQ(RenderPixel(0, 0), 0xFF102030u);
  ASSERT_EQ(Shell("showblit on"), kx::core::KXError_OK);  // the stored colour, 0xC0C00080
  ASSERT_EQ(FillRender(0, 0, 1, 1, 0xFF102030, false), 0);
  // Red 0x10 + 0xC0 = 0xD0, green 0x20 + 0xC0 = 0xE0, blue gains nothing and alpha saturates. So
  // "on" does not bring back the 0xFF000080 given earlier.
  EXPECT_EQ(RenderPixel(0, 0), 0xFFD0E030u);
}

TEST_F(HwBlitTest, OtherArgumentsPrintTheUsageLines) {
  // A missing argument, two forms of asking for help and one word too many all print the usage and
  // leave the mode as it was. The capture is made anew for each line, so earlier text cannot
  // satisfy the search.
  for (const char* line : {"showblit", "showblit -?", "showblit ?help", "showblit a b"}) {
    TraceCapture trace;
    ASSERT_EQ(Shell(line), kx::core::KXError_OK);
    // Searched for rather than compared whole, because the line continues after these words.
    EXPECT_NE(trace.text().find("Usage: showblit 0xrrggbbaa\n   or  showblit off\n   or  showblit on - uses "
                                "overlay color "),
              std::string::npos)
        << line << "\n"
        << trace.text();
    EXPECT_NE(trace.text().find("showblit mode is currently off\n"), std::string::npos) << line;
  }
  for (const char* line : {"useblitter", "useblitter maybe"}) {
    TraceCapture trace;
    ASSERT_EQ(Shell(line), kx::core::KXError_OK);
    EXPECT_EQ(trace.text(),
              "Usage: useblitter off - Disable the blitter on the plane\n"
              "   or  useblitter on  - Re-enable the blitter on the plane\n"
              "useblitter mode is currently on\n")
        << line;
  }
}

TEST_F(HwBlitTest, TheCommandsLeaveTheShellWithTheirLastUser) {
  auto* second = new MarqueeSIManager(kernel);
  second->InitializeSIFunctionTable(false, false);
  // The tables share one set of commands. Deleting the first must leave them working for the
  // second, and deleting the second takes them out of the shell. The pointer is cleared because
  // the fixture's destructor deletes it again.
  delete table;
  table = nullptr;
  EXPECT_EQ(Shell("useblitter on"), kx::core::KXError_OK);  // the second user still has them
  delete second;
  EXPECT_EQ(Shell("useblitter on"), kx::core::KXError_NotFound);
  EXPECT_EQ(Shell("showblit off"), kx::core::KXError_NotFound);
}

}  // namespace hw_blit_test
