// Timeline control tags (placing and removing objects, frame labels, actions, background),
// sprites with nested tags, asset export and import, and movie-wide settings.
#ifndef VIREO_TOOLS_SWF_CONTROLTAGS_H
#define VIREO_TOOLS_SWF_CONTROLTAGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/SwfTag.h"

namespace swf {

// Clip-event bits as stored in clip actions (u16 fields up to version 5, u32 from 6).
enum ClipEvent : uint32_t {
  kEventLoad = 0x1,
  kEventEnterFrame = 0x2,
  kEventUnload = 0x4,
  kEventMouseMove = 0x8,
  kEventMouseDown = 0x10,
  kEventMouseUp = 0x20,
  kEventKeyDown = 0x40,
  kEventKeyUp = 0x80,
  kEventData = 0x100,
  kEventInitialize = 0x200,
  kEventPress = 0x400,
  kEventRelease = 0x800,
  kEventReleaseOutside = 0x1000,
  kEventRollOver = 0x2000,
  kEventRollOut = 0x4000,
  kEventDragOver = 0x8000,
  kEventDragOut = 0x10000,
  kEventKeyPress = 0x20000,
  kEventConstruct = 0x40000,
};

struct ClipActionRecord {
  uint32_t events = 0;
  uint8_t keyCode = 0;  // written when events has kEventKeyPress; counted in the action size
  Bytes actions;        // written as given (include the end-of-actions byte)
};

struct ClipActions {
  std::vector<ClipActionRecord> records;
  std::optional<uint32_t> allEvents;  // the union of the records' events unless set
};

// PlaceObject2 and PlaceObject3; every field is written only when set.
struct Placement {
  uint16_t depth = 1;
  bool move = false;
  std::optional<uint16_t> characterId;
  std::optional<Matrix> matrix;
  std::optional<CXForm> cxform;  // written with alpha
  std::optional<uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<uint16_t> clipDepth;
  std::optional<ClipActions> clipActions;
  // PlaceObject3 only.
  std::optional<std::string> className;
  bool hasImage = false;
  std::optional<Bytes> filterList;  // the whole FILTERLIST, count byte included
  std::optional<uint8_t> blendMode;
  std::optional<uint8_t> bitmapCache;
};

Tag SetBackgroundColor(Color color);
Tag PlaceObject(uint16_t characterId, uint16_t depth, const Matrix& matrix,
                std::optional<CXForm> cxform = std::nullopt);
Tag PlaceObject2(const Placement& placement);
Tag PlaceObject3(const Placement& placement);
Tag RemoveObject(uint16_t characterId, uint16_t depth);
Tag RemoveObject2(uint16_t depth);
Tag FrameLabel(const std::string& name, bool namedAnchor = false);
Tag DoAction(Bytes actions);
Tag DoInitAction(uint16_t spriteId, Bytes actions);
// Frame count = ShowFrame tags among the children unless given.
Tag DefineSprite(uint16_t id, std::vector<Tag> tags, std::optional<uint16_t> frameCount = std::nullopt);

struct AssetEntry {
  uint16_t id = 0;
  std::string name;
};

Tag ExportAssets(const std::vector<AssetEntry>& assets);
Tag ImportAssets(const std::string& url, const std::vector<AssetEntry>& assets);
// The two bytes after the URL: the first non-zero asks for the asset movie to be loaded.
Tag ImportAssets2(const std::string& url, const std::vector<AssetEntry>& assets, uint8_t reserved1 = 1,
                  uint8_t reserved2 = 0);
Tag ScriptLimits(uint16_t maxRecursionDepth, uint16_t timeoutSeconds);
Tag Metadata(const std::string& xml);

struct FileAttributesFlags {
  bool useDirectBlit = false;
  bool useGpu = false;
  bool hasMetadata = false;
  bool actionScript3 = false;
  bool useNetwork = false;
};
Tag FileAttributes(const FileAttributesFlags& flags);

// Clip actions as written in a movie of that version (events above 16 bits need version 6+).
void WriteClipActions(ByteWriter& w, const ClipActions& actions, int version);

}  // namespace swf

#endif
