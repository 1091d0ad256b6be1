// The player's services as natives reach them (NativeContext.h), and the context of a
// player named by a room below.
#include "core/NativeContext.h"

#include "core/CorePlayer.h"
#include "core/PlayerTextFieldHost.h"

// Passes each request of a native on to the player stored by Bind and hands back what the player
// answers. No service is cached here, so a call made after the player replaced a part sees the new
// one. Apart from Network and Stage, the methods call through player_ without a check, so Bind has
// to come first. They are const because the context itself does not change, yet most hand out
// services the caller may modify. The two NativeContextOf functions lead the other way, from a
// player or a script runtime to its context.
CoreGlobals* NativeContext::Globals() const { return player_->Globals(); }
Allocator* NativeContext::MainAllocator() const { return player_->MainAllocator(); }
uint32_t NativeContext::GetTime() const { return player_->GetTime(); }
bool NativeContext::MovieDate(int64_t* now) const { return player_->MovieDate(now); }
CoreHost* NativeContext::Host() const { return player_->Host(); }
ScriptHost& NativeContext::Scripts() const { return player_->Scripts(); }
ScriptNames& NativeContext::Names() const { return player_->Names(); }
ScriptPlayer& NativeContext::RootMovie() const { return player_->RootMovie(); }
int NativeContext::Version() const { return player_->Version(); }
void NativeContext::NotifyError(int code) const { player_->NotifyError(code); }
DisplayList& NativeContext::DisplayObjects() const { return player_->DisplayObjects(); }
CoreNavigation& NativeContext::Navigation() const { return player_->Navigation(); }
PlayerScreen& NativeContext::Screen() const { return player_->Screen(); }
PlayerInput& NativeContext::Input() const { return player_->Input(); }
PlayerSound& NativeContext::Sound() const { return player_->Sound(); }
PlayerSecurity& NativeContext::Security() const { return player_->Security(); }
TickState& NativeContext::Tick() const { return player_->Tick(); }
void NativeContext::SetNetworkDataLoading(int flag) const { player_->SetNetworkDataLoading(flag); }
DelayedEventQueue& NativeContext::Events() const { return player_->Events(); }
URLRequestQueue& NativeContext::Requests() const { return player_->Requests(); }
LevelList& NativeContext::Levels() const { return player_->Levels(); }
LoadStreams& NativeContext::Loads() const { return player_->Loads(); }
SocketConnector& NativeContext::Sockets() const { return player_->Sockets(); }
// Here and in Stage the player itself is returned, converted to a base class. The conversion needs
// the full class from CorePlayer.h, since the header only declares these names.
NetworkPlayer* NativeContext::Network() const { return player_; }
DisplayHost* NativeContext::Stage() const { return player_; }
TextFieldHost* NativeContext::TextFields() const { return &player_->TextFields(); }
PolicyFileManager& NativeContext::PolicyFiles() const { return player_->PolicyFiles(); }
UrlResolution& NativeContext::MovieUrl() const { return player_->MovieUrl(); }
ChunkAllocator& NativeContext::XMLNodePool() const { return player_->XMLNodePool(); }
SharedObjectList* NativeContext::SharedObjects() const { return player_->SharedObjects(); }
KopekObjectPool* NativeContext::KopekObjects() const { return player_->KopekObjects(); }
LocalConnectionManager* NativeContext::LocalConnections() const { return player_->LocalConnections(); }
void NativeContext::SetLocalConnections(LocalConnectionManager* manager) const {
  player_->SetLocalConnections(manager);
}
// The reference is passed through, so a caller can change which object the player points to and
// not only read it.
TeleSocket*& NativeContext::TeleSockets() const { return player_->TeleSockets(); }
TelePlayer* NativeContext::Tele() const { return player_->Tele(); }

// The check has to be here because Natives() is called on the player itself; the overload below
// relies on it too.
NativeContext* NativeContextOf(CorePlayer* player) { return player ? &player->Natives() : nullptr; }

// Goes from the runtime to its owner and from there to the context. A runtime without an owner
// gives null through the overload above.
NativeContext* NativeContextOf(ScriptRuntime* runtime) { return runtime ? NativeContextOf(runtime->owner) : nullptr; }
