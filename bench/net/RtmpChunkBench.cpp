// The chunk reader against what nginx's RTMP module delivers: the engine's chunk writer
// publishes a long run of 4 KB video messages to nginx's live application over a plain socket,
// and two subscribers play the stream at once: the engine's chunk reader, and a socket that only
// counts bytes. Each subscriber runs on its own thread and is timed from its first media byte to
// its last; the benchmark reports MB/s for each and the reader's rate over the counting socket's,
// so a ratio near 1 says the reader keeps up with what nginx delivers.
#include "net/amf/AMF0Markers.h"
#include "net/amf/KPDataParser.h"
#include "support/NginxRtmpConfig.h"
#include "support/AmfReader.h"
#include "support/RtmpTestLink.h"
#include "support/TestAllocator.h"
#include "support/TestServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::chrono::steady_clock Clock;

constexpr int kMessages = 10000;
constexpr size_t kMessageSize = 4096;

// AMF0 command bodies: the name, the transaction number, then a null or the connect object,
// then string arguments.
Bytes Command(const char* name, double transaction, int port, const std::vector<std::string>& arguments) {
  TestAllocator allocator;
  KPDataParser writer(&allocator);
  writer.PutByte(kAMF0String);
  writer.PutString(name, KPDataParser::kShortString);
  writer.PutByte(kAMF0Number);
  writer.PutDouble(transaction);
  if (strcmp(name, "connect") == 0) {
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    writer.PutByte(kAMF0Object);
    writer.PutString("app", KPDataParser::kShortString);
    writer.PutByte(kAMF0String);
    writer.PutString("live", KPDataParser::kShortString);
    writer.PutString("tcUrl", KPDataParser::kShortString);
    writer.PutByte(kAMF0String);
    writer.PutString(url.c_str(), KPDataParser::kShortString);
    writer.PutWord(0);
    writer.PutByte(kAMF0ObjectEnd);
  } else {
    writer.PutByte(kAMF0Null);
  }
  for (const std::string& argument : arguments) {
    writer.PutByte(kAMF0String);
    writer.PutString(argument.c_str(), KPDataParser::kShortString);
  }
  return Bytes(writer.buffer, writer.buffer + writer.position);
}

RtmpTestMessage CommandMessage(const Bytes& body, uint32_t streamId) {
  RtmpTestMessage message;
  message.type = 20;
  message.streamId = streamId;
  message.payload = body;
  return message;
}

// Waits for the answer to a command and gives its third value as a number (createStream's id).
bool Answer(RtmpTestLink& link, size_t* seen, double* number) {
  bool got = false;
  link.Run(
      [&] {
        for (; *seen < link.received.size() && !got; ++*seen) {
          AmfMessage answer;
          const RtmpTestMessage& message = link.received[*seen];
          if (message.type != 20 || !ReadAmfMessage(message.payload.data(), message.payload.size(), &answer)) continue;
          if (answer.name != "_result") continue;
          if (number && answer.values.size() >= 3) *number = answer.values[2].number;
          got = true;
        }
        return got;
      },
      5000);
  return got;
}

// Handshake, connect and createStream; then publish or play on the new stream.
bool Join(RtmpTestLink& link, int port, bool publish, uint32_t* streamId) {
  if (!link.Connect(port)) return false;
  if (!link.Run([&] { return link.writer.HandshakeState() == 3; }, 5000)) return false;
  size_t seen = 0;
  link.Send(CommandMessage(Command("connect", 1, port, {}), 0));
  if (!Answer(link, &seen, nullptr)) return false;
  double id = 0;
  link.Send(CommandMessage(Command("createStream", 2, port, {}), 0));
  if (!Answer(link, &seen, &id) || id < 1) return false;
  *streamId = uint32_t(id);
  link.Send(
      CommandMessage(Command(publish ? "publish" : "play", 0, port,
                             publish ? std::vector<std::string>{"bench", "live"} : std::vector<std::string>{"bench"}),
                     *streamId));
  return link.Run([&] { return link.sentCount >= 3; }, 5000);
}

// The counting subscriber: its own plain handshake and three commands as single chunks, then
// every byte counted.
struct CountingSocket {
  int fd = -1;
  ~CountingSocket() {
    if (fd >= 0) close(fd);
  }
  bool SendAll(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  bool ReadExactly(size_t n, Bytes* out) {
    out->resize(n);
    size_t done = 0;
    while (done < n) {
      const ssize_t got = recv(fd, out->data() + done, n - done, 0);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }
  static void Chunk(Bytes* out, uint8_t csid, uint32_t streamId, const Bytes& body) {
    out->push_back(csid);
    const uint8_t header[11] = {0,
                                0,
                                0,
                                uint8_t(body.size() >> 16),
                                uint8_t(body.size() >> 8),
                                uint8_t(body.size()),
                                20,
                                uint8_t(streamId),
                                uint8_t(streamId >> 8),
                                uint8_t(streamId >> 16),
                                uint8_t(streamId >> 24)};
    out->insert(out->end(), header, header + 11);
    // Bodies up to 128 bytes go in one chunk; longer ones continue with format 3 headers.
    for (size_t at = 0; at < body.size(); at += 128) {
      if (at) out->push_back(uint8_t(0xC0 | csid));
      out->insert(out->end(), body.begin() + std::ptrdiff_t(at),
                  body.begin() + std::ptrdiff_t(at + 128 < body.size() ? at + 128 : body.size()));
    }
  }
  bool Join(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    Bytes hello(1 + 1536, 7);
    hello[0] = 3;
    memset(hello.data() + 5, 0, 4);
    Bytes answer;
    if (!SendAll(hello) || !ReadExactly(1 + 2 * 1536, &answer)) return false;
    Bytes commands(answer.begin() + 1, answer.begin() + 1 + 1536);
    Chunk(&commands, 3, 0, Command("connect", 1, port, {}));
    Chunk(&commands, 3, 0, Command("createStream", 2, port, {}));
    if (!SendAll(commands)) return false;
    // nginx numbers a connection's first stream 1.
    Bytes play;
    Chunk(&play, 8, 1, Command("play", 0, port, {"bench"}));
    return SendAll(play);
  }
};

struct Subscriber {
  std::atomic<uint64_t> bytes{0};
  Clock::time_point first, last;
  double MBps() const {
    const double seconds = std::chrono::duration<double>(last - first).count();
    return seconds > 0 ? double(bytes) / seconds / 1e6 : 0;
  }
};

void BM_ReaderAgainstCountingSocket(benchmark::State& state) {
  TestServer nginx;
  if (!nginx.StartNginx(kNginxRtmpLiveConfig, true)) {
    state.SkipWithError(("nginx with its RTMP module did not start: " + nginx.Output()).c_str());
    return;
  }
  const int port = nginx.Port();
  for (auto _ : state) {
    std::atomic<bool> published{false};
    Subscriber readerSide, socketSide;
    // The engine's reader as a subscriber, counting the payload of the video messages.
    RtmpTestLink reader;
    uint32_t readerStream = 0;
    if (!Join(reader, port, false, &readerStream)) {
      state.SkipWithError("the reader could not play");
      return;
    }
    reader.countOnly = true;
    reader.onMessage = [&](const RtmpTestMessage& message) {
      if (message.type != 9) return;
      const Clock::time_point now = Clock::now();
      if (readerSide.bytes == 0) readerSide.first = now;
      readerSide.last = now;
      readerSide.bytes += message.payload.size();
    };
    CountingSocket counter;
    if (!counter.Join(port)) {
      state.SkipWithError("the counting socket could not play");
      return;
    }
    // Subscribers end when the publisher is done and nothing more arrives for 300 ms.
    std::thread readerThread([&] {
      Clock::time_point quietSince = Clock::now();
      uint64_t lastCount = 0;
      reader.Run(
          [&] {
            const Clock::time_point now = Clock::now();
            if (readerSide.bytes != lastCount) {
              lastCount = readerSide.bytes;
              quietSince = now;
            }
            return published && now - quietSince > std::chrono::milliseconds(300);
          },
          120000);
    });
    std::thread socketThread([&] {
      std::vector<uint8_t> buffer(1 << 16);
      // The setup answers come first; media starts once the publisher runs.
      for (;;) {
        pollfd entry = {counter.fd, POLLIN, 0};
        if (poll(&entry, 1, 300) <= 0) {
          if (published) break;
          continue;
        }
        const ssize_t n = recv(counter.fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        const Clock::time_point now = Clock::now();
        if (socketSide.bytes == 0) socketSide.first = now;
        socketSide.last = now;
        socketSide.bytes += uint64_t(n);
      }
    });
    // The publisher: the engine's writer, 4 KB video messages 40 ms apart in stream time.
    RtmpTestLink publisher;
    uint32_t stream = 0;
    const bool joined = Join(publisher, port, true, &stream);
    // Give both subscribers' setup answers time to pass before media flows.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    socketSide.bytes = 0;
    if (joined) {
      publisher.writer.SetMaxChunkSize(4096);
      // nginx acknowledges every window the client names, which paces the writer.
      publisher.writer.SetPeerWindow(2500000);
      RtmpTestMessage video;
      video.type = 9;
      video.streamId = stream;
      video.payload.assign(kMessageSize, 0x5A);
      video.payload[0] = 0x12;  // a key frame of codec 2: nginx passes it on as it is
      const uint64_t start = publisher.sentCount;
      for (int i = 0; i < kMessages; ++i) {
        video.time = uint32_t(i) * 40;
        publisher.Send(video);
        if (i % 64 == 63) publisher.Run([&] { return publisher.sentCount >= start + uint64_t(i) - 32; }, 10000);
      }
      publisher.Run([&] { return publisher.sentCount >= start + kMessages; }, 60000);
    }
    published = true;
    readerThread.join();
    socketThread.join();
    if (!joined) {
      state.SkipWithError("the publisher could not publish");
      return;
    }
    state.counters["published_MB"] = double(kMessages) * kMessageSize / 1e6;
    state.counters["reader_MBps"] = readerSide.MBps();
    state.counters["socket_MBps"] = socketSide.MBps();
    state.counters["reader_MB"] = double(readerSide.bytes) / 1e6;
    state.counters["socket_MB"] = double(socketSide.bytes) / 1e6;
    state.counters["reader_over_socket"] = socketSide.MBps() > 0 ? readerSide.MBps() / socketSide.MBps() : 0;
  }
}

BENCHMARK(BM_ReaderAgainstCountingSocket)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
