// Reads the signature, version, frame rectangle and frame rate of a plain or zlib-compressed
// movie header.
#include "MovieHeader.h"
#include "MovieLocation.h"

#include "foundation/Geometry.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace runner {

namespace {

const size_t kHeaderBytes = 8;
// Enough of the body for the largest frame rectangle (17 bytes) and the rate.
const size_t kBodyBytes = 32;

bool InflateStart(const std::vector<uint8_t>& compressed, std::vector<uint8_t>* body)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    body->resize(kBodyBytes);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    stream.next_out = body->data();
    stream.avail_out = uInt(body->size());
    int result = inflate(&stream, Z_SYNC_FLUSH);
    body->resize(body->size() - stream.avail_out);
    inflateEnd(&stream);
    return result == Z_OK || result == Z_STREAM_END;
}

// Signed bit fields, most significant bit first, from a buffer known to hold them.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    int64_t Signed(int bits)
    {
        uint64_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit)
            value = value << 1 | ((m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
        if (bits > 0 && (value >> (bits - 1)) != 0)
            return int64_t(value) - (int64_t(1) << bits);
        return int64_t(value);
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_bit = 5;  // after the field width
};

}  // namespace

MovieHeader ReadMovieHeader(const std::string& path)
{
    MovieHeader header;
    std::FILE* file = std::fopen(MovieFileOf(path).c_str(), "rb");
    if (file == nullptr)
        return header;
    std::vector<uint8_t> start(kHeaderBytes + 4096);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    std::fclose(file);
    if (start.size() < 4 || (start[0] != 'F' && start[0] != 'C') || start[1] != 'W' || start[2] != 'S')
        return header;
    header.signature = true;
    header.version = start[3];
    if (start.size() <= kHeaderBytes)
        return header;
    std::vector<uint8_t> body(start.begin() + kHeaderBytes, start.end());
    if (start[0] == 'C') {
        std::vector<uint8_t> compressed = body;
        if (!InflateStart(compressed, &body))
            return header;
    }
    if (body.empty())
        return header;
    int bits = body[0] >> 3;
    size_t rectBytes = (5 + 4 * size_t(bits) + 7) / 8;
    if (body.size() < rectBytes + 2)
        return header;
    BitReader reader(body);
    int64_t xmin = reader.Signed(bits);
    int64_t xmax = reader.Signed(bits);
    int64_t ymin = reader.Signed(bits);
    int64_t ymax = reader.Signed(bits);
    header.rectRead = true;
    header.stageWidth = (xmax - xmin) / kTwipsPerPixel;
    header.stageHeight = (ymax - ymin) / kTwipsPerPixel;
    header.frameRate = body[rectBytes + 1] + body[rectBytes] / 256.0;
    return header;
}

}  // namespace runner
