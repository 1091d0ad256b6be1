// The player's side of the URL streams that bring movies and data: a stream is asked of the
// host for a load, follows the host's events in order, is checked where a redirect took it,
// and is given up when the movie or object it fills goes.
#include "core/LoadStreams.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/MovieDownload.h"
#include "core/RequestRules.h"
#include "core/PlayerVersion.h"
#include "core/ScriptPlayer.h"
#include "core/stream/SoundStreamProcessor.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/socket/ASyncManager.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "net/url/UrlResolution.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

// The URL a redirected load is known by: the query it was asked with stays with it, and an
// archive URL ("mhtml:") names the archive itself.
char* FinalUrlOf(Allocator* allocator, const char* requested, const char* finalUrl) {
  const char* start = finalUrl;
  size_t length = std::strlen(finalUrl);
  if (const char* archive = StripPrefix(finalUrl, "mhtml:")) {
    start = archive;
    const char* bang = std::strchr(start, '!');
    length = bang ? size_t(bang - start) : std::strlen(start);
  }
  const char* query = requested ? std::strchr(requested, '?') : nullptr;
  if (query) {
    const void* own = std::memchr(start, '?', length);
    if (own) length = size_t(static_cast<const char*>(own) - start);
  }
  const size_t queryLength = query ? std::strlen(query) : 0;
  char* text = static_cast<char*>(AllocatorAlloc(allocator, length + queryLength + 1));
  if (!text) return nullptr;
  std::memcpy(text, start, length);
  if (query) std::memcpy(text + length, query, queryLength);
  text[length + queryLength] = 0;
  return text;
}

// Calls visit with each URL stream of the player; false when there is no stream manager.
template <typename Visit>
bool ForEachStreamOf(CorePlayer* player, Visit visit) {
  ASyncManager* manager = player->Globals()->asyncManager;
  if (!manager) return false;
  for (NetworkASync* object = manager->head; object; object = object->next) {
    URLStream* stream = object->player == player ? object->ToURLStream() : nullptr;
    if (stream) visit(stream);
  }
  return true;
}

}  // namespace

bool LoadStreams::Start(const char* url, int32_t level, const char* targetPath, URLRequest* request,
                        UrlStreamSecurity* security) {
  ASyncManager* manager = player_->Globals()->asyncManager;
  const bool objectLoad = request && request->scriptObject && !request->clipLoader;
  // A policy file fills no movie: its loader hands it to the policy files.
  const bool policyFile = request && (request->flags & URLStream::kLoadPolicyFile) && !request->target;
  bool target = objectLoad || policyFile ||
                (targetPath ? player_->Names().FindTarget(nullptr, targetPath) != nullptr : level >= 0);
  if (!url || !*url || !target || !manager) {
    AllocatorDelete(security);
    return false;
  }
  manager->EmptyTrash();
  URLStream* stream = AllocatorNew<URLStream>(player_->MainAllocator(), player_, manager);
  if (stream && stream->id == 0) {
    // Every id is in use: the host could not tell this stream from another.
    AllocatorDelete(stream);
    stream = nullptr;
  }
  if (!stream) {
    AllocatorDelete(security);
    player_->Host()->ReportErrorToHost(ZI_ErrorURLStreamMemory);
    return false;
  }
  stream->targetLevel = targetPath || objectLoad || policyFile ? -1 : level;
  stream->loadFlags = request ? request->flags : 0;
  bool ready = stream->Initialize(url, targetPath, security) && (!request || stream->SetExtra(request->extra));
  MovieDownload* sink = ready ? MovieDownload::Create(player_, stream, request && request->scriptObject) : nullptr;
  stream->SetSink(sink);
  ready = ready && sink;
  if (ready && request) {
    // The stream's sink holds the requester from now on.
    sink->SetLoadRequester(request->scriptObject, request->clipLoader);
    request->scriptObject = nullptr;
    request->clipLoader = nullptr;
  }
  if (!ready || !RequestStream(stream, url, request)) {
    // The host never took it: there is nothing to cancel.
    stream->deleted = 1;
    manager->EmptyTrash();
    return false;
  }
  player_->Requests().CountFileOpened();
  if (IsRootMovieStream(stream)) rootStreamState_ = kRootStreamRequested;
  return true;
}

bool LoadStreams::RequestStream(URLStream* stream, const char* url, const URLRequest* request) {
  UrlResolution target(player_->MainAllocator(), url, nullptr, false, nullptr);
  if (!target.url.CStr()) return false;
  const char* postData = request ? request->postData : nullptr;
  ZI_URLStreamInfo info = {};
  info.scheme = target.scheme.CStr();
  info.host = target.host.CStr();
  info.port = uint16_t(target.port);
  info.path = target.path.CStr();
  info.hasRequestData = postData || stream->extra ? 1 : 0;
  info.postData = postData;
  info.postDataLength = !postData ? 0 : request->postDataLength ? request->postDataLength : std::strlen(postData);
  info.extra = stream->extra;
  ZI_PlayerEventInfo event = {};
  if (request && (request->userEventCode || request->userEventKey)) {
    event.first = request->userEventCode;
    event.key = request->userEventKey;
    info.event = &event;
  }
  const uint32_t flags = stream->loadFlags;
  info.variablesLoad = (flags & URLStream::kLoadVariables) ? 1 : 0;
  info.policyFileLoad = (flags & URLStream::kLoadPolicyFile) ? 1 : 0;
  info.assetLoad = (flags & URLStream::kLoadAssets) ? 1 : 0;
  info.hostFlag = uint16_t(flags & URLStream::kHostFlag);
  info.netStreamLoad = (flags & URLStream::kLoadNetStream) ? 1 : 0;
  info.playerVersion = kPlayerVersionNumbers;
  return player_->Host()->OpenURLStream(&info, uint16_t(stream->id)) != 0;
}

void LoadStreams::ProcessOpen(DelayedEvent* event) {
  URLStream* stream = player_->Events().FindStream(event->value);
  if (!stream || stream->deleted) return;
  // A stream made without a sink fills the movie it names through the player's movie sink.
  if (!stream->Sink()) stream->SetSink(MovieDownload::Create(player_, stream, false));
  // A stream whose target is gone (a clip that left, a stale load) brings nothing.
  if (!stream->StreamOpen(false)) GiveUp(stream);
}

void LoadStreams::ProcessFinalURL(URLStream* stream, const char* url) {
  if (!stream || !url) return;
  ScriptPlayer* movie = stream->consumingMovie;
  if (stream->deleted || !movie) {
    if (!stream->deleted) GiveUp(stream);
    return;
  }
  UrlStreamSecurity* security = stream->security;
  const int32_t purpose = security ? security->purpose : -1;
  // Content must not come from a page's script, whatever the request was redirected to.
  if (purpose == UrlStreamSecurity::kPurposeTrusted && GlintSecurity::IsScriptingUrl(url)) {
    Fail(stream);
    return;
  }
  Allocator* allocator = player_->MainAllocator();
  char* finalUrl = FinalUrlOf(allocator, stream->url, url);
  if (!finalUrl) {
    Fail(stream);
    return;
  }
  // The movie belongs to the sandbox of where it came from, not of where it was asked for.
  const bool known = movie->SetMovieURL(finalUrl);
  const bool toLocalFile =
      UrlResolution(allocator, finalUrl, nullptr, false, nullptr).protocolType == UrlResolution::kProtocolFile;
  AllocatorFree(finalUrl);
  SecurityContext* context = security ? security->context : nullptr;
  // Network content that was redirected to a local file would read the device's files.
  const bool networkRequester = context && context->GetRealm() == kSecurityRealmRemote && !context->IsPlayerUI();
  if (!known || ((purpose == UrlStreamSecurity::kPurposeTrusted || purpose == UrlStreamSecurity::kPurposeSound) &&
                 toLocalFile && networkRequester)) {
    Fail(stream);
    return;
  }
  if (purpose == UrlStreamSecurity::kPurposeChecked && context) AwaitTrust(stream, context, url);
}

// A data load waits for the sandbox's word on where it ended up; its completion is held back
// until then.
void LoadStreams::AwaitTrust(URLStream* stream, SecurityContext* context, const char* url) {
  SecurityCallbackData* record = SecurityCallbackData::Create(
      &player_->Security(), player_, context, &TrustCallbackProc, url, SecurityCallbackData::ComparisonFor(context));
  if (!record) {
    Fail(stream);
    return;
  }
  record->data = reinterpret_cast<void*>(uintptr_t(stream->id));
  // The answer finds the movie it holds back through its handle, or finds it gone.
  record->TakeMovie(0, stream->consumingMovie->GetHandle());
  if (!record->movies[0]) {
    SecurityCallbackData::Destroy(record);
    Fail(stream);
    return;
  }
  stream->consumingMovie->SetChoke();
  player_->Requests().Rules()->CheckRequestSecurity(record);
}

void LoadStreams::TrustCallbackProc(SecurityCallbackData* record, bool allowed) {
  CorePlayer* player = record->player;
  URLStream* stream =
      player ? player->Events().FindStream(int32_t(reinterpret_cast<uintptr_t>(record->data))) : nullptr;
  ScriptPlayer* movie = record->Movie(0);
  if (!movie || !stream || stream->deleted || stream->consumingMovie != movie) return;
  if (stream->ClosePending()) {
    // The data arrived while the decision waited (on a policy file): it is delivered, or the
    // load fails, now.
    movie->ClearChoke(allowed);
    if (stream->TakePendingClose()) {
      player->UrlStreamCloseNotify(stream);
      stream->DetachMovie();
    }
    return;
  }
  if (allowed) {
    movie->ClearChoke(true);
    return;
  }
  player->Loads().Fail(stream);
}

void LoadStreams::CancelHost(URLStream* stream) {
  if (stream->openFailed) return;
  stream->openFailed = 1;
  player_->Host()->CancelURLStream(uint16_t(stream->id));
}

void LoadStreams::TerminateHost(URLStream* stream) {
  if (!stream) return;
  CancelHost(stream);
  // A new root movie that never got a byte cannot start: the player stops with a stream error.
  ScriptPlayer* movie = stream->consumingMovie;
  if (rootStreamState_ != kRootStreamAwaited || !movie || !IsRootMovieStream(stream)) return;
  int32_t length = 0;
  movie->LoadedBytes(&length);
  if (length == 0 && !player_->Tick().Halted()) player_->AbortPlayer(ZI_ErrorMovieStream);
}

void LoadStreams::Fail(URLStream* stream) {
  if (!stream->deleted) CancelHost(stream);
  stream->StreamDestroy();
}

void LoadStreams::ProcessWrite(DelayedEvent* event) {
  URLStream* stream = player_->Events().FindStream(event->value);
  if (!stream || stream->deleted || !stream->opened) return;
  if (event->flag == URLStream::kWriteTaken) {
    stream->StreamWritten(int32_t(event->length));
    return;
  }
  if (event->flag == URLStream::kWriteNetStreamBuffer || event->flag == URLStream::kWriteNetStreamMore) {
    stream->StreamWritten(int32_t(event->length));
    ScriptPlayer* movie = stream->deleted ? nullptr : stream->consumingMovie;
    if (movie) {
      movie->PushTeleStreamData(static_cast<const uint8_t*>(event->data), int32_t(event->length),
                                event->flag == URLStream::kWriteNetStreamBuffer);
    }
    return;
  }
  if (event->flag == URLStream::kWriteStreamSound) {
    ScriptPlayer* movie = stream->movieDetached ? nullptr : stream->consumingMovie;
    const int32_t id = int32_t(stream->id);
    if (movie && movie->streamProcessor) {
      movie->streamProcessor->CreateStreamingImage(stream, static_cast<const uint8_t*>(event->data),
                                                   uint32_t(event->length));
    }
    // What the data's onID3 ran may have let the stream go.
    stream = player_->Events().FindStream(id);
    if (stream && !stream->deleted) stream->StreamWritten(int32_t(event->length));
    return;
  }
  if (!stream->StreamWrite(static_cast<const uint8_t*>(event->data), int32_t(event->length)) && stream->writeRefused) {
    Fail(stream);
  }
}

void LoadStreams::ProcessClose(DelayedEvent* event) {
  URLStream* stream = player_->Events().FindStream(event->value);
  if (!stream || stream->deleted) return;
  // A stream that never opened closes as one that failed.
  if (!stream->opened) {
    stream->StreamDestroy();
    return;
  }
  stream->StreamClose(false);
}

void LoadStreams::ProcessDestroy(DelayedEvent* event) {
  URLStream* stream = player_->Events().FindStream(event->value);
  if (stream) stream->StreamDestroy();
}

void LoadStreams::SetContentLength(URLStream* stream, int64_t length) {
  ScriptPlayer* movie = stream ? stream->consumingMovie : nullptr;
  if (!movie) return;
  movie->SetContentLength(length);
  movie->SetLength(length);
  movie->loadFlags = stream->loadFlags;
}

// A movie loaded into a clip of level 0 is not level 0's: the movie, once known, decides.
bool LoadStreams::IsRootMovieStream(const URLStream* stream) {
  if (stream->loadFlags & URLStream::kLoadAssets) return false;
  const ScriptPlayer* movie = stream->consumingMovie;
  return movie ? movie->IsLevelZero() : stream->targetLevel == 0 && !stream->targetPath;
}

void LoadStreams::RootStreamClosed(const URLStream* stream) {
  const bool rootStream = stream && stream->targetLevel == 0 && rootStreamPending_;
  if (rootStream && rootStreamState_ == kRootStreamAwaited) rootStreamState_ = kRootStreamClosed;
}

void LoadStreams::RootStreamFailed(const URLStream* stream) {
  if (IsRootMovieStream(stream) && rootStreamPending_) rootStreamState_ = kRootStreamFailed;
}

void LoadStreams::NotifyClipLoader(MovieClipLoaderRecord* loader, int what, double a, double b) {
  if (!loader) return;
  switch (what) {
    case kLoaderStart:
      loader->SendStart(player_);
      return;
    case kLoaderProgress:
      loader->SendProgress(player_, a, b);
      return;
    case kLoaderComplete:
      loader->SendComplete(player_, int32_t(a));
      return;
    case kLoaderNotFound:
      loader->SendError(player_, "URLNotFound", 0);
      return;
    case kLoaderNeverCompleted:
      loader->SendError(player_, "LoadNeverCompleted", 0);
      return;
    default:
      return;
  }
}

void LoadStreams::FreeClipLoader(Allocator* allocator, MovieClipLoaderRecord* loader) {
  MovieClipLoaderRecord::Destroy(allocator, loader);
}

void LoadStreams::GiveUp(URLStream* stream) {
  if (!stream->deleted) CancelHost(stream);
  stream->DetachMovie();
  stream->movieDetached = 1;
  stream->deleted = 1;
  stream->complete = 1;
}

void LoadStreams::DetachStreamsOf(ScriptPlayer* movie) {
  const bool managed = ForEachStreamOf(player_, [&](URLStream* stream) {
    if (stream->consumingMovie == movie) GiveUp(stream);
  });
  if (managed) movie->streamHostId = 0;
}

void LoadStreams::GiveUpOtherStreamsOf(ScriptPlayer* movie, URLStream* keep) {
  ForEachStreamOf(player_, [&](URLStream* stream) {
    if (stream != keep && !stream->deleted && stream->consumingMovie == movie) GiveUp(stream);
  });
}

void LoadStreams::GiveUpNonRootStreams() {
  ForEachStreamOf(player_, [&](URLStream* stream) {
    if (!stream->deleted && stream->targetLevel != 0) GiveUp(stream);
  });
}

void LoadStreams::GiveUpLoaderStreams() {
  ForEachStreamOf(player_, [&](URLStream* stream) {
    MovieDownload* sink = MovieDownload::Of(stream);
    if (!sink || !sink->HoldsScriptState()) return;
    GiveUp(stream);
    sink->SetLoadRequester(nullptr, nullptr);
  });
}
