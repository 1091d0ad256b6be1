// A host's NativeVideo group for engine tests: decompressors that write down every entry the
// engine calls (one line each), answer configuration flags and a frame size the test sets, and
// give every pixel of a decoded frame one colour.
#ifndef VIREO_TESTS_SUPPORT_FAKENATIVEVIDEO_H
#define VIREO_TESTS_SUPPORT_FAKENATIVEVIDEO_H

#include "public/SI_Fncs.h"
#include "support/FakeHost.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Install registers Create and Destroy with this object as the service, and Create then builds
// instances whose function table points at the static entries below. The entries get back to the
// fake through the instance's owner pointer, so its decompressors share one log and one set of
// answers. Settings are read at the moment of the call, so changing one also affects instances
// that are already alive; the exception is withoutOptionalEntries, which is applied while an
// instance's table is filled. The fake has to outlive its instances, because they hold a raw
// pointer to it.
class FakeNativeVideo {
 public:
  // What every decompressor made from now on answers.
  uint32_t configFlags = 0;
  // The flags are written whatever this is, so a test can pair a refusing result with flags that
  // are set.
  int32_t configAnswer = 1;  // QueryVideoConfigFlags' result
  // Copied into the record's accepted field; the call itself returns 1 either way.
  int32_t acceptData = 0;    // DecompressData takes the message (external buffering)
  uint32_t frameWidth = 16;  // written by DecompressFrame and GetFrameDimensions
  uint32_t frameHeight = 8;
  // Returned after the frame size has been written, so even a failing decode changes the width and
  // height the engine sees.
  int32_t decodeResult = 1;
  uint32_t pixel = 0xFF2040C0u;         // what BlitTo32 writes
  bool withoutOptionalEntries = false;  // a table without entries 10 to 14
  // The attempt still leaves its "create" line in the log, but created does not go up.
  bool makeNone = false;                // CreateDecompressor answers null
  bool answersDimensions = true;        // GetFrameDimensions answers (else 0, as a host that
                                        // reads sizes only from stream messages)
  bool hardware = false;                // IsUsedHWDecoder answers the hardware path with hardwareRect
  // Copied whole, 16 bytes, and only when hardware is set and the caller passed a rectangle.
  int32_t hardwareRect[4] = {0, 0, 0, 0};
  int32_t videoPosition = 0;  // GetVideoPosition's answer
  // Counts down as it is used: set to 2, three end-of-stream commands answer 1, 1 and 0.
  int heldBackPictures = 0;   // the end-of-stream command answers 1 this many times, then 0

  // Lines from all instances in call order, with nothing to tell the instances apart. The four
  // blit entries write no line.
  std::vector<std::string> log;
  int created = 0;
  int destroyed = 0;

  // Create and Destroy look the fake up as the host's nativeVideoService, so the host must still
  // point at it when the last instance is destroyed.
  void Install(FakeHost& host) {
    SI_NativeVideoFncs group = {&Create, &Destroy};
    host.ServeNativeVideo(group, this);
  }

  // Lines of the log that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    // Comparing only the first prefix.size() characters also copes with lines shorter than the
    // prefix, which simply do not match. An empty prefix returns the whole log.
    for (const std::string& line : log) {
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
  }

 private:
  // base has to stay the first member: the engine holds only a pointer to it, and Of and Destroy
  // cast that pointer back to the whole Instance.
  struct Instance {
    IVideoDecompressorInstance base;
    FakeNativeVideo* owner;
    IVideoDecompressorFunctions functions;
  };

  // Valid only for pointers that Create returned and Destroy has not yet deleted.
  static FakeNativeVideo* Of(IVideoDecompressorInstance* i) { return reinterpret_cast<Instance*>(i)->owner; }
  void Note(const std::string& line) { log.push_back(line); }

  static IVideoDecompressorInstance* Create(PX_Object* player, void* allocator, uint32_t codecId) {
    // There is no instance yet to ask for its owner, so the fake is found through the player's
    // host.
    auto* self = static_cast<FakeNativeVideo*>(FakeHost::From(player)->nativeVideoService);
    self->Note("create " + std::to_string(codecId) + (allocator ? " with allocator" : ""));
    if (self->makeNone) return nullptr;
    auto* instance = new Instance();
    instance->owner = self;
    // The initialiser is positional, so these must stay in the order in which the struct declares
    // its entries.
    instance->functions = IVideoDecompressorFunctions{
        &IsUsedHWDecoder, &CodecSubType,     &EmbeddedIsKeyFrame, &DecompressFrame, &BlitTo32,
        &BlitTo32Single,  &BlitTo16,         &BlitTo16Single,     &FlushAfterSeek,  &GetFrameDimensions,
        &DecompressData,  &GetVideoPosition, &GetBufferLevels,    &MiscData,        &QueryVideoConfigFlags};
    // Nulls this instance's own copy of the table; instances made before the switch was set keep
    // their entries.
    if (self->withoutOptionalEntries) {
      instance->functions.DecompressData = nullptr;
      instance->functions.GetVideoPosition = nullptr;
      instance->functions.GetBufferLevels = nullptr;
      instance->functions.MiscData = nullptr;
      instance->functions.QueryVideoConfigFlags = nullptr;
    }
    // The table lives inside the same heap object, so an Instance must not be copied or moved once
    // this pointer is set.
    instance->base.functions = &instance->functions;
    ++self->created;
    return &instance->base;
  }
  static void Destroy(PX_Object* player, IVideoDecompressorInstance* i) {
    auto* self = static_cast<FakeNativeVideo*>(FakeHost::From(player)->nativeVideoService);
    self->Note("destroy");
    ++self->destroyed;
    // Deletes through the Instance type that was allocated, which also frees the function table
    // the engine was calling through.
    delete reinterpret_cast<Instance*>(i);
  }
  static int32_t IsUsedHWDecoder(IVideoDecompressorInstance* i, void* rectangle) {
    FakeNativeVideo* self = Of(i);
    self->Note("hw?");
    if (!self->hardware) return 0;
    // The copy is untyped, so the caller's rectangle needs room for four 32-bit integers.
    if (rectangle) std::memcpy(rectangle, self->hardwareRect, sizeof(self->hardwareRect));
    return 1;
  }
  static int32_t CodecSubType(IVideoDecompressorInstance* i, uint32_t index) {
    Of(i)->Note("subtype " + std::to_string(index));
    // Acts as a list with one entry: index 0 answers 2, and any other index answers -1.
    return index == 0 ? 2 : -1;
  }
  static int32_t EmbeddedIsKeyFrame(IVideoDecompressorInstance* i, const void* data, uint32_t length, int32_t) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The tests' frames start with 'K' for a key frame.
    const bool key = length > 0 && bytes[0] == 'K';
    Of(i)->Note(std::string("key? ") + (key ? "yes" : "no"));
    return key ? 1 : 0;
  }
  static int32_t DecompressFrame(IVideoDecompressorInstance* i, IVideoDecompressDataStruct* data) {
    FakeNativeVideo* self = Of(i);
    // Logged before the size is overwritten, so the line shows the width and height the engine
    // passed in, not the ones it gets back.
    self->Note("decode frame " + std::to_string(data->msg.extra2) + " time " + std::to_string(data->msg.time) +
               " embedded " + std::to_string(data->isEmbeddedVideo) + " size " + std::to_string(*data->width) + "x" +
               std::to_string(*data->height));
    *data->width = self->frameWidth;
    *data->height = self->frameHeight;
    return self->decodeResult;
  }
  static int32_t BlitTo32(IVideoDecompressorInstance* i, IVideoBlitTo32Struct* record) {
    // Fills count consecutive pixels from destination; a count of zero or less writes nothing.
    for (int32_t k = 0; k < record->count; ++k) record->destination[k] = Of(i)->pixel;
    return 1;
  }
  static int32_t BlitTo32Single(IVideoDecompressorInstance* i, IVideoBlitTo32SingleStruct* record) {
    *record->destination = Of(i)->pixel;
    return 1;
  }
  // The 16-bit blits draw nothing and answer 0.
  static int32_t BlitTo16(IVideoDecompressorInstance*, IVideoBlitTo16Struct*) { return 0; }
  static int32_t BlitTo16Single(IVideoDecompressorInstance*, IVideoBlitTo16SingleStruct*) { return 0; }
  static int32_t FlushAfterSeek(IVideoDecompressorInstance* i) {
    Of(i)->Note("flush");
    return 1;
  }
  static int32_t GetFrameDimensions(IVideoDecompressorInstance* i, IVideoDecompressDataStruct* data) {
    FakeNativeVideo* self = Of(i);
    self->Note("dimensions?");
    // Leaves the caller's width and height as they were when no answer is given.
    if (!self->answersDimensions) return 0;
    *data->width = self->frameWidth;
    *data->height = self->frameHeight;
    return 1;
  }
  static int32_t DecompressData(IVideoDecompressorInstance* i, IVideoExternalBufferingDataStruct* record) {
    Of(i)->Note("data type " + std::to_string(record->msg.type) + " time " + std::to_string(record->msg.time) +
                " length " + std::to_string(record->msg.length));
    // Whether the message was taken is reported here, apart from the return value.
    record->accepted = Of(i)->acceptData;
    return 1;
  }
  static int32_t GetVideoPosition(IVideoDecompressorInstance* i) {
    Of(i)->Note("position?");
    return Of(i)->videoPosition;
  }
  static int32_t GetBufferLevels(IVideoDecompressorInstance* i, uint32_t* a, uint32_t* b) {
    Of(i)->Note("levels?");
    *a = 1;
    *b = 2;
    return 1;
  }
  // Writes one line for each kind of record and answers 1, except for an end-of-stream command
  // with no picture left. How argument is read depends on kind, so a case must cast it to the type
  // that kind carries.
  static int32_t MiscData(IVideoDecompressorInstance* i, IVideoMiscDataStruct* record) {
    FakeNativeVideo* self = Of(i);
    switch (record->kind) {
      case IVideoMisc_Command:
        // The cast prints the value as signed, so 0xFFFFFFFF appears as -1.
        self->Note("command " + std::to_string(record->code) + " " + std::to_string(int32_t(record->value)));
        if (record->code == IVideoCommand_EndOfStream) {
          // A decoder whose pictures the engine draws gives one it held back, until none is left.
          if (self->heldBackPictures == 0) return 0;
          --self->heldBackPictures;
        }
        break;
      case IVideoMisc_VideoRectangle: {
        // Four 16-bit numbers, logged in the order they are stored.
        const auto* r = static_cast<const int16_t*>(record->argument);
        self->Note("rect " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
                   std::to_string(r[3]));
        break;
      }
      case IVideoMisc_MetaData: {
        const auto* m = static_cast<const IVideoMetaDataStruct*>(record->argument);
        self->Note("metadata audio " + std::to_string(m->hasAudio) + " video " + std::to_string(m->hasVideo) +
                   " duration " + std::to_string(m->duration) + " size " + std::to_string(m->width) + "x" +
                   std::to_string(m->height) + " embedded " + std::to_string(m->embedded));
        break;
      }
      case IVideoMisc_EmbeddedAudioInfo:
        self->Note("audio format " + std::to_string(record->code));
        break;
      default:
        self->Note("misc " + std::to_string(record->kind));
        break;
    }
    return 1;
  }
  static int32_t QueryVideoConfigFlags(IVideoDecompressorInstance* i, uint32_t audioCodec, uint32_t* flags) {
    FakeNativeVideo* self = Of(i);
    self->Note("config? " + std::to_string(audioCodec));
    *flags = self->configFlags;
    return self->configAnswer;
  }
};

#endif
