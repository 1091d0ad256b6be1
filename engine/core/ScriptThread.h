// One timeline: the root timeline of a movie or the timeline of a placed sprite. It runs its
// tag stream frame by frame, handing definitions to the dictionary and placements to the
// display list, and rebuilds the display when it seeks backwards.
#ifndef VIREO_CORE_SCRIPTTHREAD_H
#define VIREO_CORE_SCRIPTTHREAD_H

#include "core/display/ClipEvents.h"
#include "core/swf/SParser.h"
#include "media/SoundChannel.h"
#include "media/SoundXform.h"

#include <cstdint>

struct ActionEntry;
class AudioConsumerThreadList;
class VideoConsumerThreadList;
class CorePlayer;
class CSoundChannel;
class DisplayList;
struct PlaceInfo;
struct SCharacter;
class ScriptObject;
class ScriptPlayer;
class SecurityContext;
struct SObject;
class ThreadScriptObject;

class ScriptThread {
 public:
  // Timeline state bits.
  static constexpr uint32_t kPlaying = 0x1;
  static constexpr uint32_t kLooping = 0x2;
  static constexpr uint32_t kLoadEventAtPlace = 0x4;
  static constexpr uint32_t kHasDeviceSound = 0x8;
  static constexpr uint32_t kStreamFinished = 0x10;  // the stream sound reached the End tag
  static constexpr uint32_t kSkipNextAdvance = 0x20;
  static constexpr uint32_t kSuppressActions = 0x40;
  static constexpr uint32_t kSeeking = 0x80;
  static constexpr uint32_t kPlayedOrSought = 0x100;
  static constexpr uint32_t kMp3Adjusting = 0x200;
  static constexpr uint32_t kRemoved = 0x400;
  static constexpr uint32_t kRootStreamStopped = 0x800;
  static constexpr uint32_t kAtEnd = 0x1000;
  static constexpr uint32_t kGeometryStale = 0x2000;
  // The timeline of a button, edit text or video: it runs no frames of its own.
  static constexpr uint32_t kPrivateOwner = 0x4000;
  // Frame 0 was drawn when the clip was constructed at once, so placing it draws no more.
  static constexpr uint32_t kDrawnAtConstruct = 0x8000;

  // Results of DrawFrame and DoTag.
  static constexpr int kDrawDone = 0;
  static constexpr int kDrawWaiting = 1;
  static constexpr int kDrawEnd = 2;
  static constexpr int kDrawBadData = -1;
  static constexpr int kDrawNoRoot = -2;
  static constexpr int kDrawNewerScriptEngine = -5;

  // Clip property numbers of the geometry properties.
  static constexpr int kPropXScale = 2;
  static constexpr int kPropYScale = 3;
  static constexpr int kPropWidth = 8;
  static constexpr int kPropHeight = 9;
  static constexpr int kPropRotation = 10;

  // Character id of the clip that shows a root timeline, and of the empty sprite that
  // replaces an unloaded clip.
  static constexpr uint16_t kRootClipId = 0xFFFE;
  static constexpr uint16_t kEmptySpriteId = 0xFFFC;

  ScriptThread();
  virtual ~ScriptThread();

  // Advances the timeline by one due frame (rebuild: redraw the current frame from the
  // start). 0, 1 (waiting for data) or the draw result.
  int DoFrame(int advance, int rebuild);
  // Builds the given frame: 0 done, 1 waiting, 2 End reached, -1 bad data, -2 no root
  // object, -5 content for the newer script engine.
  int DrawFrame(int32_t frame, bool seek);
  int DoTags(int32_t frame);
  int DoTag();

  void Seek(int32_t frame);
  void Play(bool rewindAtEnd = false);
  void StopPlay();
  // Stops and lets go of the stream-sound channel.
  void StopStream();

  // Sound tags (ScriptThreadSound.cpp).
  // A StartSound tag (id -1: id and sound info from the tag) or a script's start of sound
  // id with an offset in seconds, a Sound object and a loop count.
  // Sets or clears timeline state bits (kPlaying and the others of flags).
  void SetScriptThreadBool(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
  void StartSound(SParser& tagParser, double offset, void* soundObject, int32_t id, int32_t loops);
  // The timeline is going: the mixer lets go of it (see CoreSoundMix::ClearXform).
  void LeaveMixer(CorePlayer* player);
  void SoundStreamHead();
  void SoundStreamBlock();
  // Reads the stream's tags up to its next frame; the pull of the stream channel.
  int DoSoundFrame();
  // Hands the body of a SoundStreamBlock tag to the stream channel's decoder (a streamed
  // MP3's processor reads its chunks itself).
  void ReadStreamedBlock(SParser& reader) { ReadStreamBlock(reader); }
  int AdjustMp3Streaming();
  int32_t FrameInterval() const;
  // Stream sound that goes to the decoder of the movie's embedded video instead of the mixer.
  // 1 when the decoder took the timeline's stream sound.
  int ExternalAudioInit();
  // Hands the stream's current block to the decoder.
  void SendAudioData();
  // Sends the block of the SoundStreamBlock tag the timeline's parser stands on, once.
  void DoEmbedVideoSoundFrame();
  // Whether the movie has stream sound, looking ahead from the parser to the frame that
  // carries its first stream tag.
  bool EmbeddedAudioTagExists();
  // Concatenates onto out the sound transforms that apply to this timeline's sounds: those
  // of the clips from its own up to its movie's root clip, nearest first (its own
  // transform alone when it shows in no clip).
  void ConcatClipSoundXforms(SoundXform* out) const;
  void ClearState();

  // The frame holding the label at or after fromFrame, or -1.
  int32_t FindLabel(const char* name, int32_t fromFrame);
  // Length of the tag sequence at data up to and including its End tag; 0 on bad data.
  int32_t LocalDoTags(const uint8_t* data);

  // Control tags, with the parser at the tag body.
  void PlaceObject();
  void PlaceObject2or3(bool isPlaceObject2);
  void RemoveObject();
  void DefineInitActions();
  void SetScriptLimits();

  // Clips made and removed by script.
  SObject* CloneSprite(SObject* source, const char* name, int32_t depth, ScriptObject* init);
  void RemoveSprite(SObject* clip, bool replaceWithEmpty);

  // The geometry properties of the clip (_xscale, _yscale, _rotation, _width, _height).
  void InitGeometry(SObject* object);
  void DoInitGeometry();
  // 1 when the matrix changed.
  int SetGeometryProperty(int property, double value);
  bool HasOnEnterFrame() const { return enterFrameRan != 0; }

  // Makes the timeline of a sprite placed as object: its tags are the sprite's body.
  bool AttachSprite(DisplayList* list, SObject* object, SCharacter* sprite);
  // Makes the private timeline of a button, edit text or video placed as object.
  void AttachPrivate(DisplayList* list, SObject* object);

  // Takes the object that shows this timeline off the display list, with everything it
  // holds; a movie that frees its characters must do this first.
  void RemoveRootObject();

  CorePlayer* GetPlayer() const;

  // The object that holds the timeline's variables, made on first need from the player's
  // script state; null when that cannot be had.
  ThreadScriptObject* GetScriptObject();
  // Lets go of the object and its variables (the player's script state is going away), and
  // of the init object not yet applied.
  void FreeScriptObject();

  // The sandbox the timeline's code and variables belong to: held with a reference and
  // handed to the script object.
  void SetSecurityContext(SecurityContext* context);
  // Holds the init object (a reference) until it is applied; null lets go of it.
  void SetInitObject(ScriptObject* object);
  // Copies the init object's enumerable properties onto the script object and lets go of
  // it; false when there was nothing to apply or no script object could be had.
  bool ApplyInitObject();
  // Runs the clip's construct clip actions at once, in a call context of their own.
  void ExecuteConstructActions();
  // The movie whose root timeline "_root" names for this timeline: the nearest enclosing
  // movie that was not loaded into a clip of another, else the timeline's own movie.
  ScriptPlayer* RootMovie() const { return rootMovie ? rootMovie : movie; }

  ScriptThread* next = nullptr;  // the display list's timeline list
  ScriptThread* prev = nullptr;  // its link back, so that leaving the list costs nothing
  // Entries of the player's action queues (and of its call contexts' own queues) that name this
  // timeline: a timeline that has none is not looked for in them when it goes.
  int32_t queuedEntries = 0;
  // The first of those entries; they link on among themselves.
  ActionEntry* queuedEntryChain = nullptr;
  SParser parser;  // reader over the tag stream
  uint32_t flags = 0;
  CSoundChannel* sndChannel = nullptr;
  int32_t lastSoundFrame = -1;
  ScriptPlayer* movie = nullptr;
  ScriptPlayer* fallbackMovie = nullptr;
  int32_t tagStart = 0;  // offset of the first tag
  int32_t tagLimit = 0;  // offset up to which tags are present (a movie's loaded bytes)
  int32_t curFrame = -1;
  int32_t frameCount = 0;       // frames the header or sprite declares
  int32_t numFramesLoaded = 0;  // frames whose tags are complete (0-based), 16000 when all are
  int32_t errorState = 0;       // the load error of a movie, 0 when none
  int32_t layer = 0;            // level of a movie, depth of a clip
  const char* curLabel = nullptr;
  DisplayList* displayList = nullptr;
  SObject* rootObject = nullptr;
  int32_t xAngle = 0;  // 16.16 degrees
  int32_t yAngle = 0;
  double rotation = 0;
  double xScale = 100.0;
  double yScale = 100.0;
  ScriptObject* initObject = nullptr;
  int32_t sandboxSetting = 2;
  uint8_t enterFrameRan = 0;
  BehaviorList clipEvents;
  EventInfo eventInfo;   // once-per-frame events already sent
  uint8_t unloaded = 0;  // the clip's unload event was sent
  // The stream whose sound the clip plays (attachAudio); the stream clears it on detaching.
  AudioConsumerThreadList* audioSource = nullptr;
  // The stream a video timeline shows (Video.attachVideo); the stream clears it on detaching.
  VideoConsumerThreadList* videoSource = nullptr;
  // The timeline's stream sound: its format and samples per block as a sound record, the
  // current block, and its own frame counter and tag position.
  struct StreamSound {
    uint8_t playbackFormat = 0;
    CSound sound;
    int16_t latencySeek = 0;
    int32_t blockSamples = 0;
    int16_t blockSeek = 0;
    uint8_t blockHasSeek = 0;
    const uint8_t* blockData = nullptr;
    uint32_t blockLength = 0;
    int32_t frame = 0;
    int32_t tagPos = 0;
    uint32_t waitStart = 0;
    uint8_t audioToVideo = 0;  // the embedded video's decoder took the audio
    int32_t sentTagPos = -1;   // the block tag last sent to that decoder
  } stream;
  // The transform of this timeline's sounds, set by its Sound objects; the changed flag tells
  // an embedded video decoder that receives the stream sound to take the new volume.
  SoundXform soundXform = SoundXform::Identity();
  uint8_t soundXformChanged = 0;
  int32_t deviceSoundTimeBase = -1;  // ms; -1 when no device sound runs
  int32_t deviceSoundFrameBase = 0;
  ThreadScriptObject* scriptObject = nullptr;
  SecurityContext* securityContext = nullptr;
  // Set only for clips of a movie loaded into another movie's clip (SWF 6 and later).
  ScriptPlayer* rootMovie = nullptr;

 protected:
  // Places the timeline's root clip on the stage at its level's depth.
  bool CreateRootObject();

 private:
  void ReadStreamBlock(SParser& reader);
  // Takes the block of a SoundStreamBlock tag body into the stream state; true for MP3.
  bool ReadStreamBlockData(SParser& reader);
  void SendEmbeddedVolume(bool force);
  bool IsRootTimeline() const;
  bool InDeviceFontMovie() const;
  bool Aborted() const;
  // Notes the detail where the timeline's parser stopped and halts the player (bad data).
  void AbortBadData(const char* detail);
  // Places a character of this timeline's tags under its clip; a clip already nested as deep as
  // clips may be halts the player instead (see the definition).
  void PlaceUnderClip(PlaceInfo* info);
  // Whether the tick has placed objects for longer than the script time-out (read every
  // kPlacementsPerClockRead placements).
  bool PlacingTooLong();
  int SeekTo(int32_t frame);
  void DoControlTag(int code);
  void QueueActions(int list);
  void SetBackgroundColor();
  void RebuildMatrix(SObject* object);
  // _width or _height of a text field: the field's box gets that size from its left or top
  // edge; 1 when it changed.
  static int ResizeTextField(SObject* object, bool width, double value);

  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;
};

#endif
