// A URL stream hands its bytes to its sink and to nothing else: the rooms the sink offers,
// filled piece by piece, the progress it hears of, the close a NetStream's sink holds back,
// and the failure of a load whose consumer must be found first.
#include "net/socket/ASyncManager.h"
#include "net/socket/NetworkPlayer.h"
#include "net/url/DownloadSink.h"
#include "net/url/URLStream.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs URL streams against a sink that writes down each call, so a test can compare the whole
// conversation as a list of strings. OpenStream builds a stream, gives it the sink and opens it,
// which already logs "find" and "opened". Bytes then travel from StreamWrite into rooms inside the
// sink's buffer, and closing or destroying the stream ends in "finished", "failed" or just
// "detach". The fake player supplies an allocator but no sockets, so no connection is made.
// Streams stay allocated after they are marked deleted, until TearDown has the registry delete
// them.
class FakeNetworkPlayer : public NetworkPlayer {
 public:
  explicit FakeNetworkPlayer(Allocator* allocator) : allocator_(allocator) {}
  Allocator* NetworkAllocator() const override { return allocator_; }
  SocketConnector* NetworkSockets() override { return nullptr; }
  // The text is handed over with the call, so it is freed here even though the event is reported
  // as not posted.
  bool PostSocketEvent(GlintNetSocket*, SocketEvent, bool, char* text) override {
    AllocatorFree(text);
    return false;
  }

 private:
  Allocator* allocator_;
};

// A consumer with a fixed capacity, offered in rooms of a fixed size; it records what the
// stream asked of it.
class RecordingSink : public DownloadSink {
 public:
  // The buffer gets its full capacity at once and is not resized, so the pointers given out as
  // rooms stay valid.
  RecordingSink(std::vector<std::string>* calls, int32_t roomSize, int32_t capacity)
      : calls_(calls), roomSize_(roomSize), received_(size_t(capacity), 0) {}

  bool Halted() const override { return halted; }
  // The consumer is put on the stream itself; Failed and Detach look at that field later to decide
  // what to log.
  void FindConsumer(URLStream* stream) override {
    calls_->push_back("find");
    if (hasConsumer) stream->consumingMovie = Consumer();
  }
  void Opened(URLStream*) override { calls_->push_back("opened"); }
  uint8_t* OfferRoom(URLStream*, int32_t* room) override { return Room(room); }
  // The stream has already written length bytes into the last room, so this just moves the mark
  // and offers the next room. With rooms of 4 and a capacity of 6, the offers are 4, then 2, then
  // none.
  uint8_t* TakeBytes(URLStream*, int32_t length, int32_t* room) override {
    pieces.push_back(length);
    filled_ += length;
    return Room(room);
  }
  void Progress(URLStream* stream, bool) override {
    calls_->push_back("progress " + std::to_string(stream->bytesLoaded));
  }
  void SetContentLength(URLStream*, int64_t) override {}
  void StopHost(URLStream*) override { calls_->push_back("stop host"); }
  bool HoldClose(URLStream*) override {
    calls_->push_back("hold close");
    return holdClose;
  }
  void Finished(URLStream* stream) override {
    calls_->push_back("finished");
    stream->DetachMovie();
  }
  void FindFailedConsumer(URLStream* stream) override {
    calls_->push_back("find failed");
    if (hasConsumer) stream->consumingMovie = Consumer();
  }
  void Failed(URLStream* stream) override {
    // The wording records whether a consumer was known at the time of failure, which shows that
    // the search ran before the report.
    calls_->push_back(stream->consumingMovie ? "failed with consumer" : "failed");
    stream->DetachMovie();
  }
  void Detach(URLStream* stream) override {
    // A detach without a consumer is not logged, so repeated detaching does not add entries to the
    // expected lists.
    if (stream->consumingMovie) calls_->push_back("detach");
  }

  // The stream only asks whether it has a consumer: any non-null token names one.
  ScriptPlayer* Consumer() { return reinterpret_cast<ScriptPlayer*>(&consumerToken_); }
  std::string Received() const { return std::string(received_.begin(), received_.begin() + filled_); }

  bool halted = false;
  bool hasConsumer = true;
  bool holdClose = false;
  std::vector<int32_t> pieces;

 private:
  uint8_t* Room(int32_t* room) {
    const int32_t left = int32_t(received_.size()) - filled_;
    *room = left < roomSize_ ? left : roomSize_;
    // No space left is signalled by a null pointer together with a room of zero; the stream takes
    // that as a refusal.
    return *room > 0 ? received_.data() + filled_ : nullptr;
  }

  std::vector<std::string>* calls_;
  int32_t roomSize_;
  std::vector<uint8_t> received_;
  int32_t filled_ = 0;
  int consumerToken_ = 0;
};

class URLStreamSinkTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, while the heap, the player and the registry
  // are still there for the streams being deleted.
  void TearDown() override { registry.DeleteAsyncObjects(&player); }

  // An opened stream of the flags whose sink offers rooms of roomSize up to capacity bytes.
  URLStream* OpenStream(int32_t roomSize, int32_t capacity, uint32_t flags = 0) {
    auto* stream = AllocatorNew<URLStream>(&heap, &player, &registry);
    EXPECT_NE(stream, nullptr);
    if (!stream) return nullptr;
    // Set before the open, so the stream has its flags from its first call to the sink.
    stream->loadFlags = flags;
    // Also kept in the fixture, so a test can flip the sink's switches after the open and read
    // what it received.
    sink = AllocatorNew<RecordingSink>(&heap, &calls, roomSize, capacity);
    stream->SetSink(sink);
    EXPECT_TRUE(stream->StreamOpen(true));
    return stream;
  }

  // Declared first so that it is destroyed last, after the members that allocate from it.
  TestAllocator heap;
  FakeNetworkPlayer player{&heap};
  ASyncManager registry;
  std::vector<std::string> calls;
  RecordingSink* sink = nullptr;
};

TEST_F(URLStreamSinkTest, ABlockFillsTheRoomsTheSinkOffersAndWhatItCannotTakeFailsTheWrite) {
  const std::string block = "0123456789";
  struct Case {
    const char* name;
    int32_t roomSize;
    int32_t capacity;
    bool written;
    std::vector<int32_t> pieces;
  };
  // The block has 10 bytes. Rooms of 4 split it into 4, 4 and 2; a capacity of 6 takes 4 and 2,
  // then refuses the remaining 4, and the write fails.
  const Case cases[] = {
      {"one room holds the block", 16, 64, true, {10}},
      {"rooms smaller than the block", 4, 64, true, {4, 4, 2}},
      {"the sink runs out of room", 4, 6, false, {4, 2}},
      {"the sink offers no room", 4, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log belongs to the fixture and is shared by the rows, so it is emptied before the open
    // whose entries are part of the expected list.
    calls.clear();
    URLStream* stream = OpenStream(c.roomSize, c.capacity);
    ASSERT_NE(stream, nullptr);
    // A false result does not mean that nothing was taken: with a capacity of 6, the first six
    // bytes have arrived and are counted.
    EXPECT_EQ(stream->StreamWrite(reinterpret_cast<const uint8_t*>(block.data()), int32_t(block.size())), c.written);
    EXPECT_EQ(sink->pieces, c.pieces);
    int32_t sent = 0;
    for (int32_t piece : c.pieces) sent += piece;
    EXPECT_EQ(sink->Received(), block.substr(0, size_t(sent)));
    EXPECT_EQ(stream->bytesLoaded, sent);
    EXPECT_EQ(stream->writeRefused, !c.written);
    // Progress is reported once per write with the running total, not once per piece, and it is
    // reported as 0 when no room was offered.
    EXPECT_EQ(calls, (std::vector<std::string>{"find", "opened", "progress " + std::to_string(sent)}));
  }
}

TEST_F(URLStreamSinkTest, AHaltedSinkTakesNothingAndTheCloseOnlyLetsGo) {
  URLStream* stream = OpenStream(16, 64);
  ASSERT_NE(stream, nullptr);
  // Halted after the open, so the log still starts with "find" and "opened" and what follows is
  // the halted behaviour alone.
  sink->halted = true;
  EXPECT_FALSE(stream->StreamWrite(reinterpret_cast<const uint8_t*>("abc"), 3));
  // Even a direct notice of three written bytes leaves bytesLoaded at zero and logs no progress
  // while the sink is halted.
  stream->StreamWritten(3);
  stream->StreamClose(true);
  EXPECT_EQ(stream->bytesLoaded, 0);
  EXPECT_TRUE(stream->deleted);
  EXPECT_EQ(calls, (std::vector<std::string>{"find", "opened", "detach"}));
}

TEST_F(URLStreamSinkTest, ANetStreamSinkHoldsTheCloseUntilItLetsTheStreamGo) {
  URLStream* stream = OpenStream(16, 64, URLStream::kLoadNetStream);
  ASSERT_NE(stream, nullptr);
  // Must be set before the close, because the stream asks the sink during StreamClose whether to
  // hold it.
  sink->holdClose = true;
  stream->StreamClose(false);
  EXPECT_TRUE(stream->CloseDeferred());
  EXPECT_FALSE(stream->deleted) << "held, the stream stays findable";
  // Resumes the close where it was held: "finished" and "detach" follow, and the sink is not asked
  // a second time.
  stream->ReleaseDeferredClose();
  EXPECT_TRUE(stream->deleted);
  EXPECT_EQ(calls, (std::vector<std::string>{"find", "opened", "hold close", "finished", "detach"}));
}

TEST_F(URLStreamSinkTest, AFailedLoadFindsTheConsumerThatMustHearOfIt) {
  struct Case {
    const char* name;
    bool opened;
    uint32_t flags;
    bool holdClose;
    std::vector<std::string> calls;
  };
  // A load that was not opened has had no search for its consumer, so "find failed" comes first in
  // the second row; the first row already found one at the open.
  const Case cases[] = {
      {"an opened load", true, 0, false, {"failed with consumer", "detach"}},
      {"a load the host never opened", false, 0, false, {"find failed", "failed with consumer", "detach"}},
      {"a NetStream download whose reader reads on",
       true,
       URLStream::kLoadNetStream,
       true,
       {"hold close", "stop host", "failed with consumer", "detach"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* stream = AllocatorNew<URLStream>(&heap, &player, &registry);
    ASSERT_NE(stream, nullptr);
    stream->loadFlags = c.flags;
    sink = AllocatorNew<RecordingSink>(&heap, &calls, 16, 64);
    sink->holdClose = c.holdClose;
    stream->SetSink(sink);
    if (c.opened) {
      ASSERT_TRUE(stream->StreamOpen(true));
    }
    // Drops the entries of the open, so the expected lists begin with what StreamDestroy causes,
    // for opened and unopened loads alike.
    calls.clear();
    stream->StreamDestroy();
    // A held failure runs once the NetStream lets the stream go, and is not held again.
    if (stream->CloseDeferred()) {
      EXPECT_FALSE(stream->deleted);
      stream->ReleaseDeferredClose();
    }
    EXPECT_TRUE(stream->deleted);
    EXPECT_EQ(calls, c.calls);
  }
}

}  // namespace
