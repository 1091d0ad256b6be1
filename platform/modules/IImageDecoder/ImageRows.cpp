// Reducing decoded rows by whole-pixel means and writing them as 32-bit words into the plane.
#include "ImageRows.h"

namespace vireo_platform {

using kx::marquee::ColorFormat;

bool IsWritableTargetFormat(ColorFormat format) {
  return format == kx::marquee::kColorFormat_ARGB8888 || format == kx::marquee::kColorFormat_ARGB8888_PM;
}

// Resets all running state, so one reducer can be started again for another image. Requiring the
// target to be no larger than the source gives every target column and row at least one source
// pixel, which keeps the divisor in FlushRow above zero.
bool ImageRowReducer::Start(const TargetPixels& target, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width,
                            uint32_t height) {
  if (width == 0 || height == 0 || width > sourceWidth || height > sourceHeight) return false;
  m_target = target;
  m_sourceWidth = sourceWidth;
  m_sourceHeight = sourceHeight;
  m_width = width;
  m_height = height;
  m_sourceRow = 0;
  m_targetRow = 0;
  m_rowsInSum = 0;
  m_sums.assign(size_t(width) * 4, 0);
  m_columns.resize(sourceWidth);
  m_columnCounts.assign(width, 0);
  for (uint32_t x = 0; x < sourceWidth; ++x) {
    // Spreads source columns evenly: 5 columns onto 2 give 0,0,0,1,1, so the counts are 3 and 2.
    // The product is taken in 64 bits because it can exceed 32.
    m_columns[x] = uint32_t(uint64_t(x) * width / sourceWidth);
    ++m_columnCounts[m_columns[x]];
  }
  return true;
}

void ImageRowReducer::AddRow(const uint8_t* rgba) {
  if (m_sourceRow >= m_sourceHeight) return;
  uint32_t targetRow = uint32_t(uint64_t(m_sourceRow) * m_height / m_sourceHeight);
  // Rows map the same way as columns, so the target row never goes backwards; a change means the
  // sums held belong to the previous row and must be written before this one is added.
  if (targetRow != m_targetRow) FlushRow();
  m_targetRow = targetRow;
  for (uint32_t x = 0; x < m_sourceWidth; ++x) {
    uint32_t* sum = &m_sums[size_t(m_columns[x]) * 4];
    const uint8_t* pixel = rgba + size_t(x) * 4;
    sum[0] += pixel[0];
    sum[1] += pixel[1];
    sum[2] += pixel[2];
    sum[3] += pixel[3];
  }
  ++m_rowsInSum;
  ++m_sourceRow;
}

bool ImageRowReducer::Finish() {
  // No later row arrives to push out the last target row, so it is written here.
  if (m_rowsInSum != 0) FlushRow();
  return m_sourceRow == m_sourceHeight;
}

void ImageRowReducer::FlushRow() {
  bool inside = m_targetRow < m_target.height;
  uint32_t* out =
      inside ? reinterpret_cast<uint32_t*>(m_target.pixels + size_t(m_targetRow) * m_target.stride) : nullptr;
  bool premultiply = m_target.format == kx::marquee::kColorFormat_ARGB8888_PM;
  uint32_t columns = m_width < m_target.width ? m_width : m_target.width;
  for (uint32_t x = 0; inside && x < columns; ++x) {
    const uint32_t* sum = &m_sums[size_t(x) * 4];
    uint32_t count = m_columnCounts[x] * m_rowsInSum;
    uint32_t channel[4];
    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
    for (int c = 0; c < 4; ++c) channel[c] = (sum[c] + count / 2) / count;
    uint32_t alpha = channel[3];
    if (premultiply && alpha != 255) {
      // Colour 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
      for (int c = 0; c < 3; ++c) channel[c] = (channel[c] * alpha + 127) / 255;
    }
    out[x] = alpha << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
  }
  // Cleared even when the row lies outside the plane, since the next target row starts from zero.
  for (uint32_t& value : m_sums) value = 0;
  m_rowsInSum = 0;
}

}  // namespace vireo_platform
