// The content's host commands: the one-argument form that launches, activates a field or
// passes the command to the host, and the table of named commands answered by the engine
// or the host; plus the host-facing helpers of the platform player.
#include "platform/PlatformHostCommands.h"

#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/DlArena.h"
#include "platform/ZI_TextHelpers.h"
#include "platform/PX_SI.h"
#include "foundation/DateCalendar.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "script/ReturnString.h"
#include "script/ScriptRuntime.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Answers the commands that content sends to its host. PlatformHXCommand2 finds a named command by
// binary search in this table, then a short-lived HxCommand2Runner carries it out from the
// player's own figures or by a host call. Numbers come back as the return value, while texts are
// stored in the HxCmd2Info with the index of the item that names the receiving variable.
// PlatformHXCommand handles the older one-argument form, including launches. Both forms share
// player state such as resultBuffer and the soft key and vibration flags.
const char gHxCommand2Names[kHxCommand2Count][kHxCommand2NameSize] = {"escape",
                                                                      "extendbacklightduration",
                                                                      "fullscreen",
                                                                      "getactionscripttime",
                                                                      "getbatterylevel",
                                                                      "getcallerinfo",
                                                                      "getdateday",
                                                                      "getdatemonth",
                                                                      "getdateweekday",
                                                                      "getdateyear",
                                                                      "getdevice",
                                                                      "getdeviceid",
                                                                      "getframetime",
                                                                      "getfreeplayermemory",
                                                                      "getjpegdecodingtime",
                                                                      "getlanguage",
                                                                      "getlocalelongdate",
                                                                      "getlocaleshortdate",
                                                                      "getlocaletime",
                                                                      "getmaxbatterylevel",
                                                                      "getmaxsignallevel",
                                                                      "getmaxvolumeLevel",
                                                                      "getnetworkconnectionname",
                                                                      "getnetworkconnectstatus",
                                                                      "getnetworkgeneration",
                                                                      "getnetworkname",
                                                                      "getnetworkrequeststatus",
                                                                      "getnetworkstatus",
                                                                      "getplatform",
                                                                      "getpowersource",
                                                                      "getrenderingtime",
                                                                      "getsignallevel",
                                                                      "getsoftkeylocation",
                                                                      "gettimehours",
                                                                      "gettimeminutes",
                                                                      "gettimeseconds",
                                                                      "gettimezoneoffset",
                                                                      "gettotalplayermemory",
                                                                      "getvolumelevel",
                                                                      "quit",
                                                                      "resetsoftkeys",
                                                                      "retrievefocus",
                                                                      "savefocus",
                                                                      "setfocusrectcolor",
                                                                      "setinputtexttype",
                                                                      "setquality",
                                                                      "setsoftkeys",
                                                                      "startvibrate",
                                                                      "stopvibrate",
                                                                      "unescape"};

namespace {

// Each value is the index of its name in gHxCommand2Names. A new command has to go into both at
// the same place, and that place must keep the names in case-insensitive alphabetical order for
// the search.
enum HxCommand2 {
  kEscape,
  kExtendBacklightDuration,
  kFullScreen,
  kGetActionScriptTime,
  kGetBatteryLevel,
  kGetCallerInfo,
  kGetDateDay,
  kGetDateMonth,
  kGetDateWeekday,
  kGetDateYear,
  kGetDevice,
  kGetDeviceId,
  kGetFrameTime,
  kGetFreePlayerMemory,
  kGetJpegDecodingTime,
  kGetLanguage,
  kGetLocaleLongDate,
  kGetLocaleShortDate,
  kGetLocaleTime,
  kGetMaxBatteryLevel,
  kGetMaxSignalLevel,
  kGetMaxVolumeLevel,
  kGetNetworkConnectionName,
  kGetNetworkConnectStatus,
  kGetNetworkGeneration,
  kGetNetworkName,
  kGetNetworkRequestStatus,
  kGetNetworkStatus,
  kGetPlatform,
  kGetPowerSource,
  kGetRenderingTime,
  kGetSignalLevel,
  kGetSoftKeyLocation,
  kGetTimeHours,
  kGetTimeMinutes,
  kGetTimeSeconds,
  kGetTimeZoneOffset,
  kGetTotalPlayerMemory,
  kGetVolumeLevel,
  kQuit,
  kResetSoftKeys,
  kRetrieveFocus,
  kSaveFocus,
  kSetFocusRectColor,
  kSetInputTextType,
  kSetQuality,
  kSetSoftKeys,
  kStartVibrate,
  kStopVibrate,
  kUnescape
};

// The vibration limits clamp the content's values, while the soft key limit refuses the command
// and also sizes the label array.
constexpr int kVibrateTimeLimit = 5000;
constexpr int kVibrateRepeatLimit = 3;
constexpr int kSoftKeyLimit = 12;
// Item numbers passed to the host's network query. They select what is asked for and are not
// themselves limits or results.
constexpr uint16_t kNetworkSignalMax = 4;
constexpr uint16_t kNetworkSignal = 5;
constexpr uint16_t kNetworkGeneration = 6;
constexpr uint16_t kNetworkStatus = 7;
constexpr uint16_t kNetworkConnectStatus = 8;
constexpr uint16_t kNetworkRequestStatus = 9;

// Gives -1 for anything that is not a hex digit, including the terminating zero. UnescapeString
// depends on that to stop at the end of the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tests ASCII ranges directly, so the result does not change with the C locale. Punctuation such
// as '-', '_' and '.' is not plain and gets escaped.
bool IsPlainCharacter(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The local date and time now; false when the host has no clock or cannot convert it.
bool ReadLocalTime(PlatformPlayer* player, PX_Date* date, PX_TimeOfDay* time) {
  // The host supplies the UTC stamp and also does the conversion to local time, so zone and
  // daylight rules stay with the host. Each step must answer 1 before the next one runs.
  ZI_LargeInteger utc = 0;
  ZI_LargeInteger local = 0;
  if (PX_SI_GetUTCTimeStamp(player, &utc) != 1) return false;
  if (PX_SI_ConvertUTCToLocalTime(player, &utc, &local) != 1) return false;
  const double t = LargeIntegerToDoubleType(local);
  return ExpandDate(t, date) == 1 && ExpandTimeOfDay(t, time) == 1;
}

// Decimal item text, or fallback when the item is missing.
long ItemNumber(const HxCmd2Info* info, int index, long fallback) {
  // The fallback covers only a missing or null item. Text that is present goes through strtol, so
  // "abc" gives 0 and "12abc" gives 12.
  if (index >= info->itemCount || !info->items[index]) return fallback;
  return std::strtol(info->items[index], nullptr, 10);
}

// Stricter than ItemNumber: one optional sign, then digits only. Null, empty text, a lone sign,
// spaces and trailing letters all fail. Size is not checked, because strtol saturates and
// ClampByte limits the rest.
bool IsDecimal(const char* text) {
  if (!text || !*text) return false;
  if (*text == '-' || *text == '+') ++text;
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

int32_t ClampByte(long value) { return value < 0 ? 0 : value > 255 ? 255 : int32_t(value); }

}  // namespace

// Binary search with the same case-insensitive order as the table. Looking up "quit" among the
// fifty names listed probes indexes 24, 37, 43, 40, 38 and finds it at 39. Null and unknown names
// give -1.
int FindHxCommand2Id(const char* name) {
  if (!name) return -1;
  int low = 0;
  int high = kHxCommand2Count - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = strcasecmp(name, gHxCommand2Names[middle]);
    if (order == 0) return middle;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

// Returns a new string that the caller must free with AllocatorFree, or null. Everything but ASCII
// letters and digits becomes a percent sign and two uppercase hex digits, so "a b" gives "a%20b".
char* EscapeString(Allocator* allocator, const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  // Every byte may grow to three, plus the terminator. This keeps length * 3 + 1 from wrapping to
  // a small allocation.
  if (length > (SIZE_MAX - 1) / 3) return nullptr;
  auto* out = static_cast<char*>(AllocatorAlloc(allocator, length * 3 + 1));
  if (!out) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  char* at = out;
  // Read as unsigned so that bytes above 127 shift to a table index from 0 to 15; a signed char
  // could give a negative one. Multi-byte characters are escaped byte by byte.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    if (IsPlainCharacter(*c)) {
      *at++ = char(*c);
      continue;
    }
    *at++ = '%';
    *at++ = kHex[*c >> 4];
    *at++ = kHex[*c & 0xF];
  }
  *at = 0;
  return out;
}

// Decoding never lengthens the text, so a buffer of the input's size is enough. "%41b" becomes
// "Ab", and a plus sign stays a plus sign. The caller frees the result.
char* UnescapeString(Allocator* allocator, const char* text) {
  if (!text) return nullptr;
  auto* out = static_cast<char*>(AllocatorAlloc(allocator, std::strlen(text) + 1));
  if (!out) return nullptr;
  char* at = out;
  for (const char* c = text; *c; ++c) {
    if (*c != '%') {
      *at++ = *c;
      continue;
    }
    int high = HexValue(c[1]);
    // The second digit is read only when the first was valid, so a text ending in '%' is never
    // read past its terminator.
    int low = high < 0 ? -1 : HexValue(c[2]);
    // A broken escape ends the result there instead of failing: "50% off" gives "50".
    if (low < 0) break;
    *at++ = char(high << 4 | low);
    // Steps over two of the three characters; the loop's own increment takes the third.
    c += 2;
  }
  *at = 0;
  return out;
}

// Ignores case as the table lookup does, so a spelling that finds the command also gets its
// exception for null items.
bool PlatformPlayer::PlatformHXCommand2NullsOkay(const char* name) {
  return name && strcasecmp(name, "setsoftkeys") == 0;
}

// The result lives in the player's one resultBuffer and is cut to its size. The next formatted or
// host-filled text overwrites it, so callers copy it before doing anything else.
const char* PlatformPlayer::BufferedFormatResult(const char* format, ...) {
  resultBuffer[0] = 0;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(resultBuffer, sizeof(resultBuffer), format, arguments);
  va_end(arguments);
  return resultBuffer;
}

// bit is a mask, not a bit number, and the other capabilities keep their state.
void PlatformPlayer::SetAudioCapability(uint32_t bit, bool on) {
  if (on) {
    audioCapabilities |= bit;
  } else {
    audioCapabilities &= ~bit;
  }
}

// The first nonzero code page wins, and later calls change nothing. 0 counts as not set yet.
void PlatformPlayer::SetNativeCodePage(uint16_t codePage) {
  if (nativeCodePage == 0) nativeCodePage = codePage;
}

void PlatformPlayer::Stop() {
  if (RootMovie().flags & ScriptThread::kPlaying) RootMovie().flags &= ~ScriptThread::kPlaying;
  // Both the playing flag and any pause are dealt with before StopPlayer is called.
  Tick().Unpause();
  StopPlayer();
}

// Asks the host only when the content's labels were accepted earlier. The flag is cleared whatever
// the host answers, whereas the "resetsoftkeys" command always asks and clears it only on 1.
void PlatformPlayer::ResetSoftKeys() {
  if (softKeysSet) PX_SI_ResetSoftkeys(this);
  softKeysSet = 0;
}

// Stops only a vibration that the host confirmed starting. vibrateRequested is left alone, so this
// does not allow another request.
void PlatformPlayer::StopVibrate() {
  if (vibrating) PX_SI_StopVibrate(this);
  vibrating = 0;
}

// Finds the smallest whole divisor, from 2 up, that brings the root interval down to the wanted
// one or below. With a root of 100 and a wish of 30, the quotients are 50, 33 and 25, so the host
// is told 25. A wish that is not positive, or not shorter than the root interval, changes nothing.
void PlatformPlayer::UpdateFrameInterval(int32_t interval) {
  int32_t root = FrameInterval();
  if (interval <= 0 || interval >= root) return;
  int32_t divisor = 2;
  while (root / divisor > interval) ++divisor;
  PX_SI_UpdateFrameInterval(this, uint32_t(root / divisor));
}

void PlatformPlayer::SetMaximumStreamSoundFrameInterval(int32_t interval) {
  if (!streamSoundIntervalPending) return;
  // Cleared before the update, so one pending request is used up even if UpdateFrameInterval
  // ignores the interval.
  streamSoundIntervalPending = 0;
  UpdateFrameInterval(interval);
}

namespace {

// Runs the commands; a text result replaces info->resultText and names its variable.
class HxCommand2Runner {
 public:
  // Holds bare pointers and owns none of them. It lives on the stack of PlatformHXCommand2 for a
  // single command.
  HxCommand2Runner(PlatformPlayer* player, HxCmd2Info* info, ZI_PlayerEventInfo* event)
      : player_(player), info_(info), event_(event) {}

  int32_t Run(int id);

 private:
  // A missing item reads as null, so handlers with optional items need no count check of their
  // own.
  const char* Item(int index) const { return index < info_->itemCount ? info_->items[index] : nullptr; }
  bool SetResultText(const char* text, int variable);
  bool TakeResultText(char* text, int variable);
  int32_t HostText(int16_t (*call)(PlatformPlayer*, uint8_t*));
  int32_t NetworkValue(uint16_t item, int32_t zeroAnswer);
  int32_t DatePart(int id);
  int32_t Escape(bool escape);
  int32_t StartVibrate();
  int32_t StopVibrate();
  int32_t SetSoftKeys();
  int32_t SetFocusRectColor();
  int32_t SetInputTextType();
  int32_t MemoryFigure(bool total);
  // A text the host answers through a returned string, kept as the result text for the
  // variable named by item 0.
  bool TakeReturnedText(ReturnString& text);
  int32_t NetworkText(uint16_t item, bool connectionName);
  int32_t LocaleText(int id);
  int32_t TimeZoneOffset();
  int32_t CallerInfo();

  PlatformPlayer* player_;
  HxCmd2Info* info_;
  ZI_PlayerEventInfo* event_;
};

// Takes ownership of text, which must be something AllocatorFree can release, and frees the
// previous result. A null text changes nothing and gives false, so a failed allocation can be
// passed straight in. variable is the index of the item that names the receiving variable.
bool HxCommand2Runner::TakeResultText(char* text, int variable) {
  if (!text) return false;
  AllocatorFree(info_->resultText);
  info_->resultText = text;
  info_->resultLength = uint32_t(std::strlen(text));
  info_->resultVariable = variable;
  return true;
}

// Makes a copy first, so the source may be resultBuffer or another short-lived text.
bool HxCommand2Runner::SetResultText(const char* text, int variable) {
  return TakeResultText(CreateStr(player_->MainAllocator(), text), variable);
}

// Shared by the commands whose host call fills a plain byte buffer. The text is copied out at
// once, for the variable named by item 0. Any answer but 1 gives -1 and leaves the stored result
// text as it was.
int32_t HxCommand2Runner::HostText(int16_t (*call)(PlatformPlayer*, uint8_t*)) {
  // The host writes at most the result buffer; the last byte stays a terminator.
  std::memset(player_->resultBuffer, 0, sizeof(player_->resultBuffer));
  int16_t answer = call(player_, reinterpret_cast<uint8_t*>(player_->resultBuffer));
  player_->resultBuffer[sizeof(player_->resultBuffer) - 1] = 0;
  if (answer != 1) return -1;
  return SetResultText(player_->resultBuffer, 0) ? 0 : -1;
}

// An answer of 1 means value was filled in. An answer of 0 becomes zeroAnswer if that is not
// negative: 4 for "getnetworkconnectstatus", 10 for "getnetworkrequeststatus". With -1 as
// zeroAnswer the host's answer passes through, so 0 stays 0.
int32_t HxCommand2Runner::NetworkValue(uint16_t item, int32_t zeroAnswer) {
  int32_t value = 0;
  int16_t answer = PX_SI_GetNetworkInfo(player_, item, &value);
  if (answer == 1) return value;
  if (answer == 0 && zeroAnswer >= 0) return zeroAnswer;
  return answer;
}

// Date and time parts read during one script call come from a single clock reading. Otherwise a
// script asking for the hour at 23:59:59 and the day a moment later could combine two different
// days.
int32_t HxCommand2Runner::DatePart(int id) {
  if (!player_->localTimeKept || !player_->Scripts().ScriptCallInProgress()) {
    if (!ReadLocalTime(player_, &player_->keptLocalDate, &player_->keptLocalTimeOfDay)) return -1;
    // Outside a script call the reading is not marked as kept, so the next command reads the clock
    // again.
    player_->localTimeKept = player_->Scripts().ScriptCallInProgress();
  }
  const PX_Date& date = player_->keptLocalDate;
  const PX_TimeOfDay& time = player_->keptLocalTimeOfDay;
  switch (id) {
    case kGetDateDay:
      return date.day;
    case kGetDateMonth:
      // The kept date counts months from 0, while the command answers 1 for January.
      return date.month + 1;
    case kGetDateWeekday:
      return date.weekday;
    case kGetDateYear:
      return date.year;
    case kGetTimeHours:
      return time.hours;
    case kGetTimeMinutes:
      return time.minutes;
    default:
      return time.seconds;
  }
}

// Needs exactly two items, the text and the name of the variable for the result, hence variable 1.
// A wrong count gives 0, success 1, and failure to make the text -1.
int32_t HxCommand2Runner::Escape(bool escape) {
  if (info_->itemCount != 2) return 0;
  Allocator* allocator = player_->MainAllocator();
  char* text = escape ? EscapeString(allocator, Item(0)) : UnescapeString(allocator, Item(0));
  return TakeResultText(text, 1) ? 1 : -1;
}

// Answers 0 when the vibration started, 1 when the host declined or a request was already made,
// and -1 on any other host answer. vibrateRequested is set before the host is asked, so a declined
// request counts too.
int32_t HxCommand2Runner::StartVibrate() {
  if (player_->vibrateRequested) return 1;
  player_->vibrateRequested = 1;
  long on = ItemNumber(info_, 0, 0);
  long off = ItemNumber(info_, 1, 0);
  long repeat = ItemNumber(info_, 2, 0);
  // Clamps before narrowing to 16 bits. An item of 70000 becomes 5000 here; a bare cast would turn
  // it into 4464.
  auto limit = [](long value, long most) { return uint16_t(value < 0 ? 0 : value > most ? most : value); };
  int16_t answer = PX_SI_StartVibrate(player_, limit(on, kVibrateTimeLimit), limit(off, kVibrateTimeLimit),
                                      limit(repeat, kVibrateRepeatLimit));
  if (answer == 1) {
    player_->vibrating = 1;
    return 0;
  }
  return answer == 0 ? 1 : -1;
}

// A running vibration can be stopped whatever was requested before. With none running, the host is
// asked only if no request was made yet, and the stop then counts as that request.
int32_t HxCommand2Runner::StopVibrate() {
  int16_t answer;
  if (player_->vibrating) {
    answer = PX_SI_StopVibrate(player_);
    player_->vibrating = 0;
  } else {
    if (player_->vibrateRequested) return 0;
    player_->vibrateRequested = 1;
    answer = PX_SI_StopVibrate(player_);
  }
  return answer == 0 || answer == 1 ? 0 : -1;
}

int32_t HxCommand2Runner::SetSoftKeys() {
  int count = info_->itemCount;
  if (count < 1 || count > kSoftKeyLimit) return -1;
  PlayerTextServices services = player_->TextServices();
  // Starts with every entry null, because the cleanup loop goes over the whole array even when
  // building the labels stops early.
  ZI_Text* labels[kSoftKeyLimit] = {};
  bool made = true;
  for (int i = 0; i < count && made; ++i) {
    const char* label = info_->items[i];
    // Up to version 6 a null item becomes an empty label. In later versions its entry stays null
    // and is passed to the host that way.
    if (!label && player_->Version() <= 6) label = "";
    if (!label) continue;
    labels[i] = ZI_Text_New(&services, label);
    made = labels[i] != nullptr;
  }
  int32_t result = -1;
  if (made && PX_SI_SetSoftkeys(player_, uint16_t(count), labels) == 1) {
    player_->softKeysSet = 1;
    result = 0;
  }
  // The labels belong to the engine, so they are deleted here whether the host accepted them,
  // refused them or was never called.
  for (ZI_Text* label : labels) ZI_Text_Delete(label);
  return result;
}

// All three items are checked before any is used, so a bad one leaves the ring's colour unchanged.
// Numbers out of range are accepted and clamped: "300", "-5" and "128" give 255, 0 and 128. Alpha
// is fixed at 255. Success answers 1, not 0.
int32_t HxCommand2Runner::SetFocusRectColor() {
  if (info_->itemCount < 3) return -1;
  for (int i = 0; i < 3; ++i) {
    if (!IsDecimal(Item(i))) return -1;
  }
  uint8_t channels[3];
  for (int i = 0; i < 3; ++i) channels[i] = uint8_t(ClampByte(ItemNumber(info_, i, 0)));
  player_->Screen().Ring().SetColor(player_->Screen().DirtyRegions(), SRGB{channels[0], channels[1], channels[2], 255},
                                    player_->Screen().DirtyRegions().Shift());
  return 1;
}

int32_t HxCommand2Runner::SetInputTextType() {
  static const char* const kTypes[] = {"Numeric", "Alpha", "AlphaNumeric", "Latin", "NonLatin", "NoRestriction"};
  // Runs parallel to kTypes, so both must keep the same order. The last type has no bit, which is
  // how a restriction is lifted.
  static const uint32_t kBits[] = {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0};
  if (info_->itemCount != 2) return -1;
  int type = -1;
  for (int i = 0; i < 6 && type < 0; ++i) {
    // Item 1 can be compared without a null test because the count is 2 and PlatformHXCommand2 has
    // already refused null items for this command.
    if (strcasecmp(Item(1), kTypes[i]) == 0) type = i;
  }
  if (type < 0) return -1;
  char* canonical = player_->Names().CanonicalizeVariableName(info_->caller, Item(0));
  const int32_t matched = canonical ? player_->DisplayObjects().SetInputRestriction(canonical, kBits[type]) : 0;
  // The canonical name goes back to the script runtime's chunk allocator and not through
  // AllocatorFree, which serves the other strings here.
  if (canonical && player_->Scripts().Runtime()) player_->Scripts().Runtime()->chunkMalloc->Free(canonical);
  // Answers 1 if at least one field matched and 0 if none did or the name could not be made
  // canonical.
  return matched > 0 ? 1 : 0;
}

// Both figures start with what the host says is still available. The total adds what the engine
// holds: the static heap, borrowed host memory and large blocks. The free figure adds the unused
// parts of the main arena and of the large-block allocator.
int32_t HxCommand2Runner::MemoryFigure(bool total) {
  PlatformGlobals* globals = player_->Platform();
  int64_t host = PX_SI_GetMaxAvailablePlayerMemory(player_);
  // A negative host answer counts as no extra memory, so it cannot reduce the engine's own
  // figures.
  if (host < 0) host = 0;
  int64_t bytes = host;
  if (total) {
    bytes += int64_t(player_->staticHeapSize) + int64_t(player_->hostMemoryTaken()) +
             int64_t(globals->largeBlockAllocator.BytesAllocated());
  } else {
    bytes += int64_t(dlGetAvailableMemory(globals->mainAllocator.arena())) +
             int64_t(globals->largeBlockAllocator.GetFreeMemory());
  }
  // The sum is kept in 64 bits and reported in whole kilobytes, rounded down: 3000000 bytes gives
  // 2929. Larger results stop at INT32_MAX.
  int64_t kilobytes = bytes / 1024;
  return kilobytes > INT32_MAX ? INT32_MAX : int32_t(kilobytes);
}

bool HxCommand2Runner::TakeReturnedText(ReturnString& text) {
  char* retained = text.RetainUTF8OrCString();
  if (!retained) return false;
  // The text belongs to the main allocator, as every result text does.
  bool taken = SetResultText(retained, 0);
  // The retained text is only an intermediate copy and is freed whether or not the result text
  // could be made.
  AllocatorFree(retained);
  return taken;
}

// The host's answer tells which texts are valid: 0 for both, 1 for the second only, 2 for the
// first only and -1 for neither. The same number is returned to the content. The two items name
// the variables for the first and second text.
int32_t HxCommand2Runner::CallerInfo() {
  if (info_->itemCount != 2) return -1;
  ReturnString first(player_->TextServices(), player_->MainAllocator(), player_->HostEncoding());
  ReturnString second(player_->TextServices(), player_->MainAllocator(), player_->HostEncoding());
  int16_t answer = PX_SI_GetCallerInfo(player_, first.Wrapper(), second.Wrapper());
  if (answer == -1) return -1;
  // The path is resolved before any text is stored, so an unknown target fails without replacing
  // earlier results.
  if (info_->targetPath && !info_->target) {
    // The runtime resolves the path for its own call; without it, from the caller.
    SObject* base = info_->caller ? info_->caller->rootObject : nullptr;
    info_->target = player_->Names().FindTarget(base, info_->targetPath);
    if (!info_->target) return -1;
  }
  if (answer == 0 || answer == 2) {
    if (!TakeReturnedText(first)) return -1;
  }
  if (answer == 0 || answer == 1) {
    char* text = second.RetainUTF8OrCString();
    // The first text may already be stored at this point. The -1 makes PlatformHXCommand2 reset
    // both variable indexes, so neither text is assigned.
    if (!text) return -1;
    AllocatorFree(info_->secondResultText);
    info_->secondResultText = text;
    info_->secondResultLength = uint32_t(std::strlen(text));
    info_->secondResultVariable = 1;
  }
  return answer;
}

// The two commands map host answers differently. For the connection name, 1 gives 0 with the text,
// 2 gives 1, -1 stays -1 and the rest give 2. For the network name, 1 becomes 2, other answers
// pass through, and any positive result must come with a text.
int32_t HxCommand2Runner::NetworkText(uint16_t item, bool connectionName) {
  ReturnString text(player_->TextServices(), player_->MainAllocator(), player_->HostEncoding());
  int16_t answer = PX_SI_GetNetworkInfoString(player_, item, text.Wrapper());
  if (connectionName) {
    if (answer == 1) return TakeReturnedText(text) ? 0 : -1;
    if (answer == 2) return 1;
    return answer == -1 ? -1 : 2;
  }
  int32_t result = answer == 1 ? 2 : answer;
  if (result > 0 && !TakeReturnedText(text)) return -1;
  return result;
}

int32_t HxCommand2Runner::LocaleText(int id) {
  ZI_LargeInteger utc = 0;
  ZI_LargeInteger local = 0;
  if (PX_SI_GetUTCTimeStamp(player_, &utc) != 1 || PX_SI_ConvertUTCToLocalTime(player_, &utc, &local) != 1) {
    return -1;
  }
  ReturnString text(player_->TextServices(), player_->MainAllocator(), player_->HostEncoding());
  // One call formats the time of day, the other the date; only the long date passes a nonzero
  // format flag. The host picks the wording, and an answer other than 1 fails the command.
  int16_t answer = id == kGetLocaleTime
                       ? PX_SI_FormatTimeOfDay(player_, &local, 0, text.Wrapper())
                       : PX_SI_FormatDate(player_, &local, id == kGetLocaleLongDate ? 0x400 : 0, text.Wrapper());
  if (answer != 1) return -1;
  return TakeReturnedText(text) ? 0 : -1;
}

// The offset is delivered as text for the variable named by item 0, and the return value only
// reports success. Two hours ahead of UTC, local minus utc is 7200000 ms, which gives "-120"; five
// hours behind gives "300".
int32_t HxCommand2Runner::TimeZoneOffset() {
  ZI_LargeInteger utc = 0;
  ZI_LargeInteger local = 0;
  if (PX_SI_GetUTCTimeStamp(player_, &utc) != 1 || PX_SI_ConvertUTCToLocalTime(player_, &utc, &local) != 1) {
    return -1;
  }
  // Minutes west of UTC, as the content's date objects count them.
  int64_t minutes = (int64_t(utc) - int64_t(local)) / 60000;
  const char* text = player_->BufferedFormatResult("%d", int(int16_t(minutes)));
  return SetResultText(text, 0) ? 0 : -1;
}

// Maps each id to its handler or answers it directly. A negative return means failure, and
// PlatformHXCommand2 then drops any variable assignment. The meaning of 0 and of positive values
// differs from command to command.
int32_t HxCommand2Runner::Run(int id) {
  switch (id) {
    case kEscape:
      return Escape(true);
    case kUnescape:
      return Escape(false);
    case kExtendBacklightDuration: {
      if (info_->itemCount != 1) return -1;
      long seconds = ItemNumber(info_, 0, 0);
      // A negative duration answers 0 without asking the host. Longer ones are cut to 60 before
      // the cast to 16 bits.
      if (seconds < 0) return 0;
      return PX_SI_ExtendBacklightDuration(player_, uint16_t(seconds > 60 ? 60 : seconds));
    }
    case kFullScreen: {
      const char* item = Item(0);
      // Only "true" and "1" switch full screen on. Any other text, or no item, switches it off.
      bool on = item && (strcasecmp(item, "true") == 0 || strcasecmp(item, "1") == 0);
      return PX_SI_SetFullScreen(player_, on ? 1 : 0) == 1 ? 0 : -1;
    }
    // The four timing commands report figures the player has already recorded; they measure
    // nothing and make no host call.
    case kGetActionScriptTime:
      return int32_t(player_->lastActionTime);
    case kGetFrameTime:
      return int32_t(player_->lastTickDuration);
    case kGetJpegDecodingTime:
      return int32_t(player_->lastJpegTime);
    case kGetRenderingTime:
      return int32_t(player_->lastDisplayTime);
    // From here to the soft key location, the host's answer is returned unchanged, so a negative
    // one counts as failure.
    case kGetBatteryLevel:
      return PX_SI_GetBatteryLevel(player_);
    case kGetMaxBatteryLevel:
      return PX_SI_GetMaxBatteryLevel(player_);
    case kGetVolumeLevel:
      return PX_SI_GetVolumeLevel(player_);
    case kGetMaxVolumeLevel:
      return PX_SI_GetMaxVolumeLevel(player_);
    case kGetPowerSource:
      return PX_SI_GetPowerSource(player_);
    case kGetSoftKeyLocation:
      return PX_SI_GetSoftKeyLocation(player_);
    case kGetDateDay:
    case kGetDateMonth:
    case kGetDateWeekday:
    case kGetDateYear:
    case kGetTimeHours:
    case kGetTimeMinutes:
    case kGetTimeSeconds:
      return DatePart(id);
    case kGetDevice:
      return HostText(&PX_SI_GetDevice);
    case kGetDeviceId:
      return HostText(&PX_SI_GetDeviceID);
    case kGetLanguage:
      return HostText(&PX_SI_GetLanguage);
    case kGetPlatform:
      return HostText(&PX_SI_GetPlatform);
    case kGetMaxSignalLevel:
      return NetworkValue(kNetworkSignalMax, -1);
    case kGetSignalLevel:
      return NetworkValue(kNetworkSignal, -1);
    case kGetNetworkGeneration:
      return NetworkValue(kNetworkGeneration, -1);
    case kGetNetworkStatus:
      return NetworkValue(kNetworkStatus, -1);
    case kGetNetworkConnectStatus:
      return NetworkValue(kNetworkConnectStatus, 4);
    case kGetNetworkRequestStatus:
      return NetworkValue(kNetworkRequestStatus, 10);
    case kQuit: {
      int16_t answer = PX_SI_Quit(player_, event_);
      // The tick is halted only when the host accepted the request. A refusal (0) also answers 0
      // to the content, but the player keeps running.
      if (answer == 1) player_->Tick().Halt();
      return answer == 0 || answer == 1 ? 0 : -1;
    }
    case kResetSoftKeys: {
      int16_t answer = PX_SI_ResetSoftkeys(player_);
      // Cleared only once the host confirms, so that after a refusal the player's own
      // ResetSoftKeys will still try again.
      if (answer == 1) player_->softKeysSet = 0;
      return answer == 0 || answer == 1 ? 0 : -1;
    }
    case kRetrieveFocus:
    case kSaveFocus:
      return -1;
    case kSetFocusRectColor:
      return SetFocusRectColor();
    case kSetInputTextType:
      return SetInputTextType();
    case kGetNetworkName:
      return NetworkText(2, false);
    case kGetNetworkConnectionName:
      return NetworkText(3, true);
    case kGetLocaleLongDate:
    case kGetLocaleShortDate:
    case kGetLocaleTime:
      return LocaleText(id);
    case kGetTimeZoneOffset:
      return TimeZoneOffset();
    case kGetFreePlayerMemory:
    case kGetTotalPlayerMemory:
      return MemoryFigure(id == kGetTotalPlayerMemory);
    case kSetQuality: {
      const char* item = Item(0);
      // Quality falls back to 0 for a missing or unknown word, and the command still answers 0
      // instead of failing.
      int32_t quality = 0;
      if (item && strcasecmp(item, "high") == 0) quality = 2;
      if (item && strcasecmp(item, "medium") == 0) quality = 1;
      player_->Screen().StoreQuality(quality);
      return 0;
    }
    case kSetSoftKeys:
      return SetSoftKeys();
    case kStartVibrate:
      return StartVibrate();
    case kStopVibrate:
      return StopVibrate();
    case kGetCallerInfo:
      return CallerInfo();
    default:
      return -1;
  }
}

}  // namespace

int32_t PlatformPlayer::PlatformHXCommand2(HxCmd2Info* info, ZI_PlayerEventInfo* event) {
  if (!info) return -1;
  // Both indexes are reset before the first early return, so a refused command cannot leave an
  // index from an earlier one behind.
  info->resultVariable = -1;
  info->secondResultVariable = -1;
  int id = FindHxCommand2Id(info->name);
  if (id < 0) return -1;
  // Only "setsoftkeys" takes null items; any other command with one is refused.
  if (!PlatformHXCommand2NullsOkay(info->name)) {
    for (int i = 0; i < info->itemCount; ++i) {
      // Handlers can therefore treat every counted item as non-null, except SetSoftKeys, which
      // deals with null labels itself.
      if (!info->items[i]) return -1;
    }
  }
  HxCommand2Runner runner(this, info, event);
  int32_t result = runner.Run(id);
  // An index is kept only if that item was really passed. "getlanguage" without items still stores
  // its text, but with no variable to assign it to the index goes back to -1.
  if (result < 0 || info->resultVariable >= info->itemCount) info->resultVariable = -1;
  if (result < 0 || info->secondResultVariable >= info->itemCount) info->secondResultVariable = -1;
  return result;
}

namespace {

constexpr char kEmbeddedPrefix[] = "embedded:";
// The array size includes the terminating zero, which must not take part in the prefix comparison;
// the length is 9.
constexpr size_t kEmbeddedPrefixLength = sizeof(kEmbeddedPrefix) - 1;

// Splits the argument at commas into host texts and launches; any failure to allocate skips
// the host call.
void Launch(PlatformPlayer* player, const char* argument, ZI_PlayerEventInfo* event) {
  int16_t embedded = 0;
  // The prefix is matched in any letter case and removed before splitting. "embedded:app,x"
  // launches the items "app" and "x" with the embedded mark set.
  if (strncasecmp(argument, kEmbeddedPrefix, kEmbeddedPrefixLength) == 0) {
    argument += kEmbeddedPrefixLength;
    embedded = 1;
  }
  // Checked after the prefix is removed, so a bare "embedded:" launches nothing.
  if (!*argument) return;
  size_t count = 1;
  // One item more than there are commas. Empty items count too: "a,,b" gives three, the middle one
  // empty.
  for (const char* c = argument; *c; ++c) count += *c == ',' ? 1 : 0;
  // The host takes the count as 16 bits, and a truncated count would not match the array.
  if (count > UINT16_MAX) return;
  Allocator* allocator = player->MainAllocator();
  auto* items = static_cast<ZI_Text**>(AllocatorAlloc(allocator, count * sizeof(ZI_Text*)));
  if (!items) return;
  // Null entries let the cleanup loop go over all count items even when creating them stopped
  // halfway.
  std::memset(items, 0, count * sizeof(ZI_Text*));
  PlayerTextServices services = player->TextServices();
  bool made = true;
  const char* start = argument;
  for (size_t i = 0; i < count && made; ++i) {
    const char* end = std::strchr(start, ',');
    size_t length = end ? size_t(end - start) : std::strlen(start);
    // CreateStr is given the length as an int, so a longer item is treated like a failed
    // allocation.
    char* item = length <= size_t(INT32_MAX) ? CreateStr(allocator, start, int(length)) : nullptr;
    items[i] = item ? ZI_Text_New(&services, item) : nullptr;
    AllocatorFree(item);
    made = items[i] != nullptr;
    // After the last item start rests on the terminator, not beyond it.
    start = end ? end + 1 : start + length;
  }
  if (made) PX_SI_Launch(player, uint16_t(count), items, event, embedded);
  for (size_t i = 0; i < count; ++i) ZI_Text_Delete(items[i]);
  AllocatorFree(items);
}

}  // namespace

// "launch" is handled by the engine's own splitting; other commands go to the host as a pair of
// texts. Nothing is returned to the content, so a missing argument or failed allocation simply
// ends the call.
void PlatformPlayer::PlatformHXCommand(const char* command, const char* argument, const char* third,
                                       ZI_PlayerEventInfo* event) {
  if (!command || !argument) return;
  if (strcasecmp(command, "launch") == 0) {
    Launch(this, argument, event);
    return;
  }
  // Activating the selected text field belongs to the text-field notices, which queue it
  // once fields can be selected.
  if (strcasecmp(command, "activateTextField") == 0) return;
  PlayerTextServices services = TextServices();
  ZI_Text* commandText = ZI_Text_New(&services, command);
  ZI_Text* argumentText = ZI_Text_New(&services, argument);
  if (commandText && argumentText) {
    uint16_t answer = PX_SI_DoHxCommand(this, commandText, argumentText, event);
    // The extended call is a second try: it is made only when the ordinary one answered 0 and the
    // player was created with the extended interface.
    if (answer == 0 && (CreationFlags() & ZI_CreateExtendedInterface)) {
      ZI_Text* thirdText = third ? ZI_Text_New(&services, third) : nullptr;
      // A missing third argument is passed on as null. One that was given but could not be
      // converted cancels the call, so the host is not misled into seeing it as absent.
      if (!third || thirdText) PX_SI_DoRQHxCommand(this, commandText, argumentText, thirdText, event);
      ZI_Text_Delete(thirdText);
    }
  }
  ZI_Text_Delete(commandText);
  ZI_Text_Delete(argumentText);
}
