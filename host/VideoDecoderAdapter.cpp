// The video decoder adapter: the fifteen entries of the NativeVideo instance table over a
// software decoder of the video decoder module or a chain of stream players, the "nvideo"
// shell command that picks the path per codec, and the NativeVideo callbacks.
#include "VideoDecoderAdapter.h"

#include <android/log.h>
#include <string.h>

#include "KXMemory.h"

namespace glint {

namespace sp = kx::ddk::streamplayer;

namespace {

const char kTag[] = "VideoDecoderAdapter";
const int64_t kNsPerMs = 1000000;
// After a seek, how far (stream time) the pictures may come ahead of the sound the stream's
// clock waits for.
const int64_t kSoundWaitAfterSeekMs = 2000;

// The lock sits in a function so that it exists from first use, whatever order static objects are
// built in. CurrentNativeVideoChoices and SetNativeVideoChoices take it before they touch
// Choices().
std::mutex& ChoicesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference and takes no lock itself: the caller must hold ChoicesMutex() for as
// long as it uses the reference.
NativeVideoChoices& Choices() {
  static NativeVideoChoices choices;
  return choices;
}

// Maps the engine's codec number to the decoder module's type. 0 means that no software decoder
// exists for it; CreateDecoder tests for that, then lets kAudioOnlyCodec through and logs an error
// for other numbers.
int32_t DecoderTypeOf(uint32_t codec) {
  switch (codec) {
    case 2:
      return kx::ddk::DecoderType_Sorenson;
    case 4:
      return kx::ddk::DecoderType_On2VP6;
    case 7:
      return kx::ddk::DecoderType_H264;
    default:
      return 0;
  }
}

// Covers the same codec numbers as DecoderTypeOf, in the stream player's terms. A codec added to
// one switch needs its case in the other, and in UsesHw, or the two paths disagree about it.
uint32_t VideoTypeOf(uint32_t codec) {
  switch (codec) {
    case 2:
      return sp::kVideoTypeSorenson;
    case 4:
      return sp::kVideoTypeVP6;
    case 7:
      return sp::kVideoTypeH264;
    default:
      return sp::kVideoTypeNone;
  }
}

// Expects the sound format byte already masked with 0xF0. An unmasked 0x2F would miss its case and
// come out as no sound, while 0x20 gives MP3.
uint32_t AudioTypeOf(uint32_t nibble) {
  switch (nibble) {
    case 0x20:
      return sp::kAudioTypeMP3;
    case 0xA0:
      return sp::kAudioTypeAAC;
    case 0x10:
      return sp::kAudioTypeADPCM;
    default:
      return sp::kAudioTypeNone;
  }
}

// The inverse of DecoderTypeOf, used to answer CodecSubType. The two must stay in step, or the
// engine is told another codec than the one it asked for.
int32_t CodecOfDecoderType(int32_t type) {
  switch (type) {
    case kx::ddk::DecoderType_Sorenson:
      return 2;
    case kx::ddk::DecoderType_On2VP6:
      return 4;
    case kx::ddk::DecoderType_H264:
      return 7;
    default:
      return 0;
  }
}

int32_t CodecOfVideoType(uint32_t type) {
  switch (type) {
    case sp::kVideoTypeH264:
      return 7;
    case sp::kVideoTypeSorenson:
      return 2;
    case sp::kVideoTypeVP6:
      return 4;
    default:
      return 0;
  }
}

// Takes the high nibble of a video payload's first byte: 0x17 >> 4 is 1, a key frame, and 0x27 >>
// 4 is 2, an inter frame.
sp::VideoFrameType FrameTypeOf(uint8_t flvFrameType) {
  switch (flvFrameType) {
    case 1:
      return sp::kFrameKey;
    case 2:
      return sp::kFrameInter;
    case 3:
      return sp::kFrameDisposable;
    default:
      return sp::kFrameOther;
  }
}

bool IsOk(const kx::core::KXError& error) { return error.GetCode() == kx::core::KXError_OK.GetCode(); }

// Audio or video that plays at its time: not an H.264 or AAC configuration, which a source sends
// ahead of the stream at any time.
bool IsMediaPiece(uint8_t type, const uint8_t* payload, uint32_t length) {
  if ((type != 8 && type != 9) || payload == nullptr || length == 0) return false;
  // A one-byte piece has no second byte to look at, so it counts as media instead of being read
  // past its end.
  if (length < 2) return true;
  const bool avc = type == 9 && (payload[0] & 0x0F) == 7;
  const bool aac = type == 8 && (payload[0] & 0xF0) == 0xA0;
  // For these two codecs a second byte of 0 marks a configuration. A video piece starting 0x17
  // 0x00 is refused and 0x17 0x01 passes; sound starting 0xAF 0x00 is refused. Without this test a
  // configuration's time could set the stream's clock.
  return !((avc || aac) && payload[1] == 0);
}

// The entries: each recovers its adapter from the instance.
int32_t EntryIsUsedHWDecoder(IVideoDecompressorInstance* i, void* r) {
  return VideoDecoderAdapter::FromInstance(i)->IsUsedHWDecoder(r);
}
int32_t EntryCodecSubType(IVideoDecompressorInstance* i, uint32_t index) {
  return VideoDecoderAdapter::FromInstance(i)->CodecSubType(index);
}
int32_t EntryEmbeddedIsKeyFrame(IVideoDecompressorInstance* i, const void* data, uint32_t length, int32_t) {
  return VideoDecoderAdapter::FromInstance(i)->EmbeddedIsKeyFrame(data, length);
}
int32_t EntryDecompressFrame(IVideoDecompressorInstance* i, IVideoDecompressDataStruct* data) {
  return VideoDecoderAdapter::FromInstance(i)->DecompressFrame(data);
}
int32_t EntryBlitTo32(IVideoDecompressorInstance* i, IVideoBlitTo32Struct* record) {
  return VideoDecoderAdapter::FromInstance(i)->BlitTo32(record);
}
// A single pixel is drawn as a row of one, so both entries share the checks in BlitTo32.
int32_t EntryBlitTo32Single(IVideoDecompressorInstance* i, IVideoBlitTo32SingleStruct* record) {
  if (record == nullptr) return 0;
  IVideoBlitTo32Struct row = {record->x, record->y, 1, record->destination};
  return VideoDecoderAdapter::FromInstance(i)->BlitTo32(&row);
}
// There is no 16-bit drawing here: both 16-bit entries answer 0 and leave the destination
// untouched.
int32_t EntryBlitTo16(IVideoDecompressorInstance*, IVideoBlitTo16Struct*) { return 0; }
int32_t EntryBlitTo16Single(IVideoDecompressorInstance*, IVideoBlitTo16SingleStruct*) { return 0; }
int32_t EntryFlushAfterSeek(IVideoDecompressorInstance* i) {
  return VideoDecoderAdapter::FromInstance(i)->FlushAfterSeek();
}
int32_t EntryGetFrameDimensions(IVideoDecompressorInstance* i, IVideoDecompressDataStruct* data) {
  return VideoDecoderAdapter::FromInstance(i)->GetFrameDimensions(data);
}
int32_t EntryDecompressData(IVideoDecompressorInstance* i, IVideoExternalBufferingDataStruct* record) {
  return VideoDecoderAdapter::FromInstance(i)->DecompressData(record);
}
int32_t EntryGetVideoPosition(IVideoDecompressorInstance* i) {
  return VideoDecoderAdapter::FromInstance(i)->GetVideoPosition();
}
int32_t EntryGetBufferLevels(IVideoDecompressorInstance* i, uint32_t* a, uint32_t* b) {
  return VideoDecoderAdapter::FromInstance(i)->GetBufferLevels(a, b);
}
int32_t EntryMiscData(IVideoDecompressorInstance* i, IVideoMiscDataStruct* record) {
  return VideoDecoderAdapter::FromInstance(i)->MiscData(record);
}
int32_t EntryQueryVideoConfigFlags(IVideoDecompressorInstance* i, uint32_t audioCodec, uint32_t* flags) {
  return VideoDecoderAdapter::FromInstance(i)->QueryVideoConfigFlags(audioCodec, flags);
}

// 16.16 share of `part` in `whole`; 0 for an empty whole.
int64_t Fraction(int64_t part, int64_t whole) { return whole > 0 ? (part << 16) / whole : 0; }

}  // namespace

// Returns a copy made while the lock is held, so the caller can read it at leisure and sees no
// half-written change.
NativeVideoChoices CurrentNativeVideoChoices() {
  std::lock_guard<std::mutex> lock(ChoicesMutex());
  return Choices();
}

void SetNativeVideoChoices(const NativeVideoChoices& choices) {
  std::lock_guard<std::mutex> lock(ChoicesMutex());
  Choices() = choices;
}

// False while the player reports a full buffer, once it has ended, or after the end of the stream.
// MyNotifier::Notify writes these fields under the same lock.
bool VideoStreamState::WantsData() {
  std::lock_guard<std::mutex> lock(mutex);
  return !bufferFull && playerState != sp::kPlayerEnded && !endOfStream;
}

// The choices are copied in here, so a later "nvideo" command changes the path of adapters created
// afterwards, not of this one. Without a stage all three module pointers are null, and the methods
// below test for that.
VideoDecoderAdapter::VideoDecoderAdapter(MainstageServices* stage, uint32_t codec, const NativeVideoChoices& choices)
    : m_mainstage(stage),
      m_kernel(kx::core::IKXKernel::GetKernel()),
      m_codec(codec),
      m_useHwH264(choices.useHwH264 ? 1 : 0),
      m_useHwOn2(choices.useHwOn2 ? 1 : 0),
      m_useHwSorenson(choices.useHwSorenson ? 1 : 0),
      m_streamPlayerModule(stage ? static_cast<sp::IStreamPlayer*>(stage->GetStreamPlayerModule()) : nullptr),
      m_decoderModule(stage ? static_cast<kx::ddk::IFrameDecoder*>(stage->GetFrameDecoderModule()) : nullptr) {
  m_soundOutput = stage ? static_cast<kx::ddk::IQV31NativeSoundOutput*>(stage->GetSoundOutputModule()) : nullptr;
  // The table is filled by position, so the order here must match the members of
  // IVideoDecompressorFunctions. Swapping two entries of the same signature would still compile
  // and send calls to the wrong method.
  m_functions = IVideoDecompressorFunctions{EntryIsUsedHWDecoder,    EntryCodecSubType,   EntryEmbeddedIsKeyFrame,
                                            EntryDecompressFrame,    EntryBlitTo32,       EntryBlitTo32Single,
                                            EntryBlitTo16,           EntryBlitTo16Single, EntryFlushAfterSeek,
                                            EntryGetFrameDimensions, EntryDecompressData, EntryGetVideoPosition,
                                            EntryGetBufferLevels,    EntryMiscData,       EntryQueryVideoConfigFlags};
  // The engine holds a pointer to this base record. The owner stored next to it is what
  // FromInstance reads to get back to the adapter.
  m_instance.base.functions = &m_functions;
  m_instance.owner = this;
}

VideoDecoderAdapter::~VideoDecoderAdapter() { Reset(); }

VideoDecoderAdapter* VideoDecoderAdapter::FromInstance(IVideoDecompressorInstance* instance) {
  // The cast relies on the base being the first member of InstanceRecord, so that both have the
  // same address. The instance must come from Instance() of a live adapter; there is no check for
  // null.
  return reinterpret_cast<InstanceRecord*>(instance)->owner;
}

// Tells whether the stream player path was chosen for a codec. Sound alone has no decoder on this
// side, so it goes to the stream player whatever the choices say.
bool VideoDecoderAdapter::UsesHw(uint32_t codec) const {
  switch (codec) {
    case 2:
      return m_useHwSorenson != 0;
    case 4:
      return m_useHwOn2 != 0;
    case 7:
      return m_useHwH264 != 0;
    case kAudioOnlyCodec:
      return true;
    default:
      return false;
  }
}

// Stream data and commands go through the outermost player of the chain, while creating and
// destroying use m_streamPlayer itself. A method that bypassed this would skip the players wrapped
// around it.
sp::StreamPlayer* VideoDecoderAdapter::Player() const { return m_chain.Outermost(m_streamPlayer); }

// Creates the software decoder where the codec has one, then the stream player if that path
// applies. The answer is 1 when the stream player path was taken, even if the module returned no
// player, and 0 otherwise, even if a decoder was made. QueryVideoConfigFlags therefore looks at
// m_decoder and m_streamPlayer as well.
int32_t VideoDecoderAdapter::CreateDecoder(uint32_t codec, uint32_t audioNibble) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag,
                      "VideoDecoderAdapter::CreateDecoder(%d, %d), duration=%d, bitrate=%d, m_bIsEmbedded=%d",
                      int(codec), int(audioNibble), int(m_duration), int(m_bitrate), int(m_bIsEmbedded));
  // An embedded stream whose sound codec is still unknown creates nothing yet. Creation stays
  // pending, and the IVideoMisc_EmbeddedAudioInfo record in MiscData starts it again with the
  // codec.
  if (audioNibble == 0 && m_bIsEmbedded) return 0;
  const int32_t type = DecoderTypeOf(codec);
  if (type != 0) {
    // The decoder is made before the path is decided, because the stream player is given it too,
    // through the video descriptor below.
    m_decoder = m_decoderModule ? m_decoderModule->CreateDecoder(kx::ddk::DecoderType(type)) : nullptr;
    if (codec == 2)
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "Created Sorenson video decompressor (%p)\n", m_decoder);
    if (codec == 4) __android_log_print(ANDROID_LOG_DEBUG, kTag, "Created On2 VP6 video decompressor (%p)", m_decoder);
    if (codec == 7) __android_log_print(ANDROID_LOG_DEBUG, kTag, "Created H264 video decompressor (%p)\n", m_decoder);
  } else if (codec == kAudioOnlyCodec) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "CreateDecoder() AUDIO_ONLY_CODEC");
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Invalid video decompressor type %d requested\n", int(codec));
  }
  // Kept so that MiscData can compare a later embedded sound codec with the one the decoder was
  // created for.
  if (m_decoder != nullptr) m_audioCodec = audioNibble;
  // Embedded Sorenson and VP6 always decode in software.
  const bool useStreamPlayer = UsesHw(codec) && !(m_bIsEmbedded && (codec == 2 || codec == 4));
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "CreateDecoder() bUseStreamPlayer=%d", int(useStreamPlayer));
  if (!useStreamPlayer) return 0;
  // Size and embedded flag come from the metadata record, so MiscData has to receive that record
  // before creation for them to count here.
  sp::VideoDescriptor video = {VideoTypeOf(codec), m_decoder, m_width, m_height, m_bIsEmbedded};
  sp::AudioDescriptor audio = {AudioTypeOf(audioNibble), 0};
  m_streamPlayer = m_streamPlayerModule ? m_streamPlayerModule->CreateStreamPlayer(&video, &audio) : nullptr;
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Creating StreamPlayer (%d, %d) returned %p", int(video.videoType),
                      int(audio.audioType), m_streamPlayer);
  if (m_streamPlayer != nullptr && m_mainstage != nullptr) {
    m_streamPlayer->SetOutputPlane(m_mainstage->GetOutputPlane());
    m_streamPlayer->SetRenderPlane(m_mainstage->GetRenderPlane());
    // A stage that runs faster than real time keeps the player on its own time: the stream's
    // position is then the movie's, as the engine's own decoding keeps it.
    if (sp::PlayerClock* clock = m_mainstage->GetStreamPlayerClock())
      m_streamPlayerModule->SetPlayerClock(m_streamPlayer, clock);
  }
  return 1;
}

// Creates decoder and player on the first call that can do so, then answers with the flags that
// tell the engine which path it got. Further calls create nothing while m_createPending is 0 and
// just repeat the flags.
int32_t VideoDecoderAdapter::QueryVideoConfigFlags(uint32_t audioCodec, uint32_t* flags) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "QueryVideoConfigFlags(%d)\n", int(audioCodec));
  if (flags == nullptr) return 0;
  // The engine passes a stream's whole sound format byte; its rate, size and channel bits are no
  // part of the codec, which is the high nibble.
  audioCodec &= 0xF0;
  // Embedded Sorenson or VP6 without a known sound codec is treated as having MP3. The value only
  // has to differ from 0, or CreateDecoder would return early without making the decoder.
  if (m_bIsEmbedded && (m_codec == 2 || m_codec == 4) && audioCodec == 0) audioCodec = 0x20;
  if (m_createPending && CreateDecoder(m_codec, audioCodec)) {
    if (m_streamPlayer != nullptr && m_mainstage != nullptr) {
      // The chain is built before the notifier is added, because Player() has to return the
      // finished chain's outermost player. Reset removes the notifier from that same player.
      InitStreamerChain(*m_mainstage, *m_streamPlayer, m_kernel, &m_chain);
      // One state for each kind of stream. The notifier writes them, DecompressData and
      // GetVideoPosition read them, and the adapter owns them until Reset.
      m_videoState = KX_NEW VideoStreamState();
      m_audioState = KX_NEW VideoStreamState();
      m_notifier = KX_NEW MyNotifier(m_videoState, m_audioState);
      if (m_notifier != nullptr) Player()->AddNotifier(m_notifier);
    }
    m_createPending = 0;
    if (m_chain.on2sPlayer != nullptr) m_chain.on2sPlayer->ESHasHeader(!m_bIsEmbedded);
  } else if (m_createPending && m_decoder != nullptr) {
    // The software path: CreateDecoder returned 0 but left a decoder, so creation is done. With
    // neither result it stays pending for a later call.
    m_createPending = 0;
  }
  // A stream player wins over a decoder that exists beside it: the engine then hands over the
  // stream through DecompressData and does not draw the pictures. With a decoder alone it gets no
  // flags and works frame by frame. With neither, H.264 is reported as unplayable.
  if (m_streamPlayer != nullptr) {
    *flags = IVideoConfig_ExternalBuffering | IVideoConfig_HostRenders;
  } else if (m_decoder != nullptr) {
    *flags = 0;
  } else {
    *flags = m_codec == 7 ? IVideoConfig_Unplayable : 0;
  }
  return 1;
}

// On success the caller's buffer receives the whole of m_dstRect, as x, y, width and height, so it
// must be at least that large. It is left untouched when the answer is 0.
int32_t VideoDecoderAdapter::IsUsedHWDecoder(void* rectangle) {
  if (m_decoder == nullptr || !m_decoder->IsHWDecoding() || rectangle == nullptr) return 0;
  memcpy(rectangle, m_dstRect, sizeof m_dstRect);
  return 1;
}

int32_t VideoDecoderAdapter::CodecSubType(uint32_t index) {
  // There is one video stream, at index 0. The answer -1 stands for any other index and for an
  // adapter that has neither decoder nor player yet.
  if (index != 0) return -1;
  if (m_decoder != nullptr) return CodecOfDecoderType(m_decoder->GetDecoderType());
  if (m_streamPlayer != nullptr) {
    sp::AudioType audio = sp::kAudioTypeNone;
    sp::VideoType video = sp::kVideoTypeNone;
    m_streamPlayer->GetAudioVideoType(audio, video);
    return CodecOfVideoType(video);
  }
  return -1;
}

int32_t VideoDecoderAdapter::EmbeddedIsKeyFrame(const void* data, uint32_t length) {
  // With no decoder to ask, every frame passes for a key frame.
  if (m_decoder == nullptr) return 1;
  return m_decoder->IsKeyFrame(static_cast<const uint8_t*>(data), length) ? 1 : 0;
}

// Copies the engine's record into the decoder's own form; WriteBack carries the results the other
// way after the call. Width and height are optional pointers in the engine's record, and a missing
// one is passed on as 0.
void VideoDecoderAdapter::FillDecoderData(const IVideoDecompressDataStruct* data, kx::ddk::DecoderData* out) const {
  *out = kx::ddk::DecoderData();
  out->message.type = data->msg.type;
  out->message.payload = static_cast<const uint8_t*>(data->msg.payload);
  out->message.timeMs = data->msg.time;
  out->message.length = data->msg.length;
  out->message.extraValue1 = data->msg.extra1;
  out->message.extraValue2 = data->msg.extra2;
  out->isEmbeddedVideo = data->isEmbeddedVideo;
  out->height = data->height != nullptr ? *data->height : 0;
  out->width = data->width != nullptr ? *data->width : 0;
  out->consumed = data->consumed;
  // Starts as null, so that WriteBack hands back no message unless the decoder sets one.
  out->returnedMessage = nullptr;
}

// The engine's record takes what the decoder left in its copy. The returned message is passed on
// as a pointer, not copied.
void VideoDecoderAdapter::WriteBack(const kx::ddk::DecoderData& in, IVideoDecompressDataStruct* data) const {
  if (data->height != nullptr) *data->height = in.height;
  if (data->width != nullptr) *data->width = in.width;
  data->consumed = in.consumed;
  data->returned = static_cast<IVideoMsg*>(in.returnedMessage);
}

// Decodes one message for the engine's frame-by-frame path. With a software decoder the engine
// gets the decoder's result and fetches the pixels through BlitTo32.
int32_t VideoDecoderAdapter::DecompressFrame(IVideoDecompressDataStruct* data) {
  if (m_decoder == nullptr || data == nullptr) return 0;
  kx::ddk::DecoderData decoderData;
  FillDecoderData(data, &decoderData);
  // The decoder is given pointers to local copies. What it changes in them reaches BitBlit below,
  // but the blit records kept from SetRectangle stay as they were for the next frame.
  kx::marquee::BlitInfo source = m_srcBlit;
  kx::marquee::BlitInfo destination = m_dstBlit;
  kx::marquee::RenderInfo render = {m_dstRect[0], m_dstRect[1], m_dstRect[2], m_dstRect[3], &source, &destination};
  const int32_t result = m_decoder->DecompressFrame(decoderData, render);
  WriteBack(decoderData, data);
  if (m_decoder->IsHWDecoding()) {
    // A hardware decoder's picture is put on the plane here, so the entry answers 0 even on
    // success and the engine is not told of a frame to draw itself.
    if (result) m_decoder->BitBlit(&source, &destination, 0);
    return 0;
  }
  return result;
}

int32_t VideoDecoderAdapter::BlitTo32(const IVideoBlitTo32Struct* record) {
  // An empty or negative count is refused here, before the decoder writes anything to the
  // destination.
  if (m_decoder == nullptr || record == nullptr || record->destination == nullptr || record->count <= 0) return 0;
  return m_decoder->BlitRow(record->x, record->y, record->count, record->destination);
}

int32_t VideoDecoderAdapter::FlushAfterSeek() { return m_decoder != nullptr ? m_decoder->Flush() : 0; }

int32_t VideoDecoderAdapter::GetFrameDimensions(IVideoDecompressDataStruct* data) {
  if (data == nullptr) return 0;
  // The stream player's picture size is the stream's once the stream goes to it; a stream the
  // engine hands frame by frame to the decoder (a live one) has the decoder's pictures.
  if (m_streamPlayer != nullptr && (!m_firstData || m_decoder == nullptr)) {
    uint32_t width = 0;
    uint32_t height = 0;
    // The size comes from the player's frame size notification, stored by MyNotifier. Without a
    // notifier the answer is 0 by 0, still with a result of 1.
    if (m_notifier != nullptr) m_notifier->FrameSize(&width, &height);
    if (data->width != nullptr) *data->width = width;
    if (data->height != nullptr) *data->height = height;
    return 1;
  }
  if (m_decoder == nullptr) return 0;
  kx::ddk::DecoderData decoderData;
  FillDecoderData(data, &decoderData);
  const int32_t result = m_decoder->GetFrameDimensions(decoderData);
  WriteBack(decoderData, data);
  return result;
}

// Feeds one piece of the stream to the player. First it settles the clock, which may wait for a
// start or for the end of a seek, then it sends sound or video and reports in record->accepted
// whether the player took it. The clock goes first so that the piece meets a player already set to
// its time.
int32_t VideoDecoderAdapter::DecompressData(IVideoExternalBufferingDataStruct* record) {
  if (record == nullptr) return 0;
  sp::StreamPlayer* player = Player();
  // The clock starts at the time of the stream's first picture or sound, as it goes on after a
  // seek: a live stream joined hours in, or a file whose times start late, plays from there
  // instead of waiting for its first picture from 0.
  if (m_firstData) {
    m_firstData = 0;
    // A seek made before the stream began waits for its own first piece instead.
    m_startPending = m_seekPending ? 0 : 1;
    if (player != nullptr) player->Play();
  }
  // This value stands for records that send nothing to the player, such as type 31 or an unknown
  // type.
  kx::core::KXError result = sp::StreamPlayer::UnknownDataType;
  // True when either stream has room, so a full video buffer does not hold back sound that is
  // still needed. A stream without a state counts as having room.
  const bool wants =
      (m_videoState == nullptr || m_videoState->WantsData()) || (m_audioState == nullptr || m_audioState->WantsData());
  // Record times are in milliseconds and the player's in nanoseconds: 1500 becomes 1500000000. The
  // conversion to sp::Time comes before the multiplication.
  const sp::Time time = sp::Time(record->msg.time) * kNsPerMs;
  const uint8_t* payload = static_cast<const uint8_t*>(record->msg.payload);
  if (m_startPending && player != nullptr && IsMediaPiece(record->msg.type, payload, record->msg.length)) {
    m_startPending = 0;
    // The time of the first real piece becomes the start. A stream paused before its data arrived
    // starts standing still there.
    player->Play(time, m_paused != 0);
  } else if (m_seekPending && player != nullptr && IsMediaPiece(record->msg.type, payload, record->msg.length) &&
             StartsAfterSeek(record->msg.type, int64_t(record->msg.time))) {
    m_seekPending = 0;
    // When a picture ends the wait, the start is the first picture since the seek, not the current
    // one. With pictures from 10000 ms and no sound, the piece at 12001 ms ends the wait and the
    // clock starts at 10000. A sound piece starts the clock at its own time.
    const sp::Time start = m_seekFirstVideo >= 0 && record->msg.type == 9 ? m_seekFirstVideo * kNsPerMs : time;
    // Standing there shows no picture before it; then the stream runs on unless it is paused.
    player->Play(start, true);
    if (m_paused == 0) player->Play();
  }
  switch (record->msg.type) {
    case 9:
    case 8:
      // An empty piece must be turned away before the payload's first byte is read for the frame
      // type below.
      if (player == nullptr || payload == nullptr || record->msg.length == 0) {
        record->accepted = 0;
        result = sp::StreamPlayer::OperationFailed;
      } else if (m_bIsEmbedded || wants) {
        // Embedded streams are sent whether or not the buffers have room; for others a full buffer
        // leaves the piece unsent. The player can still refuse it, and accepted follows its
        // answer.
        result = record->msg.type == 9
                     ? player->SendVideoES(&time, payload, record->msg.length, FrameTypeOf(uint8_t(payload[0] >> 4)))
                     : player->SendAudioES(&time, payload, record->msg.length);
        record->accepted = IsOk(result) ? 1 : 0;
      } else {
        record->accepted = 0;
      }
      break;
    case 31:
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderAdaper: kMessagePresent\n");
      break;
    default:
      break;
  }
  return IsOk(result) ? 1 : 0;
}

// After a seek the source sends from a key frame at or before the target, or from the start
// when it cannot seek (a file without a key-frame index): the stream goes on from the first
// sound that comes, so its position is the time of what is heard and shown. A file's source
// sends the pictures from the key frame and the sound from the target: the pictures before the
// sound are decoded and not shown (the player shows none before its start). A stream without
// sound goes on from its first picture, and so does one whose sound does not come within a few
// seconds of stream time.
bool VideoDecoderAdapter::StartsAfterSeek(uint8_t type, int64_t timeMs) {
  // Any sound piece ends the wait at once, whatever its time.
  if (type == 8) return true;
  sp::AudioType audio = sp::kAudioTypeNone;
  sp::VideoType video = sp::kVideoTypeNone;
  if (sp::StreamPlayer* player = Player()) player->GetAudioVideoType(audio, video);
  if (audio == sp::kAudioTypeNone) return true;
  // Remembers the first picture since the seek; -1, set by the seek command and by Reset, means
  // none so far. This is a side effect, so call the method just for pieces that IsMediaPiece has
  // passed.
  if (m_seekFirstVideo < 0) m_seekFirstVideo = timeMs;
  // The gap must exceed the limit: with the first picture at 10000 ms, one at 12000 still waits
  // and one at 12001 goes on.
  return timeMs - m_seekFirstVideo > kSoundWaitAfterSeekMs;
}

// The position in milliseconds, 0 without a player, or -1 once the stream's end has been reported.
// Resume and seek clear that mark, after which the position is read from the player again.
int32_t VideoDecoderAdapter::GetVideoPosition() {
  sp::StreamPlayer* player = Player();
  if (player == nullptr) return 0;
  // A sound-only stream has no video end to report, so its sound state decides.
  VideoStreamState* state = m_codec == kAudioOnlyCodec ? m_audioState : m_videoState;
  if (state != nullptr) {
    std::lock_guard<std::mutex> lock(state->mutex);
    // The lock covers just the flag and is released before the player is asked for its time.
    if (state->endOfStream) return -1;
  }
  sp::Time pts = 0;
  player->GetCurrentPTS(pts);
  return int32_t(pts / kNsPerMs);
}

int32_t VideoDecoderAdapter::GetBufferLevels(uint32_t* first, uint32_t* second) {
  sp::StreamPlayer* player = Player();
  if (player == nullptr) {
    // Without a player both levels are reported as the largest value instead of 0, so they do not
    // read as empty buffers.
    if (first != nullptr) *first = 0xFFFFFFFFu;
    if (second != nullptr) *second = 0xFFFFFFFFu;
    return 1;
  }
  // The player fills six values, and the engine receives the third and the sixth. Either output
  // pointer may be null.
  uint32_t levels[6] = {0, 0, 0, 0, 0, 0};
  const int32_t result = player->GetBufferLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]);
  if (first != nullptr) *first = levels[2];
  if (second != nullptr) *second = levels[5];
  return result;
}

// Works out where the picture goes on the output plane and which part of it is visible. The
// rectangle is clipped to the render plane, the source is cut by the same share on each side, and
// the result is scaled to the output plane. Player and decoder both use what is stored here.
void VideoDecoderAdapter::SetRectangle(const int16_t* rect) {
  kx::marquee::Plane* renderPlane = m_mainstage != nullptr ? m_mainstage->GetRenderPlane() : nullptr;
  kx::marquee::Plane* outputPlane = m_mainstage != nullptr ? m_mainstage->GetOutputPlane() : nullptr;
  const int64_t planeWidth = renderPlane != nullptr ? renderPlane->GetWidth() : 0;
  const int64_t planeHeight = renderPlane != nullptr ? renderPlane->GetHeight() : 0;
  // 64-bit throughout: a rectangle far outside the plane must not overflow the fractions.
  int64_t x = rect[0];
  int64_t y = rect[2];
  // The edges come as left, right, top, bottom and are inclusive: {0, 639, 0, 359} is 640 wide and
  // 360 high, hence the + 1.
  int64_t w = int64_t(rect[1]) - rect[0] + 1;
  int64_t h = int64_t(rect[3]) - rect[2] + 1;
  int64_t sx = 0;
  int64_t sy = 0;
  // Until metadata gives the picture size, the render plane's size stands in for it. With no
  // render plane both are 0 and the rectangle is clipped to nothing.
  int64_t sw = m_width != 0 ? m_width : planeWidth;
  int64_t sh = m_height != 0 ? m_height : planeHeight;
  if (x < 0) {
    // A rectangle 640 wide at x = -160 has a quarter off the left edge. With a source 640 wide, f
    // is 16384 and cut is 160, so the source starts at 160 and is 480 wide, and 480 pixels remain
    // from x = 0. The top edge works the same way.
    const int64_t f = Fraction(-x, w);
    const int64_t cut = (sw * f) >> 16;
    sx += cut;
    sw -= cut;
    // The width must be reduced before x is set to 0, since x still holds how much was cut off.
    w = x + w;
    x = 0;
  }
  if (y < 0) {
    const int64_t f = Fraction(-y, h);
    const int64_t cut = (sh * f) >> 16;
    sy += cut;
    sh -= cut;
    h = y + h;
    y = 0;
  }
  if (w > 0 && x + w > planeWidth) {
    // The share is taken of the width left after the first cut, and so is the source width it
    // applies to, so the two cuts add up. Here the source loses its right part and keeps its
    // start.
    const int64_t f = Fraction(x + w - planeWidth, w);
    sw -= (sw * f) >> 16;
    w = planeWidth - x;
  }
  if (h > 0 && y + h > planeHeight) {
    const int64_t f = Fraction(y + h - planeHeight, h);
    sh -= (sh * f) >> 16;
    h = planeHeight - y;
  }
  // Nothing of it left on the plane: the stream player is told to show nothing.
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (sw < 0) sw = 0;
  if (sh < 0) sh = 0;
  if (outputPlane != nullptr && planeWidth > 0 && planeHeight > 0) {
    const int64_t outWidth = outputPlane->GetWidth();
    const int64_t outHeight = outputPlane->GetHeight();
    // Clipping used render plane coordinates, so scaling comes last. With a render plane 640 wide
    // and an output plane 1280 wide, x = 100 becomes 200.
    x = x * outWidth / planeWidth;
    w = w * outWidth / planeWidth;
    y = y * outHeight / planeHeight;
    h = h * outHeight / planeHeight;
  }
  auto clamp = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); };
  m_dstRect[0] = clamp(x);
  m_dstRect[1] = clamp(y);
  m_dstRect[2] = clamp(w);
  m_dstRect[3] = clamp(h);
  m_srcRect[0] = clamp(sx);
  m_srcRect[1] = clamp(sy);
  m_srcRect[2] = clamp(sw);
  m_srcRect[3] = clamp(sh);
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "MiscData-VideoRectangle rect(%d, %d) - (%d, %d)\n", m_dstRect[0],
                      m_dstRect[1], m_dstRect[2], m_dstRect[3]);
  if (sp::StreamPlayer* player = Player()) {
    const sp::Rect destination = {m_dstRect[0], m_dstRect[1], m_dstRect[2], m_dstRect[3]};
    const sp::Rect source = {m_srcRect[0], m_srcRect[1], m_srcRect[2], m_srcRect[3]};
    player->SetVideoRegion(destination, source);
  }
  auto rowPixels = [](kx::marquee::Plane* plane) -> int32_t {
    if (plane == nullptr) return 0;
    return int32_t(plane->GetColorFormat() > 1 ? plane->GetStride() / 3 : plane->GetStride() / 4);
  };
  m_srcBlit =
      kx::marquee::BlitInfo{nullptr, rowPixels(renderPlane), m_dstRect[0], m_dstRect[1], m_dstRect[2], m_dstRect[3]};
  m_dstBlit =
      kx::marquee::BlitInfo{nullptr, rowPixels(outputPlane), m_dstRect[0], m_dstRect[1], m_dstRect[2], m_dstRect[3]};
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Misc::IMiscData_VideoRectangle - pSrcBits = %p, pDestBits = %p",
                      m_srcBlit.pixels, m_dstBlit.pixels);
}

// Takes the records that are not stream data: commands, rectangle, metadata and embedded sound
// codec. The answer is 1 except for an end of stream without a player, where it says whether there
// is a picture to draw.
int32_t VideoDecoderAdapter::MiscData(const IVideoMiscDataStruct* record) {
  if (record == nullptr) return 1;
  sp::StreamPlayer* player = Player();
  switch (record->kind) {
    case IVideoMisc_Command:
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "MiscData-StreamCommand %ld, %ld\n", long(record->code),
                          long(record->value));
      switch (record->code) {
        case IVideoCommand_Pause:
          // Without a player, pause is ignored and m_paused keeps its value, so a player created
          // later does not start paused because of it.
          if (player == nullptr) break;
          player->Pause();
          m_paused = 1;
          break;
        case IVideoCommand_Resume:
          if (player == nullptr) break;
          // A resumed stream is no longer at its end. Leaving the mark set would keep
          // GetVideoPosition at -1 and WantsData at false.
          for (VideoStreamState* state : {m_videoState, m_audioState}) {
            if (state == nullptr) continue;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->endOfStream = 0;
          }
          player->Play();
          m_paused = 0;
          break;
        case IVideoCommand_Seek: {
          if (player == nullptr) break;
          // The old pieces are stopped and flushed before the player is set to the target, so none
          // of them plays at the new position.
          player->Stop(true);
          player->Flush();
          for (VideoStreamState* state : {m_videoState, m_audioState}) {
            if (state == nullptr) continue;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->endOfStream = 0;
          }
          // The largest value asks for the start: 0xFFFFFFFF becomes 0, while 5000 stays 5
          // seconds.
          const uint32_t ms = record->value == 0xFFFFFFFFu ? 0 : record->value;
          // The position stands at the target until the stream goes on from where its source
          // restarts it: the first piece after the seek sets the clock (see DecompressData).
          player->Play(sp::Time(ms) * kNsPerMs, true);
          // Set for paused and running streams alike: the player stands at the target, and
          // DecompressData starts it again unless m_paused is set.
          m_seekPending = 1;
          m_startPending = 0;
          m_seekFirstVideo = -1;
          break;
        }
        case IVideoCommand_Volume:
          // Volume goes to the sound output module and not to the player, so it works without a
          // stream player.
          if (m_soundOutput != nullptr) {
            // The product is taken in 64 bits and scaled as a percentage: 80 with a scale of 50
            // gives 40. A result above 100 is capped when it is set.
            const uint32_t volume = uint32_t(uint64_t(record->value) * m_volumeScale / 100);
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "SetVolume=%d,scaled vol=%d\n", int(record->value),
                                int(volume));
            m_soundOutput->SetVolume(volume > 100 ? 100 : volume);
          }
          break;
        case IVideoCommand_Reset:
          Reset();
          break;
        case IVideoCommand_EndOfStream:
          if (player != nullptr) {
            player->NotifyEOF();
            break;
          }
          // The engine draws the decoder's pictures: the answer says whether one it held back
          // for reordering is now the frame to draw.
          return m_decoder != nullptr && m_decoder->DrainFrame() == 1 ? 1 : 0;
        default:
          break;
      }
      break;
    case IVideoMisc_VideoRectangle:
      if (record->argument != nullptr) SetRectangle(static_cast<const int16_t*>(record->argument));
      break;
    case IVideoMisc_MetaData: {
      const auto* metadata = static_cast<const IVideoMetaDataStruct*>(record->argument);
      if (metadata == nullptr) break;
      __android_log_print(ANDROID_LOG_DEBUG, kTag,
                          "MiscData-Metadata (%d x %d), %d seconds, streamed = %d embedded = %d, totalBitRate %d, "
                          "preroll %d\n",
                          int(metadata->width), int(metadata->height), int(metadata->duration / 1000),
                          int(metadata->streamed), int(metadata->embedded), int(metadata->totalDataRate),
                          int(metadata->preroll));
      // These values are just stored. They take effect when CreateDecoder, SetRectangle or
      // DecompressData next reads them; a player that already exists is not told.
      m_bIsEmbedded = metadata->embedded;
      // The rate times 1000 must fit 32 bits, so the product is checked in 64 bits first: 4294967
      // gives 4294967000, while 4294968 would overflow and is held at the largest value.
      m_bitrate = uint32_t(uint64_t(metadata->totalDataRate) * 1000 > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                                  : metadata->totalDataRate * 1000);
      // A negative duration is stored as 0 instead of wrapping round to a huge unsigned one.
      m_duration = metadata->duration < 0 ? 0 : uint32_t(metadata->duration);
      m_preroll = metadata->preroll;
      m_width = metadata->width;
      m_height = metadata->height;
      break;
    }
    case IVideoMisc_EmbeddedAudioInfo: {
      const uint32_t nibble = record->code & 0xF0;
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "MiscData-EmbedAudioInfo: audioCodec %d, create %d\n", int(nibble),
                          int(m_createPending));
      // Once the sound codec is known, creation held back by CreateDecoder can go ahead. Reset
      // first brings the adapter to its starting state, and the flags are dropped because this
      // call has no way to return them. After creation a different codec is logged and nothing is
      // rebuilt.
      if (m_createPending) {
        Reset();
        uint32_t flags = 0;
        QueryVideoConfigFlags(nibble, &flags);
      } else if (nibble != m_audioCodec) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "MiscData: audioCodec %d != m_audioCodec %d\n", int(nibble),
                            int(m_audioCodec));
      }
      break;
    }
    default:
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "MiscData: %d\n", int(record->kind));
      break;
  }
  return 1;
}

// Takes down player, chain and decoder and makes the adapter ready to create them again at the
// next QueryVideoConfigFlags. It runs from the destructor, on the engine's command and before
// embedded creation, and may run with nothing created. Metadata and rectangles survive it.
void VideoDecoderAdapter::Reset() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Resetting VideoDecoderAdapter %p, streamPlayer %p, VideoDecoder %p\n",
                      static_cast<void*>(this), static_cast<void*>(m_streamPlayer), static_cast<void*>(m_decoder));
  if (sp::StreamPlayer* player = Player()) {
    player->Stop(false);
    player->Flush();
    // The notifier is taken off the player before it is deleted, and it goes before the two
    // states, because it holds pointers to them. Another order would let a notification reach
    // freed memory.
    if (m_notifier != nullptr) player->RemoveNotifier(m_notifier);
  }
  KXDelete(m_notifier);
  m_notifier = nullptr;
  // The chain was built around m_streamPlayer, so it is taken down while that player still exists.
  DestroyStreamerChain(&m_chain);
  KXDelete(m_videoState);
  KXDelete(m_audioState);
  m_videoState = nullptr;
  m_audioState = nullptr;
  if (m_streamPlayer != nullptr && m_streamPlayerModule != nullptr)
    m_streamPlayerModule->DestroyStreamPlayer(m_streamPlayer);
  m_streamPlayer = nullptr;
  // The decoder goes last, because the stream player was given a pointer to it when it was
  // created.
  if (m_decoder != nullptr && m_decoderModule != nullptr) m_decoderModule->DestroyDecoder(m_decoder);
  m_decoder = nullptr;
  m_createPending = 1;
  m_firstData = 1;
  m_paused = 0;
  m_startPending = 0;
  m_seekPending = 0;
  m_seekFirstVideo = -1;
}

// Turns the player's events into the flags the adapter reads. It takes the lock of the size or of
// one state, never both at once, so the two locks cannot block each other.
void VideoDecoderAdapter::MyNotifier::Notify(const sp::Notification& notification) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderAdapter got notification, type %d, event %d state %d\n",
                      int(notification.streamType), int(notification.event), int(notification.state));
  VideoStreamState* state = notification.streamType == sp::kStreamerVideo ? m_video : m_audio;
  // Handled before the state is tested, because the size belongs to the notifier itself and is
  // kept even when there is no state for the stream.
  if (notification.event == sp::kEventFrameSize) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = notification.width;
    m_height = notification.height;
    return;
  }
  if (state == nullptr) return;
  std::lock_guard<std::mutex> lock(state->mutex);
  switch (notification.event) {
    // News about a full or not full buffer also clears the end mark: the stream has gone on after
    // an end reported earlier.
    case sp::kEventBufferFull:
      state->bufferFull = 1;
      state->endOfStream = 0;
      break;
    case sp::kEventBufferNotFull:
      state->bufferFull = 0;
      state->endOfStream = 0;
      break;
    // An empty buffer leaves the end mark alone, since a stream that has ended also runs dry and
    // must go on reporting its end.
    case sp::kEventBufferEmpty:
      state->bufferFull = 0;
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "NewState: kBufferEmpty");
      break;
    case sp::kEventStateChanged:
      state->playerState = uint8_t(notification.state);
      state->playing = notification.state == sp::kPlayerPlaying ? 1 : 0;
      break;
    case sp::kEventEndOfStream:
      state->endOfStream = 1;
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "ReachedEOS: eos=%d", 1);
      break;
    default:
      break;
  }
}

// Both values are read under one lock, so a size change cannot leave the width of one picture with
// the height of another. Neither pointer may be null.
void VideoDecoderAdapter::MyNotifier::FrameSize(uint32_t* width, uint32_t* height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *width = m_width;
  *height = m_height;
}

void NVideoShellCommand::PrintSettings() {
  const NativeVideoChoices choices = CurrentNativeVideoChoices();
  m_kernel->Trace("On2: Use %s. Sorenson: Use %s. H264: Use %s\n", choices.useHwOn2 ? "hw" : "sw",
                  choices.useHwSorenson ? "hw" : "sw", choices.useHwH264 ? "hw" : "sw");
}

// "nvideo h264 hw" sets a choice and prints all three, "nvideo h264" prints them unchanged, and an
// unknown codec or mode prints the usage line as well. A changed choice counts for adapters
// created after it.
void NVideoShellCommand::Run(int argc, const char* const* argv) {
  const char* name = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "nvideo";
  const char* codec = argc > 1 ? argv[1] : nullptr;
  const char* mode = argc > 2 ? argv[2] : nullptr;
  NativeVideoChoices choices = CurrentNativeVideoChoices();
  // Points into the local copy, so nothing others can see changes until SetNativeVideoChoices
  // stores the copy.
  bool* slot = nullptr;
  if (codec != nullptr && strcmp(codec, "on2") == 0) slot = &choices.useHwOn2;
  if (codec != nullptr && strcmp(codec, "sorenson") == 0) slot = &choices.useHwSorenson;
  if (codec != nullptr && strcmp(codec, "h264") == 0) slot = &choices.useHwH264;
  const bool modeKnown = mode == nullptr || strcmp(mode, "sw") == 0 || strcmp(mode, "hw") == 0;
  if (slot == nullptr || !modeKnown) {
    m_kernel->Trace("%s <on2|sorenson|h264> [<sw|hw>]\n", name);
    PrintSettings();
    return;
  }
  if (mode != nullptr) {
    *slot = strcmp(mode, "hw") == 0;
    SetNativeVideoChoices(choices);
  }
  PrintSettings();
}

namespace {

// One registration is shared by all users of the command. The mutex guards the other fields, which
// are valid while users is not 0.
struct NVideoRegistration {
  std::mutex mutex;
  uint32_t users = 0;
  kx::core::IKXKernel* kernel = nullptr;
  kx::core::IShell* shell = nullptr;
  NVideoShellCommand* command = nullptr;
};

NVideoRegistration& TheNVideoRegistration() {
  static NVideoRegistration registration;
  return registration;
}

const char kNVideoName[] = "nvideo";

}  // namespace

// Counts its users: the first call creates and registers the command, later ones just raise the
// count. Each call that returned true needs one ReleaseNVideoCommand; a failed call leaves the
// count at 0 and must not be paired with one.
bool AcquireNVideoCommand(kx::core::IKXKernel* kernel) {
  NVideoRegistration& registration = TheNVideoRegistration();
  std::lock_guard<std::mutex> lock(registration.mutex);
  if (registration.users != 0) {
    ++registration.users;
    return true;
  }
  if (kernel == nullptr) return false;
  registration.command = KX_NEW NVideoShellCommand(kernel);
  if (registration.command == nullptr) return false;
  // The first user puts the choices back to their defaults, so settings made during an earlier
  // registration do not carry over.
  SetNativeVideoChoices(NativeVideoChoices());
  registration.shell = static_cast<kx::core::IShell*>(kernel->AcquireModule("IShell"));
  // Without a shell the call still succeeds: the command exists but cannot be typed, and the
  // choices stay at their defaults unless code sets them.
  if (registration.shell != nullptr) registration.shell->RegisterCommand(kNVideoName, registration.command);
  registration.kernel = kernel;
  registration.users = 1;
  return true;
}

void ReleaseNVideoCommand() {
  NVideoRegistration& registration = TheNVideoRegistration();
  std::lock_guard<std::mutex> lock(registration.mutex);
  // An extra release at 0 does nothing, and the test comes before the decrement so that the
  // unsigned count cannot wrap. Above 1 the count just drops; the last user goes on to the
  // teardown.
  if (registration.users == 0 || --registration.users != 0) return;
  if (registration.shell != nullptr) {
    // The shell holds a pointer to the command, so the name is unregistered before the command is
    // deleted below.
    registration.shell->UnregisterCommand(kNVideoName);
    registration.kernel->ReleaseModule(registration.shell);
    registration.shell = nullptr;
  }
  KXDelete(registration.command);
  registration.command = nullptr;
}

// Creates an adapter with the choices of this moment and hands the engine the instance inside it.
// Decoder and player are not made here but at QueryVideoConfigFlags. The instance lives as long as
// its adapter and must go back to SI_NativeVideoDestroyDecompressor.
IVideoDecompressorInstance* SI_NativeVideoCreateDecompressor(PX_Object* player, void*, uint32_t codecId) {
  MainstageServices* stage = MainstageFromPlayer(player);
  VideoDecoderAdapter* adapter = KX_NEW VideoDecoderAdapter(stage, codecId, CurrentNativeVideoChoices());
  if (adapter == nullptr) return nullptr;
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Created VideoDecoderAdapter %p\n", static_cast<void*>(adapter));
  return adapter->Instance();
}

void SI_NativeVideoDestroyDecompressor(PX_Object*, IVideoDecompressorInstance* instance) {
  if (instance == nullptr) return;
  // The instance is a part of the adapter, so the adapter is what gets deleted; its destructor
  // runs Reset, which releases player and decoder. The instance pointer is dead afterwards.
  KXDelete(VideoDecoderAdapter::FromInstance(instance));
}

}  // namespace glint
