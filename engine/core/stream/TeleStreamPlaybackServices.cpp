// What the playback's queue, reader and decompressor ask of the player: the clock, memory,
// the frame interval, errors, the sound mixer, threads and local files through the host.
#include "core/stream/TeleStreamPlayback.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "media/FileSocket.h"
#include "media/PlatformSoundMix.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/TelePlayer.h"

uint32_t TeleStreamPlayback::Now() { return player ? player->MediaTime() : 0; }
uint32_t TeleStreamPlayback::StageFrameTime() { return player ? player->StageFrameTime() : 0xFFFFFFFFu; }
uint32_t TeleStreamPlayback::ShowTime() { return player ? player->MediaShowTime() : 0; }
Allocator* TeleStreamPlayback::Heap() { return player ? player->MainAllocator() : nullptr; }
Allocator* TeleStreamPlayback::LargeAllocator() {
  CoreGlobals* globals = player ? player->Globals() : nullptr;
  return globals ? globals->LargeBufferAllocator() : Heap();
}
void TeleStreamPlayback::NotifyError(int16_t code) {
  if (player) player->NotifyError(code);
}
uint32_t TeleStreamPlayback::PlayerFrameInterval() {
  const int32_t interval = player ? player->FrameInterval() : 0;
  return interval > 0 ? uint32_t(interval) : 83;
}
// The frame estimator found frames closer together than the movie's: the host is asked to
// tick faster, or the video would show only the frames that fall on the movie's ticks.
void TeleStreamPlayback::UpdateFrameInterval(uint32_t intervalMs) {
  CoreHost* host = player ? player->Host() : nullptr;
  if (host && intervalMs <= 0x7FFFFFFFu) host->UpdateFrameInterval(int32_t(intervalMs));
}
int32_t TeleStreamPlayback::MaxVideoFramesToProcess() {
  return player ? player->Settings().MaxVideoFramesToProcess() : 0;
}
void TeleStreamPlayback::SetNetworkDataLoading(bool loading) {
  if (player) player->SetNetworkDataLoading(loading ? 1 : 0);
}
bool TeleStreamPlayback::ReadsMP4() { return fileSocket && fileSocket->Format() == FileSocket::kMP4; }

bool TeleStreamPlayback::RunFileSlice() {
  if (!fileSocket) return false;
  FileSocket::FileThreadFunc(fileSocket);
  return true;
}

void TeleStreamPlayback::StopThread(void* thread) {
  TelePlayer* tele = player ? player->Tele() : nullptr;
  if (tele && thread) tele->TeleStopThread(static_cast<TSafeThread*>(thread));
}

// A local file's name comes as UTF-8 from the URL; the device's file system names files in its
// code page. Paths here already have the device's form ("/" separators, "C:" for a drive), so
// the code page is the whole mapping. Null (the caller keeps the UTF-8 name) when the host
// cannot convert it.
char* TeleStreamPlayback::NativeLocalPath(const char* utf8Path, Allocator* alloc) {
  CoreHost* host = player ? player->Host() : nullptr;
  if (!host || !utf8Path || !alloc) return nullptr;
  char* converted = host->CodePageFromUTF8(alloc, utf8Path);
  // A failed conversion gives an empty text.
  if (converted && !*converted && *utf8Path) {
    AllocatorFree(converted);
    return nullptr;
  }
  return converted;
}

CoreSoundMix* TeleStreamPlayback::Mixer() const {
  CoreGlobals* globals = player ? player->Globals() : nullptr;
  return globals ? globals->soundMix : nullptr;
}

SoundMixPlayer* TeleStreamPlayback::MixPlayer() { return player ? player->SoundHost() : nullptr; }

int TeleStreamPlayback::AddSound(CSoundChannel* channel) {
  CoreSoundMix* mixer = Mixer();
  if (!mixer) return 0;
  return mixer->AddSound(channel, FirstAudioConsumer());
}
int32_t TeleStreamPlayback::NumTotalSamples(const CSoundChannel* channel, int32_t nativeRate) {
  CoreSoundMix* mixer = Mixer();
  return mixer ? mixer->GetNumTotalSamples(channel, nativeRate) : 0;
}
int32_t TeleStreamPlayback::BufferedSamples(const CSoundChannel* channel) {
  CoreSoundMix* mixer = Mixer();
  return mixer ? mixer->SamplesInPlayingBuffer(channel) : 0;
}
bool TeleStreamPlayback::SoundPlaying(const CSoundChannel* channel) { return channel && channel->IsPlaying(); }
// The mixer counts the samples of a channel the device has played (completed buffers) and
// when it last finished one: the audio clock of the stream runs on them.
uint32_t TeleStreamPlayback::ConsumedSamples(const CSoundChannel* channel) {
  return channel && channel->completed > 0 ? uint32_t(channel->completed) : 0;
}
void TeleStreamPlayback::SetConsumedSamples(CSoundChannel* channel, uint32_t samples) {
  if (channel) channel->completed = int32_t(samples & 0x7FFFFFFFu);
}
uint32_t TeleStreamPlayback::LastFillTime(const CSoundChannel* channel) { return channel ? channel->lastComplete : 0; }
void TeleStreamPlayback::LockAudioCallback() {
  if (CoreSoundMix* mixer = Mixer()) mixer->LockAudioCallback();
}
void TeleStreamPlayback::UnlockAudioCallback() {
  if (CoreSoundMix* mixer = Mixer()) mixer->UnlockAudioCallback();
}
void TeleStreamPlayback::SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) {
  if (SoundMixPlayer* host = MixPlayer()) host->SetupSoundDecompressor(decompressor, info);
}
void TeleStreamPlayback::DestroySoundDecompressor(void* decompressor) {
  if (SoundMixPlayer* host = MixPlayer()) host->DestroySoundDecompressor(decompressor);
}
void TeleStreamPlayback::ReleaseChannel(CSoundChannel* channel) {
  if (!channel) return;
  channel->Stop();
  channel->Release();
}

// --- Local files through the host.

bool TeleStreamPlayback::OpenMediaFile(void** file, const char* path, int32_t mode) {
  if (mode != kMediaFileRead || !player || !player->Host() || !path) return false;
  *file = nullptr;
  return player->Host()->OpenHostFile(file, path) != 0 && *file;
}
uint32_t TeleStreamPlayback::ReadMediaFile(void* file, void* buffer, uint32_t count) {
  return player && player->Host() ? player->Host()->ReadHostFile(file, buffer, count) : 0;
}
int64_t TeleStreamPlayback::MediaFileSize(void* file) {
  return player && player->Host() ? player->Host()->HostFileSize(file) : -1;
}
bool TeleStreamPlayback::SeekMediaFile(void* file, int64_t offset, int32_t origin) {
  return player && player->Host() && player->Host()->SeekHostFile(file, offset, origin) != 0;
}
void TeleStreamPlayback::CloseMediaFile(void* file) {
  if (player && player->Host()) player->Host()->CloseHostFile(file);
}

// --- The decompressor's message path.

void TeleStreamPlayback::DropFrontVideoMessage() { KPMessage::DeleteKPMessage(queue.PopFrontForce(kSlotVideo)); }

bool TeleStreamPlayback::AppendNextFileMessage() {
  if (!fileSocket) return false;
  fileSocket->AppendNextMessage();
  return true;
}

// The received-bytes trackers: every message the reader hands over, and each kind's own.
void TeleStreamPlayback::MessageReceived(KPMessage* message) {
  if (!message) return;
  const uint32_t now = Now();
  const uint32_t bytes = message->getMsgLen();
  trackers[kTrackAll].LogDataTransfer(now, bytes, 0);
  if (message->type == KPMessage::kTypeAudio) trackers[kTrackAudio].LogDataTransfer(now, bytes, message->type);
  if (message->type == KPMessage::kTypeVideo) trackers[kTrackVideo].LogDataTransfer(now, bytes, message->type);
}
