// The platform player's side of CoreHost: each host call the core asks for, made through the
// PX_SI_ wrappers, the host file functions and the platform globals; among them the host's
// text rendering for the text device of fields.
#include "core/display/DeviceRenderingGuard.h"
#include "core/text/PlatformEDevice.h"
#include "foundation/Allocator.h"
#include "platform/GlintFile.h"
#include "script/HostConvertedText.h"
#include "platform/PlatformHostCommands.h"
#include "platform/PX_SI.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "script/ReturnString.h"

#include <cstring>

// Carries out the core's requests by adding the player to the arguments and passing them on, so in
// the plain forwards a wrapper's default answer reaches the core unchanged. A few methods do more:
// they build host structures on the stack, check what the host wrote into them, and copy out what
// must outlive the call. Text conversions fetch the player's text services anew for each call.
// Fonts, files, streams and shared memory are known only by the pointer or number passed along, so
// the core has to keep these and release them through the matching method.
uint32_t PlatformPlayer::HostTime() { return Platform()->GetTime(); }

int16_t PlatformPlayer::OpenURLStream(ZI_URLStreamInfo* info, uint16_t streamId) {
  return PX_SI_OpenURLStream(this, info, streamId);
}

void PlatformPlayer::CancelURLStream(uint16_t streamId) { PX_SI_CancelURLStream(this, streamId); }

int16_t PlatformPlayer::CancelImageRequest(uint32_t requestId) { return PX_SI_CancelImageRequest(this, requestId); }

int16_t PlatformPlayer::DecodeJpegImage(uint32_t requestId, const ZI_ImageData* image) {
  return PX_SI_DecodeJpegImage(this, requestId, image);
}

int16_t PlatformPlayer::GetImageInfo(uint32_t requestId, const ZI_ImageData* image) {
  return PX_SI_GetImageInfo(this, requestId, image);
}

int16_t PlatformPlayer::UpdateBackgroundRegion(ZI_Rect* rect, uint16_t flag) {
  return PX_SI_UpdateBackgroundRegion(this, rect, flag);
}

int16_t PlatformPlayer::SetFullScreen(bool on) { return PX_SI_SetFullScreen(this, on ? 1 : 0); }

void PlatformPlayer::ReportErrorToHost(int16_t code) { PX_SI_NotifyError(this, code); }

// The last two arguments of the command are always null here, so a caller that needs them has to
// use PlatformHXCommand directly.
void PlatformPlayer::HostCommand(const char* command, const char* argument) {
  PlatformHXCommand(command, argument, nullptr, nullptr);
}

void PlatformPlayer::ShowLocalSecurityDialog(const char* path, const char* otherPath) {
  PX_SI_ShowLocalSecurityDialog(this, path, otherPath);
}

// The mode is fixed to reading. The opened file arrives through the first argument, and that
// pointer is what the size, read, seek and close methods below expect.
int PlatformPlayer::OpenHostFile(void** file, const char* path) {
  return GlintFileOpen(this, file, path, kGlintFileRead);
}

int64_t PlatformPlayer::HostFileSize(void* file) { return GlintFileSize(this, file); }

uint32_t PlatformPlayer::ReadHostFile(void* file, void* buffer, uint32_t count) {
  return GlintFileRead(this, file, buffer, count);
}

uint16_t PlatformPlayer::SeekHostFile(void* file, int64_t offset, int32_t origin) {
  return GlintFileSeek(this, file, offset, origin);
}

void PlatformPlayer::CloseHostFile(void* file) { GlintFileClose(this, file); }

// Answers from the player's own field without asking the host.
uint16_t PlatformPlayer::NativeCodePage() const { return nativeCodePage; }

// Index 0, 1 or 2 picks a name from the handle; an index such as -1 or 3, or a player without a
// handle, gives null. The text is not copied, so it is valid only as long as the handle's names
// are.
const char* PlatformPlayer::DeviceFontName(int generic) const {
  PX_Object* handle = Handle();
  return handle && generic >= 0 && generic < 3 ? handle->names[generic] : nullptr;
}

void PlatformPlayer::BeginDeviceText() { PX_SI_BeginTextDraw(this); }

void PlatformPlayer::EndDeviceText() { PX_SI_EndTextDraw(this); }

uint16_t PlatformPlayer::CreateDeviceFont(ZI_FontInfo* info, void** font) { return PX_SI_CreateFont(this, info, font); }

uint16_t PlatformPlayer::DestroyDeviceFont(void* font) { return PX_SI_DestroyFont(this, font); }

uint16_t PlatformPlayer::SelectDeviceFont(void* font) { return PX_SI_SelectFont(this, font); }

int32_t PlatformPlayer::DeviceTextWidth(uint16_t height, ZI_Text* text, uint32_t* width) {
  return PX_SI_GetTextWidth(this, height, text, width);
}

void PlatformPlayer::DeviceFontMetrics(uint16_t height, int16_t* ascent, int16_t* descent, uint16_t* leading) {
  PX_SI_GetFontMetrics(this, height, ascent, descent, leading);
}

int32_t PlatformPlayer::DeviceCharacterInfo(uint16_t height, ZI_Text* text, ZI_CharacterInfo* info) {
  return PX_SI_GetCharacterInfo(this, height, text, info);
}

int32_t PlatformPlayer::DeviceGlyphBitmap(uint16_t height, ZI_Text* text, ZI_BitmapInfo* info) {
  return PX_SI_GetBitmapInfo(this, height, text, info);
}

int32_t PlatformPlayer::DeviceTextOut(uint16_t height, ZI_Text* text, ZI_TextInfo* info, void* buffer, int32_t width,
                                      int32_t bufferHeight) {
  return PX_SI_DeviceTextOut(this, height, text, info, buffer, width, bufferHeight);
}

// Lets the host break the text into lines, checks the answer, and copies it into two arrays from
// the given allocator. Only a true result fills the request, and its holder then has to free both
// arrays; on false the request is as it came in.
bool PlatformPlayer::DeviceComplexLineBreak(uint16_t height, ZI_Text* text, ELineBreakRequest& request,
                                            Allocator* allocator) {
  // These two receivers own what the host writes. Their wrappers are stored in info, and units and
  // lines below point into them, so they have to live until the copying is done.
  ReturnString visual(TextServices(), allocator, ZI_UTF16EncodingForm);
  ReturnUShortArray lengths(allocator);
  // Zeroing matters for resultCount: if the host never sets it, it stays 0 and the count check
  // below refuses the answer.
  ZI_DeviceTextInfo info = {};
  info.indent = request.indent;
  info.width = request.width;
  info.wordWrap = request.wordWrap ? 1 : 0;
  info.resultText = visual.Wrapper();
  info.resultLengths = lengths.Wrapper();
  {
    // The inner block ends the guard once the host has answered, so checking and copying run
    // outside it. The early return ends it as well.
    DeviceRenderingGuard guard(this);
    if (!PX_SI_ComplexLineBreak(this, height, text, &info)) return false;
  }
  const uint16_t* units = visual.UTF16String();
  const uint16_t* lines = lengths.Values();
  const uint32_t lineCount = lengths.Count();
  // The line count arrives twice, in info and as the size of the lengths array, and both have to
  // agree. An answer without lines is refused, which also keeps the later allocations from being
  // empty.
  if (!units || !lines || lineCount == 0 || info.resultCount != lineCount) return false;
  // Counts up to the terminating zero, which is left out of the total. A zero inside the text
  // would cut the count short and make the line lengths fail the sum check.
  size_t unitCount = 0;
  while (units[unitCount]) ++unitCount;
  // The host's answer is believed only when its lines cover its text exactly once.
  if (lineCount > unitCount) return false;
  // The sum is 64 bits wide because up to 4294967295 lines of 32767 units each would wrap a 32-bit
  // total, and a wrapped total could match by chance.
  uint64_t covered = 0;
  for (uint32_t i = 0; i < lineCount; ++i) {
    // Read as signed, a length of 32768 or more turns negative and is refused, while 32767 passes.
    // A length of 0 is accepted: lengths 3, 0 and 2 fit a text of 5 units.
    if (int16_t(lines[i]) < 0) return false;
    covered += lines[i];
  }
  // For a text of 6 units, lengths 4 and 2 add up and pass; 4 and 1 leave a unit uncovered and
  // fail.
  if (covered != unitCount) return false;
  auto* result = static_cast<EChar*>(AllocatorAlloc(allocator, unitCount * sizeof(EChar)));
  auto* lineLengths = static_cast<uint16_t*>(AllocatorAlloc(allocator, lineCount * sizeof(uint16_t)));
  // Both allocations are tried before either is tested, so one may have succeeded alone; freeing
  // both here keeps it from leaking.
  if (!result || !lineLengths) {
    AllocatorFree(result);
    AllocatorFree(lineLengths);
    return false;
  }
  // The host delivers only the code units, so the other two members of each character start at 0.
  for (size_t i = 0; i < unitCount; ++i) result[i] = {units[i], 0, 0};
  std::memcpy(lineLengths, lines, lineCount * sizeof(uint16_t));
  // The request is written only after the last point of failure, so a caller never sees half an
  // answer.
  request.chars = result;
  request.charCount = int32_t(unitCount);
  request.lineLengths = lineLengths;
  request.lineCount = int32_t(lineCount);
  return true;
}

EDevice* PlatformPlayer::NewTextDevice(Allocator* allocator) {
  return AllocatorNew<PlatformEDevice>(allocator, allocator, this);
}

ECharFormat* PlatformPlayer::NewCharFormat(Allocator* allocator) {
  return AllocatorNew<PlatformECharFormat>(allocator, allocator);
}

PluginInfo* PlatformPlayer::HostPluginInfo(ExtensionInterface* extension) {
  return PX_SI_GetPluginInfo(this, extension);
}

// Comes from the platform globals and is a different interface from the Allocator that the text
// methods here take.
IAllocator* PlatformPlayer::PlatformAllocator() { return Platform()->GetIAllocator(); }

IVideoDecompressorInstance* PlatformPlayer::CreateVideoDecompressor(IAllocator* allocator, uint32_t codecId) {
  return PX_SI_NativeVideoCreateDecompressor(this, allocator, codecId);
}

void PlatformPlayer::DestroyVideoDecompressor(IVideoDecompressorInstance* instance) {
  PX_SI_NativeVideoDestroyDecompressor(this, instance);
}

void PlatformPlayer::FLVStatus(const char* code) { PX_SI_FLVStatus(this, code); }

int32_t PlatformPlayer::SeekURLStreamFLV(uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer) {
  return PX_SI_SeekURLStreamFLV(this, streamId, position, buffer);
}

void PlatformPlayer::LoadURLStreamBuffer(uint16_t streamId, ZI_NetworkBufferInfo* buffer) {
  PX_SI_LoadURLStreamBuffer(this, streamId, buffer);
}

int64_t PlatformPlayer::FLVGetBytesLoaded(uint16_t streamId) { return PX_SI_FLVGetBytesLoaded(this, streamId); }

// The wrapper also takes a number, which has no counterpart in the core's call, so 0 is sent.
void PlatformPlayer::TraceText(const char* text) { PX_SI_Debug(this, text, 0); }

// The leading :: on the call is needed: without it the name would find this method instead of the
// free function. The services object is a local, so its address is good only during the call.
void PlatformPlayer::PlayerSelection(bool on) {
  PlayerTextServices services = TextServices();
  ::PlayerSelection(&services, on ? 1 : 0);
}

void PlatformPlayer::UrlEncodeText(GlintString& out, const char* text, int version, bool useCodePage) {
  PlayerTextServices services = TextServices();
  UrlEncode(out, &services, text, version, false, useCodePage);
}

// The caller names the source encoding here, while the reverse conversion below takes none and has
// only the text services to go by.
char* PlatformPlayer::UTF8FromCodePage(Allocator* allocator, const char* text, int encoding) {
  PlayerTextServices services = TextServices();
  return CreateUTF8FromMBCS(allocator, &services, text, encoding, 0);
}

char* PlatformPlayer::CodePageFromUTF8(Allocator* allocator, const char* text) {
  PlayerTextServices services = TextServices();
  return CreateMBCSFromUTF8(allocator, &services, text, 0);
}

// Packs the command into one structure, runs it, and hands back only the numeric result. The
// caller's path travels as targetPath. The two result texts are tested afterwards without being
// set here, so HxCmd2Info itself has to start them as null.
int32_t PlatformPlayer::RunHostCommand2(const char* name, char** items, uint16_t itemCount, ScriptThread* caller,
                                        const char* callerPath) {
  HxCmd2Info info;
  info.name = name;
  info.items = items;
  info.itemCount = itemCount;
  info.caller = caller;
  info.targetPath = callerPath;
  const int32_t result = PlatformHXCommand2(&info, nullptr);
  // Text answers go to variables, which script does not hold yet.
  if (info.resultText) AllocatorFree(info.resultText);
  // The second text is freed on its own test, since a command may answer with either one alone.
  if (info.secondResultText) AllocatorFree(info.secondResultText);
  return result;
}

int16_t PlatformPlayer::UTCTimeStamp(int64_t* now) { return PX_SI_GetUTCTimeStamp(this, now); }

// The time comes in by value and the host gets the address of that copy, which is gone once this
// method returns.
int16_t PlatformPlayer::UTCToLocalTime(int64_t utc, int64_t* local) {
  return PX_SI_ConvertUTCToLocalTime(this, &utc, local);
}

int16_t PlatformPlayer::LocalToUTCTime(int64_t local, int64_t* utc) {
  return PX_SI_ConvertLocalToUTCTime(this, &local, utc);
}

// Asks the host for a date or a time of day in the host's encoding. Any answer other than 1,
// including other nonzero values, gives null. The string object dies on return, so the text is
// handed out through RetainUTF8OrCString and not as a pointer into the object.
char* PlatformPlayer::LocaleTimeText(int64_t time, uint32_t flags, bool isDate) {
  ReturnString text(TextServices(), MainAllocator(), HostEncoding());
  const int16_t answer = isDate ? PX_SI_FormatDate(this, &time, flags, text.Wrapper())
                                : PX_SI_FormatTimeOfDay(this, &time, flags, text.Wrapper());
  if (answer != 1) return nullptr;
  return text.RetainUTF8OrCString();
}

uint16_t PlatformPlayer::DeviceCapabilityWord() { return PX_SI_GetDeviceCapabilities(this); }

int16_t PlatformPlayer::SoftKeyCount() { return PX_SI_GetNumberOfSoftkeys(this); }

// The category is optional: a null pointer skips it. When wanted, it is written whatever the type
// lookup returns, so callers should test the returned type and not the category.
const char* PlatformPlayer::MediaType(uint32_t index, uint8_t* category) const {
  if (category) *category = uint8_t(mediaTypes.CategoryAt(index));
  return mediaTypes.Type(index);
}

// The directory name becomes the host's store key and the second name its object key; the order
// has to be the same in the size and read calls below, or they would ask for another object.
int16_t PlatformPlayer::SetPersistentData(const char* dirName, const char* siName, const void* data, uint32_t length,
                                          uint32_t requestId) {
  return PX_SI_SetPersistentData(this, dirName, siName, data, length, requestId);
}
int16_t PlatformPlayer::GetPersistentDataSize(const char* dirName, const char* siName, uint32_t requestId) {
  return PX_SI_GetPersistentDataSize(this, dirName, siName, requestId);
}
int16_t PlatformPlayer::GetPersistentData(const char* dirName, const char* siName, void* buffer, uint32_t length,
                                          uint32_t requestId) {
  return PX_SI_GetPersistentData(this, dirName, siName, buffer, length, requestId);
}
int16_t PlatformPlayer::GetMaxPersistentStorage(const char* dirName, uint32_t* limit) {
  return PX_SI_GetMaxPersistentStorage(this, dirName, limit);
}
// Works by number alone, so the id has to be the one given to the set, size or get call that is to
// be stopped.
void PlatformPlayer::CancelSharedObjectRequest(uint32_t requestId) { PX_SI_CancelSharedObjectRequest(this, requestId); }
uint32_t PlatformPlayer::CreateSharedMemory(uint32_t size) { return PX_SI_CreateSharedMemory(this, size); }
void PlatformPlayer::DestroySharedMemory(uint32_t handle) { PX_SI_DestroySharedMemory(this, handle); }
void* PlatformPlayer::LockSharedMemory(uint32_t handle) { return PX_SI_LockSharedMemory(this, handle); }
void PlatformPlayer::UnlockSharedMemory(uint32_t handle) { PX_SI_UnlockSharedMemory(this, handle); }
