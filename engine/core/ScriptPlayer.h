// A movie: a timeline with the bytes behind it. This header holds its load side: sniffing
// what a URL stream brings, the buffers handed to the host, the inflate of compressed
// movies, the scan that counts complete frames, and movies handed over whole.
#ifndef VIREO_CORE_SCRIPTPLAYER_H
#define VIREO_CORE_SCRIPTPLAYER_H

#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/ScriptThread.h"
#include "foundation/Geometry.h"
#include "media/VideoDecompressor.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class SBitmapCore;
struct SShapeFont;
class CorePlayer;
class PlatformJpeg;
struct StreamImageRequest;
class HashTable;
class VarHashTable;
class MovieClipLoaderRecord;
class ScriptObject;
class ScriptObjectHandle;
class ScriptPlayerHandle;
struct ScriptRefCountStruct;
class ConstantPoolCache;
class SoundStreamProcessor;
class SwfCompressInfo;
class TeleStreamHttpBufferInfo;
class SecurityContext;
class URLStream;
struct ZI_NetworkBufferInfo;

// A buffer the host is to be handed for a stream that waits for one
// (PX_SI_LoadURLStreamBuffer with the request, the buffer and its size).
struct StreamBufferAnswer {
  ZI_NetworkBufferInfo* request = nullptr;
  uint8_t* buffer = nullptr;
  int32_t size = 0;
};

// Where a movie finds the movies it imports assets from (the player's layers). Without one,
// import tags are ignored.
class AssetLoader {
 public:
  // Whether the sandbox lets the movie load assets from url.
  virtual bool URLRequestPermitted(ScriptPlayer* importer, const char* url) = 0;
  // The layer of an asset movie already open for url, or -1.
  virtual int32_t FindAssetPlayer(const char* url) = 0;
  // Requests a new asset movie for url; its layer, or -1 when it cannot be had.
  virtual int32_t LoadAssets(ScriptPlayer* importer, const char* url) = 0;
  // The movie on a layer, or null.
  virtual ScriptPlayer* FindLayer(int32_t layer) = 0;
  // Whether the importer may link the asset movie's characters: 1 yes, 0 no, -1 asked (the
  // answer comes later through ScriptPlayer::AssetsTrustCallbackProc).
  virtual int TrustAssets(ScriptPlayer* importer, ScriptPlayer* asset) = 0;

 protected:
  ~AssetLoader() = default;
};

// The built-in movie shown in place of one that cannot be played (made at build time by
// tools/movies).
extern const uint8_t kPlaceholderMovie[];
extern const int32_t kPlaceholderMovieSize;

class ScriptPlayer : public ScriptThread, public SParserMovie {
 public:
  // State bits (movieFlags).
  static constexpr uint32_t kOwnsScript = 0x1;
  static constexpr uint32_t kHeaderRead = 0x2;
  // The movie was loaded into a clip of another movie: from SWF 6 on, its clips take the
  // nearest enclosing movie not so loaded as their root movie.
  static constexpr uint32_t kLoadedIntoClip = 0x8;
  static constexpr uint32_t kLoadEventDelivered = 0x20;
  static constexpr uint32_t kChoked = 0x80;              // completion is held back
  static constexpr uint32_t kCompletionPending = 0x100;  // a held-back completion waits
  static constexpr uint32_t kAssetPlayer = 0x200;        // a library other movies import from
  static constexpr uint32_t kVersionAbove6 = 0x40;
  static constexpr uint32_t kNoStreamSync = 0x800;
  static constexpr uint32_t kAwaitingAssetsTrust = 0x400;
  static constexpr uint32_t kPolicyFileLoad = 0x2000;
  static constexpr uint32_t kTeleStreamLoader = 0x1000;  // a NetStream's progressive download
  static constexpr uint32_t kDataComplete = 0x4000;
  static constexpr uint32_t kFontMovie = 0x10000;
  static constexpr uint32_t kIsSWF = 0x40000;
  static constexpr uint32_t kSniffing = 0x80000;
  static constexpr uint32_t kCompressed = 0x100000;
  static constexpr uint32_t kOwnsWriteBuffer = 0x200000;
  static constexpr uint32_t kFrameRateChecked = 0x800000;
  static constexpr uint32_t kOnLoadInitSent = 0x1000000;
  static constexpr uint32_t kNewerScriptEngineRefused = 0x2000000;
  // A clip of the movie met content for the newer script engine: the movie's root timeline
  // replaces the movie with the placeholder when it plays next.
  static constexpr uint32_t kPlaceholderPending = 0x4000000;

  // Stream types (DownloadImageType_e).
  static constexpr int kStreamUnknown = 0;
  // Levels from here up hold the player's own movies, which keep the context they were given.
  static constexpr int32_t kFirstInternalLevel = 0x7EFFFFFD;
  static constexpr int kStreamMovie = 1;  // a movie or text data
  static constexpr int kStreamImage = 2;
  static constexpr int kStreamSound = 4;
  static constexpr int kStreamSound8 = 8;
  static constexpr int kStreamSound16 = 16;
  static constexpr int kStreamOther = 64;
  // CheckStreamType's answers besides a type.
  static constexpr int kNeedMoreBytes = -1;
  static constexpr int kBadHeader = 128;

  // Load flags of the stream that feeds the movie.
  static constexpr uint32_t kLoadVariables = 0x80;
  static constexpr uint32_t kLoadStreamSound = 0x800;
  static constexpr uint32_t kLoadSound = 0x1000;
  static constexpr uint32_t kLoadProgressiveVideo = 0x4000;

  // errorState values.
  static constexpr int32_t kErrorBadHeader = -1;
  static constexpr int32_t kErrorOutOfMemory = -2;
  static constexpr int32_t kErrorInflate = -4;

  // PushWholeSWF ownership: borrow the caller's buffer (it must outlive the movie), or take
  // it over (it must be a block of an engine Allocator; a refused movie leaves it with the
  // caller); any other value copies.
  static constexpr int kBorrow = 0;
  static constexpr int kCopy = 1;
  static constexpr int kTakeOver = 10;

  static constexpr int32_t kAllFramesLoaded = 16000;
  static constexpr int32_t kWriteBufferSize = 8192;
  static constexpr int32_t kSniffBytes = 27;  // the header and the first tag's header
  static constexpr int32_t kVideoRingBufferSize = 0x20000;
  static constexpr int32_t kVideoRingCount = 12;
  // A streamed sound's ring: more buffers for a long or unknown length.
  static constexpr int32_t kSoundRingBufferSize = 0x4000;
  static constexpr int32_t kSoundRingCountLong = 8;
  static constexpr int32_t kSoundRingCountShort = 4;
  static constexpr int64_t kSoundRingLongLength = 0x40000;

  // A player of null only happens in tests of the tick that never load bytes: such a
  // movie can allocate nothing and refuses every load.
  explicit ScriptPlayer(int level, CorePlayer* player = nullptr);
  ~ScriptPlayer() override;

  // SParserMovie: bad movie data halts the player.
  void AbortPlayer(int code) override;
  bool IsAwaitingStreamData() const override;
  // Keeps the note on the player, with the position turned into a byte of this movie.
  void NoteFailure(const char* reader, int32_t tagCode, const uint8_t* data, int64_t position,
                   const char* detail) override;

  // Sniffing predicates over the first bytes of a delivery.
  static bool IsSWF(const uint8_t* data, int32_t length);  // "FWS" or "<?"
  static bool IsCWS(const uint8_t* data, int32_t length);
  static bool IsImageData(const uint8_t* data, int32_t length);
  static bool IsSoundData() { return true; }
  static int GetSWFVersion(const uint8_t* data, int32_t length);
  // 3 when the first tag declares content for the newer script engine, else 2.
  static int GetASVersion(const uint8_t* data, int32_t length);
  // data: the bytes after the 8-byte header. The first tag's network flag for a movie
  // loaded from a local file; -1 with too few bytes, a tag error as GetTag gives it.
  int CheckNetworkBitFlag(const uint8_t* data, int32_t length) const;

  // URL stream input. InitStreamBuffer gives the host's first buffer and its size (null
  // on failure; streamed sound is not taken until it has its stream processor);
  // HandleStreamWriteData takes the n bytes the host wrote where it was told (more than the
  // room offered stops the stream) and gives where to write next with the room there (null
  // stops the stream). IsAwaitingStreamData holds while streamHostId is set and
  // kDataComplete is not: the load's completion sets that bit and scans once more, which
  // turns a movie cut short into bad data.
  uint8_t* InitStreamBuffer(int64_t length, int32_t* size);
  // The buffer ring of a streamed sound, with the processor that converts it.
  uint8_t* InitSoundStreamRing(int64_t length, int32_t* size);
  // request: the host's buffer record, remembered when a ring has no free buffer.
  uint8_t* HandleStreamWriteData(URLStream* stream, int32_t n, int32_t* room, ZI_NetworkBufferInfo* request = nullptr);
  int CheckStreamType(URLStream* stream);
  int CheckSizeFromSWFHeader();
  // The header is refused: the detail says why.
  void BadHeaderAbort(const char* detail);
  // The end of the movie's bytes: the header's file length, or where a compressed body that
  // inflated short ended.
  int32_t DataEnd() const { return inflatedEnd >= 0 ? inflatedEnd : scriptLen; }
  int DecompressStreamBuffer(const uint8_t* data, int32_t n);
  void SetContentLength(int64_t length) { contentLength = length; }
  void DeleteStreamBuffer();
  // A loaded image or sound takes the sandbox of its URL, marked as holding media only.
  void SetImageSoundSecurityContext() { InitStreamSecurityContext(0); }
  // A loaded image the host still decodes from the data buffer is cancelled at the host.
  void CancelLoadedImage();

  // The buffer ring. OnBufferFilled moves on to the next free buffer. NotifyBufferEmptied
  // takes back a buffer a consumer finished; true when it answers a waiting host request,
  // which the caller passes on to the host. OnBufferReset gives the host the current
  // buffer again from its start.
  void OnBufferFilled();
  bool NotifyBufferEmptied(uint8_t* buffer, StreamBufferAnswer* answer);
  bool OnBufferReset(StreamBufferAnswer* answer);
  // The host waits for a free buffer of the ring.
  bool RingWaiting() const;
  // The ring's buffer size and slot count; false without a ring.
  bool StreamBufferPool(uint32_t* bufferSize, uint32_t* slotCount) const;
  bool RingOwns(const uint8_t* buffer) const;

  // A NetStream's progressive download (this movie is its loader): the NetStream learns the
  // URL stream; written bytes go to its file reader (data points into the ring's buffer for
  // a ring, else the bytes the movie holds past those already handed on); the end of the
  // download reaches the reader, and the NetStream may hold the stream open (true) while its
  // reader still reads the ring.
  void AttachTeleStreamDownload(URLStream* stream);
  void PushTeleStreamData(const uint8_t* data, int32_t length, bool newBuffer);
  bool DeferTeleStreamClose(URLStream* stream);
  void ReleaseTeleStreamRing();

  // Reads the header once it is all present and counts the frames whose tags are complete.
  void ProcessScript();
  // The tick after a delivery: scan, then start the root movie.
  void HandleStreamWriteDelayedActions();
  void PushDataComplete();
  void ScaleInlineImage();

  // Load completion (ScriptPlayerLoadCompletion.cpp). A loader movie carries data, not a
  // movie: its target is an object (XML, LoadVars: onData gets the text), a clip path or a
  // level (the variables decoded into it). SetDataComplete delivers the load's result; a
  // choked movie keeps a successful completion until ClearChoke.
  void SetLoadTargetObject(ScriptObject* object);  // takes a hard reference
  bool SetLoadTargetPath(const char* path);
  void SetLoadTargetLevel(int32_t level);
  void ClearLoadTarget();
  bool IsDataLoader() const { return hasLoadTarget; }
  void HandleStreamCloseData();
  void SetDataComplete(bool success, int playerVersion);
  void SetChoke();
  void ClearChoke(bool complete);
  // The target object's "_bytesLoaded" and "_bytesTotal".
  void SetBytesLoadedProperty();
  void SetLength(int64_t length);
  // The loaded text as a new UTF-8 copy from the main allocator (its marks read), or null.
  char* ScriptToUTF8(bool queryMode);
  // The bytes a load brought so far and how many.
  const uint8_t* LoadedBytes(int32_t* length) const;
  // The sandbox the loaded variables or text are taken in (referenced), or null.
  void SetLoaderSecurityContext(SecurityContext* context);
  // Lets go of what a loader movie holds (its target and sandbox) before it goes.
  void ExitCleanUp();
  // The record is taken over (the allocator frees it).
  void SetMovieClipLoader(MovieClipLoaderRecord* record, Allocator* allocator);
  void DestroyMovieClipLoaderObject();

  // Whole movies. 1 loaded, 0 refused (the player is aborted). A movie for the newer script
  // engine is replaced by the placeholder (error 15). PushNatLibDataBuf borrows a whole
  // movie and trusts no header length beyond the bytes given.
  int PushWholeSWF(const uint8_t* data, int32_t length, int ownership);
  void PushNatLibDataBuf(const uint8_t* data, int32_t length);

  // The sandbox of the movie's URL (the root movie's is the player's), once the header gave
  // the version; a movie without a URL keeps the context it was opened with.
  void InitStreamSecurityContext(int networkFlag);
  // Whether the movie's URL names a local file (only such movies say whether they use the
  // network).
  bool LoadedFromLocalFile() const;
  // Keeps a copy of the URL the movie was requested by (null clears it); false without memory.
  bool SetMovieURL(const char* url);
  const char* MovieURL() const { return movieUrl_; }
  // Takes the version from the header and the URL's query variables into the movie's
  // timeline (a movie load only), once the URL is in the movie's own encoding.
  void InitStreamURLEncoding();

  // Character dictionary (ScriptPlayerDictionary.cpp). CreateCharacter gives null when the id
  // exists or memory runs out; FindCharacter follows import placeholders to the asset
  // movie's character. FreeCharacter (id) spares locked entries; FreeAll empties the
  // dictionary and the movie tables and restarts the tag stream.
  SCharacter* CreateCharacter(uint16_t id);
  // The character of the clip that shows this movie inside another movie's clip. It is kept
  // outside the dictionary, which a new load empties, and lives as long as the movie; null
  // when there is one already or memory runs out.
  SCharacter* CreateClipPlaceholder(uint16_t id, uint8_t kind);
  SCharacter* FindCharacter(uint16_t id);
  // The empty one-frame clip (kEmptyClipCharacterId), made on first use; null when the id
  // holds another kind or memory runs out.
  SCharacter* EmptyClipCharacter();
  // An asset followed through its import placeholders (at most 16); null when none ends it.
  static SCharacter* FollowImports(SCharacter* character);
  void FreeCharacter(SCharacter* character, bool force);
  void FreeCharacter(uint16_t id);
  void FreeAll();
  // After a backward seek: forgets the decoder that took the stream sound when it still belongs
  // to a video object on the stage, so the sound starts over with its format.
  void resetEmbeddedDecompressor();
  void FreeCache();
  void FreeInterruptedImages();
  // Unloading: the characters, tables and the movie's bytes go.
  void ClearScript();
  // Empties the movie for a new load: its bytes, its load state and its timeline's state, as
  // a movie that was never fed. The root object must already be off the stage.
  void ResetLoad();

  // Definition tags (ScriptPlayerDefinitions.cpp), run by any timeline of this movie with
  // its parser at the tag body and the tag end set by GetTag. A record that runs past the
  // tag end aborts the player (bad data, code 3) and leaves no entry.
  // Runs the handler of a definition tag; false when code is not one of them.
  bool DoDefinitionTag(SParser& parser, int code);
  void DefineShape(SParser& parser, int code);
  void DefineMorphShape(SParser& parser, int code);
  void DefineBits(SParser& parser, int code);  // records the body; decoding is the bitmap code's
  void DefineButton(SParser& parser, int code);
  void DefineButtonExtra(SParser& parser, int code);  // DefineButtonSound, DefineButtonCxform
  void DefineFont(SParser& parser);
  void DefineFont2(SParser& parser, int code);
  void DefineFontInfo(SParser& parser, int code);
  void DefineText(SParser& parser, int code);
  void DefineEditText(SParser& parser);
  void DefineSound(SParser& parser);
  // A sound only the host renders: the part of the blob the host plays, cached when the
  // host caches that kind; error 7 when the host plays none of it.
  void DefineDeviceSound(CSound* sound, const uint8_t* blob, uint32_t length);
  void DefineSprite(SParser& parser);
  void DefineVideoStream(SParser& parser);
  void VideoFrame(SParser& parser);
  void ExportAssets(SParser& parser);
  void ImportAssets(SParser& parser, int code);
  // The movie's JPEGTables tag (only the first counts): the decoder DefineBits images use.
  void DefineJPEGTables(SParser& parser);

  // Bitmaps (ScriptPlayerBitmaps.cpp). BuildBits decodes a bitmap character's pixels when
  // it has none (moving it to the head of the bitmap list); true when it has pixels after.
  bool BuildBits(SCharacter* character);
  // Decodes a complete JPEG stream at the parser into the character's bitmap.
  bool DecodeJPEG(SCharacter* character, SParser* parser, bool isJPEG3, bool headerRead, bool allowRetry);

  // Enters a font's name and style in the font table (the first definition wins).
  void AddToFontTable(SParser& parser, SCharacter* font);
  // A device font movie's fonts are also known to the player by their table keys.
  void RegisterFontKey(const char* key, SCharacter* font);

  // Fonts (ScriptPlayerFonts.cpp). style: bit 0 bold, bit 1 italic, bit 6 Shift-JIS.
  SCharacter* FindFont(const char* name, int style);
  int SetVectorFontFile(const char* path);
  SCharacter* CreateFontFromFile(void* file, int64_t offset, int code, int32_t length);
  // 1 with the glyph's shape bytes (owned by the font's cache), 0 when there is none.
  int GetGlyphData(SCharacter* font, int32_t index, const uint8_t** data, int32_t* length);

  // Assets (ScriptPlayerAssets.cpp).
  SCharacter* FindAsset(const char* name);
  bool CheckAssetsLoaded();
  bool IsAssetsComplete();
  void ResolveAssets(ScriptPlayer* asset);
  void DoResolveAssets(ScriptPlayer* asset, bool allowed);
  // The answer to a trust request of ResolveAssets, for the importing movie (null when it
  // was destroyed while the answer was awaited).
  static void AssetsTrustCallbackProc(ScriptPlayer* importer, bool allowed);
  bool ImportPending() const { return pendingAssetLayer >= 0; }
  // Runs every definition tag present at once (an asset movie before it is linked).
  void RunDefinitions();

  // Movies shown by loaded-movie clips are counted: each clip (and each private copy of the
  // movie) holds a reference, and letting go of the last deletes the movie, which must then
  // have been made with AllocatorNew on the player's main allocator.
  void AddClipRef() { ++clipRefs; }
  void ReleaseClipRef();
  // A movie of its own over this movie's bytes, for a clip placed as a private copy; null
  // when memory runs out or this movie's data has not all arrived.
  ScriptPlayer* CreatePrivateCopy();
  // Makes this movie the timeline of a loaded-movie clip: it plays its own tags under the
  // object from the first frame. A movie still waiting for its first bytes is attached too
  // (a movie loaded into a clip): it starts once its header is read.
  bool AttachToClip(DisplayList* list, SObject* object);

  CorePlayer* Player() const { return player_; }
  bool GetMovieSizeInPixels(int32_t* width, int32_t* height) const;
  bool IsLevelZero() const;
  const uint8_t* Script() const { return script; }
  // Whether the bytes lie wholly inside the movie's buffer.
  bool BufferHolds(const uint8_t* bytes, int32_t length) const;
  // The pool cache of the buffer, made on first use; null when memory runs out.
  ConstantPoolCache* ConstantPools();
  // Lets go of the cached pools (before the script state they belong to goes).
  void DropConstantPools();

  int level;
  uint8_t version = 0;        // the header's version byte (swfVersion)
  int32_t frameInterval = 1;  // ms per frame, 1 until a header is read
  uint32_t movieFlags = kOwnsScript;
  int streamType = kStreamUnknown;
  uint16_t streamHostId = 0;  // the host stream that feeds the movie, 0 when none
  // The stream of a loader movie it made (a policy file, a NetStream download), while it
  // feeds it: its request URL and response headers judge the load at completion.
  URLStream* loadStream = nullptr;
  uint32_t loadId = 0;  // the id of the stream that brought the movie
  int32_t clipRefs = 0;
  ScriptPlayer* sharedMovie = nullptr;  // whose bytes a private copy reads
  SoundStreamProcessor* streamProcessor = nullptr;
  // The processor of a streamed MP3 load, or null.
  SoundStreamProcessor* GetStreamProcessor() const { return streamProcessor; }
  // A streamed sound requested again after a seek the host refused plays from this frame
  // once its data comes; -1 for none.
  int32_t pendingStreamSeek = -1;
  // The Sound object a sound load fills (a counted handle, null for other movies).
  ScriptObjectHandle* soundListener = nullptr;
  // The MovieClipLoader load that brought the movie, until its onLoadInit went out.
  MovieClipLoaderRecord* movieClipLoader = nullptr;
  // The functions whose bytes point into the buffer; they get private copies before it goes.
  ScriptRefCountStruct* functionRecord = nullptr;
  // The pools of the ConstantPool actions in the buffer (made on first use, see ConstantPools).
  ConstantPoolCache* constantPools = nullptr;

  // Load fields.
  int32_t scriptLen = -1;  // expected size; tagLimit is the bytes present (scriptLoaded)
  // Where a compressed body that inflated to fewer bytes than the header says ends; -1 for
  // any other movie. Nothing past it is read; scriptLen keeps sizing the buffer.
  int32_t inflatedEnd = -1;
  uint8_t headerBuf[8] = {};
  int32_t headerLen = 0;
  int32_t scanPos = 0;
  SRECT frameRect = {0, 1440, 0, 1440};
  int32_t frameRate = 0;  // 16.16
  // The decoder of an embedded video that plays the movie's stream sound, when one took it.
  EmbeddedAudioLink embeddedAudio;
  uint32_t loadFlags = 0;
  bool loadTargetIsObject = false;  // the load fills an XML or variables object
  bool hasLoadTarget = false;       // the load has a target value of any kind
  uint8_t* sniffBuf = nullptr;
  int32_t sniffSize = 0;
  int32_t sniffFilled = 0;
  int64_t contentLength = -1;
  int64_t policyFileBytes = 0;  // taken so far by a policy-file load
  uint8_t* writePtr = nullptr;
  int32_t writeRoom = 0;  // the room last offered at writePtr
  uint8_t* dataBuf = nullptr;
  int32_t dataLen = 0;
  int32_t dataCap = 0;
  SwfCompressInfo* compressInfo = nullptr;
  TeleStreamHttpBufferInfo* ringInfo = nullptr;

  // Dictionary and movie tables (made on first use).
  SCharacter* characters[kCharacterBucketCount] = {};
  VarHashTable* exportTable = nullptr;     // export name -> SCharacter*
  HashTable* importedLibraries = nullptr;  // asset ScriptPlayer* -> itself
  VarHashTable* fontTable = nullptr;       // style byte + name -> SCharacter*
  void* vectorFontFile = nullptr;          // the font file fonts are read from on demand
  ScriptPlayer* nextFontMovie = nullptr;   // the player's font movie list
  ScriptPlayer* nextLayer = nullptr;       // the player's list of levels above 0
  AssetLoader* assetLoader = nullptr;
  int32_t pendingAssetLayer = -1;  // the asset movie an import waits for, -1 when none
  int32_t pendingImportPos = 0;    // just after the pending import tag's URL
  int32_t pendingImportEnd = 0;    // the pending import tag's end
  uint8_t pendingImportCode = 0;
  uint8_t holdsDeviceText = 0;  // an edit text without outlines was defined
  bool checkingAssets = false;
  PlatformJpeg* jpegTables = nullptr;  // the decoder that read the JPEGTables tag
  int32_t jpegTablesStart = 0;         // its body in the movie buffer, to rebuild it
  int32_t jpegTablesEnd = 0;
  StreamImageRequest* pendingImageRequest = nullptr;  // the image the host decodes for this movie
  // A loader movie's target (see SetLoadTargetObject): the object with a hard reference, or
  // a clip path, or a level (-1 when none).
  ScriptObject* loadTargetObject = nullptr;
  char* loadTargetPath = nullptr;
  int32_t loadTargetLevel = -1;
  SecurityContext* loaderContext = nullptr;

  // The movie's handle with one reference added for the caller (made on first use); null
  // without memory. The movie clears it when it is destroyed.
  ScriptPlayerHandle* GetHandle();

 private:
  ScriptPlayerHandle* handle_ = nullptr;
  Allocator* SmallAllocator() const;
  Allocator* BufferAllocator() const;
  uint8_t* AllocBuffer(int64_t size) const;
  void ReleaseScript();
  // Whatever still points into the buffer takes a copy of what it needs.
  void ReleaseScriptUsers();
  void FreeCompressInfo();
  bool StartCompressInfo();
  void SetStreamType(URLStream* stream, int type);
  void AttachParser(int32_t position, int32_t end, int32_t start);
  int32_t HeaderEnd() const;
  bool ReadHeader();
  void ScanFrames();
  uint8_t* Offer(uint8_t* at, int32_t room, int32_t* roomOut);
  uint8_t* HandleMovieWrite(int32_t n, int32_t* room);
  uint8_t* HandleCompressedWrite(int32_t n, int32_t* room);
  uint8_t* HandleDataWrite(URLStream* stream, int32_t n, int32_t* room);
  uint8_t* HandleDynamicStreamBuffer(URLStream* stream, int32_t n, int32_t* room, ZI_NetworkBufferInfo* request);
  uint8_t* HandleRingWrite(int32_t n, int32_t* room, ZI_NetworkBufferInfo* request);
  uint8_t* HandleUnknownLengthSWF(int32_t n, int32_t* room);
  void SettleDataType(URLStream* stream);
  bool AppendToScript(const uint8_t* data, int32_t n);
  bool AppendToData(const uint8_t* data, int32_t n);
  void CompleteMovieLoad(bool success, bool tearingDown);
  // Completion seams of loads that other parts of the player finish: a NetStream's
  // download, a policy file and a sound loaded by script. Until those parts exist no such
  // load is started; the seams only end the loader's hold on its data and target.
  void CompleteTeleStreamLoad(bool success);
  // Bytes of a loader without a ring already handed to the NetStream's reader.
  int32_t teleStreamPushed = 0;
  void CompletePolicyFileLoad(bool success);
  // A remoting reply: its bytes go to the packet of the request object it was loaded for.
  void CompleteRemotingLoad(bool success);
  void CompleteSoundLoad(bool success);

 public:
  // A loaded sound file as a small movie of one device-sound definition (id 1), which this
  // movie then holds and defines; false without memory.
  bool WrapSoundDataToSWF(const uint8_t* data, int32_t length);
  // The movie plays the buffer (a whole movie, now the movie's); false for a null buffer.
  bool InitAsSWF(uint8_t* buffer, int32_t length);

 private:
  void DeliverToObject(bool success, int playerVersion, bool tearingDown);
  void DeliverVariables(int playerVersion);
  bool LoadPlaceholder();
  VarHashTable* Table(VarHashTable** table, uint32_t size, uint32_t flags);
  void FreeTables();
  void CloseVectorFontFile();
  // Unlinks and frees an entry just made (the head of its bucket).
  void DiscardNewest(SCharacter* character);
  void FreeCharacterParts(SCharacter* character);
  void LinkImports(ScriptPlayer* asset);
  void NotifyError(int code);
  bool ReadJPEGTables();
  void FreeJPEGTables();
  void BuildDefineBits(SCharacter* character);
  void BuildJPEG(SCharacter* character, bool isJPEG3);
  // PNG data in a JPEG tag: decoded by the host when it decodes images, else warned about once.
  void BuildPngInJpegTag(SCharacter* character, const uint8_t* png, int32_t length);
  // The host decodes a whole JPEG stream into the character's bitmap (creation flag
  // ZI_CreateHostDecodesJpeg); false when it is not asked or did not deliver pixels.
  bool DecodeJPEGByHost(SCharacter* character, const uint8_t* jpeg, int32_t length);
  // A DefineBitsJPEG2/3 stream: by the host when it decodes JPEG, else (or when it failed)
  // by the engine.
  bool DecodeJPEGWithHostFirst(SCharacter* character, const uint8_t* jpeg, int32_t length, bool isJPEG3);
  void BuildLossless(SCharacter* character);
  void BuildRaw(SCharacter* character);
  bool LowMemory() const;
  void ClearLowMemory();
  void FreeBitmapCache(size_t bytes);

  CorePlayer* player_;
  uint8_t* script = nullptr;        // the movie buffer (the parser's script)
  uint8_t* writeBuffer_ = nullptr;  // the movie's own write buffer (kOwnsWriteBuffer)
  char* movieUrl_ = nullptr;        // the URL the movie was requested by (levels and clips)
  bool movieUrlConverted_ = false;  // movieUrl_ is in the movie's own encoding already
  SCharacter* clipPlaceholder = nullptr;
  Allocator* movieClipLoaderAllocator_ = nullptr;
};

// The edge building's lookups over a movie's dictionary (SShapeFontLookup and
// SShapeBitmapLookup; context is the ScriptPlayer): a font's glyph table, and a bitmap with its
// pixels built on first use by the movie that defines it.
bool FindShapeFont(void* movie, uint16_t id, SShapeFont* font);
SBitmapCore* FindShapeBitmap(void* movie, uint16_t id);

#endif
