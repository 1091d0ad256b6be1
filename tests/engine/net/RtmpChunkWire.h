// The tests' own reading and writing of the chunk format, independent of the engine's: a chunk
// encoder for what a server sends, a chunk parser for what the engine's writer sends, and the
// server's side of a plain handshake. Shared by the chunk stream tests.
#ifndef VIREO_TESTS_ENGINE_NET_RTMPCHUNKWIRE_H
#define VIREO_TESTS_ENGINE_NET_RTMPCHUNKWIRE_H

#include "support/RtmpTestLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace rtmpwire {

typedef std::vector<uint8_t> Bytes;

inline void Put(Bytes* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(uint8_t(value >> (8 * i)));
}

inline void BasicHeader(Bytes* out, uint8_t format, uint32_t csid) {
  if (csid < 64) {
    out->push_back(uint8_t(format << 6 | csid));
  } else if (csid < 320) {
    out->push_back(uint8_t(format << 6));
    out->push_back(uint8_t(csid - 64));
  } else {
    out->push_back(uint8_t(format << 6 | 1));
    out->push_back(uint8_t((csid - 64) & 0xFF));
    out->push_back(uint8_t((csid - 64) >> 8));
  }
}

// One message as a server sends it: a format 0 chunk, then format 3 chunks; an absolute time
// of 0xFFFFFF or more goes in the extended field after every chunk header.
inline Bytes Chunks(uint32_t csid, uint8_t type, uint32_t streamId, uint32_t time, const Bytes& payload,
                    uint32_t chunkSize = 128) {
  Bytes out;
  const bool extended = time >= 0xFFFFFF;
  size_t done = 0;
  do {
    BasicHeader(&out, done == 0 ? 0 : 3, csid);
    if (done == 0) {
      Put(&out, extended ? 0xFFFFFF : time, 3);
      Put(&out, uint32_t(payload.size()), 3);
      out.push_back(type);
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(streamId >> (8 * i)));
    }
    if (extended) Put(&out, time, 4);
    const size_t n = payload.size() - done < chunkSize ? payload.size() - done : chunkSize;
    out.insert(out.end(), payload.begin() + std::ptrdiff_t(done), payload.begin() + std::ptrdiff_t(done + n));
    done += n;
  } while (done < payload.size());
  return out;
}

inline Bytes U32(uint32_t value) {
  Bytes out;
  Put(&out, value, 4);
  return out;
}

inline Bytes Control(uint8_t type, const Bytes& payload) { return Chunks(2, type, 0, 0, payload); }

struct ParsedChunk {
  int format = 0;
  uint32_t csid = 0;
  size_t basicLength = 0;
  uint32_t timestampField = 0;
  bool extended = false;
  uint32_t extendedValue = 0;
  uint32_t bodyLength = 0;
  uint8_t type = 0;
  Bytes body;  // this chunk's part of the message
};

// Splits the writer's chunk bytes (after the handshake), following its Set Chunk Size messages.
inline std::vector<ParsedChunk> ParseChunks(const Bytes& bytes, uint32_t chunkSize = 128) {
  struct Stream {
    uint32_t length = 0, timestamp = 0, remaining = 0;
    uint8_t type = 0;
    Bytes body;
  };
  std::map<uint32_t, Stream> streams;
  std::vector<ParsedChunk> chunks;
  size_t at = 0;
  auto need = [&](size_t n) { return at + n <= bytes.size(); };
  while (at < bytes.size()) {
    ParsedChunk chunk;
    const size_t start = at;
    chunk.format = bytes[at] >> 6;
    chunk.csid = bytes[at] & 0x3F;
    ++at;
    if (chunk.csid == 0) {
      if (!need(1)) break;
      chunk.csid = bytes[at++] + 64u;
    } else if (chunk.csid == 1) {
      if (!need(2)) break;
      chunk.csid = bytes[at] + bytes[at + 1] * 256u + 64u;
      at += 2;
    }
    chunk.basicLength = at - start;
    Stream& stream = streams[chunk.csid];
    const size_t headerSize = chunk.format == 0 ? 11 : chunk.format == 1 ? 7 : chunk.format == 2 ? 3 : 0;
    if (!need(headerSize)) break;
    if (headerSize >= 3) stream.timestamp = uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
    if (headerSize >= 7) {
      stream.length = uint32_t(bytes[at + 3]) << 16 | uint32_t(bytes[at + 4]) << 8 | bytes[at + 5];
      stream.type = bytes[at + 6];
    }
    at += headerSize;
    chunk.timestampField = stream.timestamp;
    if (stream.timestamp == 0xFFFFFF) {
      if (!need(4)) break;
      chunk.extended = true;
      chunk.extendedValue =
          uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
      at += 4;
    }
    if (stream.remaining == 0) {
      stream.remaining = stream.length;
      stream.body.clear();
    }
    chunk.bodyLength = stream.remaining < chunkSize ? stream.remaining : chunkSize;
    chunk.type = stream.type;
    if (!need(chunk.bodyLength)) break;
    chunk.body.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + chunk.bodyLength));
    stream.body.insert(stream.body.end(), chunk.body.begin(), chunk.body.end());
    at += chunk.bodyLength;
    stream.remaining -= chunk.bodyLength;
    if (stream.remaining == 0 && chunk.csid == 2 && stream.type == 1 && stream.body.size() >= 4)
      chunkSize = uint32_t(stream.body[0]) << 24 | uint32_t(stream.body[1]) << 16 | uint32_t(stream.body[2]) << 8 |
                  stream.body[3];
    chunks.push_back(chunk);
  }
  return chunks;
}

// S0, S1 (a clock, four zero bytes, then bytes that are not all zero) and S2 echoing C1.
inline Bytes ServerHello(const Bytes& c0c1) {
  Bytes out = {3};
  Put(&out, 77, 4);
  Put(&out, 0, 4);
  for (uint32_t i = 8; i < 1536; ++i) out.push_back(uint8_t(i * 7 + 1));
  out.insert(out.end(), c0c1.begin() + 1, c0c1.end());
  return out;
}

// Runs the plain handshake of a link against ServerHello; the link's output is cleared after.
inline void Handshake(RtmpTestLink& link) {
  link.PumpWriter();
  ASSERT_EQ(link.output.size(), 1537u);
  const Bytes c0c1 = link.output;
  link.output.clear();
  link.Feed(ServerHello(c0c1));
  link.Process();
  link.PumpWriter();
  ASSERT_EQ(link.writer.HandshakeState(), 3);
  ASSERT_EQ(link.output.size(), 1536u);
  link.output.clear();
}

// A reader past a handshake: the bytes of a server hello fed, the link's C2 dropped.
inline void ReaderHandshake(RtmpTestLink& link) { Handshake(link); }

}  // namespace rtmpwire

#endif
