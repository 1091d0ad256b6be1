// Reads the frame rate after the frame rectangle of a plain or zlib-compressed movie header.
#include "MovieHeader.h"

#include <zlib.h>

#include <cstdint>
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

}  // namespace

double ReadMovieFrameRate(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    std::vector<uint8_t> start(kHeaderBytes + 4096);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    std::fclose(file);
    if (start.size() < kHeaderBytes || start[1] != 'W' || start[2] != 'S')
        return 0;
    std::vector<uint8_t> body(start.begin() + kHeaderBytes, start.end());
    if (start[0] == 'C') {
        std::vector<uint8_t> compressed = body;
        if (!InflateStart(compressed, &body))
            return 0;
    } else if (start[0] != 'F') {
        return 0;
    }
    if (body.empty())
        return 0;
    size_t bits = body[0] >> 3;
    size_t rectBytes = (5 + 4 * bits + 7) / 8;
    if (body.size() < rectBytes + 2)
        return 0;
    return body[rectBytes + 1] + body[rectBytes] / 256.0;
}

}  // namespace runner
